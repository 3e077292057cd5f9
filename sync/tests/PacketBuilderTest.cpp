// The main program's exchange packet builders over a real store: what each form selects, the
// packet read back row by row, the counts by status, the progress, and the failing certificate.
#include "sync/PacketBuilder.h"

#include "store/LocalStore.h"
#include "Platform/sqlite/Sqlite.h"
#include "tests/support/TestSupport.h"
#include "worker/tests/StoreFixture.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "Platform/messages/EventIds.h"
#include "Platform/Today.h"

using WorkerTest::Cert;
using WorkerTest::CertRow;

namespace {

// Checks the packet builder by writing certificates into a real database file, building a packet
// and reading it back with CertPacket::Reader. The fixture's insert and exec change the file by
// its path, builder() makes a TPacketBuilder on the same path, and all() gathers the pieces
// WriteAll hands out into one packet. The progress and pump callbacks serve as probes: one records
// the values reported, the other counts attempts and can change the database between them.
// Failures are checked both as exceptions and as event log entries.
const QString kKey = QStringLiteral("5A3C9E1B7D2F4A6C8E0B1D3F5A7C9E2B");

class PacketBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        path = m_dir.path() + QStringLiteral("/QZ7.sqb");
        WorkerTest::CreateStore(path, kKey);
    }

    void insert(const QList<CertRow> &rows) { WorkerTest::InsertCertificates(path, rows); }
    // Uses a connection of its own, closed on return, so it can change the database while a
    // builder is at work.
    void exec(const QString &sql)
    {
        Platform::Sql::Connection db(path);
        db.exec(sql);
    }

    // The counts are written into the workstation part as given; with the default argument they
    // are zeros.
    TPacketBuilder builder(const StatusCounts &counts = {})
    {
        CertPacket::Header header;
        header.numTpp = 5;
        header.numArm = 1;
        header.dateOfCreate = QStringLiteral("12.12.2026");
        CertPacket::Workstation w;
        counts.WriteTo(w);
        return TPacketBuilder(path, header, w);
    }

    // The registration numbers of the packet's rows, in order.
    static QStringList references(const QByteArray &packet)
    {
        QStringList out;
        CertPacket::Reader reader(packet);
        // The packet is read from front to back, so the header is taken before the first row is
        // asked for.
        reader.HeaderAttributes();
        CertPacket::PacketRow row;
        while (reader.NextRow(row))
            out << row.value(QStringLiteral("referenceNo"));
        return out;
    }

    // WriteAll delivers the bytes through the callback and returns the number of certificates
    // written; count receives that number when a pointer is given.
    QByteArray all(TPacketBuilder &b, qint64 *count = nullptr)
    {
        QByteArray packet;
        const qint64 n = b.WriteAll([&](const QByteArray &bytes) { packet += bytes; });
        if (count)
            *count = n;
        return packet;
    }

    // The number is padded to seven digits: ref(2) is "RU5001/0000002".
    static QString ref(qint64 id) { return QStringLiteral("RU5001/%1").arg(id, 7, 10, QLatin1Char('0')); }

    QString path;
    TestSupport::EventLogCapture log;

private:
    QTemporaryDir m_dir;
};

// Counts matching strings, not entries: an entry holding the text twice adds two. The whole string
// must match, so a longer message that contains the text does not count.
int entriesWith(const TestSupport::EventLogCapture &log, const QString &text)
{
    int n = 0;
    for (const QJsonObject &e : log.entries())
        for (const QJsonValue &s : e.value(QStringLiteral("strings")).toArray())
            n += s.toString() == text ? 1 : 0;
    return n;
}

} // namespace

