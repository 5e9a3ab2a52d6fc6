#pragma once

#include "KivSettingsCore/DeviceSources.h"

#include <memory>

namespace kiv::brain {
class Brain;
}
namespace kiv::pairing {
class PairingManager;
}

namespace kiv::desktop {

class BrainHost;

// The pairing panel's and the device list's pairing host over the running
// brain's pairing manager and its owner record. While no brain runs it
// lists nothing and pairs nothing. Main thread.
class BrainPairingHost final : public settings::PairingHostApi {
public:
    explicit BrainPairingHost(BrainHost& brainHost);

    std::optional<settings::PairedDevice> deviceForMeshNodeID(const std::string& nodeID) override;
    std::vector<settings::PairedDevice> listDevices() override;
    bool setMeshInviteMetadata(const std::string& deviceID, const std::optional<std::string>& keyAgreementPublicKeyHex,
        const std::optional<std::vector<std::string>>& relayEndpoints, const std::optional<std::string>& tailscaleHostPort) override;

    bool available() override;
    settings::PairingCodeState codeState() override;
    Expected<void> generateCode(const std::string& host, std::uint16_t port) override;
    void expireCode() override;
    Expected<void> unpair(const std::string& deviceID) override;
    std::optional<std::string> boundOwnerAppleUserID() override;
    void resetOwner() override;
    std::vector<settings::LocalAddress> localAddresses() override;
    std::string primaryAddress() override;

private:
    pairing::PairingManager* manager() const;

    BrainHost& m_brainHost;
    // The port the live code was made for, advertised while it lives.
    std::optional<std::uint16_t> m_advertisedPort;
};

} // namespace kiv::desktop
