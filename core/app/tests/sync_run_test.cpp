// The synchronisation from the main window with the real Quillon against the stub central
// server over TLS: hello, the version asked of a failing server first, changes, the register
// sent day by day, LastSync stored; and a worker that dies without a reply.
#include "AppTestSupport.h"

#include "core/app/Main.h"
#include "core/app/SyncWiring.h"
#include "core/app/UserList.h"
#include "core/app/WorkerLauncher.h"
#include "core/common/ProgramState.h"
#include "core/store/LocalStore.h"
#include "Globals/certpacket/CertificatePacket.h"
#include "Globals/codfile/CodFile.h"
#include "Platform/sqlite/SqlValues.h"
#include "sync/Sync.h"
#include "tests/stub/CentralServerScenario.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TestPki.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPlainTextEdit>

#include <gtest/gtest.h>
#include <memory>

namespace {

const QByteArray kChanges = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><changeList><changes/></changeList>";

// Owns everything one test needs. The window is wired to the demo's data module, so it has to be
// created after the demo and destroyed before it.
class SyncRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pkiDir.isValid());
        pki = TestStub::CreateTestPki(m_pkiDir.path());
        stub = std::make_unique<TestStub::HttpsStub>(
            TestStub::StubOptions{pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, QString()});
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy"})
            qunsetenv(name);
        qputenv("no_proxy", "*");
        // The stub's certificate comes from the test authority; this variable names that
        // authority's certificate file. It is set before a worker starts, because a child process
        // receives its environment at the start.
        qputenv("QZ7_CA_FILE", pki.caCert.toUtf8());
        demo = std::make_unique<AppTest::DemoStore>();

        // The identity aims at the stub.
        DataSet &i = demo->dm().cdsI;
        i.Edit();
        i.FieldByName(QStringLiteral("sadr")).SetAsString(QStringLiteral("https://127.0.0.1:%1").arg(stub->port()));
        i.FieldByName(QStringLiteral("sport")).SetAsInteger(stub->port());
        i.Post();
        SaveDataSetToFile(demo->root().file(QStringLiteral("data/i.cod")), i, true);

        // The DemoStore constructor has reset the user to -1, so the administrator is set after it
        // and before SetEnableActions decides which actions are available.
        CurrentUserId = AdministratorId;
        main = std::make_unique<TfMain>();
        WireSync(*main, demo->dm());
        main->SetEnableActions();
    }

    void TearDown() override
    {
        // The program override belongs to WorkerLauncher and not to the fixture, so it would
        // otherwise last into the next test.
        WorkerLauncher::SetProgramForTests(QString());
        main.reset();
        demo.reset();
        qunsetenv("QZ7_CA_FILE");
    }

    // The register: issued certificates made on their days, and a draft.
    void registerDays(const QList<qint64> &days)
    {
        Platform::Sql::Connection &db = demo->dm().Store()->db();
        // Both tables are emptied so that the rows added below are the whole register and their
        // ids can count from 1.
        db.exec(QStringLiteral("delete from dcod; delete from mcod"));
        qint64 id = 0;
        // One prepared statement serves all days; reset makes it ready for new values on each
        // pass.
        Platform::Sql::Statement created(db, QStringLiteral("update mcod set x1 = :x1 where id = :id"));
        for (qint64 day : days) {
            AppTest::InsertCertificate(db, ++id, 7, day, QStringLiteral("Эксперт"));
            created.reset();
            created.bindText(QStringLiteral("x1"), Platform::Sql::dateText(Platform::Sql::dateFromDayNumber(double(day))))
                .bindInt64(QStringLiteral("id"), id)
                .exec();
        }
        // The draft shares the first day with an issued certificate, so leaving it out cannot be
        // explained by its date. The list of days must not be empty, because first is called on
        // it.
        AppTest::InsertCertificate(db, ++id, 6, days.first(), QStringLiteral("Эксперт"));
    }

    // A stand-in for the worker that ends as the script says, without a reply line.
    void useStandIn(const QByteArray &script)
    {
        const QString path = m_standInDir.filePath(QStringLiteral("Quillon"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
        // Closing flushes the script to disk before it is started; the owner's execute permission
        // set next is needed to run it.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WorkerLauncher::SetProgramForTests(path);
    }

    // Opens the page through the main window's action, starts the chain and waits up to 180
    // seconds for it to end. Returns null if the page did not open, so callers assert the result
    // before using it.
    TfSync *runChain()
    {
        EXPECT_TRUE(main->aSync->isEnabled());
        main->aSync->trigger();
        TfSync *page = fSync;
        EXPECT_TRUE(page && main->ActiveChild() == page);
        if (!page)
            return nullptr;
        page->aStart2->trigger();
        const QDeadlineTimer deadline(180000);
        // The page and its worker report through the event loop, so events have to be processed
        // while waiting; a plain sleep would leave the chain standing still.
        while (page->ChainRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // Delivers events still queued when the loop ended, before the caller looks at the log and
        // the actions.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(page->ChainRunning());
        return page;
    }

    TestStub::PkiFiles pki;
    std::unique_ptr<TestStub::HttpsStub> stub;
    std::unique_ptr<AppTest::DemoStore> demo;
    std::unique_ptr<TfMain> main;

private:
    QTemporaryDir m_pkiDir;
    QTemporaryDir m_standInDir;
};

} // namespace

TEST_F(SyncRun, TheWholeChainSendsEveryDayAndRecordsTheSynchronisation)
{
    WorkerLauncher::SetProgramForTests(QStringLiteral(QUILLON_BINARY));
    const qint64 today = Platform::Sql::dayNumber(QDate::currentDate());
    // Gives certificates 1 to 3 on three separate days and a draft as number 4 on the earliest
    // day. Three uploads are therefore expected.
    registerDays({today - 20, today - 12, today - 5});
    // The hello answer lists two servers that are the same stub under different paths. The first
    // one fails with 503, which makes the chain turn to the second.
    stub->route("GET", "/sync/hello",
                TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/down/"},
                                                                    {"127.0.0.1", stub->port(), "/cdb/"}})));
    stub->route("GET", "/down/version", TestStub::StubResponse::text("временно недоступен", 503));
    // The server holds nothing yet: no last day, so the chain starts at the earliest certificate.
    stub->route("GET", "/cdb/version",
                TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>"));
    stub->route("GET", "/cdb/changes", TestStub::StubResponse::xml(kChanges));
    stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));

    TfSync *page = runChain();
    ASSERT_TRUE(page);
    const QString logText = page->mLog->toPlainText();
    EXPECT_TRUE(logText.endsWith(QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"))) << logText.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("Добрый день")));
    EXPECT_TRUE(logText.contains(QStringLiteral("Сервер 1 не ответил, обращаемся к следующему")));
    EXPECT_TRUE(logText.contains(QStringLiteral("Все сертификаты переданы")));

    QList<QByteArray> targets;
    QStringList sent;
    for (const TestStub::StubRequest &r : stub->requests()) {
        // The query part is cut off so that only method and path are compared: "/cdb/version?a=1"
        // becomes "GET /cdb/version".
        targets << r.method + ' ' + r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?'));
        if (r.target == "/cdb/save") {
            // Each upload carries a packet in the form value certBody; the header attributes are
            // read before the rows.
            CertPacket::Reader reader(TestStub::FormValue(r.body, "certBody"));
            reader.HeaderAttributes();
            CertPacket::PacketRow row;
            while (reader.NextRow(row))
                sent << row.value(QStringLiteral("referenceNo"));
        }
    }
    // The full order is compared, so an extra, missing or misplaced request fails the test. After
    // the failed version request everything goes to /cdb/.
    EXPECT_EQ(targets, (QList<QByteArray>{"GET /sync/hello", "GET /sync/hello", "GET /down/version", "GET /cdb/version",
                                          "GET /cdb/changes", "POST /cdb/save", "POST /cdb/save", "POST /cdb/save"}));
    // One day per upload, in order; the draft stays home.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("RUBY5005000001"), QStringLiteral("RUBY5005000002"),
                                 QStringLiteral("RUBY5005000003")}));
    // LastSync is a day number stored as text, the form TDM::DaysWithoutSync reads back.
    EXPECT_EQ(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")), QString::number(today));
    EXPECT_TRUE(page->aStart2->isEnabled());
}

