#pragma once

#include "KivBase/PairedPeerRecords.h"
#include "KivBrain/HookSlot.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// The slots through which the mesh asks the desktop's pairing records which
// peers to trust and how to reach them, and who owns this machine.
class MeshTrustBridge {
public:
    using PairingMetadata = base::PairingMetadata;
    using PairedPeerMetadata = base::PairedPeerMetadata;

    HookSlot<std::function<bool(const std::string& nodeID)>> pairingPeerCheck;
    HookSlot<std::function<std::optional<PairingMetadata>(const std::string& nodeID)>> pairingMetadata;
    HookSlot<std::function<std::vector<PairedPeerMetadata>()>> pairedPeerMetadataSnapshot;
    HookSlot<std::function<std::optional<std::string>()>> localAppleSubProvider;
};

} // namespace kiv::brain
