// Operation 1: the rows of a restore packet written into the work copy by the built Quillon,
// and the mapping of a packet row onto the certificate's values.
#include "worker/tests/RestorePacket.h"
#include "worker/tests/StoreFixture.h"
#include "worker/tests/WorkerTestSupport.h"

#include "worker/RestoreRow.h"
#include "worker/Rollback.h"

#include "store/CentralCopy.h"
#include "store/CertEditBuffer.h"
#include "store/RestoreReport.h"
#include "Platform/BlobText.h"
#include "Platform/sqlite/SqlValues.h"
#include "tests/support/KillPoints.h"

#include <QDir>

#include <sys/resource.h>

namespace {

using namespace WorkerTest;
using Platform::Sql::Connection;
using Platform::Sql::Statement;

class Restore : public WorkerFixture
{
public:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        writeIdentity(Identity());
        CreateStore(workBase(), QString::fromLatin1(kKey));
    }

    QString workBase() const { return program.data() + QStringLiteral("/temp.sqb"); }
    QString packetPath() const { return program.file(QStringLiteral("DownLoad/p")); }

    // The packet saved as the restore download is: zipped and enciphered with the chamber key.
    void writePacket(const QByteArray &packet, const QByteArray &key = kKey) const
    {
        program.write(QStringLiteral("DownLoad/p"), RestoreTest::Saved(packet, key));
    }

    Outcome restore(int start) const { return runQuillon(QStringLiteral("1,1234,1025,%1,%2").arg(start).arg(packetPath())); }

    // id -> RefereceNo of the work copy.
    QMap<qint64, QString> certificates() const
    {
        Connection db(workBase());
        Statement q(db, QStringLiteral("SELECT id, RefereceNo FROM mcod ORDER BY id"));
        QMap<qint64, QString> out;
        while (q.step())
            out.insert(q.columnInt64(0), q.columnText(1));
        return out;
    }
};

