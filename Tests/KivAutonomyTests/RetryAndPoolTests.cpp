/*
 * Checks the retry helpers and the concurrency pool with hardly any real waiting. Most retry tests
 * pass in a chosen jitter and a sleep that only records its argument, then compare the waits and
 * the captured log lines with exact values; one uses the system pacing and has a second thread cut
 * its wait short. The pool tests park threads in acquire and poll stats until the expected number
 * waits, because the order of arrival decides who is served next. A timeout of 3600 marks a wait
 * that a release or a raised limit has to end.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/AgentConcurrencyPool.h"
#include "KivAutonomy/RetryUtility.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace kiv::autonomy::test {
namespace {

using namespace std::chrono_literals;

// Fixed or seeded jitter and a sleep that only records what it was asked.
struct RecordedPacing {
    std::vector<std::chrono::nanoseconds> sleeps;
    // The returned sleep holds this object's address, so the object must outlive the retry that
    // uses it. Sleeps of several retries add up in the same vector.
    retry::Pacing pacing(std::function<double()> jitter)
    {
        return { std::move(jitter), [this](std::chrono::nanoseconds wait, std::stop_token) {
                    sleeps.push_back(wait);
                    // True reports the wait as completed, so the next attempt follows at once.
                    return true;
                },
            {} };
    }
};

// runs is held by reference and counts calls, not failures: with failures = 1 the first call fails
// and the second returns 7.
std::function<Expected<int>()> failingTimes(int failures, int& runs)
{
    return [failures, &runs]() -> Expected<int> {
        if (++runs <= failures)
            return fail("server said 503");
        return 7;
    };
}

TEST(RetryUtilityTest, EachFailedAttemptIsLoggedAndTheSecondLastWarnsOfTheLastChance)
{
    CapturedLog log;
    RecordedPacing recorded;
    int runs = 0;
    // The base of 1 s grows by a tenth to 1.1 s, then doubles to 2 s and grows to 2.2 s. No wait
    // follows the third failure, so two sleeps are recorded.
    auto outcome = retry::withRetry<int>(3, 1.0, 30.0, failingTimes(3, runs), recorded.pacing([] { return 0.1; }));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "server said 503");
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "[WARN] [Retry] Attempt 1/3 failed: server said 503. Retrying in 1.1s...",
                               "[WARN] [Retry] Attempt 2/3 failed: server said 503. Retrying in 2.2s... Last chance — make it count.",
                               "[ERROR] [Retry] All 3 attempts failed: server said 503",
                           }));
    // The doubling applies to the delay before jitter.
    EXPECT_EQ(recorded.sleeps, (std::vector<std::chrono::nanoseconds> { 1'100'000'000ns, 2'200'000'000ns }));
}

TEST(RetryUtilityTest, TheCapHoldsWhateverTheJitterAndOneAttemptNeverWaits)
{
    CapturedLog log;
    RecordedPacing capped;
    // The fixed seed repeats the same draws on each run of the same build, so a failure can be
    // reproduced.
    std::mt19937 seeded(1984);
    std::uniform_real_distribution<double> draw(-0.25, 0.25);
    // The first wait: a base above the cap is capped whatever the draw.
    for (int run = 0; run < 20; ++run) {
        int runs = 0;
        (void)retry::withRetry<int>(2, 10.0, 5.0, failingTimes(2, runs), capped.pacing([&] { return draw(seeded); }));
    }
    // The lowest draw gives 10 × 0.75 = 7.5 s, still cut to 5 s. Jitter added after the cap would
    // spread the waits between 3.75 and 6.25 s and fail here.
    EXPECT_EQ(capped.sleeps, (std::vector<std::chrono::nanoseconds>(20, 5s)));
    for (const auto& line : log.lines()) {
        // With two attempts the first is also the second last, so each warning carries the
        // last-chance ending.
        if (line.starts_with("[WARN]")) {
            EXPECT_TRUE(line.ends_with("Retrying in 5.0s... Last chance — make it count.")) << line;
        }
    }

    // Opened here so that it holds just the lines written from now on, not those of the twenty
    // runs above.
    CapturedLog once;
    RecordedPacing single;
    int runs = 0;
    EXPECT_FALSE(retry::withRetry<int>(1, 1.0, 30.0, failingTimes(1, runs), single.pacing([] { return 0.0; })));
    EXPECT_TRUE(single.sleeps.empty());
    EXPECT_EQ(once.lines(), (std::vector<std::string> { "[ERROR] [Retry] All 1 attempts failed: server said 503" }));

    CapturedLog second;
    // Without this the count of 1 left by the call above would make the first attempt succeed, and
    // no warning would be logged.
    runs = 0;
    EXPECT_EQ(retry::withRetry<int>(5, 0.5, 30.0, failingTimes(1, runs), single.pacing([] { return 0.0; })), 7);
    EXPECT_EQ(second.lines().size(), 1u);
}

TEST(RetryUtilityTest, AStopDuringTheWaitEndsTheRetriesAndQuietRetryOnlyLogs)
{
    CapturedLog log;
    std::stop_source stop;
    // Waits for the first failure's line, so that the stop falls after an attempt and not before
    // the retry has begun. Declared after log and stop, the thread is joined before either is
    // destroyed.
    std::jthread stopper([&] {
        if (eventually([&] { return log.contains("Attempt 1/5 failed"); }))
            stop.request_stop();
    });
    int runs = 0;
    // An hour's wait, cut short by the stop.
    auto outcome = retry::withRetry<int>(5, 3600.0, 3600.0, failingTimes(5, runs), retry::systemPacing(stop.get_token()));
    ASSERT_FALSE(outcome);
    // A stopped wait answers with the cancelled message, not with the last error of the attempts.
    EXPECT_EQ(outcome.error().message, retry::kCancelledMessage);
    EXPECT_EQ(runs, 1);

    CapturedLog quiet;
    RecordedPacing recorded;
    int attempts = 0;
    retry::withRetryQuiet(2, 1.0, [&]() -> Expected<void> {
        ++attempts;
        return fail("disk full");
    }, recorded.pacing([] { return 0.0; }));
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(quiet.has("[ERROR] [Retry] All 2 attempts failed: disk full"));
    EXPECT_TRUE(quiet.has("[ERROR] [Retry] Quiet retry exhausted: disk full"));
}

using Pool = AgentConcurrencyPool;

TEST(AgentConcurrencyPoolTest, AReleaseHandsTheSlotToTheOldestWaiter)
{
    Pool pool(Pool::Configuration(2));
    ASSERT_TRUE(pool.acquire(0));
    ASSERT_TRUE(pool.acquire(0));
    std::mutex mutex;
    std::vector<int> served;
    // Declared after the pool, the mutex and served, so the threads are joined before what they
    // use is destroyed.
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            if (pool.acquire(3600)) {
                std::lock_guard lock(mutex);
                served.push_back(i);
            }
        });
        // Each thread must be queued before the next one starts; otherwise the scheduler would
        // decide the order and 0, 1, 2 could not be expected.
        ASSERT_TRUE(eventually([&] { return pool.stats().waiting == i + 1; }));
    }
    auto servedCount = [&] {
        std::lock_guard lock(mutex);
        return served.size();
    };
    pool.release();
    ASSERT_TRUE(eventually([&] { return servedCount() == 1; }));
    // The released slot passes straight to a waiter: active stays at 2 while waiting falls from 3
    // to 2.
    EXPECT_EQ(pool.stats(), (Pool::Stats { .active = 2, .waiting = 2, .max = 2 }));
    pool.release();
    ASSERT_TRUE(eventually([&] { return servedCount() == 2; }));
    pool.release();
    ASSERT_TRUE(eventually([&] { return servedCount() == 3; }));
    // Read without the lock: the third push has been seen, and no thread is left to add another.
    EXPECT_EQ(served, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(pool.stats(), (Pool::Stats { .active = 2, .waiting = 0, .max = 2 }));
}

TEST(AgentConcurrencyPoolTest, ATimedOutWaiterHoldsNothingAndIsNotCounted)
{
    Pool pool(Pool::Configuration(1));
    // A release with nothing held leaves active at 0 rather than -1, which would make room for one
    // holder too many.
    pool.release();
    EXPECT_EQ(pool.stats().active, 0);
    ASSERT_TRUE(pool.acquire(0));
    auto late = pool.acquire(0);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), AgentConcurrencyPoolError::timeout);
    EXPECT_EQ(pool.stats(), (Pool::Stats { .active = 1, .waiting = 0, .max = 1 }));
    pool.release();
    EXPECT_EQ(pool.stats().active, 0);
}

TEST(AgentConcurrencyPoolTest, ARaisedLimitLetsWaitersInAndLimitsAreClamped)
{
    Pool pool(Pool::Configuration(2));
    ASSERT_TRUE(pool.acquire(0));
    ASSERT_TRUE(pool.acquire(0));
    std::atomic<int> served { 0 };
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (pool.acquire(3600))
                ++served;
        });
    ASSERT_TRUE(eventually([&] { return pool.stats().waiting == 4; }));
    // Going from 2 to 5 opens three places, so three of the four waiters enter without a release;
    // 6 then admits the last.
    pool.updateMax(5);
    ASSERT_TRUE(eventually([&] { return served == 3; }));
    EXPECT_EQ(pool.stats(), (Pool::Stats { .active = 5, .waiting = 1, .max = 5 }));
    pool.updateMax(6);
    ASSERT_TRUE(eventually([&] { return served == 4; }));

    // Six slots are held at this point, yet the lowered limit is reported at once.
    pool.updateMax(0);
    EXPECT_EQ(pool.stats().max, 1);
    pool.updateMax(80);
    EXPECT_EQ(pool.stats().max, 50);
    EXPECT_EQ(Pool::Configuration(-3).maxConcurrent, 1);
    EXPECT_EQ(Pool::Configuration(51).maxConcurrent, 50);
}

} // namespace
} // namespace kiv::autonomy::test
