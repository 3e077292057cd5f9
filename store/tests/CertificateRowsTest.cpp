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

// The counts kept between runs are used only while the store is unchanged since they were made.
TEST_F(CertificateRowsTest, KeptCountsServeOnlyAnUnchangedStore)
{
    insert({{1, 7, 100}, {2, 7, 100}, {3, 9, 101}});
    const QString kept = dir.filePath(QStringLiteral("statcounts"));
    const auto counts = [&] {
        Connection db = LocalStore::openReadOnly(path);
        CertPacket::Workstation w;
        CertificateRows(db).CountStatusesKept(w, kept);
        return std::make_tuple(w.stat7, w.stat8, w.stat9, w.stat10, w.stat11);
    };
    const auto rewriteKept = [&](const QByteArray &counts) {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray counter = f.readAll().split(' ').first();
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(counter + ' ' + counts);
    };
    EXPECT_EQ(counts(), std::make_tuple(2, 0, 1, 0, 0));
    // What is kept is what the next run takes: no count over the table.
    rewriteKept("5 6 7 8 9");
    EXPECT_EQ(counts(), std::make_tuple(5, 6, 7, 8, 9));
    // A damaged file is counted anew.
    rewriteKept("5 six");
    EXPECT_EQ(counts(), std::make_tuple(2, 0, 1, 0, 0));
    rewriteKept("5 6 7 8 9");
    // A write to the store makes the kept counts stale.
    insert({{4, 8, 102}});
    EXPECT_EQ(counts(), std::make_tuple(2, 1, 1, 0, 0));
}

// The stamps of certificates the central database holds are kept between runs (sync.accepted):
// a stored state must give the same stamp in every version of the program.
TEST_F(CertificateRowsTest, StampOfAStoredStateIsTheSameInEveryRun)
{
    insert({{5, 7, 100}});
    {
        Connection db(path);
        Statement(db, QStringLiteral("UPDATE mcod SET fSize1 = 1.25, Sender = :sender WHERE id = 5"))
            .bindWide(QStringLiteral("sender"), QStringLiteral("Отправитель; «1»"))
            .exec();
    }
    Connection db = LocalStore::openReadOnly(path);
    const std::optional<QByteArray> stamp = CertificateRows(db).StampOf(5);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->toHex().toStdString(), "19b4cd0db647b04b97782c16c0525755f52af06144302e810d9b0e96bfef3826");
    EXPECT_EQ(CertificateRows(db).StampOf(6), std::nullopt);
}
