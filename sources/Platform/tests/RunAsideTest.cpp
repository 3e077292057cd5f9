// Work run aside: its result, its error and its reports reach the caller's thread after the
// caller has returned, in order, and nothing reaches a caller that is gone.
#include "Platform/RunAside.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Results and reports arrive as events on this thread, so the loop must process events rather than
// just wait. The deadline turns work that never ends into a failure instead of a hang.
void serveUntilNoneAside()
{
    const QDeadlineTimer deadline(10000);
    while (Platform::WorkAside() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(Platform::WorkAside(), 0);
}

TEST(RunAside, TheResultAndTheReportsComeBackOnTheCallersThreadAfterItReturned)
{
    QObject context;
    QStringList seen;
    QThread *workThread = nullptr;
    Platform::RunAside(
        &context,
        [&workThread](const Platform::ToCaller &toCaller) {
            workThread = QThread::currentThread();
            toCaller([] {});
            return 42;
        },
        [&seen](Platform::AsideResult<int> r) { seen << QString::number(r.take()); });
    // Holds even if the work has already finished, because this thread has not processed any
    // events yet.
    EXPECT_TRUE(seen.isEmpty()) << "nothing is delivered inside the call";
    Platform::RunAside(
        &context,
        [](const Platform::ToCaller &toCaller) {
            toCaller([] {});
            return QStringLiteral("b");
        },
        [&seen](Platform::AsideResult<QString> r) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            seen << r.take();
        });
    serveUntilNoneAside();
    EXPECT_NE(workThread, qApp->thread());
    EXPECT_EQ(seen.size(), 2);
    // The two pieces of work are started separately, so the test does not rely on which ends first
    // and looks for both values in any order.
    EXPECT_TRUE(seen.contains(QStringLiteral("42")) && seen.contains(QStringLiteral("b")));
}

TEST(RunAside, ReportsComeBeforeTheEndAndAnErrorIsRaisedAgainThere)
{
    QObject context;
    QStringList order;
    // The work returns nothing but throws, so its lambda has to state int as its return type. The
    // list needs no lock: the reports and the end both touch it on the caller's thread.
    Platform::RunAside(
        &context,
        [&order](const Platform::ToCaller &toCaller) -> int {
            toCaller([&order] { order << QStringLiteral("first"); });
            toCaller([&order] { order << QStringLiteral("second"); });
            throw std::runtime_error("отказ");
        },
        [&order](Platform::AsideResult<int> r) {
            try {
                // take() either gives the value or throws the work's error again, so "value" would
                // be added only if the error had been lost.
                r.take();
                order << QStringLiteral("value");
            } catch (const std::runtime_error &e) {
                order << QString::fromUtf8(e.what());
            }
        });
    serveUntilNoneAside();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("отказ")}));
}

TEST(RunAside, ACallerGoneBeforeTheEndHearsNothingAndWhatTheWorkHeldIsReleased)
{
    auto context = std::make_unique<QObject>();
    auto held = std::make_shared<int>(7);
    // A weak pointer sees whether the value still exists without keeping it alive. The shared one
    // is moved into the work, leaving no owner here.
    const std::weak_ptr<int> watch = held;
    QSemaphore go;
    bool called = false;
    Platform::RunAside(
        context.get(),
        [&go, held = std::move(held)](const Platform::ToCaller &toCaller) {
            go.acquire();
            toCaller([] { ADD_FAILURE() << "a report reached a caller that is gone"; });
            return *held;
        },
        [&called, watch](Platform::AsideResult<int>) { called = true; });
    // The context goes before the semaphore is released, so the work reports and ends when its
    // caller is certain to be gone. The other way round, it could finish first.
    context.reset();
    go.release();
    serveUntilNoneAside();
    EXPECT_FALSE(called);
    // Expired means that the work's lambda, the value's last owner, has been destroyed too.
    EXPECT_TRUE(watch.expired());
}

} // namespace
