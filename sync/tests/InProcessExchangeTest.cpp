// The exchange made by the main program itself, against the stub central server: the identity
// query, the choice of the data server, the clean after the uploads, and what a save answer with
// remarks leaves in the log.
#include "sync/InProcessExchange.h"

#include "Globals/common/CommonQZ7.h"
#include "store/LocalStore.h"
#include "tests/stub/CentralServerScenario.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TestPki.h"
#include "tests/support/TestSupport.h"
#include "worker/tests/StoreFixture.h"

#include "Platform/sqlite/SqlValues.h"
#include "Platform/Today.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SyncMessages.h"

namespace {

// Runs the exchange over real HTTPS against a stub on this computer and checks its effects in
// three places: the requests the stub received, the lines passed to the log callback and the rows
// left in the database. The fixture builds certificates, stub, store and exchange in that order,
// since each needs something from those before it. Some tests call a single step, such as
// QueryText or FindServerAddress; the last one runs Synchronise from end to end and rebuilds the
// store for each of its cases.
const QByteArray kWithCertificate = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>";

class InProcessExchange : public ::testing::Test
{
public:
    // The stub needs the certificate files, the exchange needs the stub's port and an open store,
    // so the steps cannot change places.
    void SetUp() override
    {
        ASSERT_TRUE(pkiDir.isValid());
        pki = TestStub::CreateTestPki(pkiDir.path());
        stub = std::make_unique<TestStub::HttpsStub>(
            TestStub::StubOptions{pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, QString()});
        // Names the test authority's certificate for the exchange, as the stub's own certificate
        // is issued for the tests; TearDown removes the variable again.
        qputenv("QZ7_CA_FILE", pki.caCert.toUtf8());
        qputenv("no_proxy", "*");
        WorkerTest::CreateStore(program.data() + QStringLiteral("/QZ7.sqb"), QStringLiteral("key"));
        store = std::make_unique<LocalStore>(program.data() + QStringLiteral("/QZ7.sqb"));
        store->connect();
        // The key "a+b&c=d" holds characters that have a meaning in a query string, so each
        // request also exercises the encoding.
        exchange = std::make_unique<TInProcessExchange>(
            *store, ExchangeIdentity{5, 1, "a+b&c=d", QStringLiteral("https://127.0.0.1:%1").arg(stub->port()), stub->port()});
        // Without the pause between requests the tests need not wait.
        exchange->RequestPauseMs = 0;
        exchange->log = [this](const QString &line) { lines << line; };
    }

    // The exchange was built on *store, so it is released before the store, and the stub goes
    // last.
    void TearDown() override
    {
        exchange.reset();
        store.reset();
        stub.reset();
        qunsetenv("QZ7_CA_FILE");
    }

    TestSupport::TempProgramFolder program;
    TestSupport::EventLogCapture log;
    QTemporaryDir pkiDir;
    TestStub::PkiFiles pki;
    std::unique_ptr<TestStub::HttpsStub> stub;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<TInProcessExchange> exchange;
    // What the exchange said, in order; tests with several cases clear it so that one case's lines
    // cannot satisfy another.
    QStringList lines;
};

} // namespace

// "+", "&" and "=" must come out as %2B, %26 and %3D. A bare "&" would end tppk early and make
// "c=d" a parameter of its own.
TEST_F(InProcessExchange, TheKeyCannotBreakTheQueryApart)
{
    EXPECT_EQ(exchange->QueryText(), QByteArray("tppn=5&plcn=1&tppk=a%2Bb%26c%3Dd&pver=1.6.1.8"));
}

