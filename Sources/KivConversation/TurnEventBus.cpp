/*
 * Hands each published turn to the subscribers of this process through one bounded queue apiece.
 * The bus state and the stream share ownership of a queue, so buffered turns stay readable after
 * the subscriber is removed or the bus is gone. The bus lock covers the subscriber map and the
 * bridge, while each queue guards its wakeup with a lock of its own.
 */
#include "KivConversation/TurnEventBus.h"

#include "KivBase/Channel.h"
#include "KivBase/Time.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include "KivBase/NlohmannJson.h"
#include <unordered_map>

namespace kiv::conversation {

struct TurnStream::Queue {
    Channel<Turn> turns;
    std::mutex wakeupMutex;
    std::function<void()> wakeup;

    void offer(const Turn& turn)
    {
        if (turns.isClosed())
            return;
        // With 64 turns untaken, the 65th pushes out the first, so a slow reader costs the
        // publisher no waiting.
        turns.pushDroppingOldest(turn, TurnEventBus::kBufferCapacity);
        wake();
    }

    void finish()
    {
        // A queue that is already closed isn't announced a second time.
        if (turns.isClosed())
            return;
        turns.close();
        wake();
    }

    void wake()
    {
        std::function<void()> notify;
        {
            // The callback is copied and then called without this lock, so it may itself replace
            // the wakeup. A callback just replaced can therefore still run once more.
            std::lock_guard lock(wakeupMutex);
            notify = wakeup;
        }
        if (notify)
            notify();
    }
};

struct TurnEventBus::State {
    std::mutex mutex;
    std::unordered_map<Uuid, std::shared_ptr<TurnStream::Queue>> subscribers;
    ChannelBridge bridge;

    void remove(const Subscription& subscription)
    {
        std::shared_ptr<TurnStream::Queue> queue;
        {
            std::lock_guard lock(mutex);
            auto found = subscribers.find(subscription.id);
            if (found == subscribers.end())
                return;
            queue = std::move(found->second);
            subscribers.erase(found);
        }
        // Finishing comes after the bus lock is released, since it runs the subscriber's wakeup on
        // the removing thread. This also happens when a stream is dropped, so the wakeup must cope
        // with being called at that moment.
        queue->finish();
    }
};

TurnStream::TurnStream(Passkey, Subscription subscription, std::shared_ptr<Queue> queue, kiv::Subscription registration)
    : m_subscription(std::move(subscription))
    , m_queue(std::move(queue))
    , m_registration(std::move(registration))
{
}

std::optional<Turn> TurnStream::next(std::stop_token stop) { return m_queue->turns.pop(stop); }

std::optional<Turn> TurnStream::tryNext() { return m_queue->turns.tryPop(); }

bool TurnStream::isFinished() const
{
    // Once closed nothing more arrives, so an empty closed queue stays empty.
    return m_queue->turns.isClosed() && m_queue->turns.size() == 0;
}

// Turns buffered before this call trigger no wakeup, so the caller should drain the stream once
// after setting it.
void TurnStream::setWakeup(std::function<void()> wakeup)
{
    std::lock_guard lock(m_queue->wakeupMutex);
    m_queue->wakeup = std::move(wakeup);
}

TurnEventBus::TurnEventBus()
    : m_state(std::make_shared<State>())
{
}

// Ends the streams that are still open, so readers waiting in next return once their buffers are
// empty.
TurnEventBus::~TurnEventBus()
{
    std::lock_guard lock(m_state->mutex);
    for (auto& [id, queue] : m_state->subscribers)
        queue->finish();
    m_state->subscribers.clear();
}

std::unique_ptr<TurnStream> TurnEventBus::subscribe()
{
    Subscription subscription { Uuid::random() };
    auto queue = std::make_shared<TurnStream::Queue>();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->subscribers.emplace(subscription.id, queue);
    }
    // The weak pointer lets a stream outlive the bus: dropping it then finds no state and does
    // nothing.
    kiv::Subscription registration([bus = std::weak_ptr(m_state), subscription] {
        if (auto state = bus.lock())
            state->remove(subscription);
    });
    return std::make_unique<TurnStream>(TurnStream::Passkey {}, subscription, std::move(queue), std::move(registration));
}

void TurnEventBus::unsubscribe(const Subscription& subscription) { m_state->remove(subscription); }

void TurnEventBus::publish(const Turn& turn)
{
    // Holding the lock throughout gives all subscribers the same order of turns. Wakeups and the
    // bridge run inside it, so a call from them back into the bus would deadlock.
    std::lock_guard lock(m_state->mutex);
    for (auto& [id, queue] : m_state->subscribers)
        queue->offer(turn);
    if (m_state->bridge)
        m_state->bridge(turn);
}

void TurnEventBus::registerChannelBridge(ChannelBridge bridge)
{
    // Declared before the lock so that it is destroyed after the unlock: whatever the old bridge
    // captured is released outside the bus lock.
    ChannelBridge previous;
    std::lock_guard lock(m_state->mutex);
    previous = std::exchange(m_state->bridge, std::move(bridge));
}

nlohmann::json turnChannelPayload(const Turn& turn)
{
    // A time that can't be converted falls back to the default time point instead of failing the
    // payload. Optional fields are left out when absent, never sent as null.
    nlohmann::json payload = {
        { "id", turn.id.text() },
        { "conversation_id", turn.conversationId.text() },
        { "role", roleText(turn.role) },
        { "content", turn.content },
        { "created_at", time::iso8601(time::fromUnixSeconds(turn.createdAt, "createdAt").value_or(time::TimePoint {}), time::Precision::milliseconds) },
    };
    if (turn.agentId && !turn.agentId->empty())
        payload["agent_id"] = *turn.agentId;
    if (turn.surface && !turn.surface->empty())
        payload["surface"] = *turn.surface;
    if (turn.costUSD)
        payload["cost_usd"] = *turn.costUSD;
    return payload;
}

} // namespace kiv::conversation
