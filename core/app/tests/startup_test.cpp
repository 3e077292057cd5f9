// The program as a whole: started as a process on a private program folder, in batch mode.
#include "Platform/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::EventLogCapture;
using TestSupport::TempProgramFolder;

namespace {

// Runs the QZ7 binary as a separate process on a temporary folder and judges it from outside.
// runQz7 passes the folder, the event log path and batch mode through the environment and returns
// the exit code with the error output; ids reduces the event log to its entry ids. Both tests
// cover starts that must end with a non-zero exit code.
const QString kMutexName = QStringLiteral("Global\\{1A7273DA-3584-4559-AE7B-C23CD61AB1D1}");

struct RunResult
{
    int exitCode = -1;
    QString stderrText;
};

RunResult runQz7(const QString &root, const QString &eventLog)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QZ7_ROOT"), root);
    env.insert(QStringLiteral("QZ7_EVENT_LOG"), eventLog);
    env.insert(QStringLiteral("QZ7_BATCH"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QZ7_BINARY), {});
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a RunResult.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

QStringList ids(const EventLogCapture &log)
{
    QStringList out;
    for (const QJsonObject &e : log.entries())
        out << e.value(QStringLiteral("id")).toString();
    return out;
}

} // namespace

TEST(Startup, SecondInstanceIsRefusedWithStartAndStopEntries)
{
    TempProgramFolder root;
    EventLogCapture log;
    // A child process holds the single-instance lock, as a running QZ7 would.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The lock is taken in another process, and the child reports the outcome through the pipe. It
    // then pauses, which keeps the lock held until the parent kills it after the run.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const char answer = Platform::acquireSingleInstance(kMutexName) == 0 ? '1' : '0';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    // The read blocks until the child has tried to take the lock, so QZ7 is not started too early.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, '1') << "could not take the single-instance lock for the test";

    const RunResult run = runQz7(root.root(), log.path());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(ids(log), (QStringList{"0x40000201", "0x40000207"}));
    EXPECT_EQ(run.stderrText.count(QStringLiteral("message: ")), 1) << run.stderrText.toStdString();
}

TEST(Startup, MissingIdentityStopsTheRunWithItsMessages)
{
    TempProgramFolder root;
    EventLogCapture log;
    const RunResult run = runQz7(root.root(), log.path());
    EXPECT_NE(run.exitCode, 0);
    const QStringList entries = ids(log);
    // With at least two entries, first and last are different entries and neither call meets an
    // empty list.
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.first(), QStringLiteral("0x40000201"));
    EXPECT_EQ(entries.last(), QStringLiteral("0x40000207"));
    // The identity message names the program folder; the stop message follows it.
    const QStringList messages = run.stderrText.split(QLatin1Char('\n')).filter(QStringLiteral("message: "));
    // The exact count is asserted first because the next line indexes the list.
    ASSERT_EQ(messages.size(), 2) << run.stderrText.toStdString();
    EXPECT_TRUE(messages[0].contains(root.root()));
}
