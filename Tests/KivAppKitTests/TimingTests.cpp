/*
 * Covers the kit's delayed work twice: a restartable delay on a manual clock, where every
 * millisecond is exact, and the timers and main queue on a real Qt event loop.
 */
#include "KivAppKitQt/DelayedCall.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivAppKitQt/TimerScheduler.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kiv::appkit {
namespace {

using namespace std::chrono_literals;

TEST(DelayedCallTest, ABurstOfStartsRunsTheActionOnceAfterTheLastAndCancelOrDropStopsIt)
{
    ManualScheduler clock;
    int runs = 0;
    {
        // The second start at 300 ms moves the due time from 500 to 800 ms, so nothing has run at
        // 799 ms and the action runs at 800.
        DelayedCall call(clock, 500ms, [&] { ++runs; });
        call.start();
        clock.advance(300ms);
        call.start();
        clock.advance(499ms);
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(call.isPending());
        clock.advance(1ms);
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(call.isPending());
        call.start();
        call.cancel();
        clock.advance(1s);
        EXPECT_EQ(runs, 1);
        // Left pending on purpose: the scope's end destroys the call, and the second that passes
        // afterwards must not run it.
        call.start();
    }
    clock.advance(1s);
    EXPECT_EQ(runs, 1);
}

TEST(QtTimingTest, TimerCallsAndPostedTasksRunOnTheEventLoopAndACancelledTimerNever)
{
    int argc = 1;
    char name[] = "KivAppKitQtTests";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    TimerScheduler timers;
    QtMainQueue mainQueue(app);
    EXPECT_TRUE(mainQueue.isMainThread());

    std::vector<std::string> ran;
    auto cancelled = timers.schedule(0ms, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    // Replacing the handle of the running call from inside it is safe.
    ScheduledCall chain;
    chain = timers.schedule(0ms, [&] {
        ran.push_back("timer");
        chain = timers.schedule(0ms, [&] { ran.push_back("successor"); });
    });
    std::jthread worker([&] {
        EXPECT_FALSE(mainQueue.isMainThread());
        mainQueue.post([&] { ran.push_back("posted"); });
    });
    // The worker has posted and ended before the loop first turns, so its task must wait in the
    // queue for this thread.
    worker.join();
    bool gaveUp = false;
    // Wakes the loop after 20 seconds at the latest; otherwise a lost call would leave it waiting
    // for events forever.
    auto limit = timers.schedule(20s, [&] { gaveUp = true; });
    while (ran.size() < 3 && !gaveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The order between timers and posted tasks is not part of the check.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string> { "posted", "successor", "timer" }));
    // Dropped timers are deleted by the event loop: let it run them out
    // before the application goes.
    limit.cancel();
    chain.cancel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace kiv::appkit
