// The synchronisation from the main window with the real Quillon against the stub central
// server over TLS: hello, the version asked of a failing server first, changes, the register
// sent day by day, LastSync stored; a worker that dies without a reply; and the exchange the
// program makes itself, its restore download streamed into an enciphered file.
#include "AppTestSupport.h"
#include "tests/support/MemoryBounds.h"
#include "tests/support/RussianText.h"
#include "tests/support/TestSupport.h"

#include "app/Main.h"
#include "app/StatusLine.h"
#include "app/SyncWiring.h"
#include "app/UserList.h"
#include "app/WorkerLauncher.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/LocalStore.h"
#include "Globals/certpacket/CertificatePacket.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/DataCipher.h"
#include "Globals/codfile/ZipContainer.h"
#include "Platform/RunAside.h"
#include "Platform/sqlite/SqlValues.h"
#include "sync/Sync.h"
#include "tests/stub/CentralServerScenario.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TrustedStub.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <sys/resource.h>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/SyncMessages.h"
#include "Platform/Today.h"

namespace {

const QByteArray kChanges = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><changeList><changes/></changeList>";

// What the central server was sent: the endpoints in order and the certificates of each upload.
struct ServerLog
{
    QList<QByteArray> targets;
    QList<QStringList> uploads;
};

ServerLog serverLog(const TestStub::HttpsStub &stub)
{
    ServerLog result;
    for (const TestStub::StubRequest &r : stub.requests()) {
        result.targets << r.method + ' ' + r.path;
        if (r.path == "/cdb/save") {
            CertPacket::Reader reader(TestStub::FormValue(r.body, "certBody"));
            reader.HeaderAttributes();
            CertPacket::PacketRow row;
            QStringList sent;
            while (reader.NextRow(row))
                sent << row.value(QStringLiteral("referenceNo"));
            result.uploads << sent;
        }
    }
    return result;
}

class SyncRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
            qunsetenv(name);
        demo = std::make_unique<AppTest::DemoStore>();

        demo->AimIdentityAt(stub->port());

