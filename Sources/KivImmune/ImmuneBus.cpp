/*
 * Keeps the bus state behind one mutex: a ledger per fingerprint, a window of recent events and
 * the subscribers' queues. publish redacts an event, checks it against the ledger, then stores and
 * broadcasts it; updateTriage changes the stored copy and broadcasts that. Both broadcast under
 * the lock, which gives every subscriber the same order. Repairs are counted in updateTriage, and
 * publish reads that count to decide on escalation.
 */
#include "KivImmune/ImmuneBus.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

namespace kiv::immune {

namespace {

// `lastSeen` is the timestamp of the last accepted occurrence, and `attempts` counts dispatched
// repairs, not occurrences.
struct LedgerEntry {
    time::TimePoint lastSeen;
    std::int64_t attempts { 0 };
};

double secondsBetween(time::TimePoint earlier, time::TimePoint later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

} // namespace

struct ImmuneBusState {
    ImmuneBusState(Redactor redactor, ImmuneBusConfiguration configuration)
        : redactor(std::move(redactor))
        , configuration(configuration)
    {
    }

    const Redactor redactor;
    const ImmuneBusConfiguration configuration;

    // Guards the members declared below it. The redactor and the configuration are const and are
    // read without it.
    mutable std::mutex mutex;
    std::unordered_map<std::string, LedgerEntry> ledger;
    std::deque<ImmuneEvent> recentEvents; // oldest first
    std::map<std::uint64_t, std::shared_ptr<Channel<ImmuneEvent>>> subscribers;
    std::uint64_t nextSubscriberKey { 1 };
    ChannelBridgeCallback channelBridge;

    std::string redacted(std::string_view text) const { return redactor ? redactor(text) : std::string(text); }

    void redactFreeText(ImmuneEvent& event) const
    {
        event.message = redacted(event.message);
        for (auto& [key, value] : event.context)
            value = redacted(value);
    }

    // Called with the lock held.
    void appendRecent(const ImmuneEvent& event)
    {
        recentEvents.push_back(event);
        // With a window of 0 the event is dropped again at once: it is still broadcast, but
        // updateTriage can no longer find it.
        while (recentEvents.size() > configuration.recentWindow)
            recentEvents.pop_front();
    }

