/*
 * Runs the triage loop against a real bus and follows it through a subscription of the test's own.
 * The loop takes published events, logs the low severities, passes errors and critical events to
 * the registered dispatcher, and records each result on the bus, which sends the changed event to
 * subscribers again. A test subscribes before it publishes, so that no update is missed, and waits
 * for a triage instead of sleeping. Event times are passed in, so minutes of repeats take no real
 * time.
 */
#include "KivImmune/DrevnTriageLoop.h"

#include "ImmuneTestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace kiv::immune {
namespace {

using namespace std::chrono_literals;

using kiv::immune::test::t0;

// Source, kind and default message are fixed, so occurrences share one fingerprint unless a test
// passes another message.
ImmuneEvent occurrence(ImmuneSeverity severity, time::TimePoint at, std::string message = "disk full")
{
    return ImmuneEvent::make({ .source = ImmuneSource::runtime, .severity = severity, .kind = "memory_sql_failed", .message = std::move(message), .timestamp = at });
}

// Reads the test's own subscription until `id` reaches a final triage.
ImmuneTriage outcome(ImmuneSubscription& watch, const Uuid& id)
{
    // Updates for other events are skipped, and so are the pending and dispatched stages of this
    // one. An event that stays dispatched would therefore keep this loop waiting.
    while (auto event = watch.next()) {
        if (event->id != id)
            continue;
        switch (event->triage) {
        case ImmuneTriage::logged:
        case ImmuneTriage::repaired:
        case ImmuneTriage::escalated:
            return event->triage;
        default:
            break;
        }
    }
    ADD_FAILURE() << "subscription ended";
    return ImmuneTriage::pending;
}

struct RecordingDispatcher {
    // Shared, because the callback keeps its own copy of the pointer: the loop's calls and the
    // test's checks then reach the same list.
    std::shared_ptr<std::vector<std::string>> prompts = std::make_shared<std::vector<std::string>>();
    RepairOutcome answer = RepairOutcome::repaired;