// A packet of the system's own rows with two bad ones: a row the database refuses and a row
// without its goods list. The good rows are written whole, box 14 included; the bad ones are
// reported with their numbers; goods rows a purge left behind do not join restored certificates.
TEST_F(Restore, WritesTheGoodRowsAndReportsTheBadOnes)
{
    QList<CertPacket::CertificateValues> rows{RestoreTest::Cert(QStringLiteral("RUDE4500000001"), true),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000002"), false),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000003"), true),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000004"), true),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000005"), true)};
    rows[3].goods.clear();
    writePacket(RestoreTest::WithoutEmptyGoodsList(RestoreTest::Packet(rows, QStringLiteral("777"))));
    {
        Connection db(workBase());
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON mcod WHEN NEW.RefereceNo = 'RUDE4500000003' "
                               "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
                               "INSERT INTO dcod (idM, d8) VALUES (2, x'41004200');"));
    }

    const Outcome run = restore(0);
    EXPECT_EQ(run.out, QByteArray("QZ7R 1025 -1 2\n")) << run.err.toStdString();

    EXPECT_EQ(certificates(), (QMap<qint64, QString>{{2, QStringLiteral("RUDE4500000001")},
                                                     {3, QStringLiteral("RUDE4500000002")},
                                                     {6, QStringLiteral("RUDE4500000005")}}));
    Connection db(workBase());
    Statement m(db, QStringLiteral("SELECT * FROM mcod WHERE id = :id"));
    const auto row = [&](qint64 id) {
        m.reset();
        m.bindInt64(QStringLiteral("id"), id);
        EXPECT_TRUE(m.step());
    };
    row(2); // with an act, changed once
    EXPECT_EQ(m.columnInt64(QStringLiteral("actPresent14")), 0);
    EXPECT_EQ(m.columnInt64(QStringLiteral("actDate14")), 45330);
    EXPECT_EQ(m.columnWide(QStringLiteral("actNumber14")), QStringLiteral("А-17"));
    EXPECT_EQ(m.columnText(QStringLiteral("DateBad")), QStringLiteral("07.02.2024"));
    EXPECT_EQ(m.columnInt64(QStringLiteral("LastDate")), 45329); // 07.02.2024, later than created
    EXPECT_EQ(m.columnWide(QStringLiteral("Sender")), QStringLiteral("ООО \"Ромашка\"\r\nМосква"));
    EXPECT_EQ(m.columnWide(QStringLiteral("TextBad")), QStringLiteral("исправлено\r\nтак"));
    EXPECT_EQ(m.columnText(QStringLiteral("RefNumCC")), QStringLiteral("DE"));
    EXPECT_EQ(m.columnInt64(QStringLiteral("RefNumG")), 4);
    EXPECT_EQ(m.columnInt64(QStringLiteral("RefNumNum")), 1);
    EXPECT_EQ(m.columnText(QStringLiteral("sel")), QStringLiteral("TRUE"));
    EXPECT_EQ(m.columnInt64(QStringLiteral("fSize2")), 9);
    row(3); // no act, never changed: nothing of the row before it
    EXPECT_EQ(m.columnInt64(QStringLiteral("actPresent14")), 1);
    EXPECT_TRUE(m.isNull(QStringLiteral("actDate14")));
    EXPECT_EQ(m.columnWide(QStringLiteral("actNumber14")), QString());
    EXPECT_TRUE(m.isNull(QStringLiteral("DateBad")));
    EXPECT_EQ(m.columnWide(QStringLiteral("TextBad")), QString());
    EXPECT_EQ(m.columnInt64(QStringLiteral("LastDate")), 45327); // created 05.02.2024

    Statement goods(db, QStringLiteral("SELECT idM, d6, d8 FROM dcod ORDER BY idM, rowid"));
    QStringList seen;
    while (goods.step())
        seen << QStringLiteral("%1:%2:%3").arg(goods.columnInt64(0)).arg(goods.columnWide(1), goods.columnWide(2));
    EXPECT_EQ(seen, QStringList({"2:1:Чай\r\nсорт 1", "2:2:Чай\r\nсорт 2", "2:3:Чай\r\nсорт 3", "3:1:Чай\r\nсорт 1",
                                 "3:2:Чай\r\nсорт 2", "3:3:Чай\r\nсорт 3", "6:1:Чай\r\nсорт 1", "6:2:Чай\r\nсорт 2",
                                 "6:3:Чай\r\nсорт 3"}));
    EXPECT_EQ(LocalStore::readOptionOn(db, LocalStore::CommonUser, QStringLiteral("lastChange")), QStringLiteral("777"));

    const std::optional<RestoreReport> report = RestoreReport::Load(program.data() + QStringLiteral("/temp.report.json"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->next, -1);
    EXPECT_EQ(report->seen, 5);
    EXPECT_EQ(report->written, 3);
    ASSERT_EQ(report->rolledBack.size(), 2);
    EXPECT_EQ(report->rolledBack[0].referenceNo, QStringLiteral("RUDE4500000003"));
    EXPECT_TRUE(report->rolledBack[0].reason.contains(QStringLiteral("refused by the test")));
    EXPECT_EQ(report->rolledBack[1].referenceNo, QStringLiteral("RUDE4500000004"));
    EXPECT_TRUE(report->rolledBack[1].reason.contains(QStringLiteral("uGoodsList")));
    EXPECT_TRUE(LogMentions(log, QStringLiteral("RollBack с id = 3")));
    // The packet was read in memory: no file of the program holds it in plain.
    EXPECT_EQ(RestoreTest::FilesHolding(program.root(), RestoreTest::PlainMark(QStringLiteral("RUDE4500000001")))
                  .join(QLatin1Char(' '))
                  .toStdString(),
              "");
}

// A goods row refused after its certificate and the goods rows before it were written takes them
// back with it; the rows around it are written whole.
TEST_F(Restore, AGoodsRowRefusedTakesItsWholeCertificateBack)
{
    QList<CertPacket::CertificateValues> rows;
    for (int i = 1; i <= 3; ++i)
        rows << RestoreTest::Cert(QStringLiteral("RUDE45000000%1").arg(i, 2, 10, QLatin1Char('0')), i % 2);
    writePacket(RestoreTest::Packet(rows));
    {
        Connection db(workBase());
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON dcod WHEN NEW.idM = 3 AND NEW.d6 = x'3300' "
                               "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));
    }
    qint32 next = 0;
    RestoreReport report;
    {
        Quillon::TRollback rollback(packetPath(), kKey, workBase());
        next = rollback.Run(0);
        report = rollback.Report();
    }
    EXPECT_EQ(next, -1);
    EXPECT_EQ(report.written, 2);
    ASSERT_EQ(report.rolledBack.size(), 1);
    EXPECT_EQ(report.rolledBack[0].referenceNo, QStringLiteral("RUDE4500000002"));
    EXPECT_TRUE(report.rolledBack[0].reason.contains(QStringLiteral("refused by the test")));
    EXPECT_EQ(certificates().keys(), (QList<qint64>{2, 4}));
    Connection db(workBase());
    Statement goods(db, QStringLiteral("SELECT idM, count(*) FROM dcod GROUP BY idM ORDER BY idM"));
    QStringList seen;
    while (goods.step())
        seen << QStringLiteral("%1:%2").arg(goods.columnInt64(0)).arg(goods.columnInt64(1));
    EXPECT_EQ(seen, QStringList({"2:3", "4:3"}));
}

