// The synchronisation page and its chain of worker steps.
#include "sync/Sync.h"

#include "sync/PacketBuilder.h"
#include "sync/SyncAnswers.h"
#include "sync/ServerAnswer.h"
#include "sync/ServerChanges.h"

#include "Globals/net/UpdateItem.h"
#include "Globals/common/CommonQZ7.h"
#include "Globals/common/WorkerProtocol.h"
#include "Globals/controls/KeyboardReach.h"
#include "store/CentralCopy.h"
#include "store/CertNumbering.h"
#include "store/LocalStore.h"
#include "Globals/net/ExchangeNote.h"
#include "Globals/net/ServerAnswerCheck.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/sqlite/SqlValues.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QLabel>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <stdexcept>
#include <utility>
#include "Platform/messages/EventIds.h"
#include "Platform/Today.h"
#include "Globals/controls/NamedAction.h"

// Runs the exchange with the central server as a chain of posted messages: a step handler launches
// a worker program, or reads what the worker left and posts the next step. The worker replies
// under the message it was launched for, event() routes that reply back to the same handler, and
// wParam says which part of the step is due. Synchronisation and the restore download share this
// frame; m_end holds the message that closes the running chain. m_failure and m_interrupted carry
// the reason for an early end until that message arrives, so a step that gives up posts the end
// and returns.
const QString TfSync::ProgramVersion = QStringLiteral("1.6.1.8");

namespace {

const QString kStepContext = QStringLiteral("Sync.TfSync.%1()");
const QString kLaunchError = QStringLiteral("Ошибка запуска в программе");
const QString kParseFailure = QStringLiteral("Сбой при разборе");

// Gives the name a step is logged under: context("WSync1") becomes "Sync.TfSync.WSync1()".
QString context(const char *step)
{
    return kStepContext.arg(QLatin1String(step));
}

using ExchangeNote::Request;

// The line of a step that the worker ended with its error.
QString errorLine(const char *failure, Request request)
{
    // The failure text comes from a narrow literal in the step table, hence fromUtf8. Both values
    // go into one arg() call, so a percent sign inside the first is not taken for a place marker
    // of the second.
    return QStringLiteral("Зафиксирована ошибка %1: %2.").arg(QString::fromUtf8(failure), ExchangeNote::RequestName(request));
}

// Throws when the file cannot be opened, with the path and the system's reason as UTF-8, which the
// catch blocks decode with fromUtf8. A file that opens but holds nothing comes back as an empty
// array; telling that apart from an answer is left to the caller.
QByteArray readDataFile(const QString &name)
{
    QFile file(Platform::dataDir() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("не удалось открыть " + file.fileName() + ": " + file.errorString()).toStdString());
    return file.readAll();
}

} // namespace

// The check of a hello answer's protocol; the server's messages to show, or an error.
QStringList checkHelloProtocol(const QString &shortContext, const QString &answer)
{
    using ServerAnswerCheck::HelloProtocol;
    const QString q = QStringLiteral("\"hello\"");
    const QString v = QStringLiteral("exchangeProtocol version=\"2\"");
    const HelloProtocol protocol = ServerAnswerCheck::CheckHelloProtocol(answer.toUtf8());
    // The switch only writes the event log, with the parameters each kind of fault needs. It does
    // not end the step: that is done by the throw after it, which helloStep catches and turns into
    // the end of the chain.
    switch (protocol.fault) {
    case HelloProtocol::Fault::None:
        break;
    case HelloProtocol::Fault::NotXml:
        WriteEventLog(evError, ecExchange, evServerFailure, {shortContext, q + QStringLiteral(". Невнятный ответ сервера: "), answer});
        break;
    case HelloProtocol::Fault::NoProtocol:
        WriteEventLog(evError, ecExchange, evNoExchangeProtocol, {shortContext, q, QStringLiteral("exchangeProtocol")});
        break;
    case HelloProtocol::Fault::NoVersion:
        WriteEventLog(evError, ecExchange, evNoProtocolVersion, {shortContext, q, v});
        break;
    case HelloProtocol::Fault::WrongVersion:
        WriteEventLog(evError, ecExchange, evWrongProtocolVersion, {shortContext, q, v, QString::number(protocol.version)});
        break;
    }
    if (!protocol.error.isEmpty())
        throw std::runtime_error(protocol.error.toStdString());
    QStringList messages;
    for (QString text : protocol.messages) {
        // Brings CRLF, lone CR and lone LF to one LF, and the order of the replacements matters.
        // "a\r\nb" becomes "a\r\n\nb", "a\r\nb", "a\r\r\nb", "a\r\nb" and at last "a\nb"; a lone
        // CR or LF between a and b ends the same way. A blank line written as two bare LFs is
        // folded into one break, while one written as two CRLFs survives as two.
        text.replace(QStringLiteral("\r"), QStringLiteral("\r\n"));
        text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        text.replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
        messages << text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return messages;
}

// A day "D.M.YYYY" (points or blanks between the parts); null when it is no date.
QDate parseDay(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    int parts[3];
    // Tokens are counted from 1 and just the first three are read, as day, month and year:
    // "5.3.2024" gives parts 5, 3, 2024 and so QDate(2024, 3, 5). A missing or non-numeric part
    // gives the null date at once.
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[i] = QString::fromLatin1(GetToken(latin, ". ", i + 1)).toInt(&ok);
        if (!ok || parts[i] < 0 || parts[i] > 65535)
            return QDate();
    }
    // Numbers that parse but name no real day, such as 31.2.2024, make an invalid QDate here, so
    // callers must test isValid() on the result.
    return QDate(parts[2], parts[1], parts[0]);
}

