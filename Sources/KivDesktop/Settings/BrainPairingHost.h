#pragma once

#include "KivSettingsCore/DeviceSources.h"

#include <QMetaObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kiv::pairing {
class PairingHost;
class PairingManager;
struct PairingHostState;
}

namespace kiv::desktop {

class BrainHost;

// The pairing panel's and the device list's pairing host over the running
// brain's pairing host: the code, the advertised port and the paired devices
// as that host publishes them, and the owner binding it keeps. It follows
// each new brain the host publishes; while none runs it lists nothing and
// pairs nothing. Main thread.
class BrainPairingHost final : public settings::PairingHostApi {
public:
    explicit BrainPairingHost(BrainHost& brainHost);
    ~BrainPairingHost() override;
    BrainPairingHost(const BrainPairingHost&) = delete;
    BrainPairingHost& operator=(const BrainPairingHost&) = delete;

    std::optional<settings::PairedDevice> deviceForMeshNodeID(const std::string& nodeID) override;
    std::vector<settings::PairedDevice> listDevices() override;
    bool setMeshInviteMetadata(const std::string& deviceID, const std::optional<std::string>& keyAgreementPublicKeyHex,
        const std::optional<std::vector<std::string>>& relayEndpoints, const std::optional<std::string>& tailscaleHostPort) override;

    bool available() override;
    bool attestationKeySet() override;
    settings::PairingCodeState codeState() override;
    Expected<void> generateCode(const std::string& host, std::uint16_t port) override;
    void expireCode() override;
    Expected<void> unpair(const std::string& deviceID) override;
    std::optional<std::string> boundOwnerAppleUserID() override;
    void resetOwner() override;
    std::vector<settings::LocalAddress> localAddresses() override;
    std::string primaryAddress() override;

private:
    // The published state as last heard, guarded: the host publishes on
    // whichever thread changed it (a phone pairing over its own port).
    struct Published {
        std::mutex mutex;
        std::vector<settings::PairedDevice> devices;
        settings::PairingCodeState code;
    };

    void follow(std::shared_ptr<pairing::PairingHost> host);
    pairing::PairingManager* manager() const;

    BrainHost& m_brainHost;
    std::shared_ptr<pairing::PairingHost> m_host;
    std::uint64_t m_subscription { 0 };
    // Shared with the observer, which may run while this object goes away.
    std::shared_ptr<Published> m_published { std::make_shared<Published>() };
    QMetaObject::Connection m_brainChanged;
};

} // namespace kiv::desktop
