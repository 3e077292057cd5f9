// The whole synchronisation chain of the page with the built Quillon against the stub central
// server: hello, the server's choice, the central side's changes applied to the store, the
// register sent day by day, the offered updates fetched into DownLoad one after another, and a
// stand-in updater started with the list, after which the main window is closed.
#include "sync/Sync.h"

#include "worker/tests/StoreFixture.h"
#include "worker/tests/WorkerTestSupport.h"

#include "store/LocalStore.h"
#include "Platform/Dialogs.h"
#include "Platform/PostedMessage.h"
#include "Platform/sqlite/SqlValues.h"
#include "Platform/Today.h"
#include "sync/tests/SyncLogReading.h"
#include "tests/stub/CentralServerScenario.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QThread>

#include <tuple>

using namespace WorkerTest;
using TestStub::StubResponse;

namespace {

// Each test gets one register in a file, one page built on it and hooks that record what the page
// asks of the main window. The page's own steps and the built worker do the real work, so a test
// sets the stub's routes, starts the chain and then reads the log, the register and the recorded
// values.
class SyncChain : public WorkerFixture
{
public:
    // The order matters: the register is made while hooks.launch is still empty, so freshStore
    // leaves the page out, and the page is built at the end, once the hooks below have been filled
    // in.
    void SetUp() override
    {
        WorkerFixture::SetUp();
        writeIdentity(stubIdentity());
        freshStore({Cert(1, 7, lastDay)});
        // The worker run as the launcher runs it; its reply line posted to the page.
        hooks.launch = [this](QObject *receiver, int op, quint32 msg, const QStringList &fields, QString *) {
            launches << QStringLiteral("%1,4242,%2,").arg(op).arg(msg) + fields.join(QLatin1Char(','));
            // The worker runs to its end here, inside the hook. A reply of four words beginning
            // with QZ7R carries the message number and its two values; whatever else comes out is
            // turned into the expected message with 0 and 1, so a worker that dies still moves the
            // chain on instead of leaving it waiting. The answer is posted, so the page takes it
            // up from the event loop after this call has returned.
            const QList<QByteArray> reply = runQuillon(launches.last()).out.trimmed().split(' ');
            if (reply.size() == 4 && reply[0] == "QZ7R")
                Platform::postMessage(receiver, reply[1].toUInt(), reply[2].toLongLong(), reply[3].toLongLong());
            else
                Platform::postMessage(receiver, msg, 0, 1);
            // True even when the worker gave no proper reply: the launch itself took place, and
            // the failure reaches the page through the posted message.
            return true;
        };
        // Only the latest text is kept, so after a chain has ended statusText holds how it ended
        // and not the progress shown on the way.
        hooks.status = [this](const QString &text) { statusText = text; };
        hooks.registerChanged = [this] { ++registerShown; };
        // These numbers decide what counts as an update. Against the first test's offer, a.cod 16
        // is newer than 15 and gets fetched, while e.cod 1 equals the installed 1 and is passed
        // over.
        hooks.installedVersions = [] {
            TInstalledVersions v;
            v.countries = 15;
            v.units = 1;
            return v;
        };
        // Nothing is closed here; the flag only shows that the page asked for it, and the page
        // lives on so that its log can still be read.
        hooks.closeMain = [this] { mainClosed = true; };
        page = std::make_unique<TfSync>(*store, hooks);
    }

    // A new register holding the rows, and the page on it.
    void freshStore(const QList<CertRow> &rows)
    {
        // The page goes before the store because it was built on *store, and the store goes before
        // its file is deleted and written anew under the same path.
        page.reset();
        store.reset();
        const QString path = program.data() + QStringLiteral("/QZ7.sqb");
        QFile::remove(path);
        // The file is created and filled through its path first, and only then opened as the
        // LocalStore the page will use.
        CreateStore(path, QString::fromLatin1(kKey));
        InsertCertificates(path, rows);
        store = std::make_unique<LocalStore>(path);
        store->connect();
        // The changes request starts from this number. The first test's changes 42 and 43 lie just
        // past it, and its launch line for op 7 carries the 41.
        LocalStore::writeOptionOn(store->db(), LocalStore::CommonUser, QStringLiteral("lastChange"), QStringLiteral("41"));
        // Empty only during SetUp's own call. A test that calls freshStore later gets a new page
        // with an empty log at once, while launches, statusText and registerShown keep what
        // earlier chains left in them.
        if (hooks.launch)
            page = std::make_unique<TfSync>(*store, hooks);
    }

    void TearDown() override
    {
        // Same order as in freshStore: the page must not outlive the store it was built on.
        page.reset();
        store.reset();
    }

