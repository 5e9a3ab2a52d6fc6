/*
 * Publishes turns through a TurnEventBus and checks what two kinds of receiver get: pull streams
 * returned by subscribe(), each with its own bounded buffer, and a single channel bridge called
 * back with each turn. The first test goes through a store opened on the bus, so appending a turn
 * is what publishes it; the later ones call publish() directly. A stream goes on yielding its
 * buffered turns after it is unsubscribed and is finished only once they are taken. The last test
 * checks the JSON built from a turn for the channel.
 */
#include "ConversationTestSupport.h"

#include "KivTestSupport/TempDir.h"

#include "KivBase/NlohmannJson.h"
#include <thread>

namespace kiv::conversation::test {
namespace {

// Takes what is buffered now and does not wait for more, so the turns must be published before the
// call. It also empties the stream: a second drain would return only newer turns.
std::vector<std::string> drain(TurnStream& stream)
{
    std::vector<std::string> contents;
    while (auto turn = stream.tryNext())
        contents.push_back(turn->content);
    return contents;
}

TEST(TurnEventBus, EveryAppendedTurnReachesEverySubscriberInOrder)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    std::vector<std::string> bridged;
    // The test reads `bridged` straight after the last append without waiting, so the bridge has
    // to run before appendTurn returns.
    bus.registerChannelBridge([&](const Turn& turn) { bridged.push_back(turn.content); });
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    auto first = bus.subscribe();
    auto second = bus.subscribe();
    auto conversation = Uuid::random();
    for (const char* content : { "one", "two", "three" })
        EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation, Role::user, content, 1)));
    // A subscriber that joins later sees only later turns.
    auto late = bus.subscribe();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation, Role::user, "four", 2)));

    const std::vector<std::string> all { "one", "two", "three", "four" };
    EXPECT_EQ(drain(*first), all);
    EXPECT_EQ(drain(*second), all);
    EXPECT_EQ(drain(*late), std::vector<std::string> { "four" });
    EXPECT_EQ(bridged, all);
}

TEST(TurnEventBus, ASlowSubscriberLosesOnlyTheOldestTurns)
{
    TurnEventBus bus;
    auto slow = bus.subscribe();
    auto conversation = Uuid::random();
    // Turns 0 to 99 go in unread. The buffer keeps the newest 64, so 0 to 35 are dropped and 36 is
    // the oldest left.
    for (int i = 0; i < 100; ++i)
        bus.publish(makeTurn(conversation, Role::user, std::to_string(i), i));
    auto received = drain(*slow);
    ASSERT_EQ(received.size(), TurnEventBus::kBufferCapacity);
    EXPECT_EQ(received.front(), "36");
    EXPECT_EQ(received.back(), "99");
}

TEST(TurnEventBus, AWaitingConsumerOnAnotherThreadGetsEachTurn)
{
    TurnEventBus bus;
    auto stream = bus.subscribe();
    std::vector<std::string> received;
    // Only the consumer writes `received`, and the test reads it after the join, so it needs no
    // lock. Ten turns fit in the buffer, so none is lost if this thread starts late.
    std::jthread consumer([&](std::stop_token stop) {
        while (auto turn = stream->next(stop))
            received.push_back(turn->content);
    });
    auto conversation = Uuid::random();
    for (int i = 0; i < 10; ++i)
        bus.publish(makeTurn(conversation, Role::user, std::to_string(i), i));
    // Ends the consumer's loop: next() hands out the buffered turns, then returns nothing. join()
    // does not request a stop by itself, so without this line it would wait forever.
    bus.unsubscribe(stream->subscription());
    consumer.join();
    EXPECT_EQ(received.size(), 10u);
    EXPECT_TRUE(stream->isFinished());
}

TEST(TurnEventBus, UnsubscribeEndsAfterBufferedTurnsAndDroppingRemoves)
{
    TurnEventBus bus;
    auto stream = bus.subscribe();
    int wakeups = 0;
    stream->setWakeup([&] { ++wakeups; });
    auto conversation = Uuid::random();
    bus.publish(makeTurn(conversation, Role::user, "kept", 1));
    bus.unsubscribe(stream->subscription());
    bus.unsubscribe(stream->subscription());
    bus.publish(makeTurn(conversation, Role::user, "after", 2));
    // One wakeup for "kept" and one for the first unsubscribe. The repeated unsubscribe and the
    // turn published after it add none.
    EXPECT_EQ(wakeups, 2);
    EXPECT_FALSE(stream->isFinished());
    EXPECT_EQ(stream->next()->content, "kept");
    // Returns at once instead of blocking, because the stream has ended and its buffer is empty.
    EXPECT_EQ(stream->next(), std::nullopt);
    EXPECT_TRUE(stream->isFinished());

    // Dropping a stream removes its subscriber: the drop finishes it (one
    // wakeup) and later turns no longer reach it. A stream outliving its bus
    // is harmless.
    auto dropped = bus.subscribe();
    int droppedWakeups = 0;
    dropped->setWakeup([&] { ++droppedWakeups; });
    dropped.reset();
    EXPECT_EQ(droppedWakeups, 1);
    bus.publish(makeTurn(conversation, Role::user, "nobody", 3));
    EXPECT_EQ(droppedWakeups, 1);
    // The temporary bus is destroyed at the end of this statement, so the stream is already
    // without a bus when it is asked.
    auto orphan = std::make_unique<TurnEventBus>()->subscribe();
    EXPECT_TRUE(orphan->isFinished());
}

TEST(TurnEventBus, OnlyTheLatestBridgeIsCalled)
{
    TurnEventBus bus;
    int first = 0;
    int second = 0;
    // Publishing with no bridge is allowed, and the turn is not replayed to a bridge registered
    // later: `second` ends at 1, not 2.
    bus.publish(makeTurn(Uuid::random(), Role::user, "before any bridge", 1));
    bus.registerChannelBridge([&](const Turn&) { ++first; });
    bus.registerChannelBridge([&](const Turn&) { ++second; });
    bus.publish(makeTurn(Uuid::random(), Role::user, "x", 1));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(TurnEventBus, ChannelPayload)
{
    auto turn = makeTurn(*Uuid::parse("C0FFEE00-0000-4000-8000-000000000001"), Role::assistant, "hi", 1738332309.25, "", 0.0);
    auto payload = turnChannelPayload(turn);
    EXPECT_EQ(payload["conversation_id"], "C0FFEE00-0000-4000-8000-000000000001");
    EXPECT_EQ(payload["role"], "assistant");
    EXPECT_EQ(payload["created_at"], "2025-01-31T14:05:09.250Z");
    // A cost of zero is still written; only an unset cost leaves the key out, as the last check
    // shows.
    EXPECT_EQ(payload["cost_usd"], 0.0);
    EXPECT_FALSE(payload.contains("agent_id"));
    EXPECT_FALSE(payload.contains("surface"));
    turn.agentId = "atlas";
    turn.surface = "phone";
    turn.costUSD.reset();
    payload = turnChannelPayload(turn);
    EXPECT_EQ(payload["agent_id"], "atlas");
    EXPECT_EQ(payload["surface"], "phone");
    EXPECT_FALSE(payload.contains("cost_usd"));
}

} // namespace
} // namespace kiv::conversation::test
