#pragma once

#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/HookSlot.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kiv::brain {

// An HTTP request a peer sent to this node's gateway over the mesh.
struct MeshGatewayEnvelope {
    std::string kind;
    std::string requestID;
    MeshGatewayRequest request;
};

// A piece of the answer to one envelope; the last one has `eof` set. Its
// JSON form is in MeshAppEnvelope.h.
struct MeshGatewayResponseChunk {
    static constexpr std::string_view chunkKind = "gw-response-chunk";

    std::string kind { chunkKind };
    std::string requestID;
    std::optional<int> statusCode;
    std::optional<std::map<std::string, std::string>> headers;
    std::string bodyChunk;
    bool eof { false };
};

// The slot through which the mesh hands a peer's gateway request to the
// desktop, which owns the brain. The sink sends one chunk and returns once it
// is sent.
class MeshGatewayBridge {
public:
    using ChunkSink = std::function<void(const MeshGatewayResponseChunk&)>;
    using Handler = std::function<void(const MeshGatewayEnvelope& request, const std::string& meshAuthenticatedNodeID, const ChunkSink& sink)>;

    HookSlot<Handler> handler;
};

} // namespace kiv::brain
