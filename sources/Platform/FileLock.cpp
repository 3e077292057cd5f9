// An exclusive flock on a file of its own; the kernel lets it go when the descriptor closes.
// Processes are named by the boot id and their start time read from /proc.
#include "FileLock.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Another program that removes the file again and again is given up on after this many tries.
constexpr int kLockTries = 20;

QByteArray firstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readLine(4096).trimmed();
}

QString bootId()
{
    return QString::fromLatin1(firstLine(QStringLiteral("/proc/sys/kernel/random/boot_id")));
}

// Field 22 of /proc/<pid>/stat: the process's start in clock ticks since the boot; empty for no
// such process, or one that has ended and waits only to be reaped. The name of the program
// (field 2) stands in parentheses and may hold blanks, so fields are counted after its closing
// one.
QString startTicks(qint64 pid)
{
    const QByteArray stat = firstLine(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields from the third on: the state first, the start time the twentieth.
    if (fields.size() <= 19 || fields.at(0) == "Z" || fields.at(0) == "X")
        return {};
    return QString::fromLatin1(fields.at(19));
}

} // namespace

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

LockResult ExclusiveFileLock::tryLock(const QString &path)
{
    if (m_fd >= 0)
        return LockResult::Taken;
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return LockResult::Failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return err == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
        }
        // The lock is the file's: a file unlinked or replaced meanwhile would be locked by this
        // run alone, while the next run opens another file under the same name.
        struct stat locked {}, named {};
        if (::fstat(fd, &locked) == 0 && ::lstat(name.constData(), &named) == 0 && locked.st_dev == named.st_dev
            && locked.st_ino == named.st_ino) {
            m_fd = fd;
            return LockResult::Taken;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return LockResult::Failed;
}

QString ThisProcess()
{
    const QString boot = bootId();
    const qint64 pid = ::getpid();
    const QString start = startTicks(pid);
    if (boot.isEmpty() || start.isEmpty())
        return {};
    return QStringLiteral("proc:%1:%2:%3").arg(boot).arg(pid).arg(start);
}

bool ProcessLives(const QString &process)
{
    const QStringList parts = process.split(QLatin1Char(':'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String("proc") || parts.at(1) != bootId())
        return false;
    bool ok = false;
    const qint64 pid = parts.at(2).toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    const QString start = startTicks(pid);
    return !start.isEmpty() && start == parts.at(3);
}

} // namespace Platform