// A row whose values the register cannot hold is rolled back and reported with its reason; the
// rows around it are written.
TEST_F(Restore, ARowWithValuesTheRegisterCannotHoldIsReportedNotStored)
{
    QList<CertPacket::CertificateValues> rows{RestoreTest::Cert(QStringLiteral("RUDE4500000001"), false),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000002"), false),
                                              RestoreTest::Cert(QStringLiteral("RUDE4500000003"), false)};
    rows[1].armNumber = qlonglong(9999999999999);
    writePacket(RestoreTest::Packet(rows));
    const Outcome run = restore(0);
    EXPECT_EQ(run.out, QByteArray("QZ7R 1025 -1 2\n")) << run.err.toStdString();
    EXPECT_EQ(certificates(), (QMap<qint64, QString>{{2, QStringLiteral("RUDE4500000001")},
                                                     {4, QStringLiteral("RUDE4500000003")}}));
    const std::optional<RestoreReport> report = RestoreReport::Load(program.data() + QStringLiteral("/temp.report.json"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->written, 2);
    ASSERT_EQ(report->rolledBack.size(), 1);
    EXPECT_EQ(report->rolledBack[0].referenceNo, QStringLiteral("RUDE4500000002"));
    EXPECT_TRUE(report->rolledBack[0].reason.contains(QStringLiteral("номер рабочего места 9999999999999")));
    // Each written row has its own entry beside the summary.
    EXPECT_TRUE(LogMentions(log, QStringLiteral("записан id = 1")));
    EXPECT_TRUE(LogMentions(log, QStringLiteral("записан id = 3")));
}

// A small packet file that inflates to hundreds of megabytes of blanks is read a buffer at a time
// and refused at the first run far longer than any value: the worker stays small and the rows
// before the blanks are all it wrote.
TEST_F(Restore, APacketThatInflatesToBlanksTakesNoMemory)
{
    QByteArray packet = RestoreTest::Packet({RestoreTest::Cert(QStringLiteral("RUDE4500000001"), false),
                                             RestoreTest::Cert(QStringLiteral("RUDE4500000002"), false)});
    const qsizetype second = packet.lastIndexOf("<row ");
    ASSERT_GT(second, 0);
    packet.insert(second, QByteArray(300 * 1024 * 1024, ' '));
    const QByteArray saved = RestoreTest::Saved(packet, kKey);
    packet.clear();
    ASSERT_LT(saved.size(), 2 * 1024 * 1024);
    program.write(QStringLiteral("DownLoad/p"), saved);
    // A child starts with its parent's peak as its own: the peak of building the file goes first.
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(peak.open(QIODevice::WriteOnly) && peak.write("5") == 1);
    peak.close();

    const Outcome run = restore(0);
    EXPECT_TRUE(run.finished);
    EXPECT_NE(run.out, QByteArray("QZ7R 1025 -1 2\n")) << run.err.toStdString();
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "the worker's peak resident size in KiB";
    EXPECT_TRUE(LogMentions(log, QStringLiteral("без разметки")));
}

// A file that is no enciphered packet of this chamber is the failure reply; nothing is written.
TEST_F(Restore, RefusesAPacketItCannotOpen)
{
    for (const auto &[name, file] : RestoreTest::NotThePacket(kKey)) {
        SCOPED_TRACE(name.toStdString());
        program.write(QStringLiteral("DownLoad/p"), file);
        EXPECT_EQ(restore(0).out, QByteArray("QZ7R 1025 0 1\n"));
        EXPECT_TRUE(certificates().isEmpty());
    }
    QFile::remove(packetPath());
    EXPECT_EQ(restore(0).out, QByteArray("QZ7R 1025 0 1\n"));
    EXPECT_TRUE(LogMentions(log, QStringLiteral("не открывается")));
}

TEST_F(Restore, GoesOnFromItsStartIndex)
{
    writePacket(RestoreTest::Packet({RestoreTest::Cert(QStringLiteral("RUDE4500000001"), true),
                                     RestoreTest::Cert(QStringLiteral("RUDE4500000002"), false),
                                     RestoreTest::Cert(QStringLiteral("RUDE4500000003"), true)},
                                    QStringLiteral("777")));
    EXPECT_EQ(restore(3).out, QByteArray("QZ7R 1025 -1 2\n"));
    EXPECT_EQ(certificates(), (QMap<qint64, QString>{{4, QStringLiteral("RUDE4500000003")}}));
    Connection db(workBase());
    EXPECT_FALSE(LocalStore::readOptionOn(db, LocalStore::CommonUser, QStringLiteral("lastChange")));
    // Past the last row: nothing written, done.
    EXPECT_EQ(restore(9).out, QByteArray("QZ7R 1025 -1 2\n"));
    EXPECT_EQ(certificates().size(), 1);
    // A negative index or a missing work copy is the failure reply.
    EXPECT_EQ(restore(-1).out, QByteArray("QZ7R 1025 0 1\n"));
    QFile::remove(workBase());
    EXPECT_EQ(restore(0).out, QByteArray("QZ7R 1025 0 1\n"));
    EXPECT_FALSE(QFile::exists(workBase()));
}

// What a restore wrote came from the central database: it counts as held there until it changes,
// so a clean may remove it; a certificate changed since stays. A work copy made from a store of
// before that record gets the record's table.
TEST_F(Restore, RestoredCertificatesAreHeldCentrallyUntilTheyChange)
{
    {
        Connection db(workBase());
        db.exec(QStringLiteral("DROP TABLE CentralCopy"));
    }
    writePacket(RestoreTest::Packet({RestoreTest::Cert(QStringLiteral("RUDE4500000001"), true),
                                     RestoreTest::Cert(QStringLiteral("RUDE4500000002"), false),
                                     RestoreTest::Cert(QStringLiteral("RUDE4500000003"), true)},
                                    QStringLiteral("777")));
    EXPECT_EQ(restore(0).out, QByteArray("QZ7R 1025 -1 2\n"));
    const QList<qint64> restored = certificates().keys();
    ASSERT_EQ(restored.size(), 3);
    Connection db(workBase());
    const qint64 farDay = Platform::Sql::dayNumber(QDate(9999, 12, 31));
    EXPECT_EQ(CentralCopy::HeldBefore(db, farDay), restored);
    Statement edit(db, QStringLiteral("UPDATE dcod SET d8 = x'4100' WHERE idM = :id"));
    edit.bindInt64(0, restored[1]).exec();
    EXPECT_EQ(CentralCopy::HeldBefore(db, farDay), (QList<qint64>{restored[0], restored[2]}));
}

// A certificate the packet holds three times is written once, from its first row; the repeats are
// counted, not refused (nothing of them is lost, so nobody is asked about them), also when a later
// run from their place meets it in the work copy.
TEST_F(Restore, ACertificateThePacketRepeatsIsWrittenOnce)
{
    const CertPacket::CertificateValues repeated = RestoreTest::Cert(QStringLiteral("RUDE4500000001"), true);
    writePacket(RestoreTest::Packet({repeated, RestoreTest::Cert(QStringLiteral("RUDE4500000002"), false), repeated, repeated}));
    const auto goodsRows = [this] {
        Connection db(workBase());
        Statement q(db, QStringLiteral("SELECT idM, count(*) FROM dcod GROUP BY idM ORDER BY idM"));
        QStringList seen;
        while (q.step())
            seen << QStringLiteral("%1:%2").arg(q.columnInt64(0)).arg(q.columnInt64(1));
        return seen;
    };
    for (const int start : {0, 3}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(restore(start).out, QByteArray("QZ7R 1025 -1 2\n"));
        EXPECT_EQ(certificates(), (QMap<qint64, QString>{{2, QStringLiteral("RUDE4500000001")},
                                                         {3, QStringLiteral("RUDE4500000002")}}));
        EXPECT_EQ(goodsRows(), QStringList({"2:3", "3:3"}));
        const std::optional<RestoreReport> report = RestoreReport::Load(program.data() + QStringLiteral("/temp.report.json"));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->written, start == 0 ? 2 : 0);
        EXPECT_EQ(report->repeated, 2);
        EXPECT_TRUE(report->rolledBack.isEmpty());
    }
}