        demo->run().CurrentUserId = AdministratorId;
        main = std::make_unique<TfMain>(demo->run(), &demo->dm());
        WireSync(*main, demo->dm());
        main->SetEnableActions();
    }

    void TearDown() override
    {
        main.reset();
        demo.reset();
    }

    // The register: issued certificates made on their days, and a draft.
    void registerDays(const QList<qint64> &days)
    {
        Platform::Sql::Connection &db = demo->dm().Store()->db();
        db.exec(QStringLiteral("delete from dcod; delete from mcod"));
        qint64 id = 0;
        Platform::Sql::Statement created(db, QStringLiteral("update mcod set x1 = :x1 where id = :id"));
        for (qint64 day : days) {
            AppTest::InsertCertificate(db, ++id, 7, day, QStringLiteral("Эксперт"));
            created.reset();
            created.bindText(QStringLiteral("x1"), Platform::Sql::dateText(Platform::Sql::dateFromDayNumber(double(day))))
                .bindInt64(QStringLiteral("id"), id)
                .exec();
        }
        AppTest::InsertCertificate(db, ++id, 6, days.first(), QStringLiteral("Эксперт"));
    }

    // A central server whose first data server fails and whose second (at the path, under
    // /cdb) holds nothing yet: no last day, so the register is sent from its earliest day.
    void routeCentralServer(const QByteArray &secondPath)
    {
        stub->route("GET", "/sync/hello",
                    TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/down/"},
                                                                        {"127.0.0.1", stub->port(), secondPath}})));
        stub->route("GET", "/down/version", TestStub::StubResponse::text("временно недоступен", 503));
        stub->route("GET", "/cdb/version",
                    TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>"));
        stub->route("GET", "/cdb/changes", TestStub::StubResponse::xml(kChanges));
        stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));
    }

    // A stand-in for the worker that ends as the script says, without a reply line.
    void useStandIn(const QByteArray &script)
    {
        const QString path = m_standInDir.filePath(QStringLiteral("Quillon"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        main->Launcher.SetProgramForTests(path);
    }

    TfSync *runChain()
    {
        EXPECT_TRUE(main->aSync->isEnabled());
        main->aSync->trigger();
        TfSync *page = main->Pages.sync;
        EXPECT_TRUE(page && main->ActiveChild() == page);
        if (!page)
            return nullptr;
        page->aStart2->trigger();
        const QDeadlineTimer deadline(180000);
        while (page->ChainRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(page->ChainRunning());
        return page;
    }

    // An exchange of the program itself, run aside, waited for until it has ended on the page.
    static void runInProgram(TfSync *page, QAction *action)
    {
        action->trigger();
        EXPECT_TRUE(TestSupport::ServeUntil([page] { return !page->ChainRunning(); }, 180000));
    }

    TestStub::TrustedStub server;
    std::unique_ptr<TestStub::HttpsStub> &stub = server.stub;
    std::unique_ptr<AppTest::DemoStore> demo;
    std::unique_ptr<TfMain> main;

private:
    QTemporaryDir m_standInDir;
};

} // namespace

TEST_F(SyncRun, TheWholeChainSendsEveryDayAndRecordsTheSynchronisation)
{
    main->Launcher.SetProgramForTests(QStringLiteral(QUILLON_BINARY));
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    registerDays({today - 20, today - 12, today - 5});
    routeCentralServer("/cdb/");

    TfSync *page = runChain();
    ASSERT_TRUE(page);
    const QString logText = page->mLog->toPlainText();
    EXPECT_TRUE(logText.endsWith(QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"))) << logText.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("Добрый день")));
    // The first server answered, with an error: that is what the log says, naming it.
    EXPECT_TRUE(logText.contains(QStringLiteral("Сервер 127.0.0.1:%1, запрос версий: сервер ответил ошибкой HTTP 503\n"
                                                "Сервер 1 из списка не подошёл, обращаемся к следующему")
                                     .arg(stub->port())))
        << logText.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("Все сертификаты переданы")));

    const ServerLog server = serverLog(*stub);
    QStringList sent;
    for (const QStringList &upload : server.uploads)
        sent << upload;
    EXPECT_EQ(server.targets, (QList<QByteArray>{"GET /sync/hello", "GET /sync/hello", "GET /down/version", "GET /cdb/version",
                                          "GET /cdb/changes", "POST /cdb/save", "POST /cdb/save", "POST /cdb/save"}));
    // One day per upload, in order; the draft stays home.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("RUBY5005000001"), QStringLiteral("RUBY5005000002"),
                                 QStringLiteral("RUBY5005000003")}));
    EXPECT_EQ(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")), QString::number(today));
    EXPECT_TRUE(page->aStart2->isEnabled());
}

// At 1024x768 the status bar is one line: a cause longer than the window is wide shows cut with
// "…" and whole in the bar's tooltip, and the log holds it whole.
TEST_F(SyncRun, ACauseLongerThanTheStatusLineIsReadWholeInTheLog)
{
    main->Launcher.SetProgramForTests(QStringLiteral(QUILLON_BINARY));
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    registerDays({today - 5});
    stub->route("GET", "/sync/hello",
                TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}})));
    TestStub::StubResponse busy = TestStub::StubResponse::xml(
        "<dataPacket name=\"error\"><message>Сервер на обслуживании до 18:00, повторите синхронизацию после окончания "
        "работ</message></dataPacket>");
    busy.status = 503;
    stub->route("GET", "/cdb/version", busy);
    main->resize(1024, 768);
    main->show();

    TfSync *page = runChain();
    ASSERT_TRUE(page);
    const QStringList lines = page->mLog->toPlainText().split(QLatin1Char('\n'));
    const QString failedFor = QStringLiteral("Синхронизация остановлена из-за ошибки: ");
    const QString cause = QStringLiteral("версии не получены ни от одного сервера ЦБД из списка");
    const QString note = QStringLiteral("Сервер 127.0.0.1:%1, запрос версий: сервер ответил ошибкой HTTP 503, сервер сообщил: "
                                        "Сервер на обслуживании до 18:00, повторите синхронизацию после окончания работ")
                             .arg(stub->port());
    const QString whole = main->statusBar()->currentMessage();
    EXPECT_EQ(whole, failedFor + cause + QStringLiteral(". ") + note);
    EXPECT_EQ(main->width(), 1024);
    // What a person sees of the line: cut to the bar with "…"; the tooltip holds it whole.
    const auto *line = qobject_cast<TStatusLine *>(main->statusBar());
    ASSERT_TRUE(line);
    const QString shown = line->ShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
    EXPECT_LT(line->fontMetrics().horizontalAdvance(shown), line->width());
    EXPECT_EQ(main->statusBar()->toolTip(), whole);
    // The log: the server's note, the cause, and the one end line.
    const qsizetype at = lines.indexOf(note);
    ASSERT_GE(at, 0) << page->mLog->toPlainText().toStdString();
    EXPECT_EQ(lines.mid(at), (QStringList{note, QStringLiteral("Причина: ") + cause,
                                          QStringLiteral("СИНХРОНИЗАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ")}));
}

