// The form editor's project download with the real Quillon against the stub's project service
// over TLS: the login dialog, hello, description and project, the boxes and goods filled, the
// password kept enciphered, the service's refusal, and the action locked while a download runs.
#include "AppTestSupport.h"

#include "app/QelDownload.h"
#include "app/WorkerLauncher.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "store/Certificates.h"
#include "store/LocalStore.h"
#include "store/QelCredentials.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/dataset/DataSet.h"
#include "Platform/Dialogs.h"
#include "editor/EditSQLite.h"
#include "editor/CertificateBoxes.h"
#include "tests/stub/CentralServerScenario.h"
#include "tests/stub/HttpsStub.h"
#include "tests/stub/TrustedStub.h"
#include "tests/support/QelLogin.h"
#include "tests/stub/ProjectServiceScenario.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>
#include <memory>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"

namespace {

// Runs one project download at a time against scripted dialogs, a worker process and an HTTPS
// stub, then looks at the four places where it leaves traces: the editor's boxes and goods, the
// store, the messages shown and the stub's request list. SetUp builds the objects in order of
// dependence and opens a new certificate. runDownload queues the login answer, calls Execute and
// turns the event loop until Running() is false. Messages and status texts pile up over a test, so
// tests with several cases clear the request list or compare counts.
class QelDownloadRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The worker then runs without a display: its message boxes become log entries.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            qunsetenv(name);
        demo = std::make_unique<AppTest::DemoStore>();
        // The identity and the hello answer both name the stub's port, so the hello and the
        // project service calls reach the same stub and its request list holds the whole sequence.
        demo->AimIdentityAt(stub->port());
        stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(TestStub::QelHelloAnswer({{"127.0.0.1", stub->port()}})));
        TestStub::RouteProjectService(*stub);
        launcher.SetProgramForTests(QStringLiteral(QUILLON_BINARY));

        Platform::setDialogResponder(&dialogs);
        certs = std::make_unique<TCertificates>(*demo->dm().Store(), demo->dm().cdsA, demo->run());
        editor = std::make_unique<TfEditSQLite>(*certs);
        // The callback appends each status text, so after a run status.last() is the text the
        // download ended with.
        download = new TQelDownload(*editor, *certs, demo->dm(), launcher, [this](const QString &t) { status << t; });
        // Idle is simply the opposite of Running(), so the editor and the wait loop in runDownload
        // judge the download by the same state.
        editor->Hooks.qelDownloadIdle = [this] { return !download->Running(); };
        demo->run().ReferMinValue = 1;
        demo->run().ReferMaxValue = 999999;
        demo->LogInAs(1);
        demo->run().EditMode = emNew;
        // The number range, the user and the edit mode are set before this call. If it fails, the
        // assertion ends SetUp and gtest skips the test body, but TearDown still runs.
        ASSERT_TRUE(certs->NewCertificate().done);
        editor->FormShow();
    }

    void TearDown() override
    {
        // The responder is a plain pointer to a member of this fixture, so it is withdrawn before
        // that member is destroyed.
        Platform::setDialogResponder(nullptr);
        // Taken down in reverse order of building: the editor was given a reference to the
        // certificates, and they were built on the demo's store and run state.
        editor.reset();
        certs.reset();
        demo.reset();
    }

    // The login dialog filled and confirmed; then the chain run to its end.
    void runDownload(const QString &project)
    {
        // The answer has to be queued before Execute, because the modal dialog is answered inside
        // that call.
        TestSupport::AnswerQelLogin(dialogs, project);
        ASSERT_TRUE(editor->aDownLoadQel->isEnabled());
        download->Execute();
        // Called after Execute has returned and before the loop below handles its first event, so
        // what the user does here comes ahead of anything that loop delivers.
        if (whileRunning)
            whileRunning();
        // Three minutes for the whole chain of worker runs. A chain that hangs leaves the loop at
        // the deadline and fails the Running() check below instead of blocking the test program.
        const QDeadlineTimer deadline(180000);
        while (download->Running() && !deadline.hasExpired()) {
            // Checked on each turn, just after the loop condition has found the download running,
            // so an action that is released between two runs of the chain is noticed too.
            EXPECT_FALSE(editor->aDownLoadQel->isEnabled());
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        EXPECT_FALSE(download->Running());
        EXPECT_TRUE(editor->aDownLoadQel->isEnabled());
    }

    // Searches every message since the fixture was built, by substring; a text shown earlier in
    // the same test still counts.
    bool said(const QString &text) const
    {
        for (const auto &m : dialogs.messages())
            if (m.text.contains(text))
                return true;
        return false;
    }

    Platform::ScriptedDialogs dialogs;
    TestStub::TrustedStub server;
    // A reference into server, which must therefore stay declared before it.
    std::unique_ptr<TestStub::HttpsStub> &stub = server.stub;
    std::unique_ptr<AppTest::DemoStore> demo;
    std::unique_ptr<TCertificates> certs;
    WorkerLauncher launcher;
    std::unique_ptr<TfEditSQLite> editor;
    TQelDownload *download = nullptr;
    QStringList status;
    std::function<void()> whileRunning; // what the user does once the download has begun

private:
};

} // namespace

