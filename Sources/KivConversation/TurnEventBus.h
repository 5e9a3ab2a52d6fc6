#pragma once

#include "KivBase/Subscription.h"
#include "KivConversation/ConversationRecords.h"

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>

namespace kiv::conversation {

struct Subscription {
    Uuid id;

    friend bool operator==(const Subscription&, const Subscription&) = default;
};

class TurnEventBus;

// The receiving end of one subscriber: the turns published after it was
// made, in publish order. Publishing never waits for it; when it falls more
// than the buffer behind, the oldest untaken turns are dropped. Dropping the
// stream unsubscribes it.
class TurnStream {
public:
    TurnStream(const TurnStream&) = delete;
    TurnStream& operator=(const TurnStream&) = delete;

    const Subscription& subscription() const { return m_subscription; }

    // Waits for the next turn. Nothing once the subscriber was removed and
    // its buffered turns are taken, or when `stop` is requested.
    std::optional<Turn> next(std::stop_token stop = {});
    // The next buffered turn without waiting.
    std::optional<Turn> tryNext();
    // Removed from the bus and drained: no turn will ever come again.
    bool isFinished() const;
    // Called whenever a turn arrives or the stream finishes, on the
    // publisher's thread while the bus is busy: it must only hand the news
    // on (for example post to an event loop) and never call back into the
    // bus. Replaces any earlier callback.
    void setWakeup(std::function<void()> wakeup);

    struct Queue;

private:
    friend class TurnEventBus;
    struct Passkey {
    };

public:
    TurnStream(Passkey, Subscription subscription, std::shared_ptr<Queue> queue, kiv::Subscription registration);

private:
    Subscription m_subscription;
    std::shared_ptr<Queue> m_queue;
    // Removes the subscriber from the bus when the stream is dropped.
    kiv::Subscription m_registration;
};

// Announces every appended turn to listeners in this process.
class TurnEventBus {
public:
    static constexpr size_t kBufferCapacity = 64;
    using ChannelBridge = std::function<void(const Turn&)>;

    TurnEventBus();
    ~TurnEventBus();
    TurnEventBus(const TurnEventBus&) = delete;
    TurnEventBus& operator=(const TurnEventBus&) = delete;

    std::unique_ptr<TurnStream> subscribe();
    // Ends the subscriber's stream after its buffered turns; an unknown or
    // already removed subscription is ignored.
    void unsubscribe(const Subscription& subscription);
    // Offers the turn to every subscriber without waiting, then calls the
    // channel bridge.
    void publish(const Turn& turn);
    // The one callback that sees every turn, called inside the bus while no
    // other bus operation runs. Replaces any earlier one.
    void registerChannelBridge(ChannelBridge bridge);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The payload the brain republishes on the "chats.turn" channel.
nlohmann::json turnChannelPayload(const Turn& turn);

} // namespace kiv::conversation
