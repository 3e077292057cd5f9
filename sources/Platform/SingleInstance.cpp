// Single instance through flock on a shared lock file; the kernel releases it when the process ends.
#include "SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

QString lockFolder()
{
    // QZ7_LOCK_DIR gives a test run a lock of its own, so that a QZ7 a clerk (or another checkout's
    // suite) runs on the same machine does not refuse the test's programs.
    const QByteArray own = qgetenv("QZ7_LOCK_DIR");
    if (!own.isEmpty())
        return QString::fromLocal8Bit(own);
    return QString::fromLocal8Bit(P_tmpdir);
}

namespace {

// Opens the shared lock file, creating it when it is missing. An existing file is opened without
// O_CREAT: in a sticky, world-writable folder (fs.protected_regular) O_CREAT on another user's
// file fails with EACCES, and that user's run would then go unnoticed.
int openLockFile(const QByteArray &path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // flock needs no write access
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            // The umask narrowed the mode; widen it so every user's run can open the file. Changing
            // the umask itself would race with files other threads create meanwhile.
            ::fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Another process created it between the two opens: open it as an existing file.
    }
    return -1;
}

} // namespace

int acquireSingleInstance(const QString &mutexName)
{
    QString name = mutexName;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    name.replace(QLatin1Char('/'), QLatin1Char('_')); // the lock file stays in the lock folder
    const QByteArray path = (lockFolder() + QStringLiteral("/QZ7-") + name + QStringLiteral(".lock")).toLocal8Bit();

    const int fd = openLockFile(path);
    if (fd < 0)
        return errno == 0 ? 1 : errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? kAlreadyRunning : err;
    }
    // The descriptor stays open (and the lock held) for the life of the process.
    return 0;
}

} // namespace Platform
