#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::base {

// What the pairing records hold of how to reach one paired peer: the mesh
// reads them and the program's pairing side fills them, so they live below
// both.
struct PairingMetadata {
    std::optional<std::string> keyAgreementPublicKeyHex;
    std::vector<std::string> relayEndpoints;
    std::optional<std::string> tailscaleHostPort;
    bool operator==(const PairingMetadata&) const = default;
};

// One paired peer with its label and the same ways to reach it.
struct PairedPeerMetadata {
    std::string nodeID;
    std::string label;
    std::optional<std::string> keyAgreementPublicKeyHex;
    std::vector<std::string> relayEndpoints;
    std::optional<std::string> tailscaleHostPort;
    bool operator==(const PairedPeerMetadata&) const = default;
};

} // namespace kiv::base
