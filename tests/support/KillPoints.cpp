// Crash tests' kill points: SQLite's unix layer and the atomic file writer report their write
// steps here in the child, which raises SIGKILL at the chosen one.
#include "tests/support/KillPoints.h"

#include "Globals/codfile/FileHelpers.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KillPoints {
namespace {

// Steps still to come before the kill, the last one included. Arm sets it in the forked child, so
// the parent's copy is unaffected.
int g_stepsLeft = 0;
bool g_armed = false;

// Callers count before they do the operation, so a kill at step 3 leaves steps 1 and 2 done and
// the third not begun. SIGKILL cannot be caught, so no destructor or handler tidies up.
void Step()
{
    if (--g_stepsLeft == 0)
        std::raise(SIGKILL);
}

// The system calls of SQLite's unix layer that change a file, each counted as a step.
sqlite3_syscall_ptr g_write, g_pwrite, g_pwrite64, g_ftruncate, g_unlink;

// SQLite keeps its system calls as one generic function pointer type; the saved original has to be
// cast back to its real signature before it is called.
ssize_t CountedWrite(int fd, const void *buf, size_t n)
{
    Step();
    return reinterpret_cast<ssize_t (*)(int, const void *, size_t)>(g_write)(fd, buf, n);
}
ssize_t CountedPwrite(int fd, const void *buf, size_t n, off_t off)
{
    Step();
    return reinterpret_cast<ssize_t (*)(int, const void *, size_t, off_t)>(g_pwrite)(fd, buf, n, off);
}
ssize_t CountedPwrite64(int fd, const void *buf, size_t n, off64_t off)
{
    Step();
    return reinterpret_cast<ssize_t (*)(int, const void *, size_t, off64_t)>(g_pwrite64)(fd, buf, n, off);
}
int CountedFtruncate(int fd, off_t length)
{
    Step();
    return reinterpret_cast<int (*)(int, off_t)>(g_ftruncate)(fd, length);
}
int CountedUnlink(const char *path)
{
    Step();
    return reinterpret_cast<int (*)(const char *)>(g_unlink)(path);
}

// A call that this build of SQLite does not use has no original and is left alone, so a counting
// function never runs without one to pass on to.
void Replace(sqlite3_vfs *vfs, const char *name, sqlite3_syscall_ptr &original, sqlite3_syscall_ptr counted)
{
    original = vfs->xGetSystemCall(vfs, name);
    if (original)
        vfs->xSetSystemCall(vfs, name, counted);
}

// Runs once per process, before the work opens a database: a second call would save the counting
// functions as the originals, and they would then call themselves without end.
void Arm(int n)
{
    g_stepsLeft = n;
    g_armed = true;
    sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
    if (!vfs || !vfs->xSetSystemCall) {
        std::fprintf(stderr, "no unix layer of SQLite to count on\n");
        _exit(4);
    }
    Replace(vfs, "write", g_write, reinterpret_cast<sqlite3_syscall_ptr>(&CountedWrite));
    Replace(vfs, "pwrite", g_pwrite, reinterpret_cast<sqlite3_syscall_ptr>(&CountedPwrite));
    Replace(vfs, "pwrite64", g_pwrite64, reinterpret_cast<sqlite3_syscall_ptr>(&CountedPwrite64));
    Replace(vfs, "ftruncate", g_ftruncate, reinterpret_cast<sqlite3_syscall_ptr>(&CountedFtruncate));
    Replace(vfs, "unlink", g_unlink, reinterpret_cast<sqlite3_syscall_ptr>(&CountedUnlink));
    // The file writer's steps go into the same countdown as SQLite's; the step number it passes is
    // not used.
    FileIO::SetStepHookForTests([](int) { Step(); });
}

} // namespace

bool Armed()
{
    return g_armed;
}

void TakeStep()
{
    Step();
}

Outcome RunKilledAt(int n, const std::function<void()> &work)
{
    // Buffered output would otherwise be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return Outcome::Killed;
    }
    if (child == 0) {
        Arm(n);
        try {
            // The work has to throw to report a failure: a failed gtest assertion is recorded only
            // in the child's copy of the test state and is lost with it.
            work();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the work failed: %s\n", e.what());
            _exit(3);
        }
        // Ends the child without returning into the test runner, which would go on with the
        // remaining tests in a second process.
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid: " << std::strerror(errno);
        return Outcome::Killed;
    }
    // A clean exit means that the work took fewer than n steps.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Outcome::Finished;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return Outcome::Killed;
    ADD_FAILURE() << "the child killed at step " << n << " ended otherwise (status " << status << ")";
    return Outcome::Killed;
}

// Returns the number of steps the work took: with three steps, rounds 1 to 3 are killed, round 4
// finishes and the result is 3. The check also sees the finished round. Nothing here restores
// files between rounds, so the work or the check must do that where each round needs the same
// start.
int KillAtEveryStep(const std::function<void()> &work, const std::function<void(Outcome)> &check, int limit)
{
    for (int n = 1; n <= limit; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        const Outcome outcome = RunKilledAt(n, work);
        check(outcome);
        if (outcome == Outcome::Finished || ::testing::Test::HasFatalFailure())
            return n - 1;
    }
    ADD_FAILURE() << "the work took more than " << limit << " steps";
    return limit;
}

QString IntegrityCheck(const QString &path)
{
    sqlite3 *db = nullptr;
    QString answer;
    // Without the create flag a missing file is an error, not a new empty database. Opening for
    // writing lets SQLite roll back a journal that the killed process left behind.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        answer = QStringLiteral("cannot open: ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        sqlite3_stmt *q = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr) != SQLITE_OK) {
            answer = QStringLiteral("cannot check: ") + QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            QStringList lines;
            while (sqlite3_step(q) == SQLITE_ROW)
                lines.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))));
            // A sound database gives the single line "ok", a damaged one a line per problem. No
            // line at all means that the first step failed, so SQLite's message is the answer.
            answer = lines.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(db)) : lines.join(QLatin1Char('\n'));
        }
        // The statement has to go before the connection, which sqlite3_close refuses to close
        // while one is open.
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return answer;
}

} // namespace KillPoints

// Every rename of the program's own code (a file put in place, a set of files swapped) is a
// step too: the program's objects are linked into the test, so this definition is the one they
// call; the C library's rename does the work.
extern "C" int rename(const char *from, const char *to)
{
    using Rename = int (*)(const char *, const char *);
    // RTLD_NEXT finds the definition after this one, the C library's; calling rename by name here
    // would only call this function again.
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    // Only an armed child counts renames; in the test process itself they pass straight through.
    if (KillPoints::Armed())
        KillPoints::TakeStep();
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(from, to);
}