// Server /a/ answers properly but its version has no certificate element, so it is passed over and
// /b is taken. The second address also shows how the base is formed: "x/b/" loses what stands
// before the first slash and the slash at the end, giving "/b".
TEST_F(InProcessExchange, TheFirstDataServerWhoseVersionHoldsACertificateIsChosen)
{
    stub->route("GET", "/a/version", TestStub::StubResponse::xml("<version/>"));
    stub->route("GET", "/b/version", TestStub::StubResponse::xml(kWithCertificate));
    const QByteArray hello = TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/a/"}, {"127.0.0.1", stub->port(), "x/b/"}});
    const TInProcessExchange::Server server = exchange->FindServerAddress(QString::fromUtf8(hello), QStringLiteral("ctx"));
    EXPECT_EQ(server.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(server.port, stub->port());
    EXPECT_EQ(server.base, QStringLiteral("/b"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Добрый день")));
    // One version request for each server and none for the greeting, which is handed in as text.
    // This is an ASSERT because the next line indexes the second request.
    ASSERT_EQ(stub->requests().size(), 2);
    EXPECT_EQ(stub->requests()[1].body, exchange->QueryText());
}

TEST_F(InProcessExchange, WithoutAUsableDataServerTheRunEndsSayingSo)
{
    struct Case { const char *name; QList<TestStub::CdbServer> servers; };
    // Two ways for a server to be unusable: /down fails with HTTP status 503, /no answers normally
    // but with a refusal. Neither may stop the search or be chosen.
    stub->route("GET", "/down/version", TestStub::StubResponse::text("занято", 503));
    stub->route("GET", "/no/version", TestStub::StubResponse::xml(TestStub::RefusalAnswer("Нет доступа")));
    const QList<Case> cases = {
        {"no cdb at all", {}},
        {"one that fails and one that refuses",
         {{"127.0.0.1", stub->port(), "/down"}, {"127.0.0.1", stub->port(), "/no"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        // A try block and not EXPECT_THROW, because the text of the exception is checked as well.
        try {
            exchange->FindServerAddress(QString::fromUtf8(TestStub::HelloAnswer(c.servers)), QStringLiteral("ctx"));
            ADD_FAILURE() << "a server was chosen";
        } catch (const EExchange &e) {
            EXPECT_STREQ(e.what(), "Не найден подходящий адрес (url)");
        }
        EXPECT_TRUE(lines.contains(GetCaption(msgNoServerInfo)));
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("Нет доступа")));   // the refusal's reason, from the last case
    // Unlike lines, this log is not cleared between the cases, so the entry is looked for in the
    // whole test.
    EXPECT_FALSE(log.withId(evServerFailure).isEmpty());   // the failing server's transport entry
}

// The whole exchange made by the program itself: the server's version answer chooses where the
// upload starts and vouches for nothing; the clean removes only what the server accepted as the
// register holds it, and a save answered with remarks names its certificates in the log.
TEST_F(InProcessExchange, TheCleanRemovesOnlyWhatTheServerAcceptedAsItStands)
{
    const QDate today = Platform::today();
    // Turns an offset from today into the day number the store keeps: day(-3) is three days ago.
    const auto day = [today](int offset) { return Platform::Sql::dayNumber(today.addDays(offset)); };
    // Gives a certificate a goods title, so that the check on dcod at the end has rows to look at.
    const auto withGoods = [](WorkerTest::CertRow row) {
        row.goodsTitles = {QStringLiteral("Чай чёрный")};
        return row;
    };
    // A save answer with status 1 and a remark on one certificate. Its id 102 is the blank number,
    // not the row id: the expected log line names it as certificate RU5001/0000002, which is row
    // 2.
    const QByteArray remarks = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><saveResult><status>1</status>"
                               "<status-text>Приняты с замечаниями</status-text><certificates><certificate>"
                               "<id>102</id><status-text>нет подписи эксперта</status-text></certificate>"
                               "</certificates></saveResult>";
    // A last date of today leaves nothing finished to upload, so nothing is accepted and rows 1 to
    // 3 stay. With a last date three days back, rows 1 and 2 are sent and then cleaned, row 1
    // being dated that very day. Row 3 is a project and stays in each case. A remark does not undo
    // acceptance, so the third case keeps the same rows as the second.
    const struct
    {
        const char *name;
        int lastDate;         // of the version answer, days from today
        QByteArray save;
        QList<qint64> kept;
        QString said;
    } cases[] = {
        {"never sent, the server claims today", 0, TestStub::SaveAnswer(0), {1, 2, 3}, QString()},
        {"sent and accepted", -3, TestStub::SaveAnswer(0), {3}, QString()},
        {"accepted with a remark", -3, remarks, {3},
         QStringLiteral("    Сертификат RU5001/0000002 (бланк 102): нет подписи эксперта")},
    };
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}})));
    // The clean date is tomorrow, later than the date of any seeded row. The date alone would
    // therefore let all three go, and what stays shows that acceptance decides.
    stub->route("GET", "/cdb/changes",
                TestStub::StubResponse::xml("<changes-answer><clean date=\"" +
                                            today.addDays(1).toString(QStringLiteral("dd.MM.yyyy")).toLatin1() +
                                            "\"/><changes/></changes-answer>"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The exchange and the store are closed before the database file is removed and made
        // afresh; otherwise an open connection would still hold the old file.
        exchange.reset();
        store.reset();
        const QString path = program.data() + QStringLiteral("/QZ7.sqb");
        QFile::remove(path);
        WorkerTest::CreateStore(path, QStringLiteral("key"));
        // Two finished certificates of three and two days ago, and a project of today.
        WorkerTest::InsertCertificates(path, {withGoods(WorkerTest::Cert(1, 7, day(-3))), withGoods(WorkerTest::Cert(2, 7, day(-2))),
                                              withGoods(WorkerTest::Cert(3, 6, day(0)))});
        store = std::make_unique<LocalStore>(path);
        store->connect();
        exchange = std::make_unique<TInProcessExchange>(
            *store, ExchangeIdentity{5, 1, "a+b&c=d", QStringLiteral("https://127.0.0.1:%1").arg(stub->port()), stub->port()});
        exchange->RequestPauseMs = 0;
        exchange->log = [this](const QString &line) { lines << line; };
        lines.clear();
        // The version and save answers differ by case and are set again each round; the greeting
        // and change routes set before the loop serve all three.
        stub->route("GET", "/cdb/version",
                    TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate><lastdate>" +
                                                Platform::Sql::dateText(today.addDays(c.lastDate)).toUtf8() +
                                                "</lastdate></certificate></version>"));
        stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(c.save));
        exchange->Synchronise();
        QList<qint64> kept;
        Platform::Sql::Statement ids(store->db(), QStringLiteral("SELECT id FROM mcod ORDER BY id"));
        while (ids.step())
            kept << ids.columnInt64(0);
        EXPECT_EQ(kept, c.kept) << lines.join(QLatin1Char('\n')).toStdString();
        // Goods must go with their certificate: the owners left in dcod have to be the same ids as
        // the rows left in mcod.
        Platform::Sql::Statement goods(store->db(), QStringLiteral("SELECT DISTINCT idM FROM dcod ORDER BY idM"));
        QList<qint64> owners;
        while (goods.step())
            owners << goods.columnInt64(0);
        EXPECT_EQ(owners, c.kept);
        // An empty text means that the case makes no claim about the log.
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.said)) << lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}
