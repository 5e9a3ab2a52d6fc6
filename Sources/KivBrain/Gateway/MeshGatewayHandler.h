#pragma once

#include "KivMesh/Runtime/MeshGatewayBridge.h"

#include <string>
#include <vector>

namespace kiv::brain {

class GatewayServer;

// A route a trusted peer may call over the mesh: the method and the path
// exactly as written, with a query only where one is allowed.
struct MeshOfferedRoute {
    std::string method;
    std::string path;
    bool queryAllowed { false };
};

// What the mesh offers a peer: the creations manifest and items the
// creations sync pulls, and the memory federation digest.
const std::vector<MeshOfferedRoute>& defaultMeshOfferedRoutes();

// Replays a peer's request on the gateway's route chain as a call from the
// peer's node, when it asks for an offered route; anything else is answered
// 403 {"error":"route not offered over the mesh"}. The request's
// Authorization, Cookie and Host headers are dropped first, and the answer
// goes back in chunks the channel can carry. The gateway must outlive the
// handler's calls.
mesh::MeshGatewayBridge::Handler meshGatewayHandler(const GatewayServer& gateway, std::vector<MeshOfferedRoute> offered = defaultMeshOfferedRoutes());

} // namespace kiv::brain
