#pragma once

#include "KivBrain/Mesh/MeshTrustBridge.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::pairing {
class PairingManager;
}

namespace kiv::brain {

// What the mesh learns from the pairing records: which nodes belong to the
// owner's paired devices, how to reach them, and who owns this machine.

bool isPairedPeer(pairing::PairingManager& pairing, const std::string& nodeID);
std::optional<MeshTrustBridge::PairingMetadata> pairingMetadataFor(pairing::PairingManager& pairing, const std::string& nodeID);
// Every device with a mesh node id, the id lower-cased, in list order.
std::vector<MeshTrustBridge::PairedPeerMetadata> pairedPeerSnapshot(pairing::PairingManager& pairing);

// The unsealed bytes of a sealed file, or nothing when it is missing or
// cannot be unsealed.
using SealedFileReader = std::function<std::optional<std::string>(const std::filesystem::path& file)>;

// <appSupport>/Kiv/pairing/owner.json, then <appSupport>/KIV/pairing/owner.json.
std::vector<std::filesystem::path> ownerFileCandidates(const std::filesystem::path& appSupport);
// The first non-empty "appleUserID" text of an owner file that unseals and
// parses as an object of texts.
std::optional<std::string> ownerAppleUserID(const std::vector<std::filesystem::path>& files, const SealedFileReader& read);

// The pairing slots of the trust bridge, over the pairing manager.
void fillMeshTrustHooks(MeshTrustBridge& trust, std::shared_ptr<pairing::PairingManager> pairing);
// The owner lookup, over the candidate owner files and the sealed-file reader.
void fillOwnerLookup(MeshTrustBridge& trust, std::vector<std::filesystem::path> files, SealedFileReader read);

} // namespace kiv::brain