// Chooses the first day to upload: the server's day held between the oldest creation date and the
// newest last date in the local store. With an invalid server day it starts from the oldest local
// date. When the store gives neither bound, both are three days before today, and that day is
// returned whatever the server said.
QDate ClampStartDay(Platform::Sql::Connection &db, const QDate &serverDay)
{
    const QDate earliest = CertNumbering::MinCreateDate(db).value_or(Platform::today().addDays(-3));
    QDate day = serverDay.isValid() ? serverDay : earliest;
    const qint64 latest = CertNumbering::MaxLastDate(db).value_or(Platform::Sql::dayNumber(Platform::today()) - 3);
    // The lower bound is applied first and the upper one second, so the upper one wins if they
    // cross. With bounds 1 March and 8 March, a server day of 10 March becomes 8 March and one of
    // 20 February becomes 1 March.
    if (day < earliest)
        day = earliest;
    if (Platform::Sql::dayNumber(day) > latest)
        day = Platform::Sql::dateFromDayNumber(double(latest));
    return day;
}

namespace {

QToolButton *toolButton(QToolBar *bar, QAction *action, const char *name)
{
    auto *button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumSize(86, 37);
    button->setAccessibleName(action->text());
    KeyboardReach::PressOnEnter(button);
    // A widget in a QToolBar is shown or hidden through the action addWidget returns, not through
    // the widget itself. The visibility is copied once, here, so an action that is to have no
    // button must be hidden before this call.
    bar->addWidget(button)->setVisible(action->isVisible());
    return button;
}

} // namespace

// Builds the actions, then the tool bar that shows them, then the log and the busy label. The
// order is needed: toolButton reads each action's text and visibility when it is called, and the
// closing setRunning(false) touches all the actions and lBusy.
TfSync::TfSync(LocalStore &store, SyncHooks hooks, QWidget *parent)
    : QWidget(parent), m_store(store), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("fSync"));
    setWindowTitle(QStringLiteral("Синхронизация"));
    setFont(QFont(QStringLiteral("Arial"), font().pointSize()));

    // Creates an action owned by the page and connects it to its slot; a null slot would leave it
    // unconnected.
    const auto action = [this](const char *name, const QString &caption, const QString &hint, void (TfSync::*slot)()) {
        QAction *a = NamedAction(this, name, caption, hint);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    const QString startHint = QStringLiteral("Начать синхронизацию с ЦБД");
    const QString loadHint = QStringLiteral("Загрузить с сервера данные АРМа при полной утрате базы");
    aStart = action("aStart", QStringLiteral("Старт"), startHint, &TfSync::aStartExecute);
    aStart->setVisible(false);
    aStart2 = action("aStart2", QStringLiteral("Старт"), startHint, &TfSync::aStart2Execute);
    aStop = action("aStop", QStringLiteral("Прервать"), QStringLiteral("Прервать работу"), &TfSync::aStopExecute);
    aSaveToFile = action("aSaveToFile", QStringLiteral("В файл"), QStringLiteral("синхронизация в файл"),
                         &TfSync::aSaveToFileExecute);
    aLoadFromFile = action("aLoadFromFile", QStringLiteral("Данные из ЦБД"), loadHint, &TfSync::aLoadFromFileExecute);
    aLoadFromFile->setVisible(false);
    aLoadFromFile2 = action("aLoadFromFile2", QStringLiteral("Данные из ЦБД"), loadHint, &TfSync::aLoadFromFile2Execute);
    aStatus = action("aStatus", QStringLiteral("Статистика по статусам"), QString(), &TfSync::aStatusExecute);

    ToolBar = new QToolBar;
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    bbiStart = toolButton(ToolBar, aStart, "bbiStart");
    bbiStart2 = toolButton(ToolBar, aStart2, "bbiStart2");
    bbiAbort = toolButton(ToolBar, aStop, "bbiAbort");
    ToolBar->addSeparator();
    bbiSaveToFile = toolButton(ToolBar, aSaveToFile, "bbiSaveToFile");
    bbiLoadFromFile = toolButton(ToolBar, aLoadFromFile, "bbiLoadFromFile");
    bbiLoadFromFile2 = toolButton(ToolBar, aLoadFromFile2, "bbiLoadFromFile2");

    mLog = new QPlainTextEdit;
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    mLog->setFrameShape(QFrame::NoFrame);
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setAccessibleName(QStringLiteral("Журнал синхронизации"));
    QPalette palette = mLog->palette();
    palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));
    // The text colour is fixed together with the pale background: under a dark system theme the
    // inherited text could be light and unreadable on it.
    palette.setColor(QPalette::Text, Qt::black);
    mLog->setPalette(palette);
    // The count by status has no button: it is offered on the log.
    mLog->setContextMenuPolicy(Qt::ActionsContextMenu);
    mLog->addAction(aStatus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    lBusy = new QLabel;
    lBusy->setObjectName(QStringLiteral("lBusy"));
    lBusy->setWordWrap(true);
    lBusy->setMargin(4);
    lBusy->setVisible(false);
    layout->addWidget(ToolBar);
    layout->addWidget(lBusy);
    layout->addWidget(mLog, 1);
    // Must stay last: it sets the first enabled state of the commands and writes lBusy. It also
    // calls the chainRunning hook, so that hook is run with false while the page is still being
    // constructed.
    setRunning(false);
}

