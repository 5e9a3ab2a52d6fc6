#pragma once

#include "KivBrain/MeshTrustBridge.h"
#include "KivDesktop/Hosts/BrainHost.h"

#include "KivAppControl/AppHooks.h"
#include "KivBase/MainQueue.h"
#include "KivDesktop/Hosts/BrainSubscriptionHolder.h"
#include "KivSettingsCore/DeviceSources.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop {

// What the hooks need of the services that own pairing, the mesh and the
// module drafts. Each arrives with its own subsystem; until then its hooks
// stay empty and their callers treat them as not wired.

using settings::PairedDevice;
using settings::PairingDevices;

// The module drafts, in the store's order. Main thread only.
class ModuleDrafts {
public:
    struct Draft {
        std::string id;
        std::string targetAppId;
    };
    virtual ~ModuleDrafts() = default;
    virtual std::vector<Draft> drafts() const = 0;
    virtual void remove(const std::string& draftID) = 0;
};

// The unsealed bytes of a sealed file, or nothing when it is missing or
// cannot be unsealed.
using SealedFileReader = std::function<std::optional<std::string>(const std::filesystem::path& file)>;

// Deletes the first draft whose target is the app; true when one was.
bool deleteFirstDraftFor(ModuleDrafts& drafts, const std::string& appID);

bool isPairedPeer(PairingDevices& pairing, const std::string& nodeID);
std::optional<brain::MeshTrustBridge::PairingMetadata> pairingMetadataFor(PairingDevices& pairing, const std::string& nodeID);
// Every device with a mesh node id, the id lower-cased.
std::vector<brain::MeshTrustBridge::PairedPeerMetadata> pairedPeerSnapshot(PairingDevices& pairing);

// <appSupport>/Kiv/pairing/owner.json, then <appSupport>/KIV/pairing/owner.json.
std::vector<std::filesystem::path> ownerFileCandidates(const std::filesystem::path& appSupport);
// The first non-empty "appleUserID" text of an owner file that unseals and
// parses as an object of texts.
std::optional<std::string> ownerAppleUserID(const std::vector<std::filesystem::path>& files, const SealedFileReader& read);

// The dock hooks: activation through the app host, draft removal through
// the drafts. A slot whose target is missing stays empty.
void fillDockHooks(appcontrol::DockNavigationBridge& dock, const AppHostAccess& appHost, ModuleDrafts* drafts);

// The pairing hooks of the mesh trust bridge, over the pairing manager.
void fillMeshTrustHooks(brain::MeshTrustBridge& trust, PairingDevices& pairing);

// The owner lookup, over the candidate owner files and the sealed-file reader.
void fillOwnerLookup(brain::MeshTrustBridge& trust, std::vector<std::filesystem::path> files, SealedFileReader read);

} // namespace kiv::desktop
