#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// A node that announces it answers every link request and ping with a
// receipt saying whether it took them; a node of an older Kiv announces
// nothing, and its silence then says nothing either.
inline constexpr std::string_view receiptsCapability = "receipts";
// What this node announces in its every handshake, whatever the transport.
std::vector<std::string> ownMeshCapabilities();

// The self-signed identity document a node sends in every handshake.
struct MeshNodeIdentityDocument {
    std::string nodeID;
    std::string publicKey;
    std::string fingerprint;
    std::string createdAt;
    std::string meshVersion;
    std::string ownerLabel;
    std::vector<std::string> capabilities;
    std::string signature;

    // The seven fields before the signature joined by "|", the capabilities
    // by ","; nothing is escaped, so no capabilities leave a trailing "|".
    std::string canonicalText() const;

    nlohmann::json toJSON() const;
    // Every field is required and must be of its type.
    static Expected<MeshNodeIdentityDocument> fromJSON(const nlohmann::json& value);

    bool announces(std::string_view capability) const;

    bool operator==(const MeshNodeIdentityDocument&) const = default;
};

} // namespace kiv::mesh
