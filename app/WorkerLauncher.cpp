// Launch of the exchange worker and delivery of its reply as a posted message.
#include "WorkerLauncher.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/WorkerProtocol.h"
#include "Globals/net/NetLimits.h"
#include "Platform/PostedMessage.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <limits>

#include <fcntl.h>

namespace {

// Turns a command into one argument and a standard input text, starts the process and posts a
// single message back. Start lets Prepare check and build the invocation, then hands the process
// to a heap-allocated WorkerRun that outlives the call. From there the event loop drives the run
// through its output, deadline and exit signals. Output is cut into lines, ParseReply reads them,
// and the first one with the expected message number is posted; if none comes, the exit posts the
// failure reply. The m_replied flag holds these paths to one message per run.
const QString kSecretFromInput = QStringLiteral("@stdin");
// A worker writes one short line; anything longer without a line break is not a reply.
constexpr qsizetype kMaxPendingOutput = 64 * 1024;

// Checks the form, not the range: "-12" passes with allowMinus, while "", "-" and "+5" fail.
// "99999999999" passes too, so ParseReply still has to check each conversion.
bool DecimalDigits(const QByteArray &text, bool allowMinus)
{
    const qsizetype start = allowMinus && text.startsWith('-') ? 1 : 0;
    if (text.size() <= start)
        return false;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    return true;
}

// One run of the worker: its process, its receiver, and the one message it owes it.
class WorkerRun : public QObject
{
public:
    // Has no parent: Finish disposes of the run, or Start does when the process did not come up.
    // The deadline already counts from here, before the process is started.
    WorkerRun(QObject *receiver, int operation, quint32 message)
        : m_receiver(receiver), m_operation(operation), m_message(message)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { ReadOutput(); });
        connect(&m_process, &QProcess::finished, this, [this] { Finish(); });
        // A worker that outlives its operation's deadline is stuck: it is ended, and its exit
        // brings the failure reply.
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::VeryCoarseTimer);
        connect(&m_deadline, &QTimer::timeout, this, [this] { EndOverdue(); });
        m_deadline.start(std::chrono::seconds(NetLimits::WorkerRunSeconds(operation)));
    }

    QProcess &Process() { return m_process; }

private:
    void ReadOutput()
    {
        // Output may arrive in pieces, so an unfinished line waits here: "QZ7R 10" followed by "25
        // 0 0\n" is taken as the one line "QZ7R 1025 0 0".
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            TakeLine(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
        // Measured after the complete lines are gone, so only the unfinished rest counts against
        // the limit.
        if (m_pending.size() > kMaxPendingOutput)
            m_pending.clear();
    }

    void TakeLine(const QByteArray &line)
    {
        // Whatever the worker prints after its reply is ignored, even a second well-formed reply;
        // the receiver is owed one message.
        if (m_replied)
            return;
        const std::optional<WorkerReply> reply = WorkerLauncher::ParseReply(line);
        // The worker echoes the message number it was given; any other line is not its reply.
        if (reply && reply->message == m_message)
            Deliver(reply->wParam, reply->lParam);
    }

    void EndOverdue()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        LogError(QStringLiteral("WorkerLauncher"),
                 QStringLiteral("программа обмена Quillon (операция %1) не уложилась в отведённые %2 с и остановлена")
                     .arg(m_operation)
                     .arg(NetLimits::WorkerRunSeconds(m_operation)));
        // Posts nothing itself: the exit leads to Finish, which still takes a reply left unread in
        // the pipe before it settles for the failure reply.
        m_process.kill();
    }

    void Finish()
    {
        m_deadline.stop();
        // The last output must be read before the failure is decided, or a reply written just
        // before the exit would be lost. A rest without a line break is then tried as a line too.
        ReadOutput();
        if (!m_pending.isEmpty())
            TakeLine(m_pending);
        // The exit is the failure reply of a worker that did not give its own.
        if (!m_replied)
            Deliver(0, kReplyFailed);
        // Finish runs inside a signal of m_process, a member of this object, so deleting at once
        // would destroy the process object while it is still emitting.
        deleteLater();
    }

    void Deliver(qint32 wParam, qint32 lParam)
    {
        m_replied = true;
        // The pointer turns null when the receiver is destroyed; the run then ends without
        // posting.
        if (m_receiver)
            Platform::postMessage(m_receiver, m_message, wParam, lParam);
    }

    QProcess m_process;
    QTimer m_deadline;
    QPointer<QObject> m_receiver;
    int m_operation;
    quint32 m_message;
    QByteArray m_pending;
    bool m_replied = false;
};

} // namespace

QString WorkerLauncher::ProgramPath() const
{
    if (!m_program.isEmpty())
        return m_program;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Quillon");
}

void WorkerLauncher::SetProgramForTests(const QString &path)
{
    m_program = path;
}

// Drops entries of destroyed receivers while it searches. Numbers come from a rising counter and
// are not taken back: with receivers 1 and 2 known and the first one gone, the next new receiver
// gets 3. Counting starts at 1 because Prepare refuses 0.
quint32 WorkerLauncher::WindowHandle(QObject *receiver)
{
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        if (!it.value())
            it = m_handles.erase(it);
        else if (it.value() == receiver)
            return it.key();
        else
            ++it;
    }
    const quint32 handle = m_nextHandle++;
    m_handles.insert(handle, receiver);
    return handle;
}

