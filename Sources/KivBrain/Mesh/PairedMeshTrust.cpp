#include "KivBrain/Mesh/PairedMeshTrust.h"

#include "KivBase/Json.h"
#include "KivPairing/PairingManager.h"
#include "KivText/Text.h"

namespace kiv::brain {

bool isPairedPeer(pairing::PairingManager& pairing, const std::string& nodeID) { return pairing.deviceForMeshNodeID(nodeID).has_value(); }

std::optional<MeshTrustBridge::PairingMetadata> pairingMetadataFor(pairing::PairingManager& pairing, const std::string& nodeID)
{
    auto device = pairing.deviceForMeshNodeID(nodeID);
    if (!device)
        return std::nullopt;
    return MeshTrustBridge::PairingMetadata { .keyAgreementPublicKeyHex = device->meshKeyAgreementPublicKeyHex,
        .relayEndpoints = device->relayEndpoints.value_or(std::vector<std::string> {}),
        .tailscaleHostPort = device->tailscaleHostPort };
}

std::vector<MeshTrustBridge::PairedPeerMetadata> pairedPeerSnapshot(pairing::PairingManager& pairing)
{
    std::vector<MeshTrustBridge::PairedPeerMetadata> peers;
    for (auto& device : pairing.listDevices()) {
        if (!device.meshNodeID)
            continue;
        auto nodeID = text::asciiLowercased(*device.meshNodeID);
        if (nodeID.empty())
            continue;
        peers.push_back({ .nodeID = std::move(nodeID),
            .label = device.name,
            .keyAgreementPublicKeyHex = device.meshKeyAgreementPublicKeyHex,
            .relayEndpoints = device.relayEndpoints.value_or(std::vector<std::string> {}),
            .tailscaleHostPort = device.tailscaleHostPort });
    }
    return peers;
}

std::vector<std::filesystem::path> ownerFileCandidates(const std::filesystem::path& appSupport)
{
    return { appSupport / "Kiv" / "pairing" / "owner.json", appSupport / "KIV" / "pairing" / "owner.json" };
}

namespace {

// The "appleUserID" of an object whose members are all texts.
std::optional<std::string> appleUserIDIn(std::string_view bytes)
{
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    for (const auto& member : parsed->items())
        if (!member.value().is_string())
            return std::nullopt;
    const auto* found = json::find(*parsed, "appleUserID");
    if (!found || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::optional<std::string> ownerAppleUserID(const std::vector<std::filesystem::path>& files, const SealedFileReader& read)
{
    for (const auto& file : files) {
        auto bytes = read(file);
        if (!bytes)
            continue;
        if (auto id = appleUserIDIn(*bytes))
            return id;
    }
    return std::nullopt;
}

void fillMeshTrustHooks(MeshTrustBridge& trust, std::shared_ptr<pairing::PairingManager> pairing)
{
    trust.pairingPeerCheck.set([pairing](const std::string& nodeID) { return isPairedPeer(*pairing, nodeID); });
    trust.pairingMetadata.set([pairing](const std::string& nodeID) { return pairingMetadataFor(*pairing, nodeID); });
    trust.pairedPeerMetadataSnapshot.set([pairing] { return pairedPeerSnapshot(*pairing); });
}

void fillOwnerLookup(MeshTrustBridge& trust, std::vector<std::filesystem::path> files, SealedFileReader read)
{
    trust.localAppleSubProvider.set([files = std::move(files), read = std::move(read)] { return ownerAppleUserID(files, read); });
}

} // namespace kiv::brain
