#include "KivImmune/ImmuneBus.h"
#include "KivImmune/ImmuneChannelBridge.h"

#include "ImmuneTestClock.h"

#include <gtest/gtest.h>

namespace kiv::immune {
namespace {

using namespace std::chrono_literals;

using kiv::immune::test::t0;

ImmuneEvent occurrence(time::TimePoint at, std::string message = "hop 3 failed", ImmuneSeverity severity = ImmuneSeverity::error)
{
    return ImmuneEvent::make({ .source = ImmuneSource::runtime, .severity = severity, .kind = "tool_loop_error", .message = std::move(message), .context = { { "site", "BrainToolLoop:170" } }, .timestamp = at });
}

TEST(ImmuneBusCooldown, RepeatsInsideTheCooldownAreSuppressedFromTheLastAcceptedOccurrence)
{
    struct Step {
        std::chrono::seconds offset;
        ImmuneTriage expected;
    };
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        { "10 s later is suppressed, exactly 30 s is accepted", { { 0s, ImmuneTriage::pending }, { 10s, ImmuneTriage::suppressed }, { 30s, ImmuneTriage::pending } } },
        { "suppressed repeats do not move the cooldown", { { 0s, ImmuneTriage::pending }, { 20s, ImmuneTriage::suppressed }, { 40s, ImmuneTriage::pending } } },
        { "an earlier timestamp is suppressed", { { 0s, ImmuneTriage::pending }, { -5s, ImmuneTriage::suppressed } } },
    };
    for (const auto& scenario : scenarios) {
        ImmuneBus bus;
        for (const auto& step : scenario.steps)
            EXPECT_EQ(bus.publish(occurrence(t0 + step.offset)).triage, step.expected) << scenario.name << " at " << step.offset.count();
    }
}

TEST(ImmuneBusLedger, ThreeDispatchesEscalateTheNextAcceptedOccurrence)
{
    ImmuneBus bus;
    auto first = bus.publish(occurrence(t0));
    for (int i = 0; i < 3; ++i)
        bus.updateTriage(first.id, ImmuneTriage::dispatched);
    EXPECT_EQ(bus.recent(1).front().attemptCount, 3);

    auto suppressed = bus.publish(occurrence(t0 + 5s, "hop 9 failed"));
    EXPECT_EQ(suppressed.triage, ImmuneTriage::suppressed);
    EXPECT_EQ(suppressed.attemptCount, 3);

    auto next = bus.publish(occurrence(t0 + 30s, "Hop 12 failed"));
    EXPECT_EQ(next.triage, ImmuneTriage::escalated);
    EXPECT_EQ(next.attemptCount, 3);
    EXPECT_TRUE(bus.hasEscalation());
}

TEST(ImmuneBusWindow, KeepsTheNewest256AndReadsNewestFirst)
{
    ImmuneBus bus;
    std::vector<Uuid> ids;
    for (int i = 0; i < 257; ++i)
        ids.push_back(bus.publish(occurrence(t0, "distinct failure " + std::string(static_cast<size_t>(i % 26 + 1), 'x') + std::to_string(i / 26))).id);
    // Digits fold, so some of these share fingerprints; the window keeps
    // every publication, suppressed ones included.
    auto all = bus.recent();
    ASSERT_EQ(all.size(), 256u);
    EXPECT_EQ(all.front().id, ids.back());
    EXPECT_EQ(all.back().id, ids[1]);
    EXPECT_EQ(bus.recent(1000).size(), 256u);
    EXPECT_TRUE(bus.recent(0).empty());
    EXPECT_EQ(bus.recent(2).back().id, ids[255]);

    auto subscription = bus.events();
    bus.updateTriage(ids.front(), ImmuneTriage::logged);
    EXPECT_FALSE(subscription.tryNext()) << "an event outside the window changes nothing";
}

TEST(ImmuneBusWindow, EscalationClearsOnceEscalatedEventsLeaveTheWindow)
{
    ImmuneBus bus({}, { .recentWindow = 2 });
    bus.publish(ImmuneEvent::make({ .kind = "a", .message = "a", .triage = ImmuneTriage::escalated }));
    EXPECT_TRUE(bus.hasEscalation());
    bus.publish(occurrence(t0, "b"));
    bus.publish(occurrence(t0, "c"));
    EXPECT_FALSE(bus.hasEscalation());
}

TEST(ImmuneBusSubscription, SeesOnlyWhatIsBroadcastAfterItWasMade)
{
    ImmuneBus bus;
    auto before = bus.publish(occurrence(t0, "before"));
    auto subscription = bus.events();
    auto published = bus.publish(occurrence(t0, "after"));
    bus.updateTriage(published.id, ImmuneTriage::dispatched);
    bus.updateTriage(published.id, ImmuneTriage::repaired);

    std::vector<std::pair<Uuid, ImmuneTriage>> seen;
    while (auto event = subscription.tryNext())
        seen.emplace_back(event->id, event->triage);
    std::vector<std::pair<Uuid, ImmuneTriage>> expected { { published.id, ImmuneTriage::pending }, { published.id, ImmuneTriage::dispatched }, { published.id, ImmuneTriage::repaired } };
    EXPECT_EQ(seen, expected);
}

TEST(ImmuneBusRedaction, FreeTextIsRedactedBeforeItIsStoredOrBroadcast)
{
    ImmuneBus bus([](std::string_view text) {
        std::string out(text);
        for (auto at = out.find("sk-live-123"); at != std::string::npos; at = out.find("sk-live-123"))
            out.replace(at, 11, "[REDACTED]");
        return out;
    });
    auto subscription = bus.events();
    auto stored = bus.publish(ImmuneSource::runtime, ImmuneSeverity::error, "chat_decode_failed", "bad body with key sk-live-123", { { "body_preview", "{\"key\":\"sk-live-123\"}" } });
    EXPECT_EQ(stored.message, "bad body with key [REDACTED]");
    EXPECT_EQ(stored.context.at("body_preview"), "{\"key\":\"[REDACTED]\"}");
    EXPECT_EQ(subscription.tryNext()->message, stored.message);
    EXPECT_EQ(bus.recent().front().context, stored.context);
}

TEST(ImmuneChannelBridge, ForwardsEveryBroadcastToTheImmuneEventChannel)
{
    ImmuneBus bus;
    Channel<std::pair<std::string, json::Value>> received;
    {
        ImmuneChannelBridge bridge(bus, [&](std::string_view channel, const json::Value& payload) { received.push({ std::string(channel), payload }); });
        auto event = bus.publish(occurrence(t0));
        bus.updateTriage(event.id, ImmuneTriage::dispatched);

        auto first = received.pop();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->first, "immune.event");
        EXPECT_EQ(first->second["id"], event.id.text());
        EXPECT_EQ(first->second["triage"], "pending");
        EXPECT_EQ(first->second["context"]["site"], "BrainToolLoop:170");
        EXPECT_EQ(first->second["timestamp"], "2026-04-24T03:06:40.000Z");
        auto second = received.pop();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->second["triage"], "dispatched");
        EXPECT_EQ(second->second["attempt_count"], 1);
    }
    bus.publish(occurrence(t0 + 60s));
    EXPECT_FALSE(received.tryPop()) << "a dropped bridge is no longer called";
}

} // namespace
} // namespace kiv::immune
