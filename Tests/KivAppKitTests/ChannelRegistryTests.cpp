/*
 * Checks which subscriptions receive a published message and how long a channel counts as active.
 * Publishing hands the message to each subscription open on exactly that channel name, and each
 * reads it from its own stream. Cancelling or destroying a subscription ends its stream and lowers
 * the channel's count.
 */
#include "KivAppKit/ChannelRegistry.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kiv::appkit;

namespace {

// Does not wait: an empty stream gives nullopt, so a test can assert that nothing was delivered.
std::optional<std::string> nextText(ChannelSubscription& subscription)
{
    auto message = subscription.stream().tryPop();
    if (!message)
        return std::nullopt;
    return message->payload->at("text").get<std::string>();
}

} // namespace

TEST(ChannelRegistryTest, OnlySubscriptionsThatExistAtPublishingSeeAMessage)
{
    ChannelRegistry registry;
    // Nobody is subscribed yet, so the message is dropped, not kept for later. Otherwise "too
    // early" would be the first text read below.
    registry.publish("chats.turn", { { "text", "too early" } });
    auto first = registry.subscribe("chats.turn");
    auto second = registry.subscribe("chats.turn");
    auto other = registry.subscribe("immune.event");
    auto wrongCase = registry.subscribe("Chats.Turn");
    registry.publish("chats.turn", { { "text", "hello" } });

    EXPECT_EQ(nextText(first), "hello");
    EXPECT_EQ(nextText(first), std::nullopt);
    EXPECT_EQ(nextText(second), "hello");
    EXPECT_EQ(nextText(other), std::nullopt);
    EXPECT_EQ(nextText(wrongCase), std::nullopt);
}

TEST(ChannelRegistryTest, ActiveCountsGoTwoOneAbsentAsSubscriptionsEnd)
{
    ChannelRegistry registry;
    auto first = registry.subscribe("immune.event");
    // Held in an optional so that reset() can run the destructor, the other way to end a
    // subscription.
    std::optional<ChannelSubscription> second = registry.subscribe("immune.event");
    EXPECT_EQ(registry.activeChannels().at("immune.event"), 2u);

    first.cancel();
    // Cancelling twice lowers the count once: from 2 to 1, not to 0.
    first.cancel();
    EXPECT_EQ(registry.activeChannels().at("immune.event"), 1u);

    second.reset();
    // The last subscription takes the channel's entry with it; no count of 0 remains.
    EXPECT_FALSE(registry.activeChannels().contains("immune.event"));
    EXPECT_TRUE(registry.activeChannels().empty());
}

TEST(ChannelRegistryTest, ACancelledStreamStillYieldsWhatWasBufferedAndThenEnds)
{
    ChannelRegistry registry;
    auto subscription = registry.subscribe("chats.turn");
    registry.publish("chats.turn", { { "text", "one" } });
    subscription.cancel();
    registry.publish("chats.turn", { { "text", "after" } });

    // pop() is used here, not tryPop(): on a cancelled stream it must hand out what was buffered
    // and then return nullopt.
    auto message = subscription.stream().pop();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->channel, "chats.turn");
    EXPECT_EQ(message->payload->at("text"), "one");
    EXPECT_EQ(subscription.stream().pop(), std::nullopt);
}
