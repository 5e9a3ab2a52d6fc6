/*
 * Drives the shutdown coordinator through its registered steps, its farewell line and its overall
 * time limit. Uptime and, where the limit matters, the watchdog's wait are passed in as functions,
 * so the farewell is predictable and the 10 s limit can pass without being waited out. A step that
 * overruns is played by a wait that ends only on a stop request. Passing the overall limit ends
 * the process, so those cases run as death tests in a child process.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/ShutdownCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace kiv::autonomy::test {
namespace {

using namespace std::chrono_literals;

constexpr double kTwoDays = 2 * 86400.0;

// Sets the uptime alone; watchdogWait keeps its default.
ShutdownCoordinator::Options upFor(double seconds)
{
    return { .systemUptime = [seconds] { return seconds; } };
}

// A work that returns only when asked to stop.
void untilStopped(std::stop_token stop)
{
    std::mutex mutex;
    // The plain condition_variable has no wait that takes a stop token.
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so only the stop request ends this wait; if the stop was
    // requested beforehand, it returns at once.
    wake.wait(lock, stop, [] { return false; });
}

// The milliseconds differ from run to run, so the completion line is cut to its fixed part. Both
// its start and its end must match first: a line with another limit stays as it is and fails the
// comparison.
std::vector<std::string> withoutElapsed(std::vector<std::string> lines)
{
    for (auto& line : lines) {
        if (line.starts_with("[INFO] [Shutdown] Graceful shutdown complete in ") && line.ends_with("ms (timeout: 10s). Until next time."))
            line = "[INFO] [Shutdown] Graceful shutdown complete";
    }
    return lines;
}

TEST(ShutdownCoordinatorTest, StepsRunOnceInOrderAndAnOverrunningOneIsSkipped)
{
    CapturedLog log;
    ShutdownCoordinator coordinator(upFor(kTwoDays));
    std::vector<std::string> ran;
    coordinator.onShutdown("A", 5s, [&](std::stop_token) { ran.push_back("A"); });
    // A limit of 0 s makes this step overrun at once. Its token then asks it to stop, and
    // untilStopped returns.
    coordinator.onShutdown("Indexer", 0s, [&](std::stop_token stop) {
        // Asked again while running: refused at once.
        coordinator.shutdown();
        untilStopped(stop);
        ran.push_back("Indexer");
    });
    // Registered without a name or a limit, the step is logged by its place, here as Callback 3.
    coordinator.onShutdown([&](std::stop_token) { ran.push_back("callback"); });
    EXPECT_EQ(coordinator.stepCount(), 3);
    coordinator.shutdown();
    // A step added after the shutdown is counted, from 3 to 4, but does not run: the second call
    // only logs the duplicate warning.
    coordinator.onShutdown("Late", 1s, [&](std::stop_token) { ran.push_back("Late"); });
    coordinator.shutdown();

    // Indexer is recorded although it was logged as skipped: it was told to stop and finished
    // before the callback step ran.
    EXPECT_EQ(ran, (std::vector<std::string> { "A", "Indexer", "callback" }));
    EXPECT_EQ(coordinator.stepCount(), 4);
    EXPECT_TRUE(coordinator.shuttingDown());
    EXPECT_EQ(withoutElapsed(log.lines()), (std::vector<std::string> {
                                               "[DEBUG] [Shutdown] Initiating graceful shutdown of 3 step(s) (timeout: 10s)...",
                                               "[DEBUG] [Shutdown] Stopping A...",
                                               "[DEBUG] [Shutdown] Stopping Indexer...",
                                               "[WARN] [Shutdown] Already shutting down — ignoring duplicate call",
                                               "[WARN] [Shutdown] Indexer shutdown timed out after 0s — skipping",
                                               "[DEBUG] [Shutdown] Stopping Callback 3...",
                                               "[INFO] [Shutdown] Graceful shutdown complete",
                                               "[DEBUG] [Shutdown] \"A faithful week. The scrolls remember.\"",
                                               "[WARN] [Shutdown] Already shutting down — ignoring duplicate call",
                                           }));
}

TEST(ShutdownCoordinatorTest, TheFarewellFollowsTheMachinesUptime)
{
    // A boundary belongs to the later line: 3599.9 s still gets the first farewell, 3600 s the
    // second. The last two boundaries are 7 × 86400 = 604800 and 30 × 86400 = 2592000.
    const std::vector<std::pair<double, std::string_view>> cases {
        { 0, "\"Brief but bright. See you soon.\"" },
        { 3599.9, "\"Brief but bright. See you soon.\"" },
        { 3600, "\"A good day's work. Rest well.\"" },
        { kTwoDays, "\"A faithful week. The scrolls remember.\"" },
        { 604800, "\"A month of memories. The Library endures.\"" },
        { 2592000, "\"We were trying to build a machine of loving grace. I think we did.\"" },
    };
    for (const auto& [uptime, line] : cases)
        EXPECT_EQ(ShutdownCoordinator::farewell(uptime), line) << uptime;
    // The real uptime differs between machines, so just its sign can be checked.
    EXPECT_GT(ShutdownCoordinator::bootUptimeSeconds(), 0.0);

    CapturedLog log;
    // With no steps the opening line, the completion line and the farewell are still logged.
    ShutdownCoordinator empty(upFor(10));
    empty.shutdown();
    EXPECT_EQ(withoutElapsed(log.lines()), (std::vector<std::string> {
                                               "[DEBUG] [Shutdown] Initiating graceful shutdown of 0 step(s) (timeout: 10s)...",
                                               "[INFO] [Shutdown] Graceful shutdown complete",
                                               "[DEBUG] [Shutdown] \"Brief but bright. See you soon.\"",
                                           }));
}

TEST(ShutdownCoordinatorDeathTest, ASequencePastTheOverallLimitEndsTheProcessWithStatusOne)
{
    // The binary runs threads (the hang guard's, earlier tests'): a plain
    // fork could copy a lock one of them held, the allocator's say, and the
    // child's threads would wait on it for ever. The binary starts anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto overrun = [] {
        // The overall limit passes at once; the step would wait an hour for it.
        ShutdownCoordinator coordinator({ .systemUptime = [] { return 1.0; }, .watchdogWait = [](std::chrono::seconds, std::stop_token) { return true; } });
        coordinator.onShutdown("Stuck", 3600s, untilStopped);
        coordinator.shutdown();
        // Reached only if the watchdog did not end the process; status 0 then fails the expected
        // status 1.
        std::exit(0);
    };
    EXPECT_EXIT(overrun(), ::testing::ExitedWithCode(1), "Graceful shutdown timed out after 10s .* forcing exit\\(1\\)");
    // The rest of the stop, after the steps, is held to the same limit: the
    // limit passes once the rest has begun, and the rest would then return.
    auto restOverruns = [] {
        // Both functions own the flag, so it lives as long as either of them; it is atomic because
        // one may read it while the other sets it.
        auto restBegan = std::make_shared<std::atomic<bool>>(false);
        ShutdownCoordinator coordinator({ .systemUptime = [] { return 1.0; },
            .watchdogWait = [restBegan](std::chrono::seconds, std::stop_token stop) {
                // Holds the limit back until the rest has begun, so it cannot pass any earlier.
                // The stop check keeps this loop from running on if the shutdown ends first.
                while (!restBegan->load() && !stop.stop_requested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return !stop.stop_requested();
            } });
        coordinator.shutdown([restBegan] {
            restBegan->store(true);
            // Two seconds leave a watchdog that polls each millisecond ample time to end the
            // process before the exit with 0 below.
            std::this_thread::sleep_for(std::chrono::seconds(2));
        });
        std::exit(0);
    };
    EXPECT_EXIT(restOverruns(), ::testing::ExitedWithCode(1), "Graceful shutdown timed out after 10s .* forcing exit\\(1\\)");
}

} // namespace
} // namespace kiv::autonomy::test
