// An exclusive lock on a file held by this process until it is let go (or the process ends, a
// crash included): what tells runs that share a folder that one of them is alive. A lock lives
// on the file, not on its name, so the holder is also named in words a later run can check.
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
    // waiting. Taken only when the path still names the very file locked: a file removed or
    // replaced between the open and the lock is let go and the path tried again. Failed: the
    // file could not be opened or locked, or the path kept changing (errno says why).
    LockResult tryLock(const QString &path);
    bool held() const { return m_fd >= 0; }
    // The open file the lock lives on, for a child process that is to hold it too (-1: none).
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

// This process as a later process of any user can tell it apart from every other: the system's
// boot, the process id and the process's start within that boot. Empty where the system does
// not say so.
QString ThisProcess();
// Whether the process named by ThisProcess() of another process still runs. A name from
// another boot, of a process gone, or of a later process that took its id, is not alive;
// an empty or unreadable name is not known to be alive either.
bool ProcessLives(const QString &process);

} // namespace Platform
