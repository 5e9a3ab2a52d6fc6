#include "KivImmune/ImmuneChannelBridge.h"

namespace kiv::immune {

json::Value channelPayload(const ImmuneEvent& event)
{
    json::Value context = json::Value::object();
    for (const auto& [key, value] : event.context)
        context[key] = value;
    return json::Value {
        { "id", event.id.text() },
        { "timestamp", time::iso8601(event.timestamp, time::Precision::milliseconds) },
        { "source", rawValue(event.source) },
        { "severity", rawValue(event.severity) },
        { "kind", event.kind },
        { "message", event.message },
        { "context", std::move(context) },
        { "fingerprint", event.fingerprint },
        { "triage", rawValue(event.triage) },
        { "attempt_count", event.attemptCount },
    };
}

ImmuneChannelBridge::ImmuneChannelBridge(ImmuneBus& bus, ChannelPublisher publisher)
    : m_bus(bus)
    , m_publisher(std::move(publisher))
    , m_worker([this](std::stop_token stop) { publishQueued(stop); })
{
    m_bus.registerChannelBridge([this](const ImmuneEvent& event) { m_queue.push(channelPayload(event)); });
}

ImmuneChannelBridge::~ImmuneChannelBridge()
{
    m_bus.registerChannelBridge({});
    m_queue.close();
}

void ImmuneChannelBridge::publishQueued(std::stop_token stop)
{
    while (auto payload = m_queue.pop(stop)) {
        if (m_publisher)
            m_publisher(kImmuneEventChannel, *payload);
    }
}

} // namespace kiv::immune