// The central database names a certificate by its registration number and its blank: a spoiled
// blank and the certificate re-made under its number are two certificates and both are restored,
// in either order, however many blanks the number went through, also when the re-make was typed
// onto the spoiled blank's number (and spoiled in its turn). A row the packet gives again row for row (its blank written
// with leading zeros or blanks is the same number) is written once and counted, never refused;
// one that gives the same certificate with other values is refused and listed (the user decides).
// Rows whose blanks cannot be read name no blank: one is a repeat when it repeats a written row
// column for column, goods rows too, and is written otherwise.
TEST_F(Restore, ANumberOnTwoBlanksIsTwoCertificatesTheSameBlankAgainARepeat)
{
    struct Row
    {
        const char *number;
        int status;
        QByteArray blank;      // the attribute's text as the packet gives it
        bool otherGoods = false;
    };
    const struct
    {
        const char *name;
        QList<Row> rows;
        QStringList written;   // id number status blank
        qint64 repeated;
        QList<qint64> refused; // packet positions
    } cases[] = {
        {"spoiled, then re-made", {{"RUMD6005000053", 8, "5001"}, {"RUMD6005000053", 7, "5002"}},
         {"2 RUMD6005000053 8 5001", "3 RUMD6005000053 7 5002"}, 0, {}},
        {"re-made, then spoiled", {{"RUMD6005000053", 7, "5002"}, {"RUMD6005000053", 8, "5001"}},
         {"2 RUMD6005000053 7 5002", "3 RUMD6005000053 8 5001"}, 0, {}},
        {"three blanks under one number",
         {{"RUMD6005000053", 8, "5001"}, {"RUMD6005000053", 8, "5002"}, {"RUMD6005000053", 7, "5003"}},
         {"2 RUMD6005000053 8 5001", "3 RUMD6005000053 8 5002", "4 RUMD6005000053 7 5003"}, 0, {}},
        {"the same blank twice", {{"RUMD6005000053", 7, "5002"}, {"RUMD6005000053", 7, "5002"}},
         {"2 RUMD6005000053 7 5002"}, 1, {}},
        {"spoiled, re-made, the re-made again",
         {{"RUMD6005000053", 8, "5001"}, {"RUMD6005000053", 7, "5002"}, {"RUMD6005000053", 7, "5002"}},
         {"2 RUMD6005000053 8 5001", "3 RUMD6005000053 7 5002"}, 1, {}},
        {"the re-made again, its blank with leading zeros and blanks",
         {{"RUMD6005000053", 8, "5001"}, {"RUMD6005000053", 7, "5002"}, {"RUMD6005000053", 7, " 0005002 "}},
         {"2 RUMD6005000053 8 5001", "3 RUMD6005000053 7 5002"}, 1, {}},
        {"re-made onto the spoiled blank's number", {{"RUMD6005000053", 8, "5001"}, {"RUMD6005000053", 7, "5001"}},
         {"2 RUMD6005000053 8 5001", "3 RUMD6005000053 7 5001"}, 0, {}},
        {"re-made onto the spoiled blank's number and spoiled again",
         {{"RUMD6005000053", 8, "5001"}, {"RUMD6005000053", 8, "5001", true}, {"RUMD6005000053", 7, "5002"}},
         {"2 RUMD6005000053 8 5001", "3 RUMD6005000053 8 5001", "4 RUMD6005000053 7 5002"}, 0, {}},
        {"the same blank with other goods",
         {{"RUMD6005000053", 7, "5002"}, {"RUMD6005000053", 7, "5002", true}}, {"2 RUMD6005000053 7 5002"}, 0, {2}},
        {"the same blank issued, then annulled", {{"RUMD6005000053", 7, "5002"}, {"RUMD6005000053", 9, "5002"}},
         {"2 RUMD6005000053 7 5002"}, 0, {2}},
        // A blank that cannot be read is stored as none (0): a row that repeats a written one
        // column for column is a repeat, one that differs in anything else is written.
        {"a blank that cannot be read, twice", {{"RUMD6005000053", 7, "Б5002"}, {"RUMD6005000053", 7, "Б5002"}},
         {"2 RUMD6005000053 7 0"}, 1, {}},
        {"an empty blank, twice", {{"RUMD6005000053", 7, ""}, {"RUMD6005000053", 7, ""}}, {"2 RUMD6005000053 7 0"}, 1, {}},
        {"a blank with a fraction, twice", {{"RUMD6005000053", 7, "05002.0"}, {"RUMD6005000053", 7, "05002.0"}},
         {"2 RUMD6005000053 7 0"}, 1, {}},
        {"blanks that cannot be read, stored alike", {{"RUMD6005000053", 7, "Б5002"}, {"RUMD6005000053", 7, "Б5003"}},
         {"2 RUMD6005000053 7 0"}, 1, {}},
        {"blanks that cannot be read, apart only by case", {{"RUMD6005000053", 7, "Б5002"}, {"RUMD6005000053", 7, "б5002"}},
         {"2 RUMD6005000053 7 0"}, 1, {}},
        {"a blank that cannot be read, twice, with other goods",
         {{"RUMD6005000053", 7, "Б5002"}, {"RUMD6005000053", 7, "Б5002", true}},
         {"2 RUMD6005000053 7 0", "3 RUMD6005000053 7 0"}, 0, {}},
        {"an empty blank, twice, with other goods", {{"RUMD6005000053", 7, ""}, {"RUMD6005000053", 7, "", true}},
         {"2 RUMD6005000053 7 0", "3 RUMD6005000053 7 0"}, 0, {}},
        {"an empty blank, spoiled, then issued", {{"RUMD6005000053", 8, ""}, {"RUMD6005000053", 7, ""}},
         {"2 RUMD6005000053 8 0", "3 RUMD6005000053 7 0"}, 0, {}},
        {"a blank with a fraction, issued, then annulled",
         {{"RUMD6005000053", 7, "05002.0"}, {"RUMD6005000053", 9, "05002.0"}},
         {"2 RUMD6005000053 7 0", "3 RUMD6005000053 9 0"}, 0, {}},
        {"a blank with a fraction, then the number it reads as",
         {{"RUMD6005000053", 7, "05002.0"}, {"RUMD6005000053", 7, "5002"}},
         {"2 RUMD6005000053 7 0", "3 RUMD6005000053 7 5002"}, 0, {}},
        {"an empty blank between two others under one number",
         {{"RUMD6005000053", 7, ""}, {"RUMD6005000054", 7, ""}, {"RUMD6005000053", 7, ""}},
         {"2 RUMD6005000053 7 0", "3 RUMD6005000054 7 0"}, 1, {}},
        {"two numbers", {{"RUMD6005000053", 7, "5002"}, {"RUMD6005000054", 7, "5003"}},
         {"2 RUMD6005000053 7 5002", "3 RUMD6005000054 7 5003"}, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::remove(workBase()));
        CreateStore(workBase(), QString::fromLatin1(kKey));
        // Each row's blank is written as a number of its own and then given the text the case holds.
        QList<CertPacket::CertificateValues> rows;
        for (qsizetype k = 0; k < c.rows.size(); ++k) {
            CertPacket::CertificateValues v = RestoreTest::Cert(QString::fromLatin1(c.rows[k].number), false);
            v.status = qlonglong(c.rows[k].status);
            v.blankNumber = qlonglong(9000000 + k);
            if (c.rows[k].otherGoods)
                v.goods[1][3] = QStringLiteral("Кофе");
            rows << v;
        }
        QByteArray packet = RestoreTest::Packet(rows);
        for (qsizetype k = 0; k < c.rows.size(); ++k)
            packet.replace("blankNo=\"" + QByteArray::number(9000000 + k) + '"', "blankNo=\"" + c.rows[k].blank + '"');
        writePacket(packet);
        EXPECT_EQ(restore(0).out, QByteArray("QZ7R 1025 -1 2\n"));
        QStringList written;
        {
            Connection db(workBase());
            Statement q(db, QStringLiteral("SELECT id, RefereceNo, STATUS, d01, (SELECT count(*) FROM dcod WHERE idM = mcod.id) "
                                           "FROM mcod ORDER BY id"));
            while (q.step()) {
                written << QStringLiteral("%1 %2 %3 %4").arg(q.columnInt64(0)).arg(q.columnText(1)).arg(q.columnInt64(2)).arg(q.columnInt64(3));
                EXPECT_EQ(q.columnInt64(4), 3);
            }
        }
        EXPECT_EQ(written.join(QStringLiteral(", ")).toStdString(), c.written.join(QStringLiteral(", ")).toStdString());
        const std::optional<RestoreReport> report = RestoreReport::Load(program.data() + QStringLiteral("/temp.report.json"));
        ASSERT_TRUE(report);
        QList<qint64> refused;
        for (const auto &r : report->rolledBack) {
            refused << r.position;
            EXPECT_TRUE(r.reason.contains(QStringLiteral("уже записан из строки 1 с другими данными"))) << r.reason.toStdString();
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(report->written, c.written.size());
        EXPECT_EQ(report->repeated, c.repeated);
    }
}

// A run that breaks off (here: the packet is cut short) keeps the committed batches and returns
// the place of the first row it did not commit.
TEST_F(Restore, ABrokenRunReturnsTheFirstRowNotCommitted)
{
    QList<CertPacket::CertificateValues> rows;
    for (int i = 1; i <= 5; ++i)
        rows << RestoreTest::Cert(QStringLiteral("RUDE45000000%1").arg(i, 2, 10, QLatin1Char('0')), i % 2);
    QByteArray packet = RestoreTest::Packet(rows);
    packet.truncate(packet.lastIndexOf("<row ") + 40);
    writePacket(packet);

    qint32 next = 0;
    {
        Quillon::TRollback rollback(packetPath(), kKey, workBase());
        next = rollback.Run(0, 2);
        EXPECT_EQ(rollback.Report().written, 4);
    }
    EXPECT_EQ(next, 5);
    EXPECT_EQ(certificates().keys(), (QList<qint64>{2, 3, 4, 5}));
}

// Killed at any write, a run leaves a whole work copy in which every certificate has all its
// goods rows, and the rows before the place it reports are all there. Run again from the start on
// that copy, it writes each certificate once: what the killed run wrote counts as repeats.
TEST_F(Restore, ARunKilledAtEveryWriteStepLeavesOnlyWholeCertificates)
{
    QList<CertPacket::CertificateValues> rows;
    for (int i = 1; i <= 5; ++i)
        rows << RestoreTest::Cert(QStringLiteral("RUDE45000000%1").arg(i, 2, 10, QLatin1Char('0')), i % 2);
    writePacket(RestoreTest::Packet(rows, QStringLiteral("777")));
    const QString pristine = workBase() + QStringLiteral(".pristine");
    ASSERT_TRUE(QFile::copy(workBase(), pristine));

    int finished = 0;
    const int steps = KillPoints::KillAtEveryStep(
        [&] {
            Quillon::TRollback rollback(packetPath(), kKey, workBase());
            rollback.Run(0, 2);
        },
        [&](KillPoints::Outcome outcome) {
            ASSERT_EQ(KillPoints::IntegrityCheck(workBase()), QStringLiteral("ok"));
            QList<qint64> ids;
            {
                Connection db(workBase());
                Statement goods(db, QStringLiteral("SELECT m.id, (SELECT count(*) FROM dcod d WHERE d.idM = m.id) "
                                                   "FROM mcod m ORDER BY m.id"));
                while (goods.step()) {
                    ids << goods.columnInt64(0);
                    EXPECT_EQ(goods.columnInt64(1), 3) << "certificate " << goods.columnInt64(0);
                }
            }
            // Whole batches from the first row on.
            const QList<qint64> all{2, 3, 4, 5, 6};
            EXPECT_EQ(ids, all.mid(0, ids.size()));
            EXPECT_TRUE(ids.size() % 2 == 0 || ids.size() == all.size()) << ids.size() << " rows";
            if (outcome == KillPoints::Outcome::Finished) {
                ++finished;
                EXPECT_EQ(ids, all);
            }
            {
                Quillon::TRollback again(packetPath(), kKey, workBase());
                EXPECT_EQ(again.Run(0, 2), -1);
                EXPECT_EQ(again.Report().repeated, ids.size());
                EXPECT_TRUE(again.Report().rolledBack.isEmpty());
                EXPECT_EQ(again.Report().written, all.size() - ids.size());
            }
            EXPECT_EQ(certificates().keys(), all);
            // Every run starts from the same empty work copy.
            ASSERT_TRUE(QFile::remove(workBase()));
            ASSERT_TRUE(QFile::copy(pristine, workBase()));
        });
    EXPECT_EQ(finished, 1);
    EXPECT_GT(steps, 5);
}

// The values of single attributes, each row on its own.
TEST(RestoreRow, Values)
{
    const auto map = [](const CertPacket::Attributes &attributes, QStringList *lines = nullptr) {
        CertPacket::PacketRow row;
        row.attributes = attributes;
        return Quillon::MapRestoreRow(row, 7, [lines](quint32, const QString &text) {
            if (lines)
                *lines << text;
        }).certificate;
    };
    const struct
    {
        const char *actPresent; // nullptr: absent
        bool act;
    } acts[] = {{"1", true}, {"-1", true}, {"true", true}, {"TRUE", true}, {"0", false},
                {"false", false}, {"", false}, {nullptr, false}, {"2", false}, {"x", false}};
    for (const auto &c : acts) {
        SCOPED_TRACE(c.actPresent ? c.actPresent : "absent");
        CertPacket::Attributes a{{"actDate", "08.02.2024"}, {"actNumber", "А-17"}};
        if (c.actPresent)
            a.append(qMakePair(QStringLiteral("actPresent"), QString::fromUtf8(c.actPresent)));
        const QList<QVariant> v = map(a);
        EXPECT_EQ(v[CertParam::actPresent14].toBool(), !c.act);
        EXPECT_EQ(v[CertParam::actDate14], c.act ? QVariant(qint64(45330)) : QVariant());
        EXPECT_EQ(Platform::blobToWide(v[CertParam::actNumber14].toByteArray()), c.act ? QStringLiteral("А-17") : QString());
    }

    QStringList lines;
    QList<QVariant> v = map({{"referenceNo", "RUAB4500000045"}, {"fSize3", "x"}, {"fSize4", "12"},
                             {"created", "05.03.2024"}, {"modified", "07.03.2024"}},
                            &lines);
    EXPECT_EQ(v[CertParam::id], QVariant(qint64(7)));
    EXPECT_EQ(v[CertParam::status], QVariant(qint64(0)));
    EXPECT_EQ(lines.mid(0, 2), QStringList({"status - обязательный параметр",
                                            "Непредусмотренный статус документа. status=0"}));
    EXPECT_EQ(v[CertParam::RefNumCC], QVariant(QStringLiteral("AB")));
    EXPECT_EQ(v[CertParam::RefNumG], QVariant(qint64(4)));
    EXPECT_EQ(v[CertParam::RefNumNum], QVariant(qint64(45)));
    EXPECT_EQ(v[CertParam::fSize1 + 2], QVariant(qint64(10)));
    EXPECT_EQ(v[CertParam::fSize1 + 3], QVariant(qint64(12)));
    EXPECT_EQ(v[CertParam::LastDate], QVariant(Platform::Sql::dayNumber(QDate(2024, 3, 7))));
    EXPECT_EQ(v[CertParam::x3], QVariant(qint64(999)));
    EXPECT_TRUE(lines.contains(QStringLiteral("aaa tppNumber=")));

    lines.clear();
    v = map({{"status", "66"}, {"issueExpert", QString(75, u'я')}, {"created", "31.02.2024"}}, &lines);
    EXPECT_EQ(v[CertParam::status], QVariant(qint64(66)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Непредусмотренный статус документа. status=66")));
    EXPECT_EQ(v[CertParam::People].toString().size(), 70);
    EXPECT_TRUE(lines.contains(QStringLiteral("issueExpert не должен превышать 70 символов")));
    EXPECT_TRUE(v[CertParam::x1].isNull());
    EXPECT_EQ(v[CertParam::LastDate], QVariant(qint64(0)));
    EXPECT_TRUE(lines.contains(QStringLiteral("(created) неверный вормат даты выдачи. created=31.02.2024")));

    // Day numbers no date can have are no dates (the sanitized build checks the conversion).
    v = map({{"status", "7"}, {"created", "05.03.2024"}, {"declaration", "453e25"}, {"actPresent", "1"},
             {"actDate", "-9e300"}, {"modified", "1e19"}});
    EXPECT_TRUE(v[CertParam::actDate14].isNull());
    EXPECT_EQ(v[CertParam::LastDate], QVariant(Platform::Sql::dayNumber(QDate(2024, 3, 5))));
}

// Values the register cannot hold refuse the row (it is rolled back and listed); values it can
// hold, fallbacks included, do not.
TEST(RestoreRow, ValuesTheRegisterCannotHoldRefuseTheRow)
{
    const CertPacket::Attributes good{{"status", "7"}, {"referenceNo", "RUAB4500000045"}, {"blankNo", "42"},
                                      {"tppNumber", "500"}, {"armNumber", "1"}};
    const auto with = [&good](const char *name, const char *value) {
        CertPacket::Attributes a;
        for (const auto &p : good)
            if (p.first != QLatin1String(name))
                a.append(p);
        if (value)
            a.append(qMakePair(QString::fromLatin1(name), QString::fromUtf8(value)));
        return a;
    };
    const QByteArray longNumber(280, 'R');
    const struct
    {
        const char *name;
        CertPacket::Attributes attributes;
        const char *refusal; // a part of the reason; nullptr: the row is stored
    } cases[] = {
        {"a good row", good, nullptr},
        {"an unreadable fSize and blank number take their fallbacks", with("blankNo", "x"), nullptr},
        {"a draft made from a certificate", with("status", "66"), nullptr},
        {"no registration number", with("referenceNo", nullptr), "нет регистрационного номера"},
        {"an empty registration number", with("referenceNo", ""), "14 символов"},
        {"a 13-character number", with("referenceNo", "RUAB450000004"), "14 символов"},
        {"a 280-character number", with("referenceNo", longNumber.constData()), "14 символов"},
        {"no status", with("status", nullptr), "статус 0 не предусмотрен"},
        {"a status that is no number", with("status", "x"), "статус -1 не предусмотрен"},
        {"status 99", with("status", "99"), "статус 99 не предусмотрен"},
        {"a workstation number of 13 digits", with("armNumber", "9999999999999"), "номер рабочего места 9999999999999"},
        {"a chamber number of four digits", with("tppNumber", "1000"), "номер палаты 1000"},
        {"a negative blank number", with("blankNo", "-5"), "номер бланка -5"},
        {"a blank number beyond 32 bits", with("blankNo", "4294967296"), "номер бланка 4294967296"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CertPacket::PacketRow row;
        row.attributes = c.attributes;
        const Quillon::RestoreRowValues v = Quillon::MapRestoreRow(row, 1, {});
        if (!c.refusal)
            EXPECT_TRUE(v.refusal.isEmpty()) << v.refusal.toStdString();
        else
            EXPECT_TRUE(v.refusal.contains(QString::fromUtf8(c.refusal))) << v.refusal.toStdString();
    }
}

} // namespace