// The override cursor belongs to the whole application and would outlive the page, so it is given
// back here. Raising the shared stop flag tells whoever else holds it that the page is gone.
TfSync::~TfSync()
{
    setBusyCursor(false);
    if (m_exchangeStopped)
        *m_exchangeStopped = true;
}

// ---- actions ------------------------------------------------------------------------------

void TfSync::aStart2Execute()
{
    // Also guards starts that do not come from a button, such as msgWStart, for which a disabled
    // action is no barrier.
    if (!idle())
        return;
    beginRun();
    setBusyCursor(true);
    status(QStringLiteral("Идёт передача..."));
    // What an earlier run left behind is cleared before the first step is posted. A stale
    // m_stopped would interrupt the new chain at its first launch, and a stale m_clean could apply
    // the clean date of an older change list.
    m_stopped = false;
    m_interrupted = false;
    m_end = msgWSyncEnd;
    m_clean.reset();
    m_keepStatus = false;
    m_failure.clear();
    setRunning(true);
    // The worker's note of a failed request is this chain's alone.
    QFile::remove(ExchangeNote::Path());
    // The work goes on from the event loop: this call returns at once, and WSync1 receives
    // kLaunchStep as if a worker had replied.
    post(msgWSync1, kLaunchStep, kReplyDone);
}

void TfSync::aStopExecute()
{
    setBusyCursor(false);
    // Nothing is killed here. The flag is looked at where the next worker would start, so a reply
    // already on its way is still handled: a change list that arrives after the stop is applied,
    // and the chain ends at the upload step that follows.
    m_stopped = true;
    if (m_exchangeStopped)
        *m_exchangeStopped = true;
    // Once the packet is asked for, the worker that fetches it also asks where to save it: the
    // clerk is told so, and how to keep it from being saved.
    if (m_running && !m_writingFile && m_end == msgWLFEnd && m_restoreAsked)
        log(QStringLiteral("Получение уже не прервать: данные запрошены у сервера. После ответа будет предложено "
                           "сохранить файл; чтобы не сохранять его, нажмите в этом окне «Отмена»"));
    else if (m_running && !m_writingFile)
        log(m_end == msgWLFEnd ? QStringLiteral("Получение будет прервано после ответа сервера")
                               : QStringLiteral("Синхронизация будет прервана после ответа сервера"));
}

void TfSync::aLoadFromFile2Execute()
{
    if (!idle())
        return;
    beginRun();
    status(QStringLiteral("Ожидайте..."));
    log(QStringLiteral("Ожидайте..."));
    // A stop of an earlier chain does not stop this one, and "Прервать" stops it while it waits.
    m_stopped = false;
    m_interrupted = false;
    m_end = msgWLFEnd;
    // Cleared for each run because aStopExecute picks its message by it: until the restore worker
    // is launched, a stop still prevents the download.
    m_restoreAsked = false;
    m_failure.clear();
    setRunning(true);
    QFile::remove(ExchangeNote::Path());
    post(msgWLF1, kLaunchStep, kReplyDone);
}

void TfSync::aStatusExecute()
{
    // This count starts no worker and posts no message, so a failure is logged on the spot and
    // there is no chain to end.
    if (m_running)
        return;
    beginRun();
    try {
        const StatusCounts c = CountStatuses(m_store.db());
        log(QStringLiteral("Сертификатов: выдано %1, испорчено бланков %2, аннулировано %3, дубликатов %4, "
                           "выдано взамен %5")
                .arg(c.stat7)
                .arg(c.stat8)
                .arg(c.stat9)
                .arg(c.stat10)
                .arg(c.stat11));
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Sync.TfSync.aStatusExecute"), QString::fromUtf8(e.what()));
        log(QStringLiteral("Не удалось подсчитать сертификаты: ") + QString::fromUtf8(e.what()));
    }
}

// ---- messages -----------------------------------------------------------------------------

