// Quillon, the exchange worker: performs the one operation its command line names and replies
// with one line on standard output (see WorkerCommand.h). It has no main window.
#include "worker/WorkerCommand.h"
#include "worker/WorkerLog.h"

#include "Globals/codfile/DataFolderCare.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"
#include "Platform/EventLog.h"
#include "Platform/Translations.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

namespace {

bool HasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char *argv[])
{
    // A caller that went away must not kill the worker while it writes its reply.
    std::signal(SIGPIPE, SIG_IGN);

    // Taken before the application object, which removes the arguments it knows as options.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Without a display the worker runs offscreen and answers its message boxes itself.
    const bool display = HasDisplay();
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!display || Platform::batchMode())
        Platform::setBatchMode(true);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setOrganizationName(QStringLiteral("Halvern"));
    Platform::installQtTranslations();
    Platform::setEventLogIdentity(QStringLiteral("Quillon"));
    if (Platform::batchMode())
        Quillon::InstallBatchResponder();

    // Before anything in the data folder is opened: what killed runs left there is settled.
    const DataFolderCare care = CareForDataFolder(Platform::dataDir());
    for (const QString &note : care.notes)
        Quillon::WriteEventLog(evWarning, ecProgress, evTextEntry, {note});
    for (const QString &error : care.errors)
        Quillon::WriteEventLog(evError, ecProgress, evTextEntry, {error});
    // The data may be a mixed set: no operation runs on it, the caller gets the failure reply.
    if (care.unsettled)
        return Quillon::RefuseWorker(Quillon::TWorkerCommandLine::FromArguments(arguments), stdout);

    return Quillon::RunWorker(Quillon::TWorkerCommandLine::FromArguments(arguments), stdout,
                              &Quillon::ReadSecretFromStdin);
}
