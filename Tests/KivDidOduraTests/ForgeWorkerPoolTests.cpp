// The install worker pool: a burst of work runs two at a time, the rest
// waits its turn, and stopping drops what waits while running work ends.

#include "KivDidOdura/Tools/ForgeWorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kiv::didodura {
namespace {

// Work that reports its start and then waits until it is let go.
class HeldWork {
public:
    std::function<void()> item()
    {
        return [this] {
            std::unique_lock lock(m_mutex);
            ++m_running;
            ++m_started;
            m_peak = std::max(m_peak, m_running);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released > 0; });
            --m_released;
            --m_running;
            ++m_finished;
            m_changed.notify_all();
        };
    }
    void release(int count)
    {
        std::lock_guard lock(m_mutex);
        m_released += count;
        m_changed.notify_all();
    }
    bool awaitStarted(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_started >= count; });
    }
    bool awaitFinished(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_finished >= count; });
    }
    int started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    int peak()
    {
        std::lock_guard lock(m_mutex);
        return m_peak;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_running { 0 };
    int m_started { 0 };
    int m_finished { 0 };
    int m_released { 0 };
    int m_peak { 0 };
};

TEST(ForgeWorkerPoolTest, ABurstOfThreeRunsTwoAtOnceAndTheThirdWhenOneEnds)
{
    HeldWork work;
    ForgeWorkerPool pool;
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(pool.submit(work.item()));
    ASSERT_TRUE(work.awaitStarted(2));
    EXPECT_EQ(work.started(), 2) << "the third waits while two run";
    work.release(1);
    ASSERT_TRUE(work.awaitStarted(3));
    work.release(2);
    ASSERT_TRUE(work.awaitFinished(3));
    EXPECT_EQ(work.peak(), 2);
}

TEST(ForgeWorkerPoolTest, StoppingWaitsForRunningWorkDropsWaitingWorkAndRefusesMore)
{
    HeldWork work;
    ForgeWorkerPool pool;
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(pool.submit(work.item()));
    ASSERT_TRUE(work.awaitStarted(2));
    std::thread stopper([&pool] { pool.stop(); });
    // Refused submissions show the waiting work has been dropped. Each try
    // pauses: a loop that takes the queue's lock again at once can keep the
    // stopper from it for minutes on a busy machine.
    bool refused = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30); !refused && std::chrono::steady_clock::now() < deadline;) {
        refused = !pool.submit([] { });
        if (!refused)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    work.release(2);
    stopper.join();
    EXPECT_TRUE(refused) << "stopping refused no submission within 30 s";
    EXPECT_TRUE(work.awaitFinished(2));
    EXPECT_EQ(work.started(), 2) << "the waiting one never ran";
    EXPECT_FALSE(pool.submit(work.item()));
}

} // namespace
} // namespace kiv::didodura