    // Runs the page's posted steps until the chain has ended.
    void runChain()
    {
        // The action only sets the chain going. The later steps arrive as posted messages, so
        // without the loop below nothing after the first step would happen.
        page->aStart2->trigger();
        // The loop also ends when these four minutes run out, with the chain possibly still
        // running. That is why callers check ChainRunning() before they trust the log.
        QDeadlineTimer deadline(240000);
        while (page->ChainRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // An empty log gives a list with one empty string, not an empty list, so last() can be called
    // on the result at any time.
    QStringList lines() const { return page->mLog->toPlainText().split(QLatin1Char('\n')); }

    // The day of the register's certificate, two days ago: late enough to fall after the first
    // test's server date of ten days ago, and already past, so that the day after it is yesterday.
    const qint64 lastDay = Platform::Sql::dayNumber(Platform::today().addDays(-2));
    SyncHooks hooks;
    std::unique_ptr<LocalStore> store;
    // Declared after store so that, should TearDown not have cleared them, the page is still
    // destroyed first.
    std::unique_ptr<TfSync> page;
    // One entry for each worker start, in order. Tests filter it by its beginning, op, 4242 and
    // message, to see how often and with what fields a step was run.
    QStringList launches;
    QString statusText;
    int registerShown = 0;
    bool mainClosed = false;
};

// Follows one register row through the whole chain and checks each stage by what it leaves behind:
// the row itself, the stored options, the recorded launches, the files on disk and the arguments
// the updater received.
TEST_F(SyncChain, EndsWithTheUpdatesDownloadedAndTheUpdaterStartedWithTheList)
{
    // The hello names the stub's own port with the path /cdb/, so one stub plays both the server
    // that is greeted and the central server it points to, told apart by path alone.
    stub->route("GET", "/sync/hello", StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}})));
    // The date of ten days ago sets where the upload begins. The four items cover the choices:
    // a.cod is newer than the installed one, e.cod is the same, support has a blank in its address
    // and program is an item the chain must not fetch. No route is set for the files of e.cod and
    // program.
    stub->route("GET", "/cdb/version",
                StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate><lastdate>" +
                                  Platform::Sql::dateText(Platform::today().addDays(-10)).toUtf8() +
                                  "</lastdate></certificate><versions>"
                                  "<version name=\"a.cod\" url=\"/files/a.cod\" version=\"16\"/>"
                                  "<version name=\"e.cod\" url=\"/files/e.cod\" version=\"1\"/>"
                                  "<version name=\"support\" url=\"/files/support pack.zip\" version=\"3\"/>"
                                  "<version name=\"program\" url=\"/files/q,z.zip\" version=\"1.6.2.0\"/>"
                                  "</versions></version>"));
    // Both changes name the row as it stood before, blank 101 and status 7. Number 42 is well
    // formed; number 43 has "x" where a blank number belongs, so it must be skipped without
    // holding up the chain or undoing 42.
    stub->route("GET", "/cdb/changes",
                StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><changes-answer><changes>"
                                  "<certificate-change id=\"42\" newBlankNo=\"200\" newReferenceNo=\"RUBY4005000009\" "
                                  "newStatus=\"9\" oldBlankNo=\"101\" oldReferenceNo=\"RU5001/0000001\" oldStatus=\"7\"/>"
                                  "<certificate-change id=\"43\" newBlankNo=\"x\" newReferenceNo=\"RUBY4005000010\" "
                                  "newStatus=\"9\" oldBlankNo=\"101\" oldReferenceNo=\"RU5001/0000001\" oldStatus=\"7\"/>"
                                  "</changes></changes-answer>"));
    // Status 0 is a plain acceptance; the later tests use 1 for acceptance with remarks and 2 for
    // a refusal.
    stub->route("POST", "/cdb/save", StubResponse::xml(TestStub::SaveAnswer(0)));
    stub->route("GET", "/files/a.cod", StubResponse::text("countries"));
    // The route is set for "support%20pack.zip" although the version answer writes a bare blank,
    // so the file arrives only if the worker encodes the address before it asks.
    stub->route("GET", "/files/" + QByteArray("support pack.zip").toPercentEncoding(), StubResponse::text("support"));

    const QString out = program.file(QStringLiteral("updater-args.txt"));
    // A shell script under the updater's name writes how many arguments it got and the first of
    // them. It writes to a .part file and renames it at the end, so once the final name exists the
    // content is complete and the waiting loop below can't read half a file.
    program.write(QStringLiteral("RebootQZ7.exe"), "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"" + out.toUtf8() +
                                                       ".part\" && mv \"" + out.toUtf8() + ".part\" \"" + out.toUtf8() + "\"\n");
    // Without the execute right the script could not be started as a program.
    QFile::setPermissions(program.file(QStringLiteral("RebootQZ7.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Platform::ScriptedDialogs script;
    // The notice before the restart goes to the script object, which records it, so no one has to
    // close a dialog while the chain runs.
    Platform::setDialogResponder(&script);
    runChain();
    // The responder points to a local object, so it is taken away before the first ASSERT, which
    // could leave the test early and let that object die while still registered.
    Platform::setDialogResponder(nullptr);
    const QString log = page->mLog->toPlainText();
    ASSERT_FALSE(page->ChainRunning()) << log.toStdString();

    // The changes: the good one applied and lastChange past the faulty one, which is logged.
    Platform::Sql::Statement row(store->db(), QStringLiteral("SELECT d01, RefereceNo, STATUS FROM mcod WHERE id = 1"));
    // ASSERT, because the columns can be read only when there is a row.
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.columnInt64(0), 200);
    EXPECT_EQ(row.columnText(1), QStringLiteral("RUBY4005000009"));
    EXPECT_EQ(row.columnInt(2), 9);
    // Ended here and not at the end of the test, so that no read stays open on the register during
    // the checks that follow.
    row.finalize();
    // From 41 to 43, not 42: the faulty change is passed for good. Had the number stopped at 42,
    // each later synchronisation would ask for change 43 again.
    EXPECT_EQ(store->ReadOption(LocalStore::CommonUser, QStringLiteral("lastChange")), QStringLiteral("43"));
    EXPECT_TRUE(lines().contains(QStringLiteral("Применено изменений: 1"))) << log.toStdString();
    EXPECT_TRUE(lines().contains(QStringLiteral("Неверных изменений пропущено: 1")));
    // Once for the whole list, not once for each change in it.
    EXPECT_EQ(registerShown, 1);
    EXPECT_TRUE(launches.contains(QStringLiteral("7,4242,1030,41,1.6.1.8")));

    // The day was sent, then the two items fetched by index; the program's item is left out.
    const qint64 startDay = Platform::Sql::dayNumber(Platform::today().addDays(-10));
    // With N for today's day number, the first call asks from N-10 and sends the certificate's
    // day, N-2. The second asks from the day after it, N-1, and finds nothing more, which ends the
    // upload. So one day with certificates takes two launches.
    EXPECT_EQ(launches.filter(QStringLiteral("8,4242,1031,")),
              QStringList({QStringLiteral("8,4242,1031,%1,1.6.1.8").arg(startDay),
                           QStringLiteral("8,4242,1031,%1,1.6.1.8").arg(lastDay + 1)}));
    // The field after the message is the index in the list of chosen items, counted from 0, and
    // the last is the item as name%address*version. The address keeps its bare blank here; it is
    // encoded only for the request.
    EXPECT_EQ(launches.filter(QStringLiteral("9,4242,1032,")),
              QStringList({QStringLiteral("9,4242,1032,0,1.6.1.8,a.cod%/files/a.cod*16"),
                           QStringLiteral("9,4242,1032,1,1.6.1.8,support%/files/support pack.zip*3")}));
    // The files carry the last part of their address as name, with the blank as it is and not as
    // %20.
    EXPECT_EQ(readData(QStringLiteral("../DownLoad/a.cod")), QByteArray("countries"));
    EXPECT_EQ(readData(QStringLiteral("../DownLoad/support pack.zip")), QByteArray("support"));
    EXPECT_EQ(store->ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")),
              QString::number(Platform::Sql::dayNumber(Platform::today())));

    // The updater, after the notice, with the list as its one argument; the main window closes.
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages().first().text, QStringLiteral("Сейчас программа будет перезапущена"));
    EXPECT_TRUE(mainClosed);
    EXPECT_EQ(lines().last(), QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"));
    QDeadlineTimer deadline(20000);
    // The updater runs as a process of its own and may still be starting when the chain has ended,
    // so its file is waited for, up to 20 seconds.
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The 1 is the argument count: the list stays one argument in spite of the blank in it. Items
    // are parted by a comma, and the one with a blank stands in double quotes.
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              QStringLiteral("1\na.cod%/files/a.cod*16,\"support%/files/support pack.zip*3\""));
}

