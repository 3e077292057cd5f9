// Single instance on this machine: an exclusive flock on a lock file in the system-wide temporary folder.
#pragma once
#include <QString>

namespace Platform {

inline constexpr int kAlreadyRunning = 183;

// Takes the lock named after the given mutex name (its "Global\" prefix dropped) for the
// rest of the process's life. 0: taken; 183: another process holds it; another errno value
// when the lock file cannot be opened.
int acquireSingleInstance(const QString &mutexName);

// Folder the lock files live in (P_tmpdir, never a per-user TMPDIR); QZ7_LOCK_DIR names
// another one for test runs.
QString lockFolder();

} // namespace Platform
