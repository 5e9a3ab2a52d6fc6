#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <cstddef>
#include <functional>

namespace kiv::mesh {
class MeshRuntime;
}

// The owner's mesh routes under "/v1/mesh/": the peer list, the ping log,
// the activity log, sending a ping, and starting and stopping the node. A
// brain without a runtime answers 503.
namespace kiv::brain::meshroutes {

inline constexpr std::size_t maxPingRequestBytes = 4 * 1024;

ResponseBytes peers(const mesh::MeshRuntime* runtime);
ResponseBytes pings(const mesh::MeshRuntime* runtime);
// Body: {"node_id": 32 hex digits, "body": text}.
ResponseBytes sendPing(const RouteRequest& request, mesh::MeshRuntime* runtime);
ResponseBytes activity(const mesh::MeshRuntime* runtime);
// Both answer the runtime's status once `change` has ended.
ResponseBytes startOrStop(const mesh::MeshRuntime* runtime, const std::function<void()>& change);

} // namespace kiv::brain::meshroutes