// A chain that fails on a request says in the page's log which server failed and how, and
// that it stopped; an empty change list is told as such.
TEST_F(SyncChain, AFailedRequestNamesTheServerAndWhatFailed)
{
    const QByteArray hello = TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}});
    // A second server with the same test certificate that asks for no client certificate. It would
    // answer a followed redirect properly, so its empty request list at the end proves that the
    // redirect was not followed and not merely that it failed.
    TestStub::HttpsStub elsewhere({pki.serverCert, pki.serverKey, TestStub::ClientCertMode::None, QString()});
    // Any method is answered, so a redirect followed with another method would be noticed too.
    elsewhere.route("*", "/sync/hello", StubResponse::xml(hello));
    StubResponse moved = StubResponse::text("moved", 307);
    moved.headers.append(qMakePair(QByteArray("Location"), elsewhere.url(QStringLiteral("/sync/hello")).toUtf8()));
    const QString server = QStringLiteral("Сервер 127.0.0.1:%1, ").arg(stub->port());
    // A well-formed list without changes, which lets the chain go on to the upload. An entirely
    // empty body is a different matter and stops it, as the case "empty change list" shows.
    const StubResponse changeList = StubResponse::xml("<changes-answer><changes/></changes-answer>");
    const struct
    {
        // A case gives the server's answers and what the page must say. Each case breaks one step,
        // and the answers for steps the chain no longer reaches are left empty.
        const char *name;
        StubResponse hello, version, changes;
        QStringList said; // lines the log must hold, in this order
        QString cause;    // what the status bar names after "Синхронизация остановлена из-за ошибки: "
        // Accepted unless a case says otherwise, so only the last case, where the upload itself is
        // refused, has to give it.
        StubResponse save = StubResponse::xml(TestStub::SaveAnswer(0));
    } cases[] = {
        {"hello redirected", moved, StubResponse::xml(""), StubResponse::xml(""),
         {QStringLiteral("Ошибка обращения к серверу: запрос приветствия"),
          server + QStringLiteral("запрос приветствия: сервер перенаправил запрос на другой адрес (HTTP 307), "
                                  "перенаправления не выполняются")},
         QStringLiteral("ошибка обращения к серверу за приветствием. ") + server +
             QStringLiteral("запрос приветствия: сервер перенаправил запрос на другой адрес (HTTP 307), "
                            "перенаправления не выполняются")},
        {"hello answered by a page", StubResponse::text("<html><body>Вход</body></html>", 200, "text/html"),
         StubResponse::xml(""), StubResponse::xml(""),
         {QStringLiteral("Ошибка обращения к серверу: запрос приветствия"),
          server + QStringLiteral("запрос приветствия: сервер прислал не тот ответ, что ожидался (страницу или "
                                  "повреждённый текст)")},
         QStringLiteral("ошибка обращения к серверу за приветствием. ") + server +
             QStringLiteral("запрос приветствия: сервер прислал не тот ответ, что ожидался (страницу или "
                            "повреждённый текст)")},
        {"hello answered with another word of the server's",
         StubResponse::xml("<dataPacket name=\"error\"><message>Сервер на обслуживании</message></dataPacket>"),
         StubResponse::xml(""), StubResponse::xml(""),
         {QStringLiteral("Ошибка обращения к серверу: запрос приветствия"),
          server + QStringLiteral("запрос приветствия: сервер сообщил: Сервер на обслуживании")},
         QStringLiteral("ошибка обращения к серверу за приветствием. ") + server +
             QStringLiteral("запрос приветствия: сервер сообщил: Сервер на обслуживании")},
        {"the only server's version refused by status", StubResponse::xml(hello), StubResponse::text("busy", 503),
         StubResponse::xml(""),
         {QStringLiteral("не удалось загрузить версии"), server + QStringLiteral("запрос версий: сервер ответил ошибкой HTTP 503")},
         QStringLiteral("версии не получены ни от одного сервера ЦБД из списка. ") + server +
             QStringLiteral("запрос версий: сервер ответил ошибкой HTTP 503")},
        {"empty change list", StubResponse::xml(hello), StubResponse::xml(TestStub::VersionAnswer()), StubResponse::xml(""),
         {QStringLiteral("Сервер вернул пустую строку на запрос изменений")}, QStringLiteral("список изменений с сервера не применён")},
        {"the day's upload refused", StubResponse::xml(hello), StubResponse::xml(TestStub::VersionAnswer()), changeList,
         {QStringLiteral("Ошибка синхронизации"), QStringLiteral("сертификаты не приняты (статус 2)")},
         QStringLiteral("сертификаты не переданы на сервер. ") + server
             + QStringLiteral("передача сертификатов: сервер не принял сертификаты (статус 2)"),
         StubResponse::xml(TestStub::SaveAnswer(2))},
    };
    // One register and one page serve all the cases. That works because none of them gets the
    // certificate accepted: the first five stop before the upload, so it is still waiting to be
    // sent when the last case has it refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All four routes are set anew each time, so no answer of the previous case is left in
        // place.
        stub->route("GET", "/sync/hello", c.hello);
        stub->route("GET", "/cdb/version", c.version);
        stub->route("GET", "/cdb/changes", c.changes);
        stub->route("POST", "/cdb/save", c.save);
        // The page is the same as in the case before, and its old lines would otherwise satisfy
        // the search below.
        page->mLog->clear();
        runChain();
        ASSERT_FALSE(page->ChainRunning());
        const QStringList all = lines();
        qsizetype at = 0;
        for (const QString &line : c.said) {
            // Each search begins where the previous line was found, which checks the order while
            // allowing other lines in between. After a miss the position is -1, which Qt counts
            // from the end of the list, so the next search sees only the last line; the first
            // failure reported is the one to read.
            at = all.indexOf(line, at);
            EXPECT_GE(at, 0) << line.toStdString() << "\n" << page->mLog->toPlainText().toStdString();
        }
        EXPECT_EQ(all.last(), QStringLiteral("СИНХРОНИЗАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ"));
        // The closing line is the last one and also the only one of its kind, so the chain did not
        // report its end twice.
        EXPECT_EQ(EndLinesOf(all), QStringList{all.last()});
        // The worker's note names the request in words, as the page does.
        EXPECT_EQ(InnerWordsIn(page->mLog->toPlainText()), QStringList()) << page->mLog->toPlainText().toStdString();
        // The register's key must not reach the log through a worker's launch line or error text.
        EXPECT_FALSE(page->mLog->toPlainText().contains(QString::fromLatin1(kKey)));
        // No longer "Идёт передача...": how it ended and why.
        EXPECT_EQ(statusText, QStringLiteral("Синхронизация остановлена из-за ошибки: ") + c.cause);
    }
    // Checked after the loop, so it holds for every case and not only for the redirected one.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// Every step the server answers with a word of its own (its refusal, another of its packets, a
