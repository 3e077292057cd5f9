// Crash tests: runs a piece of work in a child process that is killed (SIGKILL) as it is about to
// take its n-th write step, for n = 1, 2, ... until the work runs to its end. A step is every
// write, truncation and removal SQLite makes on its files, every step of an atomic file write
// and every rename the program's code makes; the parent checks what is on the disk after each run, as the next start would find it.
#pragma once
#include <QString>

#include <functional>

namespace KillPoints {

enum class Outcome { Finished, Killed };

// Runs work in a forked child that dies at its n-th step from now. Finished: the work returned
// before that step (exit 0). A child that fails otherwise (an exception, another signal) fails
// the calling test and counts as Killed.
Outcome RunKilledAt(int n, const std::function<void()> &work);

// RunKilledAt for n = 1, 2, ... (at most limit runs); after each run check(outcome) looks at
// what was left. Returns the number of steps the work took (the last n that killed it).
int KillAtEveryStep(const std::function<void()> &work, const std::function<void(Outcome)> &check,
                    int limit = 3000);

// In the child: whether it counts steps, and one more step taken (the rename hook's).
bool Armed();
void TakeStep();

// PRAGMA integrity_check on a fresh connection to the database: "ok" when it is whole. A hot
// journal a killed writer left is rolled back first, as at any next open.
QString IntegrityCheck(const QString &path);

} // namespace KillPoints