TEST_F(SyncRun, AWorkerThatDiesWithoutAReplyEndsTheStepWithItsMessage)
{
    useStandIn("#!/bin/sh\nkill -9 $$\n");

    TfSync *page = runChain();
    ASSERT_TRUE(page);
    const QStringList lines = page->mLog->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Зафиксирована ошибка синхронизации: запрос приветствия.")));
    EXPECT_EQ(lines.last(), QStringLiteral("СИНХРОНИЗАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ"));
    EXPECT_TRUE(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")).isEmpty());
    EXPECT_TRUE(page->aStart2->isEnabled());
}

TEST_F(SyncRun, TheRemindersChoiceStartsTheChainAndOnlyTheAdministratorMaySynchronise)
{
    useStandIn("#!/bin/sh\nexit 0\n");

    demo->run().CurrentUserId = 2;
    main->SetEnableActions();
    EXPECT_FALSE(main->aSync->isEnabled());
    demo->run().CurrentUserId = AdministratorId;
    demo->run().CurrentUserName = QStringLiteral("Иванов");
    main->SetEnableActions();
    EXPECT_TRUE(main->aSync->isEnabled());

    demo->run().SyncReminderChoice = 2;
    main->FormShow();
    ASSERT_TRUE(main->Pages.sync);
    EXPECT_EQ(main->ActiveChild(), main->Pages.sync);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(main->Pages.sync->ChainRunning());
    const QDeadlineTimer deadline(60000);
    while (main->Pages.sync->ChainRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(main->Pages.sync->mLog->toPlainText().contains(QStringLiteral("Зафиксирована ошибка синхронизации: запрос приветствия.")));
}

TEST_F(SyncRun, TheExchangeInsideTheProgramSendsWhatTheWorkerChainSends)
{
    main->Launcher.SetProgramForTests(QStringLiteral(QUILLON_BINARY));
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    routeCentralServer("x/cdb/");   // written without its leading "/": the same base

    registerDays({today - 20, today - 12, today - 5});
    TfSync *page = runChain();
    ASSERT_TRUE(page);
    const ServerLog byWorker = serverLog(*stub);

    // The same register again, sent by the program itself.
    stub->clearRequests();
    registerDays({today - 20, today - 12, today - 5});
    demo->dm().SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QString());
    runInProgram(page, page->aStart);
    const QString logText = page->mLog->toPlainText();
    EXPECT_TRUE(logText.endsWith(GetCaption(msgSyncEnded))) << logText.toStdString();
    EXPECT_FALSE(logText.contains(QStringLiteral("Зафиксирована ошибка синхронизации.")));
    EXPECT_TRUE(logText.contains(QStringLiteral("Добрый день")));
    const ServerLog inProcess = serverLog(*stub);

    EXPECT_EQ(inProcess.uploads, byWorker.uploads);
    EXPECT_EQ(inProcess.uploads.size(), 3);
    EXPECT_EQ(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")), QString::number(today));
    // Hello, the failing server, then the one that answers; its version asked again for the
    // last day the server holds.
    EXPECT_EQ(inProcess.targets.mid(0, 6),
              (QList<QByteArray>{"GET /sync/hello", "GET /sync/hello", "GET /down/version", "GET /cdb/version",
                                 "GET /cdb/changes", "GET /cdb/version"}));
    // The chamber's key travels in the body of the hello, never in its address.
    for (const TestStub::StubRequest &r : stub->requests()) {
        EXPECT_TRUE(r.body.startsWith("tppn=")) << r.target.constData();
        if (r.path == "/sync/hello") {
            EXPECT_TRUE(r.query.isEmpty()) << r.target.constData();
        }
    }
    EXPECT_TRUE(page->aStart2->isEnabled());
    EXPECT_FALSE(page->ChainRunning());
}

// The counts by status each day carries are the register's as it stands when that day goes: a
// change another connection makes while the server takes the first day is in the counts of the
// days after it, whether the worker sends the days or the program itself.
TEST_F(SyncRun, EachDayCarriesTheCountsOfTheRegisterAsItStandsWhenTheDayGoes)
{
    main->Launcher.SetProgramForTests(QStringLiteral(QUILLON_BINARY));
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    routeCentralServer("/cdb/");
    const QString storePath = demo->dm().Store()->path();
    std::atomic_int saves{0};
    stub->route("POST", "/cdb/save", [&saves, storePath](const TestStub::StubRequest &) {
        if (saves++ == 0) {
            Platform::Sql::Connection other(storePath);
            other.exec(QStringLiteral("UPDATE mcod SET STATUS = 8 WHERE id = 1"));
        }
        return TestStub::StubResponse::xml(TestStub::SaveAnswer(0));
    });
    const auto sentCounts = [this] {
        QStringList perDay;
        for (const TestStub::StubRequest &r : stub->requests()) {
            if (r.path != "/cdb/save")
                continue;
            CertPacket::Reader reader(TestStub::FormValue(r.body, "certBody"));
            reader.HeaderAttributes();
            QStringList counts;
            for (const auto &a : reader.WorkstationAttributes())
                if (a.first.startsWith(QLatin1String("stat")))
                    counts << a.first + QLatin1Char('=') + a.second;
            counts.sort();
            perDay << counts.join(QLatin1Char(' '));
        }
        return perDay;
    };
    const QStringList expected{QStringLiteral("stat10=0 stat11=0 stat7=3 stat8=0 stat9=0"),
                               QStringLiteral("stat10=0 stat11=0 stat7=2 stat8=1 stat9=0"),
                               QStringLiteral("stat10=0 stat11=0 stat7=2 stat8=1 stat9=0")};
    for (const bool byWorker : {true, false}) {
        SCOPED_TRACE(byWorker ? "sent by the worker" : "sent by the program itself");
        stub->clearRequests();
        saves = 0;
        registerDays({today - 20, today - 12, today - 5});
        demo->dm().SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QString());
        if (byWorker)
            runChain();
        else
            runInProgram(main->Pages.sync, main->Pages.sync->aStart);
        EXPECT_EQ(sentCounts().join(QStringLiteral("; ")).toStdString(), expected.join(QStringLiteral("; ")).toStdString());
    }
}

// The exchange runs aside while the page is served: a second start meanwhile starts nothing,
// and a page closed before the server has answered takes nothing and the exchange stops at
// the next answer, before it applies or sends anything.
TEST_F(SyncRun, TheExchangeInsideTheProgramRunsOnceAtATimeAndStopsWithItsPage)
{
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    TestStub::StubResponse slowHello =
        TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb"}}));
    slowHello.headDelayMs = 300;
    stub->route("GET", "/sync/hello", slowHello);
    stub->route("GET", "/cdb/version",
                TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>"));
    stub->route("GET", "/cdb/changes", TestStub::StubResponse::xml(kChanges));
    stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));
    registerDays({today - 20, today - 12});
    demo->dm().SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QString());
    const auto hellos = [this] { return serverLog(*stub).targets.count("GET /sync/hello"); };

    main->aSync->trigger();
    QPointer<TfSync> page = main->Pages.sync;
    ASSERT_TRUE(page);
    page->aStart->trigger();
    EXPECT_TRUE(page->ChainRunning());
    EXPECT_FALSE(page->aStart->isEnabled());
    page->aStartExecute();
    ASSERT_TRUE(TestSupport::ServeUntil([&page] { return !page->ChainRunning(); }, 180000));
    EXPECT_EQ(hellos(), 2) << "one exchange, with its two hellos";
    EXPECT_EQ(serverLog(*stub).uploads.size(), 2);

    // "Прервать" while the hello is awaited: the exchange stops there, sends nothing, and the
    // page says it was stopped, not that it failed.
    stub->clearRequests();
    demo->dm().SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QString());
    page->mLog->clear();
    page->aStart->trigger();
    page->aStopExecute();
    ASSERT_TRUE(TestSupport::ServeUntil([&page] { return !page->ChainRunning(); }, 180000));
    const QString stoppedLog = page->mLog->toPlainText();
    EXPECT_TRUE(stoppedLog.endsWith(QStringLiteral("СИНХРОНИЗАЦИЯ ПРЕРВАНА"))) << stoppedLog.toStdString();
    EXPECT_FALSE(stoppedLog.contains(QStringLiteral("ошибка"))) << stoppedLog.toStdString();
    EXPECT_TRUE(serverLog(*stub).uploads.isEmpty());

    stub->clearRequests();
    demo->dm().SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"), QString());
    page->aStart->trigger();
    delete page;
    ASSERT_TRUE(TestSupport::ServeUntil([] { return Platform::WorkAside() == 0; }, 180000));
    EXPECT_FALSE(serverLog(*stub).targets.contains("GET /cdb/changes"));
    EXPECT_TRUE(serverLog(*stub).uploads.isEmpty());
    EXPECT_TRUE(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")).isEmpty());
}

