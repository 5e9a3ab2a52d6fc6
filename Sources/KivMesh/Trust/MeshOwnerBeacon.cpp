/*
 * Derives a key from the owner's subject with HKDF, then takes an HMAC of the node id under it, so
 * nodes agree only when both inputs do.
 */
#include "KivMesh/Trust/MeshOwnerBeacon.h"

#include "KivBase/Hash.h"
#include "KivCrypto/Encoding.h"
#include "KivCrypto/KeyDerivation.h"
#include "KivText/Text.h"

namespace kiv::mesh {

std::optional<std::string> MeshOwnerBeacon::compute(std::optional<std::string_view> ownerSubject, std::optional<std::string_view> nodeID)
{
    if (!ownerSubject || ownerSubject->empty() || !nodeID)
        return std::nullopt;
    // Letter case in the id must not change the beacon.
    auto id = text::asciiLowercased(*nodeID);
    if (id.empty())
        return std::nullopt;
    auto key = crypto::hkdfSha256(*ownerSubject, context, matchLabel, 32);
    if (!key)
        return std::nullopt;
    auto code = crypto::hmacSha256(*key, std::string(matchLabel) + "|" + id);
    if (!code)
        return std::nullopt;
    // The first 16 bytes of the HMAC give the 32 hex digits.
    return base::hexEncode(code->substr(0, 16));
}

bool MeshOwnerBeacon::matches(const std::optional<std::string>& local, const std::optional<std::string>& remote)
{
    // Two absent beacons do not match.
    if (!local || !remote || local->size() != remote->size())
        return false;
    return crypto::constantTimeEquals(*local, *remote);
}

} // namespace kiv::mesh
