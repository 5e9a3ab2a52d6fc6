#pragma once

#include "KivBase/HookSlot.h"
#include "KivMesh/Runtime/MeshGatewayMessages.h"

#include <functional>
#include <string>

namespace kiv::mesh {

// The slot through which the node hands a trusted peer's gateway request to
// the gateway of the program that hosts it. The handler calls the sink with
// one or more chunks of the answer, `eof` on the last, and must not keep the
// sink once it returns; the sink returns once the chunk is sent or dropped.
class MeshGatewayBridge {
public:
    using ChunkSink = std::function<void(const MeshGatewayResponseChunk&)>;
    using Handler = std::function<void(const MeshGatewayRequest& request, const std::string& peerNodeID, const ChunkSink& sink)>;

    base::HookSlot<Handler> handler;
};

} // namespace kiv::mesh