bool TfSync::event(QEvent *e)
{
    // The type test makes the static_cast below valid; every other event goes on to QWidget.
    if (e->type() != Platform::PostedMessageEvent::eventType())
        return QWidget::event(e);
    const auto *m = static_cast<Platform::PostedMessageEvent *>(e);
    const qint64 wParam = m->wParam();
    const qint64 lParam = m->lParam();

    struct Step
    {
        const char *name;
        void (TfSync::*handler)(qint64);
        const char *failure; // what the worker's error line calls the step's failure
        Request request;     // the request the step makes, as the page names it
    };
    // Maps a step's message to its handler and to the words for its failure. A new step needs an
    // entry here, or its messages fall through to QWidget::event and the chain stands still. The
    // start and end messages are tested before the table because their handlers take other
    // arguments.
    static const QHash<quint32, Step> steps = {
        {msgWSync1, {"WSync1", &TfSync::WSync1, "синхронизации", Request::Hello}},
        {msgWSync2, {"WSync2", &TfSync::WSync2, "синхронизации", Request::Hello}},
        {msgWSyncVersion, {"WSyncVersion", &TfSync::WSyncVersion, "синхронизации", Request::Version}},
        {msgWSyncChange, {"WSyncChange", &TfSync::WSyncChange, "синхронизации", Request::Changes}},
        {msgWSyncPostDay, {"WSyncPostDay", &TfSync::WSyncPostDay, "синхронизации", Request::Save}},
        {msgWSyncUpdate, {"WSyncUpdate", &TfSync::WSyncUpdate, "синхронизации", Request::Update}},
        {msgWLF1, {"WLF1", &TfSync::WLF1, "восстановления", Request::Hello}},
        {msgWLF2, {"WLF2", &TfSync::WLF2, "получения", Request::Hello}},
        {msgWLFVersion, {"WLFVersion", &TfSync::WLFVersion, "получения", Request::Version}},
        {msgWRestore, {"WRestore", &TfSync::WRestore, "восстановления", Request::Restore}},
    };
    try {
        if (m->msg() == msgWStart) {
            WStart(lParam);
        } else if (m->msg() == msgWSyncEnd) {
            // A synchronisation counts as whole only with both values set; the steps that give up
            // post 0 and 0. The restore chain is judged by lParam alone, so it relies on
            // kReplyDone differing from 0.
            WSyncEnd(wParam == kChainWhole && lParam == kReplyDone);
        } else if (m->msg() == msgWLFEnd) {
            WLFEnd(lParam == kReplyDone);
        } else if (const auto it = steps.constFind(m->msg()); it != steps.constEnd()) {
            // A failed reply ends the chain here, without calling the step's handler, so handlers
            // see only replies that came back as done. An lParam that is neither of the two is
            // consumed without any effect.
            if (lParam == kReplyFailed) {
                // The worker's error, or a worker that ended without its reply.
                LogError(context(it->name), kLaunchError);
                status(kLaunchError);
                m_failure = QStringLiteral("программа обмена Quillon завершилась с ошибкой");
                log(errorLine(it->failure, it->request));
                post(m_end, 0, 0);
            } else if (lParam == kReplyDone) {
                (this->*(it->handler))(wParam);
            }
        } else {
            return QWidget::event(e);
        }
    } catch (const std::exception &error) {
        // No step lets an error escape: the chain ends with it.
        LogError(QStringLiteral("Sync.TfSync"), QString::fromUtf8(error.what()));
        log(kParseFailure + QStringLiteral(" : ") + QString::fromUtf8(error.what()));
        m_failure = QStringLiteral("сбой при разборе ответа сервера: ") + QString::fromUtf8(error.what());
        post(m_end, 0, 0);
    }
    return true;
}

// Starts a run by message: lParam 1 synchronises, 2 writes the file, other values are ignored.
void TfSync::WStart(qint64 lParam)
{
    if (lParam == 1)
        aStart2Execute();
    else if (lParam == 2)
        aSaveToFileExecute();
}

// Reads the hello answer into answer and decides whether the chain may go on. On false the log
// line, m_failure and the end message are already in place, so the caller must just return;
// posting again would end the chain twice. A file that cannot be opened raises an exception, which
// helloStep catches.
bool TfSync::helloAccepted(const QString &step, QString &answer)
{
    answer = QString::fromUtf8(readDataFile(QStringLiteral("hello.xml")));
    if (answer.isEmpty()) {
        log(ExchangeNote::EmptyAnswerLine(Request::Hello));
        m_failure = QStringLiteral("сервер прислал пустой ответ на приветствие");
        post(m_end, 0, 0);
        return false;
    }
    // A refusal is a readable answer whose content is an error, so it is told apart from an empty
    // one: the whole answer goes to the event log, and its error text to the page and into
    // m_failure.
    const QString refusal = ServerErrorText(answer);
    if (!refusal.isEmpty()) {
        WriteEventLog(evAuditFailure, ecExchange, evTextEntry,
                      {QStringLiteral("Sync.TfSync.") + step + QStringLiteral(" /sync/hello (DM.GetErrorFromServer) ")
                       + answer});
        log(refusal);
        m_failure = QStringLiteral("сервер отказал: ") + refusal.trimmed();
        post(m_end, 0, 0);
        return false;
    }
    return true;
}

void TfSync::WSync1(qint64 wParam)
{
    // The first of two greetings: its answer is checked for emptiness and refusal, not for the
    // protocol version, which WSync2 looks at.
    helloStep("WSync1", wParam, WorkerOp::Hello, msgWSync1, false, msgWSync2, kLaunchStep);
}

void TfSync::WSync2(qint64 wParam)
{
    helloStep("WSync2", wParam, WorkerOp::HelloProtocol, msgWSync2, true, msgWSyncVersion, kFirstServer);
}

