#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Mesh/MeshStatusBridge.h"

namespace kiv::brain {

// The answer of GET /v1/mesh/status: one snapshot of the mesh through the bridge.
ResponseBytes meshStatusResponse(const MeshStatusBridge& bridge);

} // namespace kiv::brain
