/*
 * Keeps a bounded history of events and copies each new one to the queues of the live subscribers.
 * One mutex guards both the history and the subscriber table. A subscription shares its queue with
 * the feed and carries a callback that takes it out of the table again.
 */
#include "KivBrain/ActivityFeed.h"

#include "KivBase/Uuid.h"
#include "KivBrain/BrainConfig.h"

#include <algorithm>

namespace kiv::brain {

ActivitySubscription::ActivitySubscription(FeedOnly, Subscription registration, std::shared_ptr<Queue> queue)
    : m_registration(std::move(registration))
    , m_queue(std::move(queue))
{
}

std::optional<BrainEvent> ActivitySubscription::next(std::stop_token stop)
{
    return m_queue->pop(stop);
}

std::optional<BrainEvent> ActivitySubscription::tryNext()
{
    return m_queue->tryPop();
}

ActivityFeed::ActivityFeed(std::size_t capacity)
    : m_capacity(capacity)
    , m_self(std::make_shared<ActivityFeed*>(this))
{
}

ActivityFeed::~ActivityFeed() = default;

ActivityFeed& ActivityFeed::shared()
{
    static ActivityFeed feed;
    return feed;
}

void ActivityFeed::append(BrainEvent event)
{
    std::lock_guard lock(m_mutex);
    // Queues are filled under the lock, so subscribers receive events in the order the history
    // holds them. This comes before the move below, which empties `event`.
    for (auto& [key, queue] : m_subscribers)
        queue->push(event);
    m_ring.push_back(std::move(event));
    while (m_ring.size() > m_capacity)
        m_ring.pop_front();
}

std::vector<BrainEvent> ActivityFeed::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return { m_ring.begin(), m_ring.end() };
}

std::vector<BrainEvent> ActivityFeed::snapshot(const std::optional<std::string>& since) const
{
    std::lock_guard lock(m_mutex);
    auto start = m_ring.begin();
    if (since) {
        auto found = std::find_if(m_ring.begin(), m_ring.end(), [&](const BrainEvent& event) { return event.id == *since; });
        // Starts after the found event, so passing the newest id gives an empty list.
        if (found != m_ring.end())
            start = std::next(found);
    }
    return { start, m_ring.end() };
}

std::unique_ptr<ActivitySubscription> ActivityFeed::subscribe()
{
    auto queue = std::make_shared<ActivitySubscription::Queue>();
    std::string key = Uuid::random().text();
    {
        std::lock_guard lock(m_mutex);
        // From here on events reach the queue, even before the caller holds the subscription.
        m_subscribers.emplace(key, queue);
    }
    // The feed holds the only lasting reference to m_self, so once it is destroyed lock() fails
    // and the callback does nothing.
    Subscription registration([feed = std::weak_ptr(m_self), key] {
        if (auto self = feed.lock())
            (*self)->unsubscribe(key);
    });
    return std::make_unique<ActivitySubscription>(ActivitySubscription::FeedOnly {}, std::move(registration), std::move(queue));
}

std::size_t ActivityFeed::subscriberCount() const
{
    std::lock_guard lock(m_mutex);
    return m_subscribers.size();
}

void ActivityFeed::unsubscribe(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_subscribers.erase(key);
}

} // namespace kiv::brain