    // Called with the lock held.
    void broadcast(const ImmuneEvent& event)
    {
        for (auto& [key, queue] : subscribers)
            queue->push(event);
        if (channelBridge)
            channelBridge(event);
    }
};

ImmuneSubscription::ImmuneSubscription(Subscription registration, std::shared_ptr<Channel<ImmuneEvent>> queue)
    : m_registration(std::move(registration))
    , m_queue(std::move(queue))
{
}

std::optional<ImmuneEvent> ImmuneSubscription::next(std::stop_token stop) { return m_queue->pop(std::move(stop)); }

std::optional<ImmuneEvent> ImmuneSubscription::tryNext() { return m_queue->tryPop(); }

ImmuneBus::ImmuneBus(Redactor redactor, ImmuneBusConfiguration configuration)
    : m_state(std::make_shared<ImmuneBusState>(std::move(redactor), configuration))
{
}

ImmuneBus::~ImmuneBus() = default;

const ImmuneBusConfiguration& ImmuneBus::configuration() const { return m_state->configuration; }

ImmuneEvent ImmuneBus::publish(ImmuneEvent event)
{
    auto& state = *m_state;
    // Done before taking the lock, so a slow redactor does not hold up other callers. Several
    // publishers may therefore run the redactor at the same time.
    state.redactFreeText(event);

    std::lock_guard lock(state.mutex);
    auto found = state.ledger.find(event.fingerprint);
    if (found != state.ledger.end()) {
        const LedgerEntry& entry = found->second;
        // With the default of 30 seconds, a repeat after 29.9 is suppressed and one after exactly
        // 30 is accepted. An event stamped earlier than the last accepted one gives a negative
        // span and is suppressed too.
        if (secondsBetween(entry.lastSeen, event.timestamp) < state.configuration.cooldownSeconds) {
            // The ledger stays as it is: the cooldown runs from the last
            // accepted occurrence, not from this suppressed one.
            event.triage = ImmuneTriage::suppressed;
            event.attemptCount = entry.attempts;
            state.appendRecent(event);
            state.broadcast(event);
            return event;
        }
        event.attemptCount = entry.attempts;
        // Nothing lowers the count, so once the cap is reached every later accepted occurrence of
        // the fingerprint is escalated.
        if (entry.attempts >= state.configuration.repairAttemptCap)
            event.triage = ImmuneTriage::escalated;
    }
    // The entry is replaced whole, so the count has to be carried over; starting again from 0
    // would keep the cap from ever being reached. An escalated occurrence also renews the
    // timestamp and starts a new cooldown.
    std::int64_t attempts = found != state.ledger.end() ? found->second.attempts : 0;
    state.ledger.insert_or_assign(event.fingerprint, LedgerEntry { event.timestamp, attempts });
    state.appendRecent(event);
    state.broadcast(event);
    return event;
}

ImmuneEvent ImmuneBus::publish(ImmuneSource source, ImmuneSeverity severity, std::string kind, std::string message, ImmuneContext context)
{
    return publish(ImmuneEvent::make({
        .source = source,
        .severity = severity,
        .kind = std::move(kind),
        .message = std::move(message),
        .context = std::move(context),
    }));
}

void ImmuneBus::updateTriage(const Uuid& eventID, ImmuneTriage triage)
{
    auto& state = *m_state;
    std::lock_guard lock(state.mutex);
    auto event = std::find_if(state.recentEvents.begin(), state.recentEvents.end(), [&](const ImmuneEvent& candidate) { return candidate.id == eventID; });
    if (event == state.recentEvents.end())
        return;
    event->triage = triage;
    if (triage == ImmuneTriage::dispatched) {
        // publish has normally entered the fingerprint already, and try_emplace leaves that entry
        // alone, so a dispatch does not move the start of the cooldown.
        auto [entry, inserted] = state.ledger.try_emplace(event->fingerprint, LedgerEntry { time::Clock::now(), 0 });
        entry->second.attempts += 1;
        // Copied to the stored event before the broadcast, so subscribers see the new count: 1
        // after the first dispatch.
        event->attemptCount = entry->second.attempts;
    }
    state.broadcast(*event);
}

std::vector<ImmuneEvent> ImmuneBus::recent(std::optional<std::size_t> limit) const
{
    auto& state = *m_state;
    std::lock_guard lock(state.mutex);
    // Clipped to the window's size, so the iterator below cannot pass the end: with 256 events
    // stored, a limit of 1000 gives 256.
    std::size_t count = std::min(limit.value_or(state.recentEvents.size()), state.recentEvents.size());
    return std::vector<ImmuneEvent>(state.recentEvents.rbegin(), state.recentEvents.rbegin() + static_cast<std::ptrdiff_t>(count));
}

// Looks at the window alone, so the answer turns false again once newer events push the escalated
// one out or its triage changes.
bool ImmuneBus::hasEscalation() const
{
    auto& state = *m_state;
    std::lock_guard lock(state.mutex);
    return std::any_of(state.recentEvents.begin(), state.recentEvents.end(), [](const ImmuneEvent& event) { return event.triage == ImmuneTriage::escalated; });
}

ImmuneSubscription ImmuneBus::events()
{
    auto& state = *m_state;
    // Starts empty: events already in the window are not replayed, and recent() is the way to read
    // those.
    auto queue = std::make_shared<Channel<ImmuneEvent>>();
    std::lock_guard lock(state.mutex);
    std::uint64_t key = state.nextSubscriberKey++;
    state.subscribers.emplace(key, queue);
    // The weak pointer lets a subscription outlive the bus: unsubscribing then finds no state and
    // does nothing. While the bus lives it takes the lock, so a subscription must not be dropped
    // from inside the channel bridge.
    Subscription registration([bus = std::weak_ptr(m_state), key] {
        if (auto state = bus.lock()) {
            std::lock_guard lock(state->mutex);
            state->subscribers.erase(key);
        }
    });
    return ImmuneSubscription(std::move(registration), std::move(queue));
}

void ImmuneBus::registerChannelBridge(ChannelBridgeCallback callback)
{
    // Broadcasts call the bridge under this same lock, so the earlier callback is no longer
    // running once this returns.
    std::lock_guard lock(m_state->mutex);
    m_state->channelBridge = std::move(callback);
}

} // namespace kiv::immune