TEST_F(QelDownloadRun, ProjectFillsTheFormThroughTheThreeRuns)
{
    runDownload(QStringLiteral("77"));
    EXPECT_EQ(status.last(), QStringLiteral("Загрузка завершена"));
    EXPECT_EQ(MemoText(editor->dbeSender), QStringLiteral("ООО Отправитель"));
    // The exporter's two lines come out of the box joined by CR LF, so the expected text has
    // "\r\n" and not a bare "\n".
    EXPECT_EQ(MemoText(editor->dbeExporter), QStringLiteral("ООО \"Экспорт\"\r\nМосква"));
    EXPECT_EQ(editor->People13->text(), QStringLiteral("Петров П.П."));
    EXPECT_EQ(editor->cdsD().RecordCount(), 2);
    EXPECT_EQ(certs->Buffer().value(CertParam::fSize1).toInt(), 8);
    // The unknown country is told in a message but does not stop the download: the status checked
    // above is still the completed one.
    EXPECT_TRUE(said(GetCaption(msgProjectCountryUnknown))); // "Германия" is not in the demo countries
    // Hello, description, project: the project call carried the project number.
    QByteArrayList asked;
    for (const TestStub::StubRequest &r : stub->requests())
        asked << r.method + ' ' + r.target;
    // The whole list is compared, so an extra, missing or reordered request fails, for example a
    // second hello.
    EXPECT_EQ(asked, (QByteArrayList{"GET /sync/hello", "GET /qel/service.asmx?WSDL", "POST /qel/service.asmx"}));
    EXPECT_EQ(TestStub::EnvelopeValue(stub->requests().last().body, "certNumber"), QByteArray("77"));
    // The account is kept, the password enciphered.
    EXPECT_NE(demo->dm().Store()->ReadOption(demo->run().CurrentUserName, QStringLiteral("PasswordQel")), TestSupport::kQelPassword);
    // Read back with the chamber key the password is the one typed, while the raw option checked
    // above differs from it; together they show that the stored form is changed yet can be
    // recovered.
    EXPECT_EQ(QelCredentials::Read(*demo->dm().Store(), demo->run().CurrentUserName, demo->dm().GetTppKey()).password,
              TestSupport::kQelPassword);
}

