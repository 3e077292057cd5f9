// An exclusive lock on a file held by this process until it is let go (or the process ends, a
// crash included): what tells runs that share a folder that one of them is alive.
#pragma once
#include <QString>

namespace Platform {

enum class LockResult { Taken, HeldElsewhere, Failed };

class ExclusiveFileLock
{
public:
    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock &) = delete;
    ExclusiveFileLock &operator=(const ExclusiveFileLock &) = delete;

    // Takes the lock on `path` (created readable by its owner alone when missing) without
    // waiting. Failed: the file could not be opened or locked (errno says why).
    LockResult tryLock(const QString &path);
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace Platform
