/*
 * Turns each event from the bus into a JSON payload, queues it inside the bus's callback and
 * publishes it from a worker thread. Teardown first replaces the callback, then closes the queue,
 * and leaves the join to the worker's destructor.
 */
#include "KivImmune/ImmuneChannelBridge.h"

namespace kiv::immune {

json::Value channelPayload(const ImmuneEvent& event)
{
    // The channel's payload is the event's record with one key in snake case.
    json::Value payload = toJson(event);
    payload["attempt_count"] = event.attemptCount;
    payload.erase("attemptCount");
    return payload;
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
        // Without a publisher the queue is still drained; calling an empty std::function would
        // throw.
        if (m_publisher)
            m_publisher(kImmuneEventChannel, *payload);
    }
}

} // namespace kiv::immune
