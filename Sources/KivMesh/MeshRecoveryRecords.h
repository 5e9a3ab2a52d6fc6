#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <string>
#include <string_view>

namespace kiv::mesh {

// What a key rotation hands back: both public keys and the old key's
// signature over the caller's payload. Neither stored nor sent.
struct MeshKeyRotation {
    std::string oldPublicKey;
    std::string newPublicKey;
    std::string signatureOverPayload;
};

// Signed by a node's current key: the named recovery key may later vouch
// for a successor of this node.
struct MeshRecoveryEnrollment {
    std::string originalNodeID;
    std::string originalPublicKey;
    std::string recoveryPublicKey;
    std::string label;
    std::string enrolledAt;
    std::string signature;

    static std::string canonicalBytes(std::string_view originalNodeID, std::string_view originalPublicKey, std::string_view recoveryPublicKey,
        std::string_view label, std::string_view enrolledAt);
    nlohmann::json toJSON() const;
    static Expected<MeshRecoveryEnrollment> fromJSON(const nlohmann::json& value);
    bool operator==(const MeshRecoveryEnrollment&) const = default;
};

// Signed by a recovery key: this new key succeeds the enrolled node.
struct MeshRecoveryAnnouncement {
    std::string originalNodeID;
    std::string newPublicKey;
    std::string recoveryPublicKey;
    std::string announcedAt;
    std::string signature;

    static std::string canonicalBytes(
        std::string_view originalNodeID, std::string_view newPublicKey, std::string_view recoveryPublicKey, std::string_view announcedAt);
    nlohmann::json toJSON() const;
    static Expected<MeshRecoveryAnnouncement> fromJSON(const nlohmann::json& value);
    bool operator==(const MeshRecoveryAnnouncement&) const = default;
};

// Whether the node's own key named the recovery key for that node id, and
// the recovery key named the new key for the same node id.
bool verifyRecoveryChain(const MeshRecoveryEnrollment& enrollment, const MeshRecoveryAnnouncement& announcement);

} // namespace kiv::mesh