TEST_F(SyncRun, IssuedCertificatesChangedAfterTheirCreationAreSentOnceMoreKeepingTheirCreationDate)
{
    const qint64 today = Platform::Sql::dayNumber(Platform::today());
    stub->route("GET", "/sync/hello",
                TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb"}})));
    stub->route("GET", "/cdb/version",
                TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>"));
    stub->route("GET", "/cdb/changes", TestStub::StubResponse::xml(kChanges));
    stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));
    registerDays({today - 20, today - 12});
    Platform::Sql::Connection &db = demo->dm().Store()->db();
    // The second certificate was changed a week after it was made.
    db.exec(QStringLiteral("update mcod set LastDate = LastDate + 7 where id = 2"));
    const QString created = Platform::Sql::dateText(Platform::Sql::dateFromDayNumber(double(today - 12)));

    main->aSync->trigger();
    TfSync *page = main->Pages.sync;
    ASSERT_TRUE(page);
    runInProgram(page, page->aStart);
    ServerLog first = serverLog(*stub);
    // Day by day (two uploads), then the changed certificate on its own.
    ASSERT_EQ(first.uploads.size(), 3) << page->mLog->toPlainText().toStdString();
    EXPECT_EQ(first.uploads.last(), QStringList{QStringLiteral("RUBY5005000002")});
    Platform::Sql::Statement x1(db, QStringLiteral("select x1 from mcod where id = 2"));
    ASSERT_TRUE(x1.step());
    EXPECT_EQ(x1.columnText(0), created);
    EXPECT_EQ(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("error001")), QStringLiteral("True"));

    // Done once: the next run sends the days only.
    stub->clearRequests();
    runInProgram(page, page->aStart);
    EXPECT_EQ(serverLog(*stub).uploads.size(), 2);
}