// The shared body of the four hello steps. It is entered twice for each step: with kLaunchStep it
// starts the worker and gives it message to reply under, and with kHelloDone it checks the answer
// and posts next. Any other wParam means the request failed. nextWParam must suit the next step:
// kLaunchStep for another hello, kFirstServer for the version step.
void TfSync::helloStep(const char *step, qint64 wParam, int operation, quint32 message, bool checkProtocol,
                       quint32 next, qint64 nextWParam)
{
    const QString name = QLatin1String(step);
    if (wParam == kLaunchStep) {
        launch(context(step), operation, message, {ProgramVersion});
    } else if (wParam == kHelloDone) {
        // Caught here and not left to event(), so that the log and the cause name the greeting and
        // the step instead of a general parse failure.
        try {
            QString answer;
            if (!helloAccepted(name, answer))
                return;
            if (checkProtocol)
                for (const QString &line : checkHelloProtocol(QStringLiteral("Sync.TfSync.") + name, answer))
                    log(line);
            post(next, nextWParam, kReplyDone);
        } catch (const std::exception &e) {
            fail(context(step), kParseFailure + QStringLiteral(" : ") + QString::fromUtf8(e.what()),
                 QStringLiteral("сбой при разборе приветствия сервера: ") + QString::fromUtf8(e.what()));
        }
    } else {
        fail(context(step), ExchangeNote::RequestFailedLine(Request::Hello),
             QStringLiteral("ошибка обращения к серверу за приветствием"));
    }
}

void TfSync::WSyncVersion(qint64 wParam)
{
    versionStep("WSyncVersion", wParam, msgWSyncVersion, msgWSyncChange);
}

// Tries the servers of the list one after another. Apart from kVersionDone and kVersionNoServer,
// wParam is the position reached in the list, and the worker is given the position plus one. A
// reply of 2 therefore logs that server 2 did not suit and launches the worker for server 3. The
// two special values must never equal a list position.
void TfSync::versionStep(const char *step, qint64 wParam, quint32 message, quint32 next)
{
    if (wParam == kVersionDone) {
        post(next, kLaunchStep, kReplyDone);
    } else if (wParam == kVersionNoServer) {
        log(QStringLiteral("не удалось загрузить версии"));
        // A server may have answered with its refusal: the worker's note says what it said.
        m_failure = QStringLiteral("версии не получены ни от одного сервера ЦБД из списка");
        post(m_end, 0, 0);
    } else {
        if (wParam > kFirstServer) {
            // The next worker's note is the next server's: this one's is told now.
            const QString note = takeWorkerNote();
            if (!note.isEmpty())
                log(note);
            log(QStringLiteral("Сервер %1 из списка не подошёл, обращаемся к следующему").arg(wParam));
        }
        launch(context(step), WorkerOp::Version, message, {QString::number(wParam + 1), ProgramVersion});
    }
}

void TfSync::WSyncChange(qint64 wParam)
{
    if (wParam == kLaunchStep) {
        bool ok = false;
        // A missing or unreadable option counts as 0, so the server is asked for changes from the
        // very beginning.
        qint64 lastChange = m_store.ReadOption(LocalStore::CommonUser, QStringLiteral("lastChange")).toLongLong(&ok);
        if (!ok)
            lastChange = 0;
        launch(context("WSyncChange"), WorkerOp::Change, msgWSyncChange, {QString::number(lastChange), ProgramVersion});
    } else if (wParam == kChangeDone) {
        const TChangeStepOutcome outcome = ApplyChangeAnswer(m_store.db(), readDataFile(QStringLiteral("change.xml")));
        for (const QString &line : outcome.lines)
            log(line);
        // Kept for the end of the uploads: certificates delivered in this run may only then be
        // removed. If this step fails, the chain ends before the date is used, and the next start
        // clears it.
        m_clean = outcome.clean;
        // Changes committed before a failure are shown too.
        if (m_hooks.registerChanged && (outcome.report.applied || outcome.report.removed))
            m_hooks.registerChanged();
        if (!outcome.ok) {
            m_failure = QStringLiteral("список изменений с сервера не применён");
            post(msgWSyncEnd, 0, 0);
            return;
        }
        post(msgWSyncPostDay, kFirstDay, kReplyDone);
    } else {
        fail(context("WSyncChange"), ExchangeNote::RequestFailedLine(Request::Changes),
             QStringLiteral("ошибка обращения к серверу за изменениями"));
    }
}

// Works out m_startDay from the last certificate date in version.xml. On false the end of the
// chain has already been posted, so the caller only returns.
bool TfSync::computeStartDay()
{
    log(QString());
    log(QStringLiteral("передаём сертификаты на сервер"));
    m_startDay = QDate();
    QString lastDate;
    try {
        pugi::xml_document document;
        if (!parseXml(readDataFile(QStringLiteral("version.xml")), document))
            throw std::runtime_error("ответ не является документом XML");
        // pugixml gives null nodes and empty text for absent elements, so a version answer without
        // certificate or lastdate is treated like one with an empty date.
        lastDate = QString::fromUtf8(document.document_element().child("certificate").child("lastdate").text().get());
    } catch (const std::exception &e) {
        log(QStringLiteral("ошибка: ") + QString::fromUtf8(e.what()) + QStringLiteral("\nпохоже проблема с ответом на ")
            + ExchangeNote::RequestName(Request::Version));
        m_failure = QStringLiteral("ответ сервера о версиях не читается");
        post(msgWSyncEnd, 0, 0);
        return false;
    }
    // An empty date is allowed and leaves day invalid, which makes ClampStartDay begin at the
    // oldest local date. A date that is present but unreadable ends the chain instead: guessing a
    // day could send the wrong range.
    QDate day;
    if (!lastDate.trimmed().isEmpty()) {
        day = parseDay(lastDate);
        if (!day.isValid()) {
            log(QStringLiteral("Ответ на %1 похоже использует неверный формат даты")
                    .arg(ExchangeNote::RequestName(Request::Version)));
            m_failure = QStringLiteral("сервер прислал дату последнего сертификата в неверном формате");
            post(msgWSyncEnd, 0, 0);
            return false;
        }
    }
    m_startDay = ClampStartDay(m_store.db(), day);
    return true;
}

