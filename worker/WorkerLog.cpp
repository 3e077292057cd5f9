// The worker's event-log entries and its window-less answers to message boxes.
#include "worker/WorkerLog.h"

#include "Globals/diagnostics/yrDebug.h"
#include "Platform/Dialogs.h"

#include <QDialog>
#include <cstdio>

namespace Quillon {

// Answers message boxes and dialogs without a user and leaves a trace of each. Once
// InstallBatchResponder has registered the static responder, message() lets defaultOf choose the
// answer, records the text through WriteEventLog and standard error, and returns the answer.
// modal() writes to standard error alone and returns a result code.
void WriteEventLog(quint32 eventType, quint16 category, quint32 eventId, const QStringList &strings) noexcept
{
    // An exception leaving a noexcept function would end the process, so it stops here and the
    // entry is lost.
    try {
        LogEvent(kEventSource, eventType, category, eventId, strings);
    } catch (...) {
        // Only an entry with more than 65535 texts raises; the worker never writes one.
    }
}

namespace {

quint32 typeOfIcon(Platform::MsgIcon icon)
{
    switch (icon) {
    case Platform::MsgIcon::Error: return evError;
    case Platform::MsgIcon::Warning: return evWarning;
    default: return evInformation;
    }
}

const char *buttonName(Platform::MsgButton b)
{
    using B = Platform::MsgButton;
    switch (b) {
    case B::Ok: return "OK";
    case B::Cancel: return "Cancel";
    case B::Abort: return "Abort";
    case B::Retry: return "Retry";
    case B::Ignore: return "Ignore";
    case B::Yes: return "Yes";
    case B::No: return "No";
    case B::Close: return "Close";
    case B::None: break;
    }
    return "None";
}

Platform::MsgButton defaultOf(const Platform::MessageRequest &r)
{
    if (r.buttons.isEmpty())
        return r.defaultButton == Platform::MsgButton::None ? Platform::MsgButton::Ok : r.defaultButton;
    // The default counts only if it is among the buttons offered: Yes and No with default Cancel
    // give Yes, the first one.
    if (r.defaultButton != Platform::MsgButton::None && r.buttons.contains(r.defaultButton))
        return r.defaultButton;
    return r.buttons.first();
}

// Nobody sees the worker's screen in a batch run: the log is where its messages are read.
class WorkerBatchResponder : public Platform::DialogResponder
{
public:
    Platform::MsgButton message(const Platform::MessageRequest &r) override
    {
        const Platform::MsgButton answer = defaultOf(r);
        QString line = r.caption + QStringLiteral(": ") + r.text;
        // Keeps the message on one line of standard error: "A\r\nB" becomes "A B".
        line.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
        WriteEventLog(typeOfIcon(r.icon), ecProgress, evTextEntry, {line});
        std::fprintf(stderr, "message: %s => %s\n", line.toUtf8().constData(), buttonName(answer));
        std::fflush(stderr);
        return answer;
    }

    int modal(QDialog &dialog, Platform::ModalKind kind, int defaultResult) override
    {
        // 0 is QDialog::Rejected, so a dialog that needs input ends as cancelled whatever
        // defaultResult says.
        const int result = kind == Platform::ModalKind::NeedsInput ? 0 : defaultResult;
        std::fprintf(stderr, "dialog: %s => %d\n", dialog.windowTitle().toUtf8().constData(), result);
        std::fflush(stderr);
        return result;
    }
};

} // namespace

void InstallBatchResponder()
{
    // Static because the registered pointer must stay valid after this function returns.
    static WorkerBatchResponder responder;
    Platform::setDialogResponder(&responder);
}

} // namespace Quillon
