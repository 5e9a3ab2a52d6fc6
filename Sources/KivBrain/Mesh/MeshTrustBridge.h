#pragma once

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
    struct PairingMetadata {
        std::optional<std::string> keyAgreementPublicKeyHex;
        std::vector<std::string> relayEndpoints;
        std::optional<std::string> tailscaleHostPort;
        bool operator==(const PairingMetadata&) const = default;
    };
    struct PairedPeerMetadata {
        std::string nodeID;
        std::string label;
        std::optional<std::string> keyAgreementPublicKeyHex;
        std::vector<std::string> relayEndpoints;
        std::optional<std::string> tailscaleHostPort;
        bool operator==(const PairedPeerMetadata&) const = default;
    };

    HookSlot<std::function<bool(const std::string& nodeID)>> pairingPeerCheck;
    HookSlot<std::function<std::optional<PairingMetadata>(const std::string& nodeID)>> pairingMetadata;
    HookSlot<std::function<std::vector<PairedPeerMetadata>()>> pairedPeerMetadataSnapshot;
    HookSlot<std::function<std::optional<std::string>()>> localAppleSubProvider;
};

} // namespace kiv::brain