TEST_F(PacketBuilderTest, EveryCertificateButDraftsInIdOrderWithTheCountsItIsGiven)
{
    // Inserted out of id order on purpose. Statuses 6, 66 and 12 are left out, which leaves ids 2,
    // 4, 6 and 9, and the packet must have them in that order.
    insert({Cert(4, 7, 45000), Cert(5, 6, 45000), Cert(6, 7, 45001), Cert(2, 9, 45002), Cert(7, 66, 45000),
            Cert(8, 12, 45000), Cert(9, 7, 45003)});
    TPacketBuilder b = builder();
    QByteArray before = all(b);
    EXPECT_EQ(references(before), (QStringList{ref(2), ref(4), ref(6), ref(9)}));
    CertPacket::Reader unCounted(before);
    unCounted.HeaderAttributes();
    // stat7 is "0" although three rows of status 7 are in the packet: the builder does not count
    // for itself, it writes what it was given.
    EXPECT_TRUE(unCounted.WorkstationAttributes().contains({QStringLiteral("stat7"), QStringLiteral("0")}));

    StatusCounts counts;
    {
        Platform::Sql::Connection db(path);
        counts = CountStatuses(db);
    }
    // Ids 4, 6 and 9 have status 7 and id 2 has status 9; CountStatuses has to be run by the
    // caller and its result passed to the builder.
    EXPECT_EQ(counts.stat7, 3u);
    EXPECT_EQ(counts.stat9, 1u);
    EXPECT_EQ(counts.stat8 + counts.stat10 + counts.stat11, 0u);
    TPacketBuilder counted = builder(counts);
    CertPacket::Reader reader(all(counted));
    EXPECT_TRUE(reader.HeaderAttributes().contains({QStringLiteral("NumTPP"), QStringLiteral("5")}));
    const CertPacket::Attributes arm = reader.WorkstationAttributes();
    EXPECT_TRUE(arm.contains({QStringLiteral("stat7"), QStringLiteral("3")}));
    EXPECT_TRUE(arm.contains({QStringLiteral("stat9"), QStringLiteral("1")}));

    // The one-id form writes a draft too.
    EXPECT_EQ(references(b.GetOne(5)), QStringList{ref(5)});
}

TEST_F(PacketBuilderTest, NothingToSendGivesNoPacket)
{
    TPacketBuilder b = builder();
    // Starts at -1 so that the 0 checked below must have come from WriteAll.
    qint64 count = -1;
    EXPECT_TRUE(all(b, &count).isEmpty());
    EXPECT_EQ(count, 0);
    // With rows present but none of a status that is sent, the result is an empty byte array and
    // not a packet with a header and no rows.
    insert({Cert(1, 6, 45000), Cert(2, 66, 45000), Cert(3, 12, 45000)});
    EXPECT_TRUE(all(b, &count).isEmpty());
    EXPECT_TRUE(b.GetChangedOn(0).isEmpty());
    EXPECT_TRUE(b.GetChangedOn(45000).isEmpty());
}

TEST_F(PacketBuilderTest, ProgressRisesToAThousandAndNeverPastIt)
{
    QList<CertRow> rows;
    // Forty-five rows do not divide a thousand evenly, so a rounding slip in the steps could show
    // as a last value other than 1000.
    for (qint64 id = 1; id <= 45; ++id)
        rows << Cert(id, 7, 45000);
    insert(rows);
    TPacketBuilder b = builder();
    QList<int> seen;
    b.progress = [&](int p) { seen << p; };
    qint64 count = 0;
    all(b, &count);
    EXPECT_EQ(count, 45);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), 0);
    EXPECT_EQ(seen.last(), 1000);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 1000);
}

