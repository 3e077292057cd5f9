// The register's record of what the central database holds; see CentralCopy.h.
#include "store/CentralCopy.h"
#include "store/LocalStore.h"
#include "store/StoreSchema.h"

#include "Globals/codfile/FileHelpers.h"

#include <QFile>

using namespace Platform::Sql;

namespace {

// Our own file of a day's certificates: far below this.
constexpr qint64 kMaxAcceptedFile = 16 * 1024 * 1024;
const QString kTable = QStringLiteral("CentralCopy");

} // namespace

namespace CentralCopy {

// An empty answer covers two cases, a table of the right shape and no object of that name at all.
// Ensure therefore still asks tableExists afterwards.
QString ShapeProblem(Connection &db)
{
    // SQLite compares object names without regard to case, so "centralcopy" would be the same
    // object. Views and indexes are listed in sqlite_master too, hence the look at the type.
    Statement kind(db, QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE"));
    kind.bindText(0, kTable);
    if (!kind.step())
        return QString();
    if (const QString type = kind.columnText(0); type != QLatin1String("table"))
        return QStringLiteral("объект CentralCopy в базе данных — не таблица, а %1").arg(type);
    // idM must be the rowid's own key, for a record replaces the one before it.
    Statement columns(db, QStringLiteral("SELECT name, upper(type), pk FROM pragma_table_info(?1) ORDER BY cid"));
    columns.bindText(0, kTable);
    QStringList found;
    // Each column becomes "name TYPE key position", such as "idm INTEGER 1". The type must match
    // exactly: in SQLite an INT PRIMARY KEY is not the rowid's own key, and "idm INT 1" is
    // refused.
    while (columns.step())
        found << columns.columnText(0).toLower() + QLatin1Char(' ') + columns.columnText(1) + QLatin1Char(' ')
                     + QString::number(columns.columnInt64(2));
    const QStringList expected = {QStringLiteral("idm INTEGER 1"), QStringLiteral("stamp BLOB 0")};
    // Order and number of columns count as well, so a table with one column more is reported.
    if (found != expected)
        return QStringLiteral("таблица CentralCopy в базе данных не той формы (её столбцы: %1)")
            .arg(found.join(QStringLiteral(", ")));
    return QString();
}

void Ensure(Connection &db)
{
    // The shape is checked before anything is written, so a store with a foreign CentralCopy is
    // left as it was.
    if (const QString problem = ShapeProblem(db); !problem.isEmpty())
        throw EStoreError(problem + QStringLiteral("; восстановите базу данных из резервной копии"));
    // A store that already has its table returns here without taking the write lock of an
    // immediate transaction.
    if (db.tableExists(kTable))
        return;
    Transaction tr(db, Transaction::Mode::Immediate);
    db.exec(StoreSchema::CreateCentralCopy);
    tr.commit();
}

void Record(Connection &db, const QList<CertificateStamp> &stamps)
{
    Transaction tr(db, Transaction::Mode::Immediate);
    // The table is created here too, so that recording does not depend on an earlier call of
    // Ensure; the insert below needs it.
    db.exec(StoreSchema::CreateCentralCopy);
    // A later stamp replaces the earlier one of the same id, also within one list: stamps A and
    // then B for id 5 leave B.
    Statement put(db, QStringLiteral("INSERT OR REPLACE INTO CentralCopy (idM, Stamp) VALUES (:id, :stamp)"));
    for (const CertificateStamp &s : stamps) {
        put.reset();
        put.bindInt64(QStringLiteral("id"), s.id).bindBlob(QStringLiteral("stamp"), s.stamp).exec();
    }
    tr.commit();
}

QList<qint64> HeldBefore(Connection &db, qint64 day)
{
    QList<qint64> held;
    // A store without the table holds no record: none of its certificates is known to be held.
    if (!db.tableExists(kTable))
        return held;
    // The day itself is excluded, and a certificate whose LastDate is NULL fails the comparison
    // and is not returned. The alias keeps the recorded stamp apart from the columns of m.*.
    Statement q(db, QStringLiteral("SELECT m.*, c.Stamp AS CentralStamp FROM mcod m JOIN CentralCopy c ON c.idM = m.id "
                                   "WHERE m.LastDate < :day ORDER BY m.id"));
    q.bindInt64(QStringLiteral("day"), day);
    CertificateRows rows(db);
    const int recorded = q.columnIndex(QStringLiteral("CentralStamp"));
    while (q.step()) {
        rows.Read(q);
        // A row in CentralCopy alone is not enough: a certificate changed since it was recorded
        // has another stamp and is left out.
        if (rows.LastStamp() == q.columnBlob(recorded))
            held << q.columnInt64(QStringLiteral("id"));
    }
    return held;
}

// The answer is false without the table, without a record for the id, when the certificate itself
// is gone, and when the stamps differ.
bool HoldsAsItStands(Connection &db, qint64 id)
{
    if (!db.tableExists(kTable))
        return false;
    Statement recorded(db, QStringLiteral("SELECT Stamp FROM CentralCopy WHERE idM = :id"));
    recorded.bindInt64(QStringLiteral("id"), id);
    if (!recorded.step())
        return false;
    const std::optional<QByteArray> present = CertificateRows(db).StampOf(id);
    return present && *present == recorded.columnBlob(0);
}

void RecordPresent(Connection &db, qint64 id)
{
    // A certificate that does not exist records nothing. Record uses only the id and the stamp, so
    // the two fields between them are just filled.
    if (const std::optional<QByteArray> present = CertificateRows(db).StampOf(id))
        Record(db, {{id, 0, QString(), *present}});
}

// No transaction is opened here, so a caller that needs all the rows dropped together must hold
// one. An id without a row is passed over.
void Forget(Connection &db, const QList<qint64> &ids)
{
    if (!db.tableExists(kTable))
        return;
    Statement drop(db, QStringLiteral("DELETE FROM CentralCopy WHERE idM = :id"));
    for (const qint64 id : ids) {
        drop.reset();
        drop.bindInt64(QStringLiteral("id"), id).exec();
    }
}

QString AcceptedPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/sync.accepted");
}

void WriteAccepted(const QString &path, const QList<CertificateStamp> &stamps)
{
    QByteArray text;
    // One line for each certificate: the id, a space, the stamp in hex. TakeAccepted reads exactly
    // this form, so both must change together.
    for (const CertificateStamp &s : stamps)
        text += QByteArray::number(s.id) + ' ' + s.stamp.toHex() + '\n';
    FileIO::writeAtomically(path, text, 0600);
}

int TakeAccepted(Connection &db, const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return 0;
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("не удалось открыть %1: %2").arg(path, file.errorString()).toStdString());
    // The size is checked before readAll, so that an oversized file is not loaded into memory.
    if (file.size() > kMaxAcceptedFile)
        throw EFileError(QStringLiteral("файл %1 слишком велик").arg(path).toStdString());
    const QByteArray text = file.readAll();
    file.close();
    QList<CertificateStamp> stamps;
    for (const QByteArray &line : text.split('\n')) {
        // The line break after the last record leaves an empty piece at the end of the split.
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        bool ok = parts.size() == 2 && parts[1].size() == 64;
        CertificateStamp s;
        if (ok)
            s.id = parts[0].toLongLong(&ok);
        if (ok) {
            s.stamp = QByteArray::fromHex(parts[1]);
            ok = s.stamp.size() == 32;
        }
        // One bad line rejects the whole file: Record has not run yet, and the file stays in
        // place.
        if (!ok)
            throw EFileError(QStringLiteral("файл %1 повреждён").arg(path).toStdString());
        stamps << s;
    }
    // The file is removed only after the stamps are recorded. If Record throws, it is still there
    // for the next call.
    Record(db, stamps);
    QFile::remove(path);
    return int(stamps.size());
}

} // namespace CentralCopy
