// The project download chain of the form editor.
#include "QelDownload.h"

#include "WorkerLauncher.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/common/WorkerProtocol.h"
#include "store/Data.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/net/ExchangeNote.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/qelproject/QelProject.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"
#include "Platform/PostedMessage.h"
#include "editor/EditSQLite.h"
#include "editor/ProjectFill.h"

#include <QAction>
#include <QFile>
#include "Platform/messages/EditorMessages.h"
#include "Platform/messages/EventIds.h"

namespace {
// Downloads a project through a chain of worker runs driven by posted messages. Execute takes the
// login and starts the first run; event() receives the replies and either starts the next run or
// hands over to helloDone or projectDone. The messages carry only result codes, while the content
// is read from files in the data folder. An end, good or bad, goes through finish, directly or by
// way of failed, which releases m_running for the next download.
const QString kVersion = QStringLiteral("1.6.1.8");

QString DataFile(const QString &name)
{
    return Platform::dataDir() + QLatin1Char('/') + name;
}

void Box(const QString &text)
{
    Platform::showMessage(text, ProgramName, Platform::MsgIcon::Error);
}

} // namespace

// The editor is the QObject parent, so this object is deleted along with it.
TQelDownload::TQelDownload(TfEditSQLite &editor, TCertificates &certificates, TDM &dm, WorkerLauncher &launcher,
                           std::function<void(const QString &)> statusText)
    : QObject(&editor), m_editor(editor), m_certificates(certificates), m_dm(dm), m_launcher(launcher),
      m_statusText(std::move(statusText))
{
}

void TQelDownload::Execute()
{
    if (m_running)
        return;
    m_statusText(QString());
    try {
        const std::optional<ProjectFill::QelLogin> login =
            ProjectFill::AskQelLogin(*m_dm.Store(), m_dm.Run().CurrentUserName, m_dm.GetTppKey());
        // Without a login nothing has been changed yet: m_running is still false, so there is
        // nothing for finish to undo.
        if (!login)
            return;
        m_expertLogin = login->expertLogin;
        m_expertPassword = login->expertPassword;
        m_userName = login->userLogin;
        m_projectNumber = login->projectNumber;
        // Kept so that projectDone and failed can tell whether the editor still holds the
        // certificate the download was started for.
        m_session = m_editor.Session();
        // Set before the calls below, so that code asking Running() from them already gets true.
        m_running = true;
        // A note of an earlier run is not this one's.
        QFile::remove(ExchangeNote::Path());
        m_editor.SetEnableActions();
        if (runningChanged)
            runningChanged();
        m_statusText(QStringLiteral("загружаем проект из QEL..."));
        startRun(WorkerOp::QelHello, kHelloReply, QStringLiteral("TfEditSQLite.GetMessageQel()"));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("EditSQLite.TfEditSQLite.aDownLoadQelExecute"), QString::fromUtf8(e.what()));
        finish(GetCaption(msgActionEndedWithError));
    }
}

// Fields are positional: hello sends the version alone, the project run sends six values, and the
// service description run sends none. A launch that fails is finished here, so m_running does not
// stay set for a reply that is not coming.
void TQelDownload::startRun(int operation, quint32 reply, const QString &context)
{
    WorkerCommand command{operation, reply, {}};
    if (operation == WorkerOp::QelHello)
        command.fields = {kVersion};
    else if (operation == WorkerOp::Project)
        command.fields = {kVersion,         m_expertLogin, WorkerField::Secret(m_expertPassword),
                          m_userName,       m_projectNumber, m_dm.Run().CurrentUserName};
    QString error;
    if (!m_launcher.Start(this, command, &error)) {
        const QString text = QStringLiteral("Ошиблись с загрузкой: ") + error;
        LogError(context, text);
        finish(text);
    }
}

