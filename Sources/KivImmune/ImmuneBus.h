#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Subscription.h"
#include "KivImmune/ImmuneEvent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::immune {

struct ImmuneBusConfiguration {
    // A repeat of a fingerprint sooner than this after its last accepted
    // occurrence is suppressed.
    double cooldownSeconds { 30.0 };
    // Once this many repairs were dispatched for a fingerprint, its next
    // accepted occurrence is escalated.
    std::int64_t repairAttemptCap { 3 };
    // The newest events kept for status views.
    std::size_t recentWindow { 256 };
};

// Scrubs secrets and prompt bodies out of free text; the brain hands in its
// log's redaction.
using Redactor = std::function<std::string(std::string_view)>;

// Called for every broadcast while the bus holds its lock: it must hand the
// event on and return at once, and must not call back into the bus.
using ChannelBridgeCallback = std::function<void(const ImmuneEvent&)>;

class ImmuneBus;
struct ImmuneBusState;

// One subscriber's view of the bus: every event broadcast after it was made,
// in broadcast order, buffered without bound. Dropping it unsubscribes.
class ImmuneSubscription {
public:
    ImmuneSubscription(ImmuneSubscription&&) noexcept = default;
    ImmuneSubscription& operator=(ImmuneSubscription&&) = delete;

    // Waits for the next event; nothing once `stop` is requested.
    std::optional<ImmuneEvent> next(std::stop_token stop = {});
    std::optional<ImmuneEvent> tryNext();

private:
    friend class ImmuneBus;
    ImmuneSubscription(Subscription registration, std::shared_ptr<Channel<ImmuneEvent>> queue);

    Subscription m_registration;
    std::shared_ptr<Channel<ImmuneEvent>> m_queue;
};

// The process's collector of failure events. It fingerprints each event,
// suppresses repeats inside the cooldown, counts repairs per fingerprint,
// escalates fingerprints whose repairs reached the cap, keeps a window of the
// newest events and fans every event and triage change out to subscribers
// and the channel bridge. Calls are serialised by one lock and never block on
// a subscriber. Nothing is persisted.
class ImmuneBus {
public:
    explicit ImmuneBus(Redactor redactor = {}, ImmuneBusConfiguration configuration = {});
    ~ImmuneBus();
    ImmuneBus(const ImmuneBus&) = delete;
    ImmuneBus& operator=(const ImmuneBus&) = delete;

    // Redacts the free text, applies cooldown, escalation and the ledger,
    // windows and broadcasts the event; answers it as stored. The event's
    // own timestamp decides the cooldown.
    ImmuneEvent publish(ImmuneEvent event);
    // The form publishers use: a fresh id, now, triage pending, attempt 0.
    ImmuneEvent publish(ImmuneSource source, ImmuneSeverity severity, std::string kind, std::string message, ImmuneContext context = {});

    // Sets the triage of a windowed event and broadcasts the change; an id
    // outside the window is ignored. `dispatched` counts one repair attempt
    // for the event's fingerprint.
    void updateTriage(const Uuid& eventID, ImmuneTriage triage);

    // The window newest first, at most `limit` events.
    std::vector<ImmuneEvent> recent(std::optional<std::size_t> limit = std::nullopt) const;
    bool hasEscalation() const;

    ImmuneSubscription events();

    // Replaces any earlier bridge; an empty callback removes it.
    void registerChannelBridge(ChannelBridgeCallback callback);

    const ImmuneBusConfiguration& configuration() const;

private:
    std::shared_ptr<ImmuneBusState> m_state;
};

} // namespace kiv::immune