// refusal of the day) ends with that word and the server that said it, in the log and in the
// status bar; a day accepted with remarks shows them whatever form they come in.
TEST_F(SyncChain, EveryStepTellsTheServersOwnWordAndNamesTheServer)
{
    // The hello lists one central server and then the project service: no next server to try.
    const QByteArray hello = TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}}, 2, true);
    const QString server = QStringLiteral("Сервер 127.0.0.1:%1, ").arg(stub->port());
    const StubResponse refusal = StubResponse::xml(TestStub::RefusalAnswer("Неверный ключ палаты"));
    // The same refusal body under HTTP 403. The expected text is that of the plain refusal,
    // without the status: the server's own refusal explains more than the number.
    StubResponse refusedByStatus = refusal;
    refusedByStatus.status = 403;
    const StubResponse maintenance =
        StubResponse::xml("<dataPacket name=\"error\"><message>Сервер на обслуживании до 18:00</message></dataPacket>");
    // Here the status is told as well: a packet that is not a refusal, sent with 503, gives
    // "сервер ответил ошибкой HTTP 503, " and then the server's message.
    StubResponse maintenanceByStatus = maintenance;
    maintenanceByStatus.status = 503;
    const StubResponse version = StubResponse::xml(TestStub::VersionAnswer());
    const StubResponse changeList = StubResponse::xml("<changes-answer><changes/></changes-answer>");
    const StubResponse saved = StubResponse::xml(TestStub::SaveAnswer(0));
    // Wraps only the root element, so each case can shape status, text and remarks in its own way.
    // Blank 0000101 and blank 101 must both lead to certificate RU5001/0000001, and the log
    // repeats the number as the server wrote it.
    const auto saveAnswer = [](const QByteArray &inside) {
        return StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><saveResult>" + inside + "</saveResult>");
    };
    // A refusal packet is introduced by "сервер отказал", another packet's message by "сервер
    // сообщил"; the two words below keep this difference through all the steps.
    const QString refused = QStringLiteral("сервер отказал: Неверный ключ палаты");
    const QString busy = QStringLiteral("сервер сообщил: Сервер на обслуживании до 18:00");
    // These three openings say which step stopped the chain. In the status bar they stand between
    // stoppedFor and the note with the server's name, while the log has that note as a line of its
    // own.
    const QString versionsFailed = QStringLiteral("версии не получены ни от одного сервера ЦБД из списка. ");
    const QString changesFailed = QStringLiteral("ошибка обращения к серверу за изменениями. ");
    const QString dayFailed = QStringLiteral("сертификаты не переданы на сервер. ");
    const QString stoppedFor = QStringLiteral("Синхронизация остановлена из-за ошибки: ");
    const struct
    {
        const char *name;
        // The hello is not among them, since it is the same for all cases and is routed once
        // before the loop.
        StubResponse version, changes, save;
        QStringList said;  // lines the log must hold, in this order
        QString status;    // the status bar at the end
    } cases[] = {
        {"version refused", refusal, changeList, saved,
         {server + QStringLiteral("запрос версий: ") + refused},
         stoppedFor + versionsFailed + server + QStringLiteral("запрос версий: ") + refused},
        {"version refused by status", refusedByStatus, changeList, saved,
         {server + QStringLiteral("запрос версий: ") + refused},
         stoppedFor + versionsFailed + server + QStringLiteral("запрос версий: ") + refused},
        {"version: another word", maintenance, changeList, saved,
         {server + QStringLiteral("запрос версий: ") + busy},
         stoppedFor + versionsFailed + server + QStringLiteral("запрос версий: ") + busy},
        {"version: another word by status", maintenanceByStatus, changeList, saved,
         {server + QStringLiteral("запрос версий: сервер ответил ошибкой HTTP 503, ") + busy},
         stoppedFor + versionsFailed + server + QStringLiteral("запрос версий: сервер ответил ошибкой HTTP 503, ") + busy},
        {"changes refused", version, refusal, saved,
         {QStringLiteral("Ошибка обращения к серверу: запрос изменений"), server + QStringLiteral("запрос изменений: ") + refused},
         stoppedFor + changesFailed + server + QStringLiteral("запрос изменений: ") + refused},
        {"changes: another word", version, maintenance, saved,
         {QStringLiteral("Ошибка обращения к серверу: запрос изменений"), server + QStringLiteral("запрос изменений: ") + busy},
         stoppedFor + changesFailed + server + QStringLiteral("запрос изменений: ") + busy},
        {"save refused", version, changeList, refusal,
         {QStringLiteral("Ошибка синхронизации"), server + QStringLiteral("передача сертификатов: ") + refused},
         stoppedFor + dayFailed + server + QStringLiteral("передача сертификатов: ") + refused},
        {"save: another word", version, changeList, maintenance,
         {QStringLiteral("Ошибка синхронизации"), server + QStringLiteral("передача сертификатов: ") + busy},
         stoppedFor + dayFailed + server + QStringLiteral("передача сертификатов: ") + busy},
        {"the day refused with its reason", version, changeList,
         saveAnswer("<status>2</status><status-text>Бланк уже использован</status-text><certificates><certificate>"
                    "<id>0000101</id><status-text>бланк выдан другой палате</status-text></certificate></certificates>"),
         {QStringLiteral("Ошибка синхронизации"), QStringLiteral("Бланк уже использован"),
          QStringLiteral("    Сертификат RU5001/0000001 (бланк 0000101): бланк выдан другой палате"),
          server + QStringLiteral("передача сертификатов: сервер не принял сертификаты (статус 2): Бланк уже использован")},
         stoppedFor + dayFailed + server
             + QStringLiteral("передача сертификатов: сервер не принял сертификаты (статус 2): Бланк уже использован")},
        {"remark naming the blank as the packet wrote it", version, changeList,
         saveAnswer("<status>1</status><status-text>Приняты с замечаниями</status-text><certificates><certificate>"
                    "<id>0000101</id><status-text>нет подписи эксперта</status-text></certificate></certificates>"),
         {QStringLiteral("Приняты с замечаниями"),
          QStringLiteral("    Сертификат RU5001/0000001 (бланк 0000101): нет подписи эксперта")},
         QStringLiteral("Синхронизация завершена")},
        {"remark naming the blank without its zeros", version, changeList,
         saveAnswer("<status>1</status><status-text>Приняты с замечаниями</status-text><certificates><certificate>"
                    "<id>101</id><status-text>нет подписи эксперта</status-text></certificate></certificates>"),
         {QStringLiteral("    Сертификат RU5001/0000001 (бланк 101): нет подписи эксперта")},
         QStringLiteral("Синхронизация завершена")},
        {"remark as attributes and a message", version, changeList,
         saveAnswer("<status>1</status><certificates><certificate id=\"0000101\"><message>страна не указана</message>"
                    "</certificate></certificates>"),
         {QStringLiteral("принято с замечаниями"),
          QStringLiteral("    Сертификат RU5001/0000001 (бланк 0000101): страна не указана")},
         QStringLiteral("Синхронизация завершена")},
        {"remarks in elements of other names", version, changeList,
         saveAnswer("<status>1</status><remarks><remark>Проверьте страну происхождения</remark></remarks>"),
         {QStringLiteral("принято с замечаниями"), QStringLiteral("    Проверьте страну происхождения")},
         QStringLiteral("Синхронизация завершена")},
    };
    stub->route("GET", "/sync/hello", StubResponse::xml(hello));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case because several of them end with the certificate accepted, after
        // which the register would no longer be in its first state. The new page also starts with
        // an empty log, so nothing has to be cleared.
        freshStore({Cert(1, 7, lastDay)});
        stub->route("GET", "/cdb/version", c.version);
        stub->route("GET", "/cdb/changes", c.changes);
        stub->route("POST", "/cdb/save", c.save);
        runChain();
        ASSERT_FALSE(page->ChainRunning());
        const QStringList all = lines();
        const QString log = page->mLog->toPlainText();
        qsizetype at = 0;
        for (const QString &line : c.said) {
            at = all.indexOf(line, at);
            EXPECT_GE(at, 0) << line.toStdString() << "\n" << log.toStdString();
        }
        // The whole text is compared, so a remark leaves the ending at "Синхронизация завершена"
        // and only a refusal turns it into a stop.
        EXPECT_EQ(statusText, c.status) << log.toStdString();
        // The only server is not said to be followed by another.
        EXPECT_FALSE(log.contains(QStringLiteral("обращаемся к следующему"))) << log.toStdString();
        EXPECT_EQ(InnerWordsIn(log), QStringList()) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(kKey)));
    }

    // The restore download, refused or told another word.
    stub->route("GET", "/cdb/version", version);
    // The two tuples have the same type, as the braced list requires, because the names decay to
    // const char * although their lengths differ. The hello route from above still stands, so the
    // restore gets past the hello and the version request before it meets the refusal.
    for (const auto &[name, answer, word] : {std::tuple{"restore refused", refusal, refused},
                                             std::tuple{"restore: another word", maintenance, busy}}) {
        SCOPED_TRACE(name);
        stub->route("GET", "/cdb/restore", answer);
        page->mLog->clear();
        // Another action than the one runChain triggers, hence the loop written out here; it too
        // ends by ChainRunning() turning false.
        page->aLoadFromFile2->trigger();
        QDeadlineTimer deadline(240000);
        while (page->ChainRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // One text for both places: a line of its own in the log and the tail of the status bar's
        // message.
        const QString note = server + QStringLiteral("запрос данных АРМа: ") + word;
        EXPECT_TRUE(lines().contains(note)) << page->mLog->toPlainText().toStdString();
        EXPECT_EQ(lines().last(), QStringLiteral("ОПЕРАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ"));
        EXPECT_EQ(statusText, QStringLiteral("Получение данных из ЦБД остановлено из-за ошибки: ошибка обращения к "
                                             "серверу за данными АРМа. ") + note);
    }
}