bool TQelDownload::event(QEvent *event)
{
    if (event->type() != Platform::PostedMessageEvent::eventType())
        return QObject::event(event);
    const auto *m = static_cast<Platform::PostedMessageEvent *>(event);
    // A reply that arrives after the download has ended is swallowed, so it cannot restart the
    // chain or touch the form.
    if (!m_running)
        return true;
    // lParam is checked before the message number because it means the same for all three runs:
    // whether the worker delivered its own reply. Only then does wParam hold a result worth
    // reading.
    if (m->lParam() != kReplyDone) {
        LogError(QStringLiteral("TfEditSQLite.GetMessageQel()"), QStringLiteral("Ошибка запуска в программе"));
        finish(QStringLiteral("Ошибка запуска в программе"));
        return true;
    }
    switch (m->msg()) {
    case kHelloReply:
        helloDone(m->wParam());
        break;
    case kWsdlReply:
        if (m->wParam() == kWsdlDone) {
            startRun(WorkerOp::Project, kProjectReply, QStringLiteral("TfEditSQLite.GetProject"));
        } else {
            const QString note = ExchangeNote::Take();
            failed(QStringLiteral("не удалось получить описание службы проектов")
                   + (note.isEmpty() ? QString() : QStringLiteral(". ") + note));
        }
        break;
    case kProjectReply:
        if (m->wParam() == kProjectDone)
            projectDone();
        else
            finish(QStringLiteral("Ошибка обращения к QEL"));
        break;
    default:
        break;
    }
    return true;
}

void TQelDownload::helloDone(qint64 result)
{
    // A reply code other than kHelloDone ends the chain before hello.xml is opened. After that the
    // file itself decides: empty text or a server error stops the download, and anything else
    // leads on to the service description.
    if (result != kHelloDone) {
        LogError(QStringLiteral("TfEditSQLite.GetMessageQel()"), QStringLiteral("Ошибка обращения hello"));
        finish(QStringLiteral("Ошибка обращения GetMessageQel(hello)"));
        return;
    }
    try {
        const QString hello = QString::fromUtf8(LoadFileToStr(DataFile(QStringLiteral("hello.xml"))));
        if (hello.isEmpty()) {
            failed(QStringLiteral("Сервер вернул пустую строку на hello"));
            return;
        }
        const QString error = ServerErrorText(hello);
        if (!error.isEmpty()) {
            // The refusal is kept in the event log too, where the support staff look for it.
            WriteEventLog(evAuditFailure, ecExchange, evTextEntry,
                          {QStringLiteral("TfEditSQLite.GetMessageQel /sync/hello (DM.GetErrorFromServer) ") + hello});
            failed(error);
            return;
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TfEditSQLite.GetMessageQel()"), QString::fromUtf8(e.what()));
        finish(QStringLiteral("Сбой при разборе"));
        return;
    }
    startRun(WorkerOp::Wsdl, kWsdlReply, QStringLiteral("TfEditSQLite.GetWSDLQel()"));
}

void TQelDownload::projectDone()
{
    try {
        const QelProject::Reply reply = QelProject::ParseReply(LoadFileToStr(DataFile(QStringLiteral("serv.xml"))));
        // The service's refusal is handled before the session check below, because failed compares
        // the sessions itself and chooses between the box and the status bar.
        if (reply.errorCode) {
            failed(QelProject::ErrorMessage(*reply.errorCode, reply.errorText));
            return;
        }
        if (m_editor.Session() != m_session) {
            // The user left the certificate meanwhile: another one must not receive it.
            LogError(QStringLiteral("TfEditSQLite.GetProject"), ProjectFill::kProjectTooLateLog);
            finish(ProjectFill::kProjectTooLate);
            return;
        }
        ProjectFill::FromService(m_editor, m_certificates, reply.project, ProjectFill::CountryCodeIn(m_dm.cdsA));
        finish(QStringLiteral("Загрузка завершена"));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TfEditSQLite.GetProject"), QString::fromUtf8(e.what()));
        finish(QStringLiteral("Сбой при разборе проекта"));
    }
}

// m_running is cleared first, so that SetEnableActions and runningChanged see the download as
// ended. The password is dropped here as well, while the project number stays because a later
// message may name it.
void TQelDownload::finish(const QString &status)
{
    m_running = false;
    m_expertPassword.clear();
    m_statusText(status);
    m_editor.SetEnableActions();
    if (runningChanged)
        runningChanged();
}

void TQelDownload::failed(const QString &text)
{
    if (m_editor.Session() == m_session) {
        // The box comes before finish, so m_running is still true while it is shown and Execute
        // returns at once if called. The status is then left empty, as the box has already told
        // the reason.
        Box(text);
        finish(QString());
        return;
    }
    LogError(QStringLiteral("EditSQLite.TfEditSQLite.aDownLoadQelExecute"), text);
    // Both values go in through one arg call, so a %2 inside the project number is not taken for a
    // placeholder.
    finish(QStringLiteral("Проект %1 не загружен (документ был закрыт): %2").arg(m_projectNumber, text.trimmed()));
}