// One turn of the upload loop. wParam is an error, the end of the days, the first call, or the
// number of the next day to look at. A day number does two things in one call: it confirms the day
// before it and starts the worker for itself. The special values are tested first and must lie
// outside the day numbers in use.
void TfSync::WSyncPostDay(qint64 wParam)
{
    if (wParam == kPostDayError) {
        log(QStringLiteral("Ошибка синхронизации"));
        m_failure = QStringLiteral("сертификаты не переданы на сервер");
        // The worker names the certificate that stopped the day.
        QFile reason(Platform::dataDir() + QStringLiteral("/sync.err"));
        if (reason.open(QIODevice::ReadOnly))
            log(QString::fromUtf8(reason.read(4096)));
        post(msgWSyncEnd, 0, 0);
        return;
    }
    if (wParam == kPostDayNoDay) {
        // Every day is sent: this is the day of the last synchronisation.
        m_store.SaveOption(LocalStore::CommonUser, QStringLiteral("LastSync"),
                           QString::number(DateToDayNumber(Platform::today())));
        log(QStringLiteral("Все сертификаты переданы"));
        // The exchange empties m_clean as it hands the date over, so one list's clean runs at most
        // once. LastSync is already saved at this point and stays so even when the clean fails,
        // since the uploads did succeed.
        const TChangeReport cleaned =
            TServerChanges(m_store.db(), context("WSyncChange")).CleanAfterUploads(std::exchange(m_clean, {}));
        for (const QString &line : cleaned.CleanLines())
            log(line);
        if (m_hooks.registerChanged && cleaned.removed)
            m_hooks.registerChanged();
        if (!cleaned.error.isEmpty()) {
            log(ChangeFailureLine(cleaned.error));
            m_failure = QStringLiteral("список изменений с сервера не применён");
            post(msgWSyncEnd, 0, 0);
            return;
        }
        post(msgWSyncUpdate, kUpdateList, kReplyDone);
        return;
    }
    qint64 day = wParam;
    // The day the worker sent is told and recorded also when "Прервать" stops the chain here.
    if (wParam != kFirstDay) {
        // The reply names the day to do next, so the day just sent is one less: a reply of 45001
        // reports 45000 as sent and goes on to launch 45001.
        log(QStringLiteral("Переданы сертификаты за ") + Platform::Sql::dateText(Platform::Sql::dateFromDayNumber(double(day - 1))));
        // The register must hold what the server took before the chain goes on to the next day
        // and ends as finished.
        if (!takeAcceptedDay()) {
            m_failure = QStringLiteral("принятые сервером сертификаты не отмечены в базе данных");
            post(msgWSyncEnd, 0, 0);
            return;
        }
    }
    // Placed after the accepted day has been recorded and before any new day is worked out, so a
    // stop loses nothing the server already holds.
    if (m_stopped) {
        interrupt();
        return;
    }
    if (wParam == kFirstDay) {
        if (!computeStartDay())
            return;
        day = Platform::Sql::dayNumber(m_startDay);
    }
    log(QString());
    // A day after today is not announced but is still given to the worker. No test here ends the
    // loop; the chain moves on to the updates when the worker replies kPostDayNoDay.
    if (day <= qint64(DateToDayNumber(Platform::today())))
        log(QStringLiteral("Ищем сертификаты c ") + Platform::Sql::dateText(Platform::Sql::dateFromDayNumber(double(day))));
    launch(context("WSyncPostDay"), WorkerOp::PostDay, msgWSyncPostDay, {QString::number(day), ProgramVersion});
}