// A server of the hello's list that fails is named with what failed before the next is asked,
// and answers every reader can take pass: a protocol version written with a blank before it,
// and a version answer that offers nothing and holds no certificate.
TEST_F(SyncChain, AFailedServerIsNamedAndAnswersThatOfferNothingPass)
{
    // Two entries on the same host and port that differ only in path, so the stub can fail the
    // first and serve the second. The version " 2" must be read as 2, or the chain would end at
    // the hello.
    stub->route("GET", "/sync/hello",
                StubResponse::xml("<hello><exchangeProtocol version=\" 2\"/><cdb host=\"127.0.0.1\" port=\""
                                  + QByteArray::number(stub->port()) + "\" path=\"/down/\"/><cdb host=\"127.0.0.1\" port=\""
                                  + QByteArray::number(stub->port()) + "\" path=\"/cdb/\"/></hello>"));
    // This server does answer, though with an error, so the log must name the 404 and must not say
    // that it gave no answer.
    stub->route("GET", "/down/version", StubResponse::text("not found", 404));
    // Neither items nor a last date: the chain has to take this as nothing to update and still
    // choose for itself where the upload begins.
    stub->route("GET", "/cdb/version", StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><answer/>"));
    stub->route("GET", "/cdb/changes", StubResponse::xml("<changes-answer><changes/></changes-answer>"));
    stub->route("POST", "/cdb/save", StubResponse::xml(TestStub::SaveAnswer(0)));
    runChain();
    const QStringList all = lines();
    const QString log = page->mLog->toPlainText();
    const qsizetype note =
        all.indexOf(QStringLiteral("Сервер 127.0.0.1:%1, запрос версий: сервер ответил ошибкой HTTP 404").arg(stub->port()));
    ASSERT_GE(note, 0) << log.toStdString();
    // value() gives an empty string past the end where at() would stop the program, so a log that
    // breaks off after the note fails as an ordinary check.
    EXPECT_EQ(all.value(note + 1), QStringLiteral("Сервер 1 из списка не подошёл, обращаемся к следующему"));
    EXPECT_FALSE(log.contains(QStringLiteral("не ответил")));
    EXPECT_TRUE(all.contains(QStringLiteral("нет обновлений"))) << log.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Все сертификаты переданы")));
    EXPECT_EQ(all.last(), QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"));
    EXPECT_EQ(statusText, QStringLiteral("Синхронизация завершена"));
}

// "Данные из ЦБД" answered by a page that is no archive ends naming the server and the cause.
TEST_F(SyncChain, ARestoreAnswerThatIsNoArchiveEndsWithTheServerAndTheCause)
{
    stub->route("GET", "/sync/hello", StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}})));
    stub->route("GET", "/cdb/version", StubResponse::xml(TestStub::VersionAnswer()));
    // Sent with status 200, so the status gives no hint; the answer can be told from an archive
    // only by its type or content.
    stub->route("GET", "/cdb/restore", StubResponse::text("<html><body>Обслуживание</body></html>", 200, "text/html"));
    page->aLoadFromFile2->trigger();
    QDeadlineTimer deadline(240000);
    while (page->ChainRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The size is counted in bytes of UTF-8, not in letters: 12 for the opening tags, 24 for the
    // twelve Cyrillic letters and 14 for the closing tags make 50.
    const QString note = QStringLiteral("Сервер 127.0.0.1:%1, запрос данных АРМа: сервер прислал не архив данных АРМа, "
                                        "а ответ типа «text/html» (%2 байт)")
                             .arg(stub->port())
                             .arg(QByteArray("<html><body>Обслуживание</body></html>").size());
    EXPECT_TRUE(lines().contains(note)) << page->mLog->toPlainText().toStdString();
    EXPECT_EQ(lines().last(), QStringLiteral("ОПЕРАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ"));
    EXPECT_EQ(statusText, QStringLiteral("Получение данных из ЦБД остановлено из-за ошибки: ошибка обращения к серверу "
                                         "за данными АРМа. ") + note);
}

