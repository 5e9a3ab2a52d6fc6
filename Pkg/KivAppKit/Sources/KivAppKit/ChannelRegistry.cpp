/*
 * Delivers each published message to the streams subscribed to its channel at that moment. The
 * registry owns the shared subscriber map, and handles hold only a weak pointer to it, so a handle
 * may outlive the registry. One mutex guards the map for subscribing, publishing, counting and
 * unsubscribing.
 */
#include "KivAppKit/ChannelRegistry.h"

namespace kiv::appkit {

struct ChannelSubscription::Shared {
    mutable std::mutex mutex;
    std::map<std::string, std::map<Uuid, std::shared_ptr<ChannelStream>>> subscribers;

    void unsubscribe(const std::string& channel, const Uuid& id)
    {
        std::lock_guard lock(mutex);
        auto found = subscribers.find(channel);
        if (found == subscribers.end())
            return;
        auto subscription = found->second.find(id);
        if (subscription == found->second.end())
            return;
        // Closed under the same lock that publish() holds while pushing, so no message is pushed
        // to a stream after its subscription has ended.
        subscription->second->close();
        found->second.erase(subscription);
        // Dropping the emptied channel keeps activeChannels() free of zero counts.
        if (found->second.empty())
            subscribers.erase(found);
    }
};

ChannelSubscription::ChannelSubscription(std::weak_ptr<Shared> registry, Uuid id, std::string channel, std::shared_ptr<ChannelStream> stream)
    : m_registry(std::move(registry))
    , m_id(std::move(id))
    , m_channel(std::move(channel))
    , m_stream(std::move(stream))
{
}

// The id is exchanged for nullopt because a moved-from optional still holds a value; otherwise the
// source's destructor would go on to cancel.
ChannelSubscription::ChannelSubscription(ChannelSubscription&& other) noexcept
    : m_registry(std::move(other.m_registry))
    , m_id(std::exchange(other.m_id, std::nullopt))
    , m_channel(std::move(other.m_channel))
    , m_stream(std::move(other.m_stream))
{
}

ChannelSubscription& ChannelSubscription::operator=(ChannelSubscription&& other) noexcept
{
    if (this != &other) {
        // Ends the subscription held so far before its id and channel are overwritten.
        cancel();
        m_registry = std::move(other.m_registry);
        m_id = std::exchange(other.m_id, std::nullopt);
        m_channel = std::move(other.m_channel);
        m_stream = std::move(other.m_stream);
    }
    return *this;
}

ChannelSubscription::~ChannelSubscription()
{
    cancel();
}

void ChannelSubscription::cancel()
{
    if (!m_id)
        return;
    // The locked pointer keeps the map alive during the call. With the registry gone there is no
    // entry to erase, so only the stream is closed.
    if (auto registry = m_registry.lock())
        registry->unsubscribe(m_channel, *m_id);
    else if (m_stream)
        m_stream->close();
}

ChannelRegistry::ChannelRegistry()
    : m_shared(std::make_shared<ChannelSubscription::Shared>())
{
}

ChannelSubscription ChannelRegistry::subscribe(const std::string& channel)
{
    auto id = Uuid::random();
    auto stream = std::make_shared<ChannelStream>();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->subscribers[channel][id] = stream;
    }
    return ChannelSubscription(m_shared, id, channel, std::move(stream));
}

void ChannelRegistry::publish(const std::string& channel, nlohmann::json payload)
{
    // Built before locking to keep the lock short; the streams' copies of the message share one
    // payload.
    ChannelMessage message { channel, std::make_shared<const nlohmann::json>(std::move(payload)), std::chrono::system_clock::now() };
    std::lock_guard lock(m_shared->mutex);
    auto found = m_shared->subscribers.find(channel);
    if (found == m_shared->subscribers.end())
        return;
    // Pushing under the lock gives subscribers of a channel the same message order, even with
    // several publishing threads.
    for (const auto& [id, stream] : found->second)
        stream->push(message);
}

std::map<std::string, std::size_t> ChannelRegistry::activeChannels() const
{
    std::lock_guard lock(m_shared->mutex);
    std::map<std::string, std::size_t> counts;
    for (const auto& [channel, subscriptions] : m_shared->subscribers)
        counts[channel] = subscriptions.size();
    return counts;
}

} // namespace kiv::appkit