// Shows the server's remarks and marks the accepted certificates in the local store. A missing
// sync.err just means no remarks are shown. On false the error is logged but no end is posted:
// unlike helloAccepted, this leaves m_failure and the end message to the caller.
bool TfSync::takeAcceptedDay()
{
    // The server's remarks on a day it accepted, with the certificates they name.
    QFile remarks(Platform::dataDir() + QStringLiteral("/sync.err"));
    if (remarks.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(remarks.read(65536)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            log(line);
    // What the server accepted is recorded as held; a record that fails keeps those
    // certificates from a clean until they are sent again, and stops the chain.
    try {
        CentralCopy::TakeAccepted(m_store.db(), CentralCopy::AcceptedPath(Platform::dataDir()));
        return true;
    } catch (const std::exception &e) {
        LogError(context("WSyncPostDay"), QString::fromUtf8(e.what()));
        log(QStringLiteral("Не удалось отметить принятые сервером сертификаты: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Handles the program updates in three phases chosen by wParam: kUpdateList compares versions and
// builds m_updateList, an item index fetches that item, and kUpdatesFetched restarts through the
// updater. The two named values are tested before the index and must not equal a valid one.
void TfSync::WSyncUpdate(qint64 wParam)
{
    // "Прервать" holds for the updater too: nothing is restarted after the user stopped.
    if (m_stopped) {
        interrupt();
        return;
    }
    if (wParam == kUpdatesFetched) {
        const TUpdaterStart started = RestartThroughUpdater(m_updateList);
        if (started.started) {
            // The main window is asked to close because the updater takes over from here; the end
            // is still posted, so a page that lives on is released from its running state.
            if (m_hooks.closeMain)
                m_hooks.closeMain();
            post(msgWSyncEnd, kChainWhole, kReplyDone);
            return;
        }
        for (const QString &line : started.Lines())
            log(line);
        status(started.error);
        // The chain went through; only the restart failed, and the status bar keeps saying why.
        m_keepStatus = true;
        post(msgWSyncEnd, kChainWhole, kReplyDone);
        return;
    }
    if (wParam == kUpdateList) {
        m_updateList.clear();
        const TUpdateStepList step = BuildSyncUpdateList(readDataFile(QStringLiteral("version.xml")),
                                                         m_hooks.installedVersions ? m_hooks.installedVersions()
                                                                                   : TInstalledVersions());
        for (const QString &line : step.lines)
            log(line);
        if (!step.ok) {
            m_failure = QStringLiteral("сбой при обновлении");
            post(msgWSyncEnd, 0, 0);
            return;
        }
        m_updateList = step.list.items;
        if (m_updateList.isEmpty()) {
            post(msgWSyncEnd, kChainWhole, kReplyDone);
            return;
        }
        // Falls through to the fetch below instead of posting a message, so the first item is
        // launched in the same call that built the list.
        wParam = kFirstItem;
    }
    // An index outside the list means that nothing is left to fetch. With two items, 0 and 1 each
    // launch a worker and 2 posts kUpdatesFetched.
    if (wParam < 0 || wParam >= m_updateList.size()) {
        post(msgWSyncUpdate, kUpdatesFetched, kReplyDone);
        return;
    }
    const QString &item = m_updateList.at(int(wParam));
    log(UpdateFetchLine(item));
    launch(context("WSyncUpdate"), WorkerOp::Update, msgWSyncUpdate, {QString::number(wParam), ProgramVersion, item});
}

// Closes the synchronisation, whole or not. m_keepStatus is read and cleared in one go, and only
// for a whole chain; the next start clears it in any case.
void TfSync::WSyncEnd(bool whole)
{
    // The updater that could not start keeps its own text in the status bar.
    if (whole && !std::exchange(m_keepStatus, false))
        status(QStringLiteral("Синхронизация завершена"));
    setRunning(false);
    setBusyCursor(false);
    if (whole)
        log(QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"));
    else
        tellUnfinishedEnd(QStringLiteral("Синхронизация прервана"), QStringLiteral("Синхронизация остановлена из-за ошибки"),
                          QStringLiteral("СИНХРОНИЗАЦИЯ ПРЕРВАНА"), QStringLiteral("СИНХРОНИЗАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ"));
}

QString TfSync::takeWorkerNote()
{
    return ExchangeNote::Take();
}

// Tells why a chain ended early. A stop shows its own two texts and no cause. A failure logs the
// worker's note, then m_failure, then failedLine, and joins the causes for the status bar: failure
// A with note B reads "failedStatus: A. B". With neither known, the reader is pointed to the log.
void TfSync::tellUnfinishedEnd(const QString &stoppedStatus, const QString &failedStatus, const QString &stoppedLine,
                               const QString &failedLine)
{
    // The worker names the server and what failed when a request was the cause.
    const QString note = takeWorkerNote();
    // A chain stopped before its next worker ends so; one whose worker failed after "Прервать"
    // ends with that failure.
    if (std::exchange(m_interrupted, false)) {
        log(stoppedLine);
        status(stoppedStatus);
        return;
    }
    if (!note.isEmpty())
        log(note);
    QStringList cause;
    if (!m_failure.isEmpty())
        cause << m_failure;
    if (!note.isEmpty())
        cause << note;
    if (cause.isEmpty())
        cause << QStringLiteral("подробности в журнале синхронизации");
    // The status bar is one line: what it cannot show of the cause is read here whole.
    if (!m_failure.isEmpty())
        log(QStringLiteral("Причина: ") + m_failure);
    log(failedLine);
    status(failedStatus + QStringLiteral(": ") + cause.join(QStringLiteral(". ")));
}

// ---- the restore download chain ---------------------------------------------------------

void TfSync::WLF1(qint64 wParam)
{
    helloStep("WLF1", wParam, WorkerOp::Hello, msgWLF1, false, msgWLF2, kLaunchStep);
}

void TfSync::WLF2(qint64 wParam)
{
    helloStep("WLF2", wParam, WorkerOp::HelloProtocol, msgWLF2, true, msgWLFVersion, kFirstServer);
}

void TfSync::WLFVersion(qint64 wParam)
{
    versionStep("WLFVersion", wParam, msgWLFVersion, msgWRestore);
}

// The last step of the restore chain. The worker saves the file itself, so no answer is read here.
// A cancelled save dialog ends the chain as whole, because the clerk chose it and there is no
// error to report.
void TfSync::WRestore(qint64 wParam)
{
    if (wParam == kLaunchStep) {
        launch(context("WRestore"), WorkerOp::Restore, msgWRestore, {ProgramVersion});
        // Set after launch, and only if no stop came before: a stopped launch asks the server for
        // nothing, and aStopExecute must not then say that the data are already requested.
        m_restoreAsked = m_running && !m_stopped;
    } else if (wParam == kRestoreDone) {
        log(QStringLiteral("файл получен"));
        status(QStringLiteral("Данные из ЦБД получены"));
        post(msgWLFEnd, 0, kReplyDone);
    } else if (wParam == kRestoreCancelled) {
        // The user closed the worker's save dialog: nothing was written.
        log(QStringLiteral("файл не сохранён: сохранение отменено"));
        status(QStringLiteral("Данные из ЦБД не сохранены: сохранение отменено"));
        post(msgWLFEnd, 0, kReplyDone);
    } else {
        fail(context("WRestore"), ExchangeNote::RequestFailedLine(Request::Restore),
             QStringLiteral("ошибка обращения к серверу за данными АРМа"));
    }
}

void TfSync::WLFEnd(bool whole)
{
    setRunning(false);
    setBusyCursor(false);
    if (whole)
        log(QStringLiteral("ОПЕРАЦИЯ ЗАВЕРШЕНА"));
    else
        tellUnfinishedEnd(QStringLiteral("Получение данных из ЦБД прервано"),
                          QStringLiteral("Получение данных из ЦБД остановлено из-за ошибки"),
                          QStringLiteral("получение прервано"), QStringLiteral("ОПЕРАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ"));
}

// ---- the frame of the steps ---------------------------------------------------------------

void TfSync::launch(const QString &ctx, int operation, quint32 message, const QStringList &fields)
{
    if (m_stopped) {
        interrupt();
        return;
    }
    // Preset for a page without a launch hook; a hook that fails can replace it with its own
    // reason.
    QString error = QStringLiteral("нет программы обмена");
    if (m_hooks.launch && m_hooks.launch(this, operation, message, fields, &error))
        return;
    const QString text = QStringLiteral("Ошиблись с загрузкой: ") + error;
    LogError(ctx, text);
    status(text);
    log(text);
    m_failure = QStringLiteral("программа обмена Quillon не запустилась: ") + error;
    post(m_end, 0, 0);
}

// Marks the end as wanted by the user. Without m_interrupted, tellUnfinishedEnd would report the
// same end message as a failure.
void TfSync::interrupt()
{
    m_interrupted = true;
    post(m_end, 0, 0);
}

// Puts a blank line between the runs in the log, but none at the top of an empty one.
void TfSync::beginRun()
{
    if (!mLog->document()->isEmpty())
        log(QString());
}

// The common way out for a failed request: logText goes to both logs, while cause is the shorter
// wording that tellUnfinishedEnd shows when the end message arrives. The caller must return after
// it.
void TfSync::fail(const QString &ctx, const QString &logText, const QString &cause)
{
    LogError(ctx, logText);
    log(logText);
    m_failure = cause;
    post(m_end, 0, 0);
}

void TfSync::post(quint32 msg, qint64 wParam, qint64 lParam)
{
    Platform::postMessage(this, msg, wParam, lParam);
}

void TfSync::log(const QString &line)
{
    mLog->appendPlainText(line);
}

void TfSync::status(const QString &text)
{
    if (m_hooks.status)
        m_hooks.status(text);
}

// m_running is set first because SetEnableActions reads it through idle(); the hook is told last,
// when the page is already in its new state.
void TfSync::setRunning(bool running)
{
    m_running = running;
    SetEnableActions();
    if (m_hooks.chainRunning)
        m_hooks.chainRunning(running);
}

// The state is worked out from m_running, m_writingFile and the otherChain hook at the moment of
// the call. The buttons do not follow by themselves, so it must be called again whenever one of
// these changes.
void TfSync::SetEnableActions()
{
    // One worker at a time: nothing that starts another may run while a chain waits, this
    // page's or another page's.
    for (QAction *a : {aStart, aStart2, aSaveToFile, aLoadFromFile, aLoadFromFile2, aStatus})
        a->setEnabled(idle());
    aStop->setEnabled(m_running);
    // The greyed commands say why; the file written aside leaves the rest of the program free.
    QString busy;
    // The file being written comes first, since it has its own text. Another page's chain is named
    // only while this page runs none, so the label does not blame another page for this page's own
    // work.
    if (m_writingFile)
        busy = WritingFileNotice();
    else if (const QString other = otherChain(); !m_running && !other.isEmpty())
        busy = QStringLiteral("Идёт %1. Синхронизация, запись в файл и получение данных из ЦБД станут доступны после "
                              "её окончания.")
                   .arg(other);
    lBusy->setText(busy);
    lBusy->setAccessibleName(busy);
    lBusy->setVisible(!busy.isEmpty());
}

QString TfSync::WritingFileNotice()
{
    return QStringLiteral("Идёт запись файла для передачи данных в ЦБД. С реестром и сертификатами можно работать; "
                          "остальные команды синхронизации станут доступны после окончания записи.");
}

QString TfSync::otherChain() const
{
    return m_hooks.otherChain ? m_hooks.otherChain() : QString();
}

// True when neither this page nor another one has a chain waiting. Without the hook, otherChain()
// is empty and only this page counts.
bool TfSync::idle() const
{
    return !m_running && otherChain().isEmpty();
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The early return
// keeps them paired although the stop, the end of the chain and the destructor may each ask for
// false.
void TfSync::setBusyCursor(bool busy)
{
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
