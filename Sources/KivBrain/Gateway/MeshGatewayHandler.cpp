/*
 * Answers mesh peers' requests from a fixed list of routes. A request is matched against the list
 * before anything is copied or dispatched, and both the refusal and the gateway's answer leave
 * through the caller's sink.
 */
#include "KivBrain/Gateway/MeshGatewayHandler.h"

#include "KivBrain/Gateway/GatewayServer.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

// A peer never speaks with the owner's credentials or names the host.
constexpr std::array<std::string_view, 3> droppedHeaders { "authorization", "cookie", "host" };

// Compares method and path byte for byte, with no normalising: a trailing slash or another letter
// case does not match. "/v1/creations/item?id=4" matches on the part before '?', but
// "/v1/creations/manifest?" is refused, since even an empty query counts as one.
bool isOffered(const std::vector<MeshOfferedRoute>& offered, const mesh::MeshGatewayRequest& request)
{
    const auto question = request.path.find('?');
    const auto path = std::string_view(request.path).substr(0, question);
    const bool hasQuery = question != std::string::npos;
    return std::any_of(offered.begin(), offered.end(), [&](const MeshOfferedRoute& route) {
        return route.method == request.method && route.path == path && (!hasQuery || route.queryAllowed);
    });
}

MeshGatewayRequest replayed(const mesh::MeshGatewayRequest& request)
{
    MeshGatewayRequest replay { request.method, request.path, {}, request.body };
    for (const auto& [name, value] : request.headers) {
        // The dropped names are in lower case, so the lowered copy is only for comparing; headers
        // that stay keep their spelling.
        const auto lowered = text::asciiLowercased(name);
        if (std::find(droppedHeaders.begin(), droppedHeaders.end(), lowered) == droppedHeaders.end())
            replay.headers.emplace(name, value);
    }
    return replay;
}

} // namespace

const std::vector<MeshOfferedRoute>& defaultMeshOfferedRoutes()
{
    static const std::vector<MeshOfferedRoute> routes {
        { "GET", "/v1/creations/manifest", false },
        { "GET", "/v1/creations/item", true },
        { "GET", "/v1/zuz/federation/digest", false },
    };
    return routes;
}

mesh::MeshGatewayBridge::Handler meshGatewayHandler(const GatewayServer& gateway, std::vector<MeshOfferedRoute> offered)
{
    // The route list is moved into the handler, but the gateway is held by reference.
    return [&gateway, offered = std::move(offered)](
               const mesh::MeshGatewayRequest& request, const std::string& peerNodeID, const mesh::MeshGatewayBridge::ChunkSink& sink) {
        if (!isOffered(offered, request)) {
            sink(mesh::MeshGatewayResponseChunk::jsonError(request.requestID, 403, "route not offered over the mesh"));
            return;
        }
        auto answer = gateway.dispatchUnaryOverMesh(replayed(request), peerNodeID);
        // The replayed request has no ID field, so the chunks take the ID from the peer's original
        // request.
        for (const auto& chunk : mesh::MeshGatewayResponseChunk::answer(request.requestID, answer.statusCode, answer.headers, answer.body))
            sink(chunk);
    };
}

} // namespace kiv::brain