TEST_F(PacketBuilderTest, ACertificateThatKeepsFailingIsTriedOnceMoreThenNamed)
{
    // Row 2 gets a null value in its last argument, and this is what makes it fail; rows 1 and 3
    // are sound.
    insert({Cert(1, 7, 45000), Cert(2, 7, 45000, QString(), QVariant()), Cert(3, 7, 45000)});
    TPacketBuilder b = builder();
    int pumps = 0;
    // The pump runs once before each attempt at a row, so its count is the number of attempts. Row
    // 3 is not reached.
    b.pump = [&] { ++pumps; };
    try {
        all(b);
        FAIL() << "the build did not fail";
    } catch (const EPacketBuild &e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith(QStringLiteral("TDM.GetXMLData: "))) << e.what();
        EXPECT_TRUE(message.contains(ref(2))) << e.what();
        EXPECT_TRUE(message.contains(QStringLiteral("error 14"))) << e.what();
    }
    // Row 1, row 2, row 2 again: never a third attempt.
    EXPECT_EQ(pumps, 3);
    // Two entries come from the two failed attempts at row 2 and one from the build as a whole.
    EXPECT_EQ(log.withId(evCaughtError).size(), 3);
    EXPECT_EQ(entriesWith(log, QStringLiteral("Data.TDM.GetXMLData(Null)")), 2);
    EXPECT_EQ(entriesWith(log, QStringLiteral("TDM.GetXMLData()")), 1);

    // The day form fails the same way; the one-id form at once.
    EXPECT_THROW(b.GetChangedOn(0), EPacketBuild);
    // GetOne does not try again: it logs one entry under its own name and raises.
    EXPECT_THROW(b.GetOne(2), EPacketBuild);
    EXPECT_EQ(entriesWith(log, QStringLiteral("TDM.function GetXMLData(CurrentId: integer)")), 1);
    // An id that is not in the database raises as well; it does not give an empty packet.
    EXPECT_THROW(b.GetOne(99), EPacketBuild);
}

TEST_F(PacketBuilderTest, AFailureThatClearsOnTheSecondAttemptWritesEachCertificateOnce)
{
    insert({Cert(1, 7, 45000), Cert(2, 7, 45000, QString(), QVariant()), Cert(3, 7, 45000)});
    TPacketBuilder b = builder();
    int pumps = 0;
    // Before the second attempt at row 2 the row is mended.
    b.pump = [&] {
        // Call 1 comes before row 1, call 2 before the first attempt at row 2, call 3 before the
        // second. Filling d112 at call 3 lets that second attempt succeed.
        if (++pumps == 3)
            exec(QStringLiteral("update mcod set d112 = '01.03.2024' where id = 2"));
    };
    // The number of row 2 must appear once: nothing of the failed attempt may remain in the
    // packet.
    EXPECT_EQ(references(all(b)), (QStringList{ref(1), ref(2), ref(3)}));
    EXPECT_EQ(entriesWith(log, QStringLiteral("Data.TDM.GetXMLData(Null)")), 1);
}

TEST_F(PacketBuilderTest, TheMainProgramsHeaderComesFromTheStoreAndTheComputer)
{
    insert({Cert(1, 7, 45000)});
    {
        Platform::Sql::Connection db(path);
        // Written before ForStore is called, over a connection closed at the end of the block, so
        // that the builder finds the value in the file.
        LocalStore::writeOptionOn(db, LocalStore::CommonUser, QStringLiteral("lastChange"), QStringLiteral("77"));
    }
    // The two numbers passed here come back as NumTPP and NumARM, while lastKnownChange is the
    // option stored above.
    TPacketBuilder b = TPacketBuilder::ForStore(path, 47, 3);
    CertPacket::Reader reader(b.GetOne(1));
    const CertPacket::Attributes header = reader.HeaderAttributes();
    EXPECT_TRUE(header.contains({QStringLiteral("ProgramVersion"), QStringLiteral("12")}));
    EXPECT_TRUE(header.contains({QStringLiteral("NumTPP"), QStringLiteral("47")}));
    EXPECT_TRUE(header.contains({QStringLiteral("NumARM"), QStringLiteral("3")}));
    EXPECT_TRUE(header.contains({QStringLiteral("ProgramFullVersion"), QStringLiteral("1.6.1.8")}));
    EXPECT_TRUE(header.contains(
        {QStringLiteral("DateOfCreate"), Platform::today().toString(QStringLiteral("dd.MM.yyyy"))}));
    EXPECT_TRUE(reader.WorkstationAttributes().contains({QStringLiteral("lastKnownChange"), QStringLiteral("77")}));
}