// The server's version answer chooses where the upload starts and vouches for nothing: a clean
// removes a certificate only when the server accepted it as the register holds it.
TEST_F(SyncChain, TheCleanRemovesOnlyWhatTheServerAcceptedAsItStands)
{
    // Taken once, so all the days of this test are reckoned from the same date.
    const QDate today = Platform::today();
    const auto day = [today](int offset) { return Platform::Sql::dayNumber(today.addDays(offset)); };
    const auto version = [](const QDate &lastDate) {
        return StubResponse::xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><certificate><lastdate>" +
                                 Platform::Sql::dateText(lastDate).toUtf8() + "</lastdate></certificate></version>");
    };
    // The date is tomorrow, so the clean covers all three certificates, today's included. Whatever
    // stays therefore stays because of its state and not because of its day.
    const StubResponse cleanTomorrow = StubResponse::xml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><changes-answer><clean date=\"" +
        today.addDays(1).toString(QStringLiteral("dd.MM.yyyy")).toLatin1() + "\"/><changes/></changes-answer>");
    const StubResponse noClean = StubResponse::xml("<changes-answer><changes/></changes-answer>");
    // The remark names blank 102, which is certificate 2. Status 1 is still an acceptance, so that
    // certificate is removed like the other one.
    const QByteArray remarks = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><saveResult><status>1</status>"
                               "<status-text>Приняты с замечаниями</status-text><certificates><certificate>"
                               "<id>102</id><status-text>нет подписи эксперта</status-text></certificate>"
                               "</certificates></saveResult>";
    // One synchronisation. Several in a row work on the same register, so what an earlier run had
    // accepted is remembered in the next.
    struct Run
    {
        QDate lastDate;       // of the version answer
        bool clean;           // the change list cleans before tomorrow
        QByteArray save;      // the save answer
        // Lets a case edit the register between two runs, after the server has accepted a
        // certificate and before the clean comes.
        const char *before;   // a statement run on the register before the run (none when null)
    };
    struct Case
    {
        const char *name;
        QList<Run> runs;
        // Ids left after the last run, in ascending order, as the query below returns them.
        QList<qint64> kept;
        QStringList said;     // lines the page's log holds
    };
    const QByteArray accepted = TestStub::SaveAnswer(0);
    // Works on a copy of the row and gives it two goods, so the checks on goods rows have
    // something to find for each certificate.
    const auto withGoods = [](CertRow row) {
        row.goodsTitles = {QStringLiteral("Чай чёрный"), QStringLiteral("Кофе")};
        return row;
    };
    // Certificates 1 and 2 are finished, 3 is a project. A server date of today skips the days of
    // 1 and 2, so nothing was sent and all three stay; a date three days back sends both, and only
    // 3 stays. In the two-run cases the first run sends both without a clean, then one is edited,
    // and the second run starts at today and doesn't send it again. The edited one must stay: 2
    // after a change to its own row, 1 after a change to one of its goods.
    const QList<Case> cases = {
        {"never sent, the server claims today", {{today, true, accepted, nullptr}}, {1, 2, 3}, {}},
        {"sent and accepted", {{today.addDays(-3), true, accepted, nullptr}}, {3}, {}},
        {"accepted with a remark", {{today.addDays(-3), true, remarks, nullptr}}, {3},
         {QStringLiteral("Приняты с замечаниями"),
          QStringLiteral("    Сертификат RU5001/0000002 (бланк 102): нет подписи эксперта")}},
        {"sent, then edited",
         {{today.addDays(-3), false, accepted, nullptr},
          {today, true, accepted, "UPDATE mcod SET Sender = x'4100' WHERE id = 2"}},
         {2, 3}, {}},
        {"sent, then a goods row edited",
         {{today.addDays(-3), false, accepted, nullptr},
          {today, true, accepted, "UPDATE dcod SET d8 = x'4200' WHERE idM = 1"}},
         {1, 3}, {}},
    };
    stub->route("GET", "/sync/hello", StubResponse::xml(TestStub::HelloAnswer({{"127.0.0.1", stub->port(), "/cdb/"}})));
    for (const Case &c : cases) {
        // Once for each case and not for each run, because the second run depends on what the
        // first one left in the register.
        SCOPED_TRACE(c.name);
        // Two finished certificates of three and two days ago, and a project of today.
        freshStore({withGoods(Cert(1, 7, day(-3))), withGoods(Cert(2, 7, day(-2))), withGoods(Cert(3, 6, day(0)))});
        for (const Run &r : c.runs) {
            if (r.before)
                store->db().exec(QString::fromLatin1(r.before));
            stub->route("GET", "/cdb/version", version(r.lastDate));
            stub->route("GET", "/cdb/changes", r.clean ? cleanTomorrow : noClean);
            stub->route("POST", "/cdb/save", StubResponse::xml(r.save));
            runChain();
            ASSERT_FALSE(page->ChainRunning());
            // A clean that has to keep certificates is no error; the chain ends as completed in
            // every case.
            EXPECT_EQ(lines().last(), QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА")) << page->mLog->toPlainText().toStdString();
        }
        QList<qint64> kept;
        Platform::Sql::Statement ids(store->db(), QStringLiteral("SELECT id FROM mcod ORDER BY id"));
        while (ids.step())
            kept << ids.columnInt64(0);
        ids.finalize();
        EXPECT_EQ(kept, c.kept) << page->mLog->toPlainText().toStdString();
        // A certificate goes with its goods, and stays with them.
        Platform::Sql::Statement goods(store->db(), QStringLiteral("SELECT count(*) FROM dcod WHERE idM NOT IN (SELECT id FROM mcod)"));
        ASSERT_TRUE(goods.step());
        // No goods row may be left whose certificate is gone.
        EXPECT_EQ(goods.columnInt(0), 0);
        goods.finalize();
        for (const qint64 id : c.kept) {
            Platform::Sql::Statement own(store->db(), QStringLiteral("SELECT count(*) FROM dcod WHERE idM = :id"));
            // The parameter is counted from 0 here, like the columns, and not from 1 as in
            // SQLite's own calls.
            own.bindInt64(0, id);
            ASSERT_TRUE(own.step());
            // The other half of the rule: a clean that emptied the goods of a certificate it kept
            // would pass the check for orphans above.
            EXPECT_GT(own.columnInt(0), 0) << id;
        }
        // Only presence is checked here, not the order, since the list matters just for the remark
        // case.
        for (const QString &line : c.said)
            EXPECT_TRUE(lines().contains(line)) << line.toStdString() << "\n" << page->mLog->toPlainText().toStdString();
    }
}

} // namespace