TEST_F(QelDownloadRun, RefusalsLeaveTheFormAsItWas)
{
    // The box gets a text of its own first, because an empty box could not show whether the
    // refused download had cleared it.
    editor->dbeSender->setPlainText(QStringLiteral("свой"));
    // 404 is typed as a project number here; the hello and the description are still answered as
    // set up in SetUp.
    runDownload(QStringLiteral("404"));
    EXPECT_EQ(status.last(), QStringLiteral("Ошибка обращения к QEL"));
    EXPECT_EQ(MemoText(editor->dbeSender), QStringLiteral("свой"));

    // A project number that is not a number starts nothing.
    stub->clearRequests();
    dialogs.onModal([](QDialog &d) {
        // The value starts with digits, so a reading that stopped at the first letter would take
        // it for project 12. Only this box is typed into; the others keep what the dialog opened
        // with.
        d.findChild<QLineEdit *>(QStringLiteral("projectNumber"))->setText(QStringLiteral("12a"));
        return int(QDialog::Accepted);
    });
    download->Execute();
    EXPECT_FALSE(download->Running());
    EXPECT_TRUE(said(GetCaption(msgProjectNumberNotWhole)));
    EXPECT_TRUE(stub->requests().isEmpty());
}

// Names the worker could not take are refused before any request, and not kept for the next time.
TEST_F(QelDownloadRun, LoginFieldsAreCheckedBeforeAnyRequestAndBadOnesNotKept)
{
    const struct
    {
        const char *name;
        // Object name of the one line edit that receives the bad value.
        const char *box;
        QString value;
        QString said;
    } cases[] = {
        {"empty expert name", "expertName", QString(), QStringLiteral("Не заполнено поле «Имя эксперта».")},
        {"expert name of blanks", "expertName", QStringLiteral("  "), QStringLiteral("Не заполнено поле «Имя эксперта».")},
        {"comma in the expert name", "expertName", QStringLiteral("Иванов,И"),
         QStringLiteral("Поле «Имя эксперта» не может содержать запятую.")},
        {"empty user name", "userName", QString(), QStringLiteral("Не заполнено поле «Имя пользователя».")},
        {"comma in the user name", "userName", QStringLiteral("a,b"),
         QStringLiteral("Поле «Имя пользователя» не может содержать запятую.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the check for no requests speaks of this case alone.
        stub->clearRequests();
        dialogs.onModal([&c](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("expertName"))->setText(QStringLiteral("expert"));
            d.findChild<QLineEdit *>(QStringLiteral("expertPassword"))->setText(TestSupport::kQelPassword);
            d.findChild<QLineEdit *>(QStringLiteral("userName"))->setText(QStringLiteral("user"));
            d.findChild<QLineEdit *>(QStringLiteral("projectNumber"))->setText(QStringLiteral("77"));
            // Comes after the four good values and overwrites one of them, so each case has
            // exactly one bad field and the message can only be about that one.
            d.findChild<QLineEdit *>(QLatin1String(c.box))->setText(c.value);
            return int(QDialog::Accepted);
        });
        download->Execute();
        EXPECT_FALSE(download->Running());
        EXPECT_TRUE(said(c.said));
        EXPECT_TRUE(stub->requests().isEmpty());
        // The store starts without a login and no case submits an acceptable one, so a login found
        // here would have come from a refused dialog.
        EXPECT_TRUE(QelCredentials::Read(*demo->dm().Store(), demo->run().CurrentUserName, demo->dm().GetTppKey()).login.isEmpty());
    }
}

// The central server's refusal of the hello is shown and written to the event log.
TEST_F(QelDownloadRun, ARefusedHelloIsShownAndLogged)
{
    TestSupport::EventLogCapture log;
    const QByteArray refusal = "<dataPacket name=\"authfailed\"><message>Ключ палаты не опознан</message></dataPacket>";
    // Replaces the hello route made in SetUp. The refusal has both an error status and a packet;
    // the user is shown the packet's message, while the log entry holds the packet whole.
    stub->route("GET", "/sync/hello", TestStub::StubResponse::xml(refusal, 403));
    runDownload(QStringLiteral("77"));
    EXPECT_TRUE(said(QStringLiteral("Ключ палаты не опознан")));
    bool logged = false;
    for (const QJsonObject &e : log.withId(evTextEntry)) {
        const QJsonArray strings = e.value(QStringLiteral("strings")).toArray();
        // Other text entries may be in the log, so the result is gathered over all of them; one
        // entry must match in type, category and its single string at once.
        logged = logged
                 || (e.value(QStringLiteral("type")).toInt() == 16 && e.value(QStringLiteral("category")).toInt() == 2
                     && strings.size() == 1
                     && strings[0].toString()
                            == QStringLiteral("TfEditSQLite.GetMessageQel /sync/hello (DM.GetErrorFromServer) ")
                                   + QString::fromUtf8(refusal));
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(stub->requests().size(), 1) << "nothing is asked after the refusal";
}

// Showing the form again during the run is enough for the download to treat its document as
// closed: the project still arrives, but neither the sender box nor the goods take it.
TEST_F(QelDownloadRun, AProjectArrivingAfterTheUserLeftIsNotPutIntoAnotherCertificate)
{
    // Another certificate opened while the worker runs.
    whileRunning = [this] { editor->FormShow(); };
    runDownload(QStringLiteral("77"));
    EXPECT_EQ(status.last(), QStringLiteral("Проект не загружен: документ был закрыт"));
    EXPECT_TRUE(MemoText(editor->dbeSender).isEmpty());
    EXPECT_EQ(editor->cdsD().RecordCount(), 0);
}

// The project service's description that cannot be had is told with the server and how it
// failed; once the clerk has left the certificate that asked, it is told in the status bar and
// no box stands over another certificate's page.
TEST_F(QelDownloadRun, AFailedDescriptionNamesTheServerAndIsNotShownOverAnotherCertificate)
{
    const QString server = QStringLiteral("Сервер 127.0.0.1:%1, запрос /qel/service.asmx?WSDL: ").arg(stub->port());
    const struct
    {
        const char *name;
        TestStub::StubResponse answer;
        bool leave;     // another certificate opened while the worker runs
        QString cause;  // after "не удалось получить описание службы проектов. "
    } cases[] = {
        {"refused by status", TestStub::StubResponse::text("busy", 503), false,
         server + QStringLiteral("сервер ответил ошибкой HTTP 503")},
        {"answered by a page", TestStub::StubResponse::text("<html><body>Вход</body></html>", 200, "text/html"), false,
         server + QStringLiteral("сервер прислал не тот ответ, что ожидался (страницу или повреждённый текст)")},
        {"refused after the clerk left", TestStub::StubResponse::text("busy", 503), true,
         server + QStringLiteral("сервер ответил ошибкой HTTP 503")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the GET answer changes from case to case. The route is given without the query,
        // although the request and the expected text carry "?WSDL". The page case answers with
        // status 200, so only its content gives it away.
        stub->route("GET", "/qel/service.asmx", c.answer);
        // Set in every case, to an empty function where the clerk stays, so that no case inherits
        // the hook of the one before. The explicit std::function gives the two branches a common
        // type, which a lambda and nullptr lack.
        whileRunning = c.leave ? std::function<void()>([this] { editor->FormShow(); }) : nullptr;
        const qsizetype shown = dialogs.messages().size();
        runDownload(QStringLiteral("77"));
        const QString text = QStringLiteral("не удалось получить описание службы проектов. ") + c.cause;
        if (c.leave) {
            // The count is compared because messages of earlier cases are still in the list; an
            // unchanged count means that no box was shown for this one.
            EXPECT_EQ(dialogs.messages().size(), shown) << dialogs.messages().last().text.toStdString();
            EXPECT_EQ(status.last(), QStringLiteral("Проект 77 не загружен (документ был закрыт): ") + text);
        } else {
            // Exactly one new box. The assertion also guards the next line, where last() would
            // otherwise be an earlier case's message.
            ASSERT_EQ(dialogs.messages().size(), shown + 1);
            EXPECT_EQ(dialogs.messages().last().text, text);
        }
    }
}
