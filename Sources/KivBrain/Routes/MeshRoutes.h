#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"

#include <cstddef>
#include <functional>

namespace kiv::mesh {
class MeshRuntime;
}

namespace kiv::brain {
class MeshInviteAcceptCoordinator;
}

// The owner's mesh routes under "/v1/mesh/": the peer list, the ping log,
// the activity log, sending a ping, and starting and stopping the node. A
// brain without a runtime answers 503.
namespace kiv::brain::meshroutes {

inline constexpr std::size_t maxPingRequestBytes = 4 * 1024;
inline constexpr std::size_t maxTrustRequestBytes = 16 * 1024;
inline constexpr std::string_view peersPrefix = "/v1/mesh/peers/";
// A request the owner sends to a peer's gateway.
inline constexpr std::size_t maxPeerRequestBodyBytes = 1024 * 1024;
inline constexpr std::size_t maxPeerRequestBytes = 2 * 1024 * 1024;
inline constexpr std::size_t maxPeerRequestPathBytes = 2048;
inline constexpr std::size_t maxPeerRequestMethodBytes = 16;
inline constexpr double minPeerRequestTimeout = 1;
inline constexpr double maxPeerRequestTimeout = 120;
inline constexpr double defaultPeerRequestTimeout = 30;
inline constexpr std::string_view linksPrefix = "/v1/mesh/links/";
// An invite minted here lives this long, in seconds.
inline constexpr double minInviteLifetime = 60;
inline constexpr double maxInviteLifetime = 7 * 24 * 3600;

ResponseBytes peers(const mesh::MeshRuntime* runtime);
ResponseBytes pings(const mesh::MeshRuntime* runtime);
// Body: {"node_id": 32 hex digits, "body": text}.
ResponseBytes sendPing(const RouteRequest& request, mesh::MeshRuntime* runtime);
ResponseBytes activity(const mesh::MeshRuntime* runtime);
// "/v1/mesh/peers/<id>/trust" (POST, body {"label"}), "/v1/mesh/peers/<id>"
// (DELETE), "/v1/mesh/peers/<id>/label" (PUT, body {"label"}) and
// "/v1/mesh/peers/<id>/request" (POST, body {"method", "path", "body_base64",
// "timeout"}): the peer's {"status", "headers", "body_base64"}, or 504 when
// no answer came.
ResponseBytes peerAction(const RouteRequest& request, mesh::MeshRuntime* runtime);
// Body {"label", "expires_in"}: {"invite", "expires_at"}.
ResponseBytes mintInvite(const RouteRequest& request, mesh::MeshRuntime* runtime);
// Body {"invite"}: verified here, then accepted through `invites`.
ResponseBytes acceptInvite(const RouteRequest& request, mesh::MeshRuntime* runtime, MeshInviteAcceptCoordinator* invites);
// The owner's links. Body {"node_id"}: {"node_id", "sent"}, and "reason"
// when not sent; the node is dialled when no channel to it is open.
ResponseBytes requestLink(const RouteRequest& request, mesh::MeshRuntime* runtime);
// {"pending": the requests awaiting the owner, newest last}.
ResponseBytes linkRequests(const mesh::MeshRuntime* runtime);
// "/v1/mesh/links/<id>/accept": {"node_id", "accepted"};
// "/v1/mesh/links/<id>/reject" (body {"reason"}): {"node_id", "rejected"}.
// 404 when no request of that node waits.
ResponseBytes linkAction(const RouteRequest& request, mesh::MeshRuntime* runtime);
// Both answer the runtime's status once `change` has ended.
ResponseBytes startOrStop(const mesh::MeshRuntime* runtime, const std::function<void()>& change);

} // namespace kiv::brain::meshroutes