TEST_F(SyncRun, AWorkerThatDiesWithoutAReplyEndsTheStepWithItsMessage)
{
    // The script kills its own shell, so the worker ends by a signal and has written nothing.
    useStandIn("#!/bin/sh\nkill -9 $$\n");

    TfSync *page = runChain();
    ASSERT_TRUE(page);
    const QStringList lines = page->mLog->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Зафиксирована WSync1 ошибка синхронизации.")));
    EXPECT_EQ(lines.last(), QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"));
    // A failed run must not leave a synchronisation day behind, or DaysWithoutSync would count
    // from it.
    EXPECT_TRUE(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")).isEmpty());
    EXPECT_TRUE(page->aStart2->isEnabled());
}

TEST_F(SyncRun, TheRemindersChoiceStartsTheChainAndOnlyTheAdministratorMaySynchronise)
{
    // This worker ends with code 0 but sends no reply. The error expected at the end shows that a
    // normal exit alone does not count as success.
    useStandIn("#!/bin/sh\nexit 0\n");

    CurrentUserId = 2;
    main->SetEnableActions();
    EXPECT_FALSE(main->aSync->isEnabled());
    CurrentUserId = AdministratorId;
    // The name is changed as well, which shows that the id and not the name opens the action.
    CurrentUserName = QStringLiteral("Иванов");
    main->SetEnableActions();
    EXPECT_TRUE(main->aSync->isEnabled());

    // FormShow acts on this choice by opening the synchronisation page and starting the chain
    // without a click.
    SyncReminderChoice = 2;
    main->FormShow();
    ASSERT_TRUE(fSync);
    EXPECT_EQ(main->ActiveChild(), fSync);
    // The chain is expected to run only once the posted events have been delivered.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(fSync->ChainRunning());
    const QDeadlineTimer deadline(60000);
    while (fSync->ChainRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(fSync->mLog->toPlainText().contains(QStringLiteral("Зафиксирована WSync1 ошибка синхронизации.")));
}
