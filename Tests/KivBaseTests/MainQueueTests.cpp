/*
 * Runs tasks through two main queues: a manual one, whose tasks wait until the test's thread runs
 * them, and one that owns a thread. Both keep posting order, and runAndWait on either returns the
 * task's result to the caller. The threaded tests synchronise through runAndWait, join or
 * promises, so they need no sleeps or locks.
 */
#include "KivBase/MainQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

TEST(MainQueueTest, PostedTasksWaitForTheDrainAndRunInOrderIncludingTasksTheyPost)
{
    kiv::ManualMainQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("first");
        // Lands behind "second", which is already queued by the time this task runs. The same
        // drain still picks it up, hence a count of 3 from 2 pending tasks.
        queue.post([&] { ran.push_back("posted by first"); });
    });
    queue.post([&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.pending(), 2u);

    EXPECT_EQ(queue.drain(), 3);
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "posted by first" }));
    EXPECT_EQ(queue.drain(), 0);
}

TEST(MainQueueTest, RunAndWaitHopsFromAWorkerAndRunsInlineOnTheMainThread)
{
    kiv::ManualMainQueue queue;
    // The thread that made the queue counts as its main thread. Queuing here would wait forever,
    // as nobody else drains the queue.
    EXPECT_EQ(queue.runAndWait([] { return 7; }), 7);
    EXPECT_EQ(queue.pending(), 0u);

    std::thread::id ranOn;
    int answer = 0;
    std::thread worker([&] {
        EXPECT_FALSE(queue.isMainThread());
        answer = queue.runAndWait([&] {
            ranOn = std::this_thread::get_id();
            return 42;
        });
    });
    // Has to come before the join, since the worker stays blocked until its task has run here. The
    // task may not be posted yet, so the test relies on this call waiting for it.
    queue.runOne();
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainQueueTest, ThreadMainQueueRunsTasksInOrderOnItsOwnThread)
{
    kiv::ThreadMainQueue queue;
    EXPECT_FALSE(queue.isMainThread());
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i)
        queue.post([&ran, i] { ran.push_back(i); });
    // Also serves as a barrier: it is queued behind the three tasks, so once it returns they have
    // finished and their vector can be read without a lock.
    auto onQueue = queue.runAndWait([&queue] { return queue.isMainThread(); });
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(ran, (std::vector<int> { 0, 1, 2 }));
}

// A task may hold the last reference to the queue's owner, as the brain's
// background services may while it stops.
TEST(MainQueueTest, ATaskMayReleaseTheLastReferenceToItsThreadMainQueue)
{
    struct Owner {
        std::shared_ptr<kiv::ThreadMainQueue> queue = std::make_shared<kiv::ThreadMainQueue>();
        std::promise<bool>* destroyedOnQueue = nullptr;
        ~Owner()
        {
            // Asked before the reset, which leaves the pointer null. The promise is set after it,
            // so the test learns the answer only once the queue's destructor has returned on the
            // queue's own thread.
            bool onQueue = queue->isMainThread();
            queue.reset();
            destroyedOnQueue->set_value(onQueue);
        }
    };
    std::promise<bool> destroyedOnQueue;
    std::promise<void> ownerDropped;
    auto owner = std::make_shared<Owner>();
    owner->destroyedOnQueue = &destroyedOnQueue;
    // The task keeps the owner alive and waits until the test has let go, which makes its own
    // reference the last one. The future is shared because a plain one would make the lambda
    // move-only.
    owner->queue->post([owner, dropped = ownerDropped.get_future().share()] { dropped.wait(); });
    owner.reset();
    ownerDropped.set_value();
    EXPECT_TRUE(destroyedOnQueue.get_future().get());
}
