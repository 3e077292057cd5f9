// The numbers of a new certificate and the register's date summaries, one indexed query each.
#include "CertNumbering.h"
#include "CertStatus.h"

#include "Globals/common/CommonQZ7.h"
#include "StoreSchema.h"

#include "Platform/sqlite/SqlValues.h"

#include <QList>
#include "Platform/messages/EventIds.h"

using namespace Platform::Sql;

namespace CertNumbering {

void EnsureIndexes(Connection &db)
{
    try {
        {
            Statement q(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN (?1, ?2)"));
            q.bindText(0, StoreSchema::SeqFreeIndexName).bindText(1, StoreSchema::BlankIndexName);
            q.step();
            if (q.columnInt(0) == 2)
                return;
        }
        Transaction tr(db, Transaction::Mode::Immediate);
        db.exec(StoreSchema::CreateSeqFreeIndex);
        db.exec(StoreSchema::CreateBlankIndex);
        tr.commit();
    } catch (const std::exception &e) {
        WriteEventLog(evWarning, ecLocalStore, evLocalDatabase,
                      {QStringLiteral("function Data.TDM.EnsureIndexes"), QString::fromUtf8(e.what())});
    }
}

qint64 NextId(Connection &db)
{
    Statement q(db, QStringLiteral("select max(id) as nm from mcod"));
    q.step();
    return q.isNull(0) ? 1 : q.columnInt64(0) + 1;
}

namespace {

// What one connection knows, and keeps with it, of the numbers of a range: every number lo..below-1 of the year
// digit is used by a certificate that counts. Numbers only become free by a change of this
// connection (which its temporary triggers note in temp.seqFreed) or of another connection (which
// changes data_version), so the next walk can start at `below` instead of at lo.
struct Watermark
{
    int digit, lo, hi;
    qint64 below;
};

struct ConnectionNumbers
{
    qint64 dataVersion = -1;
    QList<Watermark> marks;
};

// The temporary triggers live with the connection and vanish with it (or with a dropped mcod);
// true when they were there already, so that what was learnt on this connection still holds.
bool trackFreedNumbers(Connection &db)
{
    {
        Statement q(db, QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger' "
                                       "AND name IN ('mcodSeqFreedByDelete', 'mcodSeqFreedByUpdate')"));
        q.step();
        if (q.columnInt(0) == 2)
            return true;
    }
    db.exec(QStringLiteral(
        "CREATE TEMP TABLE IF NOT EXISTS seqFreed (g INTEGER, n INTEGER);"
        "DROP TRIGGER IF EXISTS temp.mcodSeqFreedByDelete;"
        "DROP TRIGGER IF EXISTS temp.mcodSeqFreedByUpdate;"
        "CREATE TEMP TRIGGER mcodSeqFreedByDelete AFTER DELETE ON main.mcod WHEN old.STATUS <> %1 "
        "BEGIN INSERT INTO seqFreed VALUES (old.RefNumG, old.RefNumNum); END;"
        "CREATE TEMP TRIGGER mcodSeqFreedByUpdate AFTER UPDATE OF STATUS, RefNumG, RefNumNum ON main.mcod "
        "WHEN old.STATUS <> %1 AND (new.STATUS IS NULL OR new.STATUS = %1 OR new.RefNumG IS NOT old.RefNumG "
        "OR new.RefNumNum IS NOT old.RefNumNum) "
        "BEGIN INSERT INTO seqFreed VALUES (old.RefNumG, old.RefNumNum); END;"
        "DELETE FROM seqFreed;").arg(int(csSpoiled)));
    return false;
}

qint64 dataVersion(Connection &db)
{
    Statement q(db, QStringLiteral("PRAGMA data_version"));
    q.step();
    return q.columnInt64(0);
}

// The lowest number from..hi that no counting certificate of the digit uses: one ordered walk
// over mcodSeqFree (STATUS <> 8 is that index's own condition, so the number stands in the text
// instead of being bound), ending at the first gap. Rows sharing a number are passed over.
std::optional<qint64> walkFrom(Connection &db, int digit, qint64 from, int hi)
{
    Statement q(db, QStringLiteral("SELECT RefNumNum FROM mcod WHERE RefNumG = :g AND RefNumNum >= :lo "
                                   "AND RefNumNum <= :hi AND STATUS <> %1 ORDER BY RefNumNum")
                               .arg(int(csSpoiled)));
    q.bindInt64(QStringLiteral("g"), digit).bindInt64(QStringLiteral("lo"), from).bindInt64(QStringLiteral("hi"), hi);
    qint64 candidate = from;
    while (candidate <= hi && q.step()) {
        const qint64 used = q.columnInt64(0);
        if (used > candidate)
            break;
        if (used == candidate)
            ++candidate;
    }
    if (candidate > hi)
        return std::nullopt;
    return candidate;
}

} // namespace

std::optional<int> LowestFreeSequence(Connection &db, int yearDigit, int lo, int hi)
{
    lo = qMax(lo, 1);
    if (lo > hi)
        return std::nullopt;
    // Inside a transaction a later rollback could free what the walk saw used: no shortcut.
    if (db.inTransaction()) {
        const std::optional<qint64> free = walkFrom(db, yearDigit, lo, hi);
        return free ? std::optional<int>(int(*free)) : std::nullopt;
    }

    ConnectionNumbers &known = db.Learnt<ConnectionNumbers>();
    const bool tracked = trackFreedNumbers(db);
    const qint64 version = dataVersion(db);
    if (!tracked || version != known.dataVersion) {
        known = ConnectionNumbers();
        known.dataVersion = version;
        db.exec(QStringLiteral("DELETE FROM seqFreed;"));
    } else {
        Statement freed(db, QStringLiteral("SELECT g, min(n) FROM seqFreed GROUP BY g"));
        while (freed.step()) {
            const qint64 digit = freed.columnInt64(0);
            const qint64 number = freed.columnInt64(1);
            for (Watermark &mark : known.marks)
                if (mark.digit == digit && number >= mark.lo && number < mark.below)
                    mark.below = number;
        }
        freed.finalize();
        db.exec(QStringLiteral("DELETE FROM seqFreed;"));
    }

    Watermark *mark = nullptr;
    for (Watermark &m : known.marks)
        if (m.digit == yearDigit && m.lo == lo && m.hi == hi)
            mark = &m;
    if (!mark) {
        known.marks.append({yearDigit, lo, hi, lo});
        mark = &known.marks.last();
    }
    const std::optional<qint64> free = walkFrom(db, yearDigit, qMax<qint64>(mark->below, lo), hi);
    mark->below = free ? *free : qint64(hi) + 1;
    return free ? std::optional<int>(int(*free)) : std::nullopt;
}

qint64 ProposedBlankNumber(Connection &db)
{
    // The last added certificate is the one with the highest id (its unique index); the
    // blank numbers are looked up in mcodBlank.
    Statement q(db, QStringLiteral(
        "SELECT CASE"
        " WHEN last.n IS NOT NULL AND last.n <> 0 AND NOT EXISTS (SELECT 1 FROM mcod WHERE d01 = last.n) THEN last.n"
        " ELSE coalesce((SELECT max(d01) FROM mcod) + 1, 0) END"
        " FROM (SELECT (SELECT d01 + 1 FROM mcod WHERE id = (SELECT max(id) FROM mcod)) AS n) AS last"));
    q.step();
    return qMax<qint64>(0, q.columnInt64(0));
}

std::optional<qint64> MaxLastDate(Connection &db)
{
    Statement q(db, QStringLiteral("select max(LastDate) as xx from mcod"));
    q.step();
    if (q.isNull(0))
        return std::nullopt;
    return q.columnInt64(0);
}

std::optional<QDate> MinCreateDate(Connection &db)
{
    // x1 holds dates in more than one stored form, so the comparison is by the date read.
    Statement q(db, QStringLiteral("select x1 from mcod"));
    std::optional<QDate> earliest;
    while (q.step()) {
        const QDate d = q.columnDate(0);
        if (d.isValid() && (!earliest || d < *earliest))
            earliest = d;
    }
    return earliest;
}

} // namespace CertNumbering
