// The exchange made by the main program itself, against the stub central server: the identity
// query, the choice of the data server, and what a save answer with remarks leaves in the log.
#include "sync/InProcessExchange.h"

#include "Globals/common/CommonQZ7.h"
#include "store/LocalStore.h"
#include "tests/stub/CentralServerScenario.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TestPki.h"
#include "tests/support/TestSupport.h"
#include "worker/tests/StoreFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include "Platform/messages/EventIds.h"
#include "Platform/messages/SyncMessages.h"

namespace {

const QByteArray kWithCertificate = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>";

class InProcessExchange : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(pkiDir.isValid());
        pki = TestStub::CreateTestPki(pkiDir.path());
        stub = std::make_unique<TestStub::HttpsStub>(
            TestStub::StubOptions{pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, QString()});
        qputenv("QZ7_CA_FILE", pki.caCert.toUtf8());
        qputenv("no_proxy", "*");
        WorkerTest::CreateStore(program.data() + QStringLiteral("/QZ7.sqb"), QStringLiteral("key"));
        store = std::make_unique<LocalStore>(program.data() + QStringLiteral("/QZ7.sqb"));
        store->connect();
        exchange = std::make_unique<TInProcessExchange>(
            *store, ExchangeIdentity{5, 1, "a+b&c=d", QStringLiteral("https://127.0.0.1:%1").arg(stub->port()), stub->port()});
        exchange->RequestPauseMs = 0;
        exchange->log = [this](const QString &line) { lines << line; };
    }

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
    QStringList lines;
};

} // namespace

TEST_F(InProcessExchange, TheKeyCannotBreakTheQueryApart)
{
    EXPECT_EQ(exchange->QueryText(), QByteArray("tppn=5&plcn=1&tppk=a%2Bb%26c%3Dd&pver=1.6.1.8"));
}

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
    ASSERT_EQ(stub->requests().size(), 2);
    EXPECT_EQ(stub->requests()[1].body, exchange->QueryText());
}

TEST_F(InProcessExchange, WithoutAUsableDataServerTheRunEndsSayingSo)
{
    struct Case { const char *name; QList<TestStub::CdbServer> servers; };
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
        try {
            exchange->FindServerAddress(QString::fromUtf8(TestStub::HelloAnswer(c.servers)), QStringLiteral("ctx"));
            ADD_FAILURE() << "a server was chosen";
        } catch (const EExchange &e) {
            EXPECT_STREQ(e.what(), "Не найден подходящий адрес (url)");
        }
        EXPECT_TRUE(lines.contains(GetCaption(msgNoServerInfo)));
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("Нет доступа")));   // the refusal's reason, from the last case
    EXPECT_FALSE(log.withId(evServerFailure).isEmpty());   // the failing server's transport entry
}
