// Process groups on POSIX: the child leads a group of its own from its start.
#include "Platform/ProcessGroup.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace Platform {

qint64 StartAsGroup(QProcess &process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    return process.waitForStarted() ? process.processId() : 0;
}

void KillGroup(QProcess &process, qint64 leader)
{
    if (leader > 0)
        ::kill(-pid_t(leader), SIGKILL);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace Platform
