/*
 * Turns a node's identity document into canonical text and JSON, and reads it back from JSON.
 * toJSON() and fromJSON() must use the same keys, or a document would not survive the round trip.
 * Parsing checks presence and type only, not the signature.
 */
#include "KivMesh/MeshNodeIdentityDocument.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::mesh {

std::vector<std::string> ownMeshCapabilities() { return { std::string(receiptsCapability) }; }

bool MeshNodeIdentityDocument::announces(std::string_view capability) const
{
    // The match is exact, letter case included.
    return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

std::string MeshNodeIdentityDocument::canonicalText() const
{
    // Order counts as well as content: capabilities a and b end the text in "|a,b", b and a in
    // "|b,a", and the two texts differ.
    return fmt::format("{}|{}|{}|{}|{}|{}|{}", nodeID, publicKey, fingerprint, createdAt, meshVersion, ownerLabel, fmt::join(capabilities, ","));
}

nlohmann::json MeshNodeIdentityDocument::toJSON() const
{
    return {
        { "nodeID", nodeID },
        { "publicKey", publicKey },
        { "fingerprint", fingerprint },
        { "createdAt", createdAt },
        { "meshVersion", meshVersion },
        { "ownerLabel", ownerLabel },
        { "capabilities", capabilities },
        { "signature", signature },
    };
}

Expected<MeshNodeIdentityDocument> MeshNodeIdentityDocument::fromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("the identity document is not a JSON object");
    MeshNodeIdentityDocument document;
    // The first field that is missing or of the wrong type ends the parse with an error, so a
    // half-filled document is never returned.
    document.nodeID = KIV_TRY(json::string(value, "nodeID"));
    document.publicKey = KIV_TRY(json::string(value, "publicKey"));
    document.fingerprint = KIV_TRY(json::string(value, "fingerprint"));
    document.createdAt = KIV_TRY(json::string(value, "createdAt"));
    document.meshVersion = KIV_TRY(json::string(value, "meshVersion"));
    document.ownerLabel = KIV_TRY(json::string(value, "ownerLabel"));
    document.capabilities = KIV_TRY(json::strings(value, "capabilities"));
    document.signature = KIV_TRY(json::string(value, "signature"));
    return document;
}

} // namespace kiv::mesh
