#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Uuid.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kiv::appkit {

struct ChannelMessage {
    std::string channel;
    // Shared, not copied, between the publisher and every subscriber.
    std::shared_ptr<const nlohmann::json> payload;
    std::chrono::system_clock::time_point timestamp;
};

using ChannelStream = Channel<ChannelMessage>;

class ChannelRegistry;

// A subscriber's handle: the subscription lasts as long as the handle, or
// until cancel(). Ending it closes the stream after the messages already in it.
class ChannelSubscription {
public:
    ChannelSubscription() = default;
    ChannelSubscription(ChannelSubscription&&) noexcept;
    ChannelSubscription& operator=(ChannelSubscription&&) noexcept;
    ChannelSubscription(const ChannelSubscription&) = delete;
    ChannelSubscription& operator=(const ChannelSubscription&) = delete;
    ~ChannelSubscription();

    const Uuid* id() const { return m_id ? &*m_id : nullptr; }
    const std::string& channel() const { return m_channel; }
    // Where the messages arrive; stays readable after the subscription ends.
    ChannelStream& stream() const { return *m_stream; }

    // Cancelling twice does nothing the second time.
    void cancel();

private:
    friend class ChannelRegistry;
    struct Shared;
    ChannelSubscription(std::weak_ptr<Shared> registry, Uuid id, std::string channel, std::shared_ptr<ChannelStream> stream);

    std::weak_ptr<Shared> m_registry;
    std::optional<Uuid> m_id;
    std::string m_channel;
    std::shared_ptr<ChannelStream> m_stream;
};

// In-process publish and subscribe on channels named by free text. Keeps no
// history: a message reaches only the subscriptions that exist when it is
// published. Thread-safe; publishing never waits for a reader (each stream's
// buffer is unbounded, so a stalled reader costs memory, not delivery).
class ChannelRegistry {
public:
    ChannelRegistry();
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    [[nodiscard]] ChannelSubscription subscribe(const std::string& channel);
    void publish(const std::string& channel, nlohmann::json payload);
    // Channels with at least one subscription, and how many.
    std::map<std::string, std::size_t> activeChannels() const;

private:
    std::shared_ptr<ChannelSubscription::Shared> m_shared;
};

} // namespace kiv::appkit
