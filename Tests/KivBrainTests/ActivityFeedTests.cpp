/*
 * Appends events to a feed and reads them back in two ways: as a snapshot of what the feed still
 * holds, and through subscriptions that queue what is appended after they were made.
 */
#include "KivBrain/ActivityFeed.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kiv::brain;

namespace {

BrainEvent event(std::string message)
{
    return BrainEvent(Severity::info, std::move(message), std::chrono::system_clock::now());
}

} // namespace

TEST(ActivityFeed, KeepsNewestFiveThousand)
{
    ActivityFeed feed;
    // Appends "0" to "5000", one event more than the default feed keeps, so only "0" falls out and
    // "1" becomes the oldest.
    for (int i = 0; i < 5001; ++i)
        feed.append(event(std::to_string(i)));
    const auto events = feed.snapshot();
    ASSERT_EQ(events.size(), 5000u);
    EXPECT_EQ(events.front().message, "1");
    EXPECT_EQ(events.back().message, "5000");
}

TEST(ActivityFeed, SnapshotSince)
{
    ActivityFeed feed(3);
    feed.append(event("a"));
    // The id has to be taken while "a" is still held: with room for three, appending "b", "c" and
    // "d" pushes it out.
    const std::string droppedID = feed.snapshot().front().id;
    for (const char* message : { "b", "c", "d" })
        feed.append(event(message));
    const auto events = feed.snapshot();
    ASSERT_EQ(events.size(), 3u);

    // The event with the given id is left out: after "b" come "c" and "d", and after "d" nothing.
    // An id that was dropped or never existed gives the whole feed, as no id does.
    const auto afterB = feed.snapshot(events[0].id);
    ASSERT_EQ(afterB.size(), 2u);
    EXPECT_EQ(afterB[0].message, "c");
    EXPECT_TRUE(feed.snapshot(events[2].id).empty());
    EXPECT_EQ(feed.snapshot(droppedID).size(), 3u);
    EXPECT_EQ(feed.snapshot(std::string("not-an-id")).size(), 3u);
    EXPECT_EQ(feed.snapshot(std::nullopt).size(), 3u);
}

TEST(ActivityFeed, SubscribersSeeOnlyLaterEventsInOrder)
{
    ActivityFeed feed;
    for (const char* message : { "1", "2", "3" })
        feed.append(event(message));
    auto subscription = feed.subscribe();
    EXPECT_FALSE(subscription->tryNext());
    feed.append(event("4"));
    feed.append(event("5"));
    EXPECT_EQ(subscription->tryNext()->message, "4");
    EXPECT_EQ(subscription->tryNext()->message, "5");
    EXPECT_FALSE(subscription->tryNext());

    EXPECT_EQ(feed.subscriberCount(), 1u);
    subscription.reset();
    EXPECT_EQ(feed.subscriberCount(), 0u);
    feed.append(event("6")); // nobody left to deliver to
}

TEST(ActivityFeed, NextWaitsForAnEventAndStopsOnRequest)
{
    ActivityFeed feed;
    auto subscription = feed.subscribe();
    // The subscription exists before the thread starts, so the event reaches next() whether it is
    // appended before or during the wait.
    std::jthread producer([&] { feed.append(event("late")); });
    const auto received = subscription->next(std::stop_token {});
    ASSERT_TRUE(received);
    EXPECT_EQ(received->message, "late");

    // The queue is empty by now, so only the stop request can end this wait, and it ends without
    // an event.
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    EXPECT_FALSE(subscription->next(stop.get_token()));
}

TEST(ActivityFeed, SubscriptionMayOutliveItsFeed)
{
    auto feed = std::make_unique<ActivityFeed>();
    auto subscription = feed->subscribe();
    feed->append(event("kept"));
    // An event already delivered belongs to the subscription and can be read after the feed is
    // gone.
    feed.reset();
    EXPECT_EQ(subscription->tryNext()->message, "kept");
}
