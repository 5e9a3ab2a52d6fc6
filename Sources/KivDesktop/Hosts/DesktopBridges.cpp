#include "KivBrain/Brain.h"

#include "KivDesktop/Hosts/DesktopBridges.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

namespace kiv::desktop {

bool deleteFirstDraftFor(ModuleDrafts& drafts, const std::string& appID)
{
    for (const auto& draft : drafts.drafts()) {
        if (draft.targetAppId == appID) {
            drafts.remove(draft.id);
            return true;
        }
    }
    return false;
}

bool isPairedPeer(PairingDevices& pairing, const std::string& nodeID)
{
    return pairing.deviceForMeshNodeID(nodeID).has_value();
}

std::optional<brain::MeshTrustBridge::PairingMetadata> pairingMetadataFor(PairingDevices& pairing, const std::string& nodeID)
{
    auto device = pairing.deviceForMeshNodeID(nodeID);
    if (!device)
        return std::nullopt;
    return brain::MeshTrustBridge::PairingMetadata { .keyAgreementPublicKeyHex = device->meshKeyAgreementPublicKeyHex,
        .relayEndpoints = device->relayEndpoints.value_or(std::vector<std::string> {}),
        .tailscaleHostPort = device->tailscaleHostPort };
}

std::vector<brain::MeshTrustBridge::PairedPeerMetadata> pairedPeerSnapshot(PairingDevices& pairing)
{
    std::vector<brain::MeshTrustBridge::PairedPeerMetadata> peers;
    for (auto& device : pairing.listDevices()) {
        if (!device.meshNodeID)
            continue;
        auto nodeID = text::lowercased(*device.meshNodeID);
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

void fillDockHooks(appcontrol::DockNavigationBridge& dock, const AppHostAccess& appHost, ModuleDrafts* drafts)
{
    if (appHost.activate)
        dock.setActiveAppID = [activate = appHost.activate](const std::string& appID) { activate(appID); };
    if (drafts)
        dock.deleteDraftByTargetAppID = [drafts](const std::string& appID) { return deleteFirstDraftFor(*drafts, appID); };
}

void fillMeshTrustHooks(brain::MeshTrustBridge& trust, PairingDevices& pairing)
{
    trust.pairingPeerCheck.set([&pairing](const std::string& nodeID) { return isPairedPeer(pairing, nodeID); });
    trust.pairingMetadata.set([&pairing](const std::string& nodeID) { return pairingMetadataFor(pairing, nodeID); });
    trust.pairedPeerMetadataSnapshot.set([&pairing] { return pairedPeerSnapshot(pairing); });
}

void fillOwnerLookup(brain::MeshTrustBridge& trust, std::vector<std::filesystem::path> files, SealedFileReader read)
{
    trust.localAppleSubProvider.set([files = std::move(files), read = std::move(read)] { return ownerAppleUserID(files, read); });
}

} // namespace kiv::desktop
