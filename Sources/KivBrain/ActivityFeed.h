#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Subscription.h"
#include "KivBrain/BrainEvent.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv::brain {

class ActivityFeed;

// A live stream of the events appended after `ActivityFeed::subscribe`.
// Events queue without bound until read, so a slow reader loses none.
// Dropping the subscription ends it and removes it from the feed.
class ActivitySubscription {
    using Queue = Channel<BrainEvent>;
    struct FeedOnly {
        explicit FeedOnly() = default;
    };

public:
    // Made by ActivityFeed::subscribe only.
    ActivitySubscription(FeedOnly, Subscription registration, std::shared_ptr<Queue> queue);

    // Waits for the next event; nothing when `stop` is requested first.
    std::optional<BrainEvent> next(std::stop_token stop);

    // The next queued event, without waiting.
    std::optional<BrainEvent> tryNext();

private:
    friend class ActivityFeed;

    Subscription m_registration;
    std::shared_ptr<Queue> m_queue;
};

// The brain's in-process record of recent events: the newest `capacity`
// events, oldest first, fanned out to live subscribers. Thread-safe; the lock
// is held only for in-memory work.
class ActivityFeed {
public:
    static constexpr std::size_t defaultCapacity = 5000;

    explicit ActivityFeed(std::size_t capacity = defaultCapacity);
    ~ActivityFeed();
    ActivityFeed(const ActivityFeed&) = delete;
    ActivityFeed& operator=(const ActivityFeed&) = delete;

    // The process-wide feed that BrainLog writes to.
    static ActivityFeed& shared();

    void append(BrainEvent event);

    // The whole history, oldest first.
    std::vector<BrainEvent> snapshot() const;

    // The events after the one with id `since`; the whole history when
    // `since` is absent or no longer (or never) held.
    std::vector<BrainEvent> snapshot(const std::optional<std::string>& since) const;

    // Events appended from now on; no replay of the history.
    std::unique_ptr<ActivitySubscription> subscribe();

    std::size_t subscriberCount() const;

private:
    void unsubscribe(const std::string& key);

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::deque<BrainEvent> m_ring;
    std::map<std::string, std::shared_ptr<ActivitySubscription::Queue>> m_subscribers;
    // Lets a subscription that outlives its feed notice, instead of reaching
    // into a destroyed object.
    std::shared_ptr<ActivityFeed*> m_self;
};

} // namespace kiv::brain
