// The desktop hand-over of written files (help pages, exported documents).
#include "Platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Platform {
namespace {

constexpr int kStartMs = 5000;
// xdg-open answers at once when it hands the file over (gio, kde-open) or finds no program;
// its generic fallback runs the chosen program in the foreground and answers when it closes.
constexpr int kAnswerMs = 3000;

} // namespace

bool openWithDesktop(const QString &path, const QObject *context, std::function<void()> failedLater)
{
    if (qEnvironmentVariable("QZ7_NO_OPEN") == QLatin1String("1"))
        return true;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // QDesktopServices tells only that an opener started, not that a program took the file:
    // it is asked only on a desktop without xdg-open (a portal may still serve it).
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(kStartMs)) {
        delete process;
        return false;
    }
    const auto succeeded = [process] { return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0; };
    if (process->waitForFinished(kAnswerMs)) {
        const bool opened = succeeded();
        delete process;
        return opened;
    }
    // Taken as open. The opener is left to end on its own (deleting it would kill the program
    // with it); a slow desktop's opener may still fail, and says so when it ends.
    if (context && failedLater)
        QObject::connect(process, &QProcess::finished, context, [succeeded, failedLater = std::move(failedLater)] {
            if (!succeeded())
                failedLater();
        });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}

} // namespace Platform