WorkerInvocation WorkerLauncher::Prepare(const WorkerCommand &command, quint32 windowHandle)
{
    const auto refuse = [](const QString &reason) { throw EWorkerCommand(reason.toStdString()); };
    if (command.operation < 0 || command.operation > 255)
        refuse(QStringLiteral("код операции %1 вне диапазона 0..255").arg(command.operation));
    // The upper bound 2147483647 keeps the number positive when it is read as a signed 32-bit
    // value; the window number below has the same bound.
    if (command.message == 0 || command.message > static_cast<quint32>(std::numeric_limits<qint32>::max()))
        refuse(QStringLiteral("номер ответного сообщения %1 недопустим").arg(command.message));
    if (windowHandle == 0 || windowHandle > static_cast<quint32>(std::numeric_limits<qint32>::max()))
        refuse(QStringLiteral("номер окна %1 недопустим").arg(windowHandle));

    WorkerInvocation run;
    QStringList fields{QString::number(command.operation), QString::number(windowHandle),
                       QString::number(command.message)};
    for (const WorkerField &field : command.fields) {
        // Position on the command line counted from 1, for the refusal texts. Three fixed fields
        // are already in the list, so the command's first own field is number 4.
        const int number = static_cast<int>(fields.size()) + 1;
        if (field.secret) {
            // Each secret takes exactly one input line, so a line break inside it would shift the
            // secrets after it. Empty texts and commas are allowed here, since they do not touch
            // the command line.
            if (field.text.contains(QLatin1Char('\n')) || field.text.contains(QLatin1Char('\r')))
                refuse(QStringLiteral("поле %1 содержит перевод строки").arg(number));
            fields << kSecretFromInput;
            run.input += field.text.toUtf8() + '\n';
            continue;
        }
        // The worker splits at commas and skips empty fields: either would shift every later field.
        if (field.text.isEmpty())
            refuse(QStringLiteral("поле %1 пустое").arg(number));
        if (field.text.contains(QLatin1Char(',')))
            refuse(QStringLiteral("поле %1 содержит запятую").arg(number));
        if (field.text == kSecretFromInput)
            refuse(QStringLiteral("поле %1 совпадает с «@stdin»").arg(number));
        fields << field.text;
    }
    // Operation 7, window 1, message 1025, a plain field "a" and a secret "b" give
    // "7,1,1025,a,@stdin" with the input "b\n".
    run.commandLine = fields.join(QLatin1Char(','));
    return run;
}

std::optional<WorkerReply> WorkerLauncher::ParseReply(const QByteArray &line)
{
    QByteArray text = line;
    if (text.endsWith('\r'))
        text.chop(1);
    // Splitting keeps empty parts, so a doubled blank yields five parts and the line is refused.
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 4 || parts[0] != "QZ7R" || !DecimalDigits(parts[1], false) || !DecimalDigits(parts[2], true)
        || !DecimalDigits(parts[3], true))
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    WorkerReply reply;
    reply.message = parts[1].toUInt(&ok1);
    reply.wParam = parts[2].toInt(&ok2);
    reply.lParam = parts[3].toInt(&ok3);
    // Catches numbers out of range: 2147483648 as a parameter consists of digits but does not fit
    // qint32.
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    return reply;
}

bool WorkerLauncher::Start(QObject *receiver, const WorkerCommand &command, QString *errorText)
{
    if (!receiver) {
        if (errorText)
            *errorText = QStringLiteral("нет окна для ответа");
        return false;
    }
    WorkerInvocation invocation;
    try {
        // Checked before BeforeStart is called and the run is made, so a refused command neither
        // triggers the hook nor creates a process.
        invocation = Prepare(command, WindowHandle(receiver));
    } catch (const EWorkerCommand &e) {
        if (errorText)
            *errorText = QString::fromUtf8(e.what());
        return false;
    }

    if (BeforeStart)
        BeforeStart();
    auto *run = new WorkerRun(receiver, command.operation, command.message);
    QProcess &process = run->Process();
    process.setProgram(ProgramPath());
    process.setArguments({invocation.commandLine});
    if (m_runLock >= 0) {
        // Only the worker: a program opened for the clerk may live on for hours.
        const int lock = m_runLock;
        // Runs in the child between fork and exec. Clearing the descriptor flags removes
        // close-on-exec there, so the lock's descriptor stays open in the worker; this process
        // keeps its own flag.
        process.setChildProcessModifier([lock] { ::fcntl(lock, F_SETFD, 0); });
    }
    process.start();
    if (!process.waitForStarted()) {
        if (errorText)
            *errorText = process.errorString();
        invocation.input.fill('\0');
        // A process that failed to start emits no finished signal, so Finish would not run;
        // deleting here also stops the deadline timer.
        delete run;
        return false;
    }
    if (!invocation.input.isEmpty()) {
        process.write(invocation.input);
        invocation.input.fill('\0');
    }
    // A worker that reads its input sees the end of it instead of waiting.
    process.closeWriteChannel();
    return true;
}
