/*
 * Checks who is called, in which order, on which thread and until when, as a NotificationCenter
 * delivers posts by name. A test registers callbacks with addObserver, keeps the returned
 * ObserverToken for as long as calls are wanted, then posts and compares what the callbacks
 * recorded. Without a queue the callback runs inside post(); with one, post() only hands over a
 * task, and nothing happens until the test runs the queue. The later tests bring in other threads,
 * to check removal during a running callback and registration while others post.
 */
#include "KivNotifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using kiv::notify::Notification;
using kiv::notify::NotificationCenter;
using kiv::notify::ObserverToken;

namespace {

// A queue that runs nothing until the test says so.
struct ManualQueue {
    std::vector<std::function<void()>> tasks;

    // The returned function holds a pointer to this queue, so the queue must stay in place and
    // outlive the observers that use it.
    kiv::notify::ObserverQueue executor()
    {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void runAll()
    {
        // The list is moved out before it is run: a task that queues another one then appends to
        // tasks without disturbing this loop, and the new task waits for the next runAll().
        auto pending = std::move(tasks);
        // A moved-from vector is valid but its content is not specified, so it is emptied
        // explicitly.
        tasks.clear();
        for (auto& task : pending)
            task();
    }
};

} // namespace

TEST(NotificationCenterTest, DeliversSynchronouslyInOrderToObserversOfThatNameOnly)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    std::thread::id callingThread;
    // The token has to be kept even though nothing reads it, because dropping it would end the
    // registration before the post.
    auto first = center.addObserver("kiv.test.ping", [&](const Notification& n) {
        callingThread = std::this_thread::get_id();
        calls.push_back("first:" + n.userInfo.value("word", std::string()));
    });
    auto second = center.addObserver("kiv.test.ping", [&](const Notification&) { calls.push_back("second"); });
    auto other = center.addObserver("kiv.test.other", [&](const Notification&) { calls.push_back("other"); });

    center.post("kiv.test.ping", { { "word", "hello" } });

    // "other" has a different name and stays out, and the two "ping" observers run in the order
    // they were added.
    EXPECT_EQ(calls, (std::vector<std::string> { "first:hello", "second" }));
    EXPECT_EQ(callingThread, std::this_thread::get_id());
}

TEST(NotificationCenterTest, QueuedObserverRunsOnlyThroughItsQueueAndNotAfterRemoval)
{
    NotificationCenter center;
    ManualQueue queue;
    int delivered = 0;
    bool enabled = false;
    auto token = center.addObserver("kiv.test.flag", [&](const Notification& n) {
        ++delivered;
        enabled = n.userInfo.at("enabled").get<bool>();
    }, queue.executor());

    center.post("kiv.test.flag", { { "enabled", true } });
    // The post has returned with the callback still waiting as a single task.
    EXPECT_EQ(delivered, 0);
    ASSERT_EQ(queue.tasks.size(), 1u);
    queue.runAll();
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(enabled);

    // A delivery already queued when the observer goes must not arrive.
    center.post("kiv.test.flag", { { "enabled", false } });
    // The task stays in the queue and is still run below, so it must find out for itself that its
    // observer is gone.
    token.reset();
    queue.runAll();
    EXPECT_EQ(delivered, 1);
}

TEST(NotificationCenterTest, TokenLifetimeControlsRegistration)
{
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("kiv.test.n", [&](const Notification&) { ++calls; });
        // The registration moves with the token. The old one turns inactive, and its destructor
        // must not remove the observer it no longer owns.
        ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.active());
        center.post("kiv.test.n");
        EXPECT_EQ(calls, 1);
    }
    center.post("kiv.test.n");
    EXPECT_EQ(calls, 1);

    // A token may outlive its centre.
    ObserverToken survivor;
    {
        NotificationCenter shortLived;
        survivor = shortLived.addObserver("kiv.test.n", [](const Notification&) {});
    }
    // The centre is already destroyed here, so reset() must manage without touching it.
    survivor.reset();
    EXPECT_FALSE(survivor.active());
}

TEST(NotificationCenterTest, CallbacksMayAddRemoveAndPostWithoutDeadlock)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    ObserverToken self;
    ObserverToken added;
    // Adding, posting and removing from inside a callback can work only if the centre holds no
    // plain lock while callbacks run.
    self = center.addObserver("kiv.test.outer", [&](const Notification&) {
        calls.push_back("outer");
        added = center.addObserver("kiv.test.inner", [&](const Notification&) { calls.push_back("inner"); });
        center.post("kiv.test.inner");
        // Removal normally waits for a running callback to finish. Here that callback is the one
        // asking, so waiting would never end.
        self.reset();
    });

    center.post("kiv.test.outer");
    center.post("kiv.test.outer");

    // The second post to "outer" finds nobody, since the observer removed itself during the first.
    EXPECT_EQ(calls, (std::vector<std::string> { "outer", "inner" }));
    EXPECT_FALSE(self.active());
}

TEST(NotificationCenterTest, RemovalWaitsForACallbackRunningOnAnotherThread)
{
    NotificationCenter center;
    std::promise<void> entered;
    std::atomic<bool> resetReturned { false };
    std::atomic<bool> sawResetReturnEarly { false };
    std::atomic<int> callsAfterReset { 0 };
    auto token = center.addObserver("kiv.test.slow", [&](const Notification&) {
        if (resetReturned)
            ++callsAfterReset;
        // A promise can be fulfilled only once; a second call of this callback would throw here.
        entered.set_value();
        // Holds the callback open while the main thread calls reset(). A reset that did not wait
        // would let resetReturned turn true during this pause, and the check below would see it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (resetReturned)
            sawResetReturnEarly = true;
    });

    std::thread poster([&] { center.post("kiv.test.slow"); });
    // Makes sure the callback is running before the removal starts; otherwise the test could pass
    // without any overlap.
    entered.get_future().wait();
    token.reset();
    resetReturned = true;
    poster.join();
    center.post("kiv.test.slow");

    EXPECT_FALSE(sawResetReturnEarly);
    EXPECT_EQ(callsAfterReset, 0);
}

TEST(NotificationCenterTest, ConcurrentPostsAndRegistrationsAreSafe)
{
    NotificationCenter center;
    std::atomic<int> calls { 0 };
    auto stable = center.addObserver("kiv.test.many", [&](const Notification&) { ++calls; });
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Lives for one round, so observers come and go while the other threads are
                // posting to the same name.
                auto transient = center.addObserver("kiv.test.many", [](const Notification&) {});
                center.post("kiv.test.many");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Each post must reach the stable observer exactly once, however the list changes around it: 4
    // * 200 = 800 calls.
    EXPECT_EQ(calls, kThreads * kRounds);
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenterTest, MainQueueObserverRunsOnTheMainThreadWhenPostedFromAWorker)
{
    NotificationCenter center;
    // Declared before the token, so it is destroyed after the observer that uses it.
    kiv::ManualMainQueue mainQueue;
    std::thread::id deliveredOn;
    int delivered = 0;
    auto token = center.addObserver("kiv.forge.started", [&](const Notification&) {
        ++delivered;
        deliveredOn = std::this_thread::get_id();
    }, mainQueue);

    std::thread worker([&] { center.post("kiv.forge.started"); });
    worker.join();
    EXPECT_EQ(delivered, 0);

    // drain() runs the waiting tasks on the thread that calls it and returns how many there were.
    EXPECT_EQ(mainQueue.drain(), 1);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}