    RepairDispatcher callback() const
    {
        // Both captures are copies, so the callable does not depend on this struct's lifetime, and
        // a later change to `answer` does not reach it.
        return [prompts = prompts, answer = answer](const std::string& prompt, const std::string& agent, std::chrono::seconds timeout, std::stop_token) {
            EXPECT_EQ(agent, "drevn");
            EXPECT_EQ(timeout, 1800s);
            // The list has no lock. The tests read it only after an outcome has arrived or the
            // loop has stopped.
            prompts->push_back(prompt);
            return answer;
        };
    }
};

TEST(DrevnTriageLoop, LowSeverityIsLoggedWithoutAPrompt)
{
    ImmuneBus bus;
    DrevnTriageLoop loop(bus);
    RecordingDispatcher dispatcher;
    loop.registerDispatcher(dispatcher.callback());
    loop.start();
    loop.start();
    auto watch = bus.events();
    for (auto severity : { ImmuneSeverity::info, ImmuneSeverity::warn }) {
        // The two events get different messages and so different fingerprints, which keeps the
        // second from counting as a repeat of the first.
        auto event = bus.publish(occurrence(severity, t0, severity == ImmuneSeverity::info ? "info" : "warn"));
        EXPECT_EQ(outcome(watch, event.id), ImmuneTriage::logged);
    }
    loop.stop();
    EXPECT_FALSE(loop.isRunning());
    EXPECT_TRUE(dispatcher.prompts->empty());
    // Started twice, the loop still triaged each event once.
    EXPECT_FALSE(watch.tryNext());
}

TEST(DrevnTriageLoop, AnErrorFingerprintIsDispatchedOnceEvenAcrossRestarts)
{
    ImmuneBus bus;
    DrevnTriageLoop loop(bus);
    RecordingDispatcher dispatcher;
    loop.registerDispatcher(dispatcher.callback());
    loop.start();
    auto watch = bus.events();

    auto first = bus.publish(occurrence(ImmuneSeverity::error, t0));
    EXPECT_EQ(outcome(watch, first.id), ImmuneTriage::repaired);
    // Same fingerprint as the first event, whose repair was already dispatched, so this error is
    // only logged.
    auto second = bus.publish(occurrence(ImmuneSeverity::error, t0 + 31s));
    EXPECT_EQ(outcome(watch, second.id), ImmuneTriage::logged);

    // The loop object remembers dispatched fingerprints through a stop and a new start; otherwise
    // the third event would bring a second prompt.
    loop.stop();
    loop.start();
    auto third = bus.publish(occurrence(ImmuneSeverity::error, t0 + 62s));
    EXPECT_EQ(outcome(watch, third.id), ImmuneTriage::logged);
    EXPECT_EQ(dispatcher.prompts->size(), 1u);
}

TEST(DrevnTriageLoop, CriticalRepeatsAreDispatchedUntilTheBusEscalates)
{
    ImmuneBus bus;
    DrevnTriageLoop loop(bus);
    RecordingDispatcher dispatcher;
    loop.registerDispatcher(dispatcher.callback());
    loop.start();
    auto watch = bus.events();

    // Unlike errors, critical events with one fingerprint are dispatched again. The occurrences
    // lie at 0, 31 and 62 seconds, and each is awaited before the next is published.
    for (int i = 0; i < 3; ++i) {
        auto event = bus.publish(occurrence(ImmuneSeverity::critical, t0 + i * 31s));
        EXPECT_EQ(outcome(watch, event.id), ImmuneTriage::repaired);
    }
    ASSERT_EQ(dispatcher.prompts->size(), 3u);
    EXPECT_NE((*dispatcher.prompts)[1].find("\n- attempt: 2\n"), std::string::npos);
    EXPECT_NE((*dispatcher.prompts)[2].find("\n- attempt: 3\n"), std::string::npos);

    // Here the bus decides: `publish` already returns the event as escalated after three attempts,
    // so there is nothing to wait for. The prompt count, checked after the stop, shows that the
    // loop did not dispatch it as well.
    auto fourth = bus.publish(occurrence(ImmuneSeverity::critical, t0 + 93s));
    EXPECT_EQ(fourth.triage, ImmuneTriage::escalated);
    EXPECT_EQ(fourth.attemptCount, 3);
    loop.stop();
    EXPECT_EQ(dispatcher.prompts->size(), 3u);
}

TEST(DrevnTriageLoop, DispatcherOutcomesDecideBetweenRepairedEscalatedAndStillDispatched)
{
    struct Case {
        RepairOutcome answer;
        ImmuneTriage expected;
    };
    const Case cases[] = {
        { RepairOutcome::failed, ImmuneTriage::escalated },
        { RepairOutcome::repaired, ImmuneTriage::repaired },
        // A repair still under way is neither done nor given up.
        { RepairOutcome::unfinished, ImmuneTriage::dispatched },
    };
    for (const auto& c : cases) {
        ImmuneBus bus;
        DrevnTriageLoop loop(bus);
        RecordingDispatcher dispatcher { .answer = c.answer };
        loop.registerDispatcher(dispatcher.callback());
        loop.start();
        auto watch = bus.events();
        auto event = bus.publish(occurrence(ImmuneSeverity::error, t0));
        // The loop takes events in order: once the next one is logged, the
        // repair's outcome is recorded.
        auto marker = bus.publish(occurrence(ImmuneSeverity::info, t0 + 1s, "marker"));
        EXPECT_EQ(outcome(watch, marker.id), ImmuneTriage::logged);
        // The result is read from the bus's history because an unfinished repair never reaches a
        // final triage, and waiting for one with `outcome` would not return.
        auto events = bus.recent();
        auto recorded = std::ranges::find(events, event.id, &ImmuneEvent::id);
        ASSERT_NE(recorded, events.end());
        EXPECT_EQ(recorded->triage, c.expected) << static_cast<int>(c.answer);
        // The attempt counts from the dispatch on, whatever the repair's answer.
        EXPECT_EQ(recorded->attemptCount, 1);
    }
}

TEST(DrevnTriageLoop, WithoutADispatcherTheEventIsDispatchedThenEscalated)
{
    ImmuneBus bus;
    DrevnTriageLoop loop(bus);
    loop.start();
    auto watch = bus.events();
    auto event = bus.publish(occurrence(ImmuneSeverity::error, t0));
    // The first delivery is the event as published; the loop's two updates follow in order.
    auto first = watch.next();
    auto second = watch.next();
    auto third = watch.next();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(second->triage, ImmuneTriage::dispatched);
    EXPECT_EQ(third->triage, ImmuneTriage::escalated);
    EXPECT_EQ(third->attemptCount, 1);
}

TEST(DrevnTriageLoop, StopAsksARunningRepairToEndAndRecordsItsAnswer)
{
    ImmuneBus bus;
    DrevnTriageLoop loop(bus);
    std::atomic<bool> entered = false;
    loop.registerDispatcher([&](const std::string&, const std::string&, std::chrono::seconds, std::stop_token stop) {
        entered = true;
        entered.notify_all();
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so only a stop request ends this wait.
        wake.wait(lock, stop, [] { return false; });
        return RepairOutcome::failed;
    });
    loop.start();
    auto watch = bus.events();
    auto event = bus.publish(occurrence(ImmuneSeverity::critical, t0));
    // Blocks until the repair has begun. Without it, `stop` could come before the loop had taken
    // the event.
    entered.wait(false);
    loop.stop();
    // Read without waiting: by the time `stop` returns, the repair's answer must be recorded.
    EXPECT_EQ(bus.recent(1).front().triage, ImmuneTriage::escalated);
}

} // namespace
} // namespace kiv::immune
