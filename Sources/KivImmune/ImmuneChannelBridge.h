#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Json.h"
#include "KivImmune/ImmuneBus.h"

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kiv::immune {

inline constexpr std::string_view kImmuneEventChannel = "immune.event";

// Publishes one payload on a named app channel. The app's channel registry
// fills it; it may take its time, as it runs on the bridge's own thread.
using ChannelPublisher = std::function<void(std::string_view channel, const json::Value& payload)>;

// The payload an event carries on the app channel: snake_case
// "attempt_count", enumerations as their raw texts, the timestamp in ISO-8601
// with milliseconds.
json::Value channelPayload(const ImmuneEvent& event);

// Forwards every event the bus broadcasts to the "immune.event" app channel.
// The bus's callback only queues the payload; a thread of the bridge's own
// publishes it, so the bus never waits for the channel. While it lives, the
// bridge is the bus's channel bridge; dropping it removes it again.
class ImmuneChannelBridge {
public:
    // A channel that falls this far behind loses the newest payloads rather
    // than holding memory without bound.
    static constexpr std::size_t kMaxQueuedPayloads = 1024;

    ImmuneChannelBridge(ImmuneBus& bus, ChannelPublisher publisher);
    ~ImmuneChannelBridge();
    ImmuneChannelBridge(const ImmuneChannelBridge&) = delete;
    ImmuneChannelBridge& operator=(const ImmuneChannelBridge&) = delete;

private:
    void publishQueued(std::stop_token stop);

    ImmuneBus& m_bus;
    ChannelPublisher m_publisher;
    Channel<json::Value> m_queue { kMaxQueuedPayloads };
    std::jthread m_worker;
};

} // namespace kiv::immune