TEST_F(SyncRun, TheDataFromTheCentralDatabaseAreFetchedByTheProgramItselfAndKeptEnciphered)
{
    const QByteArray archive = ZipSingleEntry(QStringLiteral("restore.xml"), QByteArray(200000, 'r'), QByteArray());
    stub->route("GET", "/sync/hello",
                TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb"}})));
    stub->route("GET", "/cdb/version",
                TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>"));
    // No length announced: the progress runs against an assumed one.
    TestStub::StubResponse restore = TestStub::StubResponse::text(archive, 200, "application/zip");
    restore.omitContentLength = true;
    stub->route("GET", "/cdb/restore", restore);
    const QString target = demo->root().file(QStringLiteral("DownLoad/DataFromServer.cod"));
    qputenv("QZ7_SAVE_AS", target.toUtf8());

    main->aSync->trigger();
    TfSync *page = main->Pages.sync;
    ASSERT_TRUE(page);
    runInProgram(page, page->aLoadFromFile);
    qunsetenv("QZ7_SAVE_AS");

    EXPECT_TRUE(page->mLog->toPlainText().endsWith(GetCaption(msgDownloadSaved))) << page->mLog->toPlainText().toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(DecipherData(file.readAll(), demo->dm().GetTppKey()), archive);
    for (const TestStub::StubRequest &r : stub->requests()) {
        if (r.path == "/sync/hello") {
            EXPECT_TRUE(r.query.isEmpty()) << r.target.constData();
        }
    }
    EXPECT_TRUE(page->aLoadFromFile2->isEnabled());

    // A page that is not an archive is never kept.
    stub->route("GET", "/cdb/restore", TestStub::StubResponse::text("<html>занято</html>"));
    ASSERT_TRUE(file.remove());
    qputenv("QZ7_SAVE_AS", target.toUtf8());
    runInProgram(page, page->aLoadFromFile);
    qunsetenv("QZ7_SAVE_AS");
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(page->mLog->toPlainText().endsWith(GetCaption(msgActionEndedWithError)));
}

// A server refused by the program's own exchange is said in Russian on the page: a redirect is
// not followed, a page is no answer. Only the server's own status line and the name of the
// element its answer lacks stay as they are.
TEST_F(SyncRun, AServerRefusedByTheProgramsOwnExchangeIsSaidInRussian)
{
    TestStub::StubResponse moved = TestStub::StubResponse::text("moved", 307);
    moved.headers.append(qMakePair(QByteArray("Location"), stub->url(QStringLiteral("/elsewhere")).toUtf8()));
    const struct
    {
        const char *name;
        TestStub::StubResponse hello;
        QString said;
        QString technical;
    } cases[] = {
        {"redirect", moved, QStringLiteral("сервер перенаправляет запрос на другой адрес; перенаправления не выполняются"),
         QStringLiteral("Temporary Redirect")},
        {"page", TestStub::StubResponse::text("<html><body>Вход</body></html>", 200, "text/html"),
         QStringLiteral("Узел exchangeProtocol не найден"), QStringLiteral("exchangeProtocol")},
    };
    main->aSync->trigger();
    TfSync *page = main->Pages.sync;
    ASSERT_TRUE(page);
    main->resize(1024, 768);
    for (const auto &c : cases) {
        for (QAction *action : {page->aLoadFromFile, page->aStart}) {
            SCOPED_TRACE(std::string(c.name) + " " + action->objectName().toStdString());
            stub->route("GET", "/sync/hello", c.hello);
            page->mLog->clear();
            runInProgram(page, action);
            const QString logText = page->mLog->toPlainText();
            EXPECT_TRUE(logText.contains(c.said)) << logText.toStdString();
            const QString ours = QString(logText).remove(c.technical);
            EXPECT_EQ(RussianText::EnglishWords(ours).join(QLatin1Char(' ')).toStdString(), "") << logText.toStdString();
            if (const QString dir = qEnvironmentVariable("QZ7_SHOT_DIR"); !dir.isEmpty()) {
                QDir().mkpath(dir);
                main->grab().save(dir + QStringLiteral("/sync-%1-%2.png").arg(QLatin1String(c.name), action->objectName()));
            }
        }
    }
    for (const TestStub::StubRequest &r : stub->requests())
        EXPECT_NE(r.path, "/elsewhere") << "the redirect was followed";
}

static long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(SyncRun, ALargeRestoreAnswerIsStreamedWholeAndAFailedOneLeavesNoFile)
{
    QZ7_SKIP_MEMORY_BOUND_UNDER_SANITIZER();
    // Copies of an archive back to back: the first bytes and the last are an archive's, and
    // the whole is far more than any portion the client reads at a time.
    const QByteArray archive = ZipSingleEntry(QStringLiteral("restore.xml"), QByteArray(5000, 'r'), QByteArray());
    const qint64 copies = (48 << 20) / archive.size();
    QCryptographicHash sent(QCryptographicHash::Sha256);
    for (qint64 i = 0; i < copies; ++i)
        sent.addData(archive);
    stub->route("GET", "/sync/hello",
                TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb"}})));
    stub->route("GET", "/cdb/version",
                TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/></version>"));
    TestStub::StubResponse large = TestStub::StubResponse::text(archive, 200, "application/zip");
    large.repeatedLength = copies * archive.size();
    stub->route("GET", "/cdb/restore", large);
    const QString folder = demo->root().file(QStringLiteral("DownLoad"));
    const QString target = demo->root().file(QStringLiteral("kept/Restore.cod"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));

    main->aSync->trigger();
    TfSync *page = main->Pages.sync;
    ASSERT_TRUE(page);
    qputenv("QZ7_SAVE_AS", target.toUtf8());
    const long peakBefore = peakResidentKiB();
    runInProgram(page, page->aLoadFromFile);
    qunsetenv("QZ7_SAVE_AS");
    ASSERT_TRUE(page->mLog->toPlainText().endsWith(GetCaption(msgDownloadSaved))) << page->mLog->toPlainText().toStdString();
    // An answer held whole would raise the peak by its size at least.
    EXPECT_LT(peakResidentKiB() - peakBefore, 16 * 1024);

    // Deciphered in portions: the same bytes as were sent.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), large.repeatedLength);
    TDataStreamCipher decipher(demo->dm().GetTppKey(), TDataStreamCipher::Decipher);
    QCryptographicHash received(QCryptographicHash::Sha256);
    QByteArray plain;
    for (QByteArray portion; !(portion = file.read(1 << 20)).isEmpty();) {
        decipher.Update(portion.constData(), portion.size(), plain);
        received.addData(plain);
    }
    EXPECT_EQ(received.result().toHex(), sent.result().toHex());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());

    // Broken off halfway, or not kept by the user: nothing is left behind.
    struct Case
    {
        const char *name;
        QByteArray saveAs;
        TestStub::StubResponse answer;
    };
    TestStub::StubResponse broken = TestStub::StubResponse::text(archive.repeated(64), 200, "application/zip");
    broken.declaredLength = 2 * broken.body.size();
    const QList<Case> cases = {
        {"broken off", demo->root().file(QStringLiteral("DownLoad/DataFromServer.cod")).toUtf8(), broken},
        {"not kept", QByteArray(), TestStub::StubResponse::text(archive, 200, "application/zip")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stub->route("GET", "/cdb/restore", c.answer);
        page->mLog->clear();
        qputenv("QZ7_SAVE_AS", c.saveAs);
        runInProgram(page, page->aLoadFromFile);
        qunsetenv("QZ7_SAVE_AS");
        EXPECT_FALSE(page->mLog->toPlainText().contains(GetCaption(msgDownloadSaved))) << page->mLog->toPlainText().toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(SyncRun, TheExchangeInsideTheProgramFetchesTheOfferedUpdatesAndStartsTheUpdater)
{
    // The updater in its package notes the list it was started with, the note whole once it is
    // there (written aside and renamed).
    const QByteArray updater = "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nprintf '%s' \"$1\" > \"$d/started.tmp\" && mv \"$d/started.tmp\" \"$d/started.txt\"\n";
    const QByteArray restorator = ZipSingleEntry(QStringLiteral("RebootQZ7.exe"), updater, QByteArray());
    const QByteArray withoutUpdater = ZipSingleEntry(QStringLiteral("rebootqz7.exe"), updater, QByteArray());
    const QByteArray support = "поддержка";
    stub->route("GET", "/sync/hello",
                TestStub::StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb"}})));
    stub->route("GET", "/cdb/version",
                TestStub::StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate/><versions>"
                                            "<version name=\"support\" url=\"/files/s.zip\" version=\"2\"/>"
                                            "<version name=\"restorator\" url=\"/files/r.zip\" version=\"3\"/>"
                                            "</versions></version>"));
    stub->route("GET", "/cdb/changes", TestStub::StubResponse::xml(kChanges));
    stub->route("POST", "/cdb/save", TestStub::StubResponse::xml(TestStub::SaveAnswer(0)));
    const QString folder = demo->root().file(QStringLiteral("DownLoad"));
    const QString updaterPath = demo->root().file(QStringLiteral("RebootQZ7.exe"));
    main->aSync->trigger();
    TfSync *page = main->Pages.sync;
    ASSERT_TRUE(page);

    // A package that cannot be put in place ends the run; nothing of it is kept.
    TestStub::StubResponse broken = TestStub::StubResponse::text(support.repeated(100), 200, "application/zip");
    broken.declaredLength = 2 * broken.body.size();
    struct Case
    {
        const char *name;
        TestStub::StubResponse supportAnswer;
        TestStub::StubResponse restoratorAnswer;
        QString said;
        QStringList kept;
    };
    const QList<Case> cases = {
        {"empty support", TestStub::StubResponse::text(""), TestStub::StubResponse::text(restorator),
         QStringLiteral("получен пустой файл \"support\""), {}},
        {"broken off", broken, TestStub::StubResponse::text(restorator), QStringLiteral("Ошибка получения файла"), {}},
        {"no updater in the package", TestStub::StubResponse::text(support), TestStub::StubResponse::text(withoutUpdater),
         QStringLiteral("в присланном архиве нет файла RebootQZ7.exe"), {QStringLiteral("s.zip")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stub->route("GET", "/files/s.zip", c.supportAnswer);
        stub->route("GET", "/files/r.zip", c.restoratorAnswer);
        QDir(folder).removeRecursively();
        demo->dm().SaveOption(LocalStore::CommonUser, QStringLiteral("support.zip"), QString());
        page->mLog->clear();
        runInProgram(page, page->aStart);
        const QString logText = page->mLog->toPlainText();
        EXPECT_TRUE(logText.contains(c.said)) << logText.toStdString();
        EXPECT_TRUE(logText.endsWith(QStringLiteral("Зафиксирована ошибка синхронизации."))) << logText.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), c.kept);
        EXPECT_FALSE(QFile::exists(updaterPath));
        EXPECT_TRUE(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("restorator.zip")).isEmpty());
    }

    // Both arrive: kept under their names, their versions recorded, the updater replaced and
    // started with the list.
    stub->route("GET", "/files/s.zip", TestStub::StubResponse::text(support));
    stub->route("GET", "/files/r.zip", TestStub::StubResponse::text(restorator));
    demo->dm().SaveOption(LocalStore::CommonUser, QStringLiteral("support.zip"), QString());
    page->mLog->clear();
    runInProgram(page, page->aStart);
    const QString logText = page->mLog->toPlainText();
    EXPECT_FALSE(logText.contains(QStringLiteral("Зафиксирована ошибка синхронизации."))) << logText.toStdString();
    // Each file fetched is named in the log, the item's text the worker would take is not.
    for (const QString &fetched : {QStringLiteral("Загружаем файл s.zip, версия 2"), QStringLiteral("Загружаем файл r.zip, версия 3")})
        EXPECT_TRUE(logText.split(QLatin1Char('\n')).contains(fetched)) << logText.toStdString();
    QFile kept(folder + QStringLiteral("/s.zip"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), support);
    QFile replaced(updaterPath);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), updater);
    EXPECT_EQ(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("support.zip")), QStringLiteral("2"));
    EXPECT_EQ(demo->dm().ReadOption(LocalStore::CommonUser, QStringLiteral("restorator.zip")), QStringLiteral("3"));
    const QString started = demo->root().file(QStringLiteral("started.txt"));
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(started) && !deadline.hasExpired())
        QThread::msleep(50);
    QFile list(started);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), QByteArray("support%/files/s.zip*2,restorator%/files/r.zip*3"));
}
