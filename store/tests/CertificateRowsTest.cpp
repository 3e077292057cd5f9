// The store's certificates as the exchange packet takes them: which travel, in which order, the
// day after a given one, the counts by status, and a read-only connection that never creates.
#include "store/CertificateRows.h"
#include "store/CertEditBuffer.h"
#include "store/CertStatus.h"
#include "store/LocalStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Platform::Sql;

namespace {

class CertificateRowsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("QZ7.sqb"));
        LocalStore(path).createDatabase(QStringLiteral("key"));
    }

    // (id, status, LastDate), inserted in the given order.
    void insert(const QList<std::array<qint64, 3>> &rows)
    {
        Connection db(path);
        Statement q(db, QStringLiteral("INSERT INTO mcod (id, STATUS, RefereceNo, d03, x3, NumLocale, d112, d123, "
                                       "LastDate, actPresent14) VALUES (:id, :status, :ref, 'RU', 5, 1, '01.02.2024', "
                                       "'01.02.2024', :day, 1)"));
        Statement g(db, QStringLiteral("INSERT INTO dcod (idM, d8) VALUES (:id, :title)"));
        for (const auto &r : rows) {
            q.bindInt64(QStringLiteral("id"), r[0]).bindInt64(QStringLiteral("status"), r[1]);
            q.bindText(QStringLiteral("ref"), QStringLiteral("N%1").arg(r[0])).bindInt64(QStringLiteral("day"), r[2]);
            q.exec();
            g.bindInt64(QStringLiteral("id"), r[0]).bindWide(QStringLiteral("title"), QStringLiteral("товар %1").arg(r[0]));
            g.exec();
        }
    }

    QStringList references(const std::function<void(CertificateRows &, CertPacket::Writer &)> &write)
    {
        QByteArray packet;
        Connection db = LocalStore::openReadOnly(path);
        CertificateRows rows(db);
        CertPacket::Writer writer([&](const QByteArray &b) { packet += b; });
        writer.Begin({}, {});
        write(rows, writer);
        writer.End();
        CertPacket::Reader reader(packet);
        QStringList out;
        CertPacket::PacketRow row;
        while (reader.NextRow(row)) {
            EXPECT_EQ(row.goods.size(), 1);
            out << row.value(QStringLiteral("referenceNo"));
        }
        return out;
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(CertificateRowsTest, DraftsNeverTravelAndRowsComeInIdOrder)
{
    insert({{5, 7, 100}, {2, 6, 100}, {3, 9, 101}, {1, 12, 100}, {4, 66, 102}, {6, 10, 100}, {7, 8, 103}});
    EXPECT_EQ(references([](CertificateRows &r, CertPacket::Writer &w) { r.WriteAll(w); }),
              QStringList({"N3", "N5", "N6", "N7"}));
    EXPECT_EQ(references([](CertificateRows &r, CertPacket::Writer &w) { r.WriteDay(w, 100); }),
              QStringList({"N5", "N6"}));
    // Day 0 asks for every certificate that travels, whatever its day.
    EXPECT_EQ(references([](CertificateRows &r, CertPacket::Writer &w) { r.WriteDay(w, 0); }),
              QStringList({"N3", "N5", "N6", "N7"}));

    Connection db = LocalStore::openReadOnly(path);
    CertificateRows rows(db);
    EXPECT_EQ(rows.NextDay(0), 100);
    EXPECT_EQ(rows.NextDay(102), 103); // 102 holds a draft only
    EXPECT_EQ(rows.NextDay(104), std::nullopt);
    CertPacket::Workstation w;
    rows.CountStatuses(w);
    EXPECT_EQ(std::make_tuple(w.stat7, w.stat8, w.stat9, w.stat10, w.stat11), std::make_tuple(1, 1, 1, 1, 0));
}

TEST_F(CertificateRowsTest, TheStatementsAndTheCodeHoldTheSameDrafts)
{
    // Every status, one unknown, and no status at all (the column's default makes it a draft).
    Connection db(path);
    Statement q(db, QStringLiteral("SELECT ") + QLatin1String(kDraftStatusSql) + QStringLiteral(", ")
                        + TravelsStatusSql() + QStringLiteral(" FROM (SELECT :status AS STATUS)"));
    for (const int status : {int(csDraft), int(csIssued), int(csSpoiled), int(csAnnulled), int(csDuplicate),
                             int(csIssuedInstead), int(csInsteadDraft), int(csCopyDraft), 0}) {
        q.reset();
        q.bindInt64(QStringLiteral("status"), status);
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.columnInt(0) == 1, IsDraftStatus(status)) << status;
        EXPECT_EQ(q.columnInt(1) == 1, !IsDraftStatus(status)) << status;
    }
    q.reset();
    q.bindNull(QStringLiteral("status"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.columnInt(0), 1);
    EXPECT_EQ(q.columnInt(1), 0);
}

TEST_F(CertificateRowsTest, ADayPacketHoldsTheDaysRowsAndADayOfDraftsGivesNoPacket)
{
    insert({{1, 7, 100}, {2, 6, 101}, {3, 8, 100}});
    Connection db = LocalStore::openReadOnly(path);
    CertificateRows rows(db);
    EXPECT_TRUE(rows.DayPacket({}, {}, 101).isEmpty());
    EXPECT_TRUE(rows.DayPacket({}, {}, 99).isEmpty());

    CertPacket::Reader reader(rows.DayPacket({}, {}, 100));
    QStringList references;
    CertPacket::PacketRow row;
    while (reader.NextRow(row))
        references << row.value(QStringLiteral("referenceNo"));
    EXPECT_EQ(references, QStringList({"N1", "N3"}));
}

TEST_F(CertificateRowsTest, ReadOnlyConnectionNeverCreatesOrWrites)
{
    const QString missing = dir.filePath(QStringLiteral("none.sqb"));
    EXPECT_THROW(LocalStore::openReadOnly(missing), ESQLiteError);
    EXPECT_FALSE(QFile::exists(missing));
    Connection db = LocalStore::openReadOnly(path);
    EXPECT_THROW(db.exec(QStringLiteral("DELETE FROM mcod")), ESQLiteError);
}

// The counts by status are the register's as it stands, whatever its certificates' STATUS holds
// (a value of no status, none at all, a text the column could not take as a number), in a store
// with the status index and in one made before it; and each write shows in the next count.
TEST_F(CertificateRowsTest, CountsByStatusAreTheRegistersAsItStands)
{
    insert({{1, 7, 100}, {2, 7, 100}, {3, 9, 101}, {4, 8, 101}, {5, 10, 101}, {6, 11, 101}, {7, 7, 102}, {8, 6, 102},
            {9, 12, 102}, {10, 66, 102}, {11, -1, 102}, {12, 0, 102}, {13, 7, 103}});
    {
        Connection db(path);
        db.exec(QStringLiteral("INSERT INTO mcod (id, STATUS, RefereceNo, d03, x3, NumLocale, LastDate) VALUES "
                               "(14, NULL, 'N14', 'RU', 5, 1, 103), (15, 'семь', 'N15', 'RU', 5, 1, 103), "
                               "(16, x'07', 'N16', 'RU', 5, 1, 103), (17, 7.5, 'N17', 'RU', 5, 1, 103), "
                               "(18, '7', 'N18', 'RU', 5, 1, 103)"));
    }
    const auto counts = [&] {
        Connection db = LocalStore::openReadOnly(path);
        CertPacket::Workstation w;
        CertificateRows(db).CountStatuses(w);
        return std::make_tuple(w.stat7, w.stat8, w.stat9, w.stat10, w.stat11);
    };
    const auto write = [&](const QString &sql) { Connection(path).exec(sql); };
    EXPECT_EQ(counts(), std::make_tuple(5, 1, 1, 1, 1));
    write(QStringLiteral("UPDATE mcod SET STATUS = 8 WHERE id = 7"));
    EXPECT_EQ(counts(), std::make_tuple(4, 2, 1, 1, 1));
    write(QStringLiteral("DELETE FROM mcod WHERE id IN (3, 14)"));
    EXPECT_EQ(counts(), std::make_tuple(4, 2, 0, 1, 1));
    write(QStringLiteral("DROP INDEX mcodStatus"));
    EXPECT_EQ(counts(), std::make_tuple(4, 2, 0, 1, 1));
    write(QStringLiteral("UPDATE mcod SET STATUS = 7 WHERE id = 4"));
    EXPECT_EQ(counts(), std::make_tuple(5, 1, 0, 1, 1));
}

// The stamps of certificates the central database holds are kept between runs (sync.accepted):
// a stored state must give the same stamp in every version of the program.
TEST_F(CertificateRowsTest, StampOfAStoredStateIsTheSameInEveryRun)
{
    insert({{5, 7, 100}});
    {
        Connection db(path);
        // The day it was issued as a row inserted without it holds it: fixed, so that the stamp is.
        Statement(db, QStringLiteral("UPDATE mcod SET fSize1 = 1.25, Sender = :sender, x1 = '2026-12-13' WHERE id = 5"))
            .bindWide(QStringLiteral("sender"), QStringLiteral("Отправитель; «1»"))
            .exec();
    }
    Connection db = LocalStore::openReadOnly(path);
    const std::optional<QByteArray> stamp = CertificateRows(db).StampOf(5);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->toHex().toStdString(), "19b4cd0db647b04b97782c16c0525755f52af06144302e810d9b0e96bfef3826");
    EXPECT_EQ(CertificateRows(db).StampOf(6), std::nullopt);
}
