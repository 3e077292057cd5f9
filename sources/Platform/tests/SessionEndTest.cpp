// Tests of the session end: a signal runs the handler later on the event loop, never inside the signal.
#include "Platform/SessionEnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the event loop until the handler quits it; the timer only keeps a broken handler from
// hanging the run, it decides nothing when all is well.
int runUntilHandled(QEventLoop &loop)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    guard.start(30000);
    return loop.exec();
}

TEST(SessionEnd, SignalRunsTheHandlerOnTheEventLoop)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QEventLoop loop;
        int calls = 0;
        Platform::installSessionEndHandler([&] {
            ++calls;
            loop.exit(0);
        });

        ASSERT_EQ(std::raise(sig), 0);
        // Not run inside the signal: only once the loop comes round.
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(runUntilHandled(loop), 0);
        EXPECT_EQ(calls, 1);
    }
}

TEST(SessionEnd, SeveralSignalsAndASecondInstallationRunOneHandlerOnce)
{
    int firstCalls = 0;
    Platform::installSessionEndHandler([&] { ++firstCalls; });

    QEventLoop loop;
    int secondCalls = 0;
    Platform::installSessionEndHandler([&] {
        ++secondCalls;
        loop.exit(0);
    });
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(runUntilHandled(loop), 0);
    // Let any further notification come round before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
}

} // namespace
