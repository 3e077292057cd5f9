// An exclusive flock on a file of its own; the kernel lets it go when the descriptor closes.
#include "FileLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

LockResult ExclusiveFileLock::tryLock(const QString &path)
{
    if (m_fd >= 0)
        return LockResult::Taken;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return LockResult::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return err == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
    }
    m_fd = fd;
    return LockResult::Taken;
}

} // namespace Platform
