#include "KivDesktop/Settings/BrainPairingHost.h"

#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivPairing/KeychainSealedStore.h"
#include "KivPairing/PairingFiles.h"
#include "KivPairing/PairingManager.h"
#include "KivSettingsCore/DeviceList.h"

#include <QNetworkInterface>

namespace kiv::desktop {

namespace {

settings::PairedDevice shown(const pairing::PairedDevice& device)
{
    return { .id = device.id,
        .name = device.name,
        .meshNodeID = device.meshNodeID,
        .meshKeyAgreementPublicKeyHex = device.meshKeyAgreementPublicKeyHex,
        .relayEndpoints = device.relayEndpoints,
        .tailscaleHostPort = device.tailscaleHostPort,
        .pairedAt = device.pairedAt,
        .lastSeen = device.lastSeen,
        .userID = device.userID,
        .expiresAt = device.expiresAt };
}

Error notRunning() { return Error { "The brain is not running; pairing starts with it." }; }

} // namespace

BrainPairingHost::BrainPairingHost(BrainHost& brainHost)
    : m_brainHost(brainHost)
{
}

pairing::PairingManager* BrainPairingHost::manager() const
{
    const auto& brain = m_brainHost.brain();
    if (!brain || !brain->context().pairing)
        return nullptr;
    return brain->context().pairing->manager.get();
}

std::optional<settings::PairedDevice> BrainPairingHost::deviceForMeshNodeID(const std::string& nodeID)
{
    auto* pairing = manager();
    if (!pairing)
        return std::nullopt;
    auto device = pairing->deviceForMeshNodeID(nodeID);
    if (!device)
        return std::nullopt;
    return shown(*device);
}

std::vector<settings::PairedDevice> BrainPairingHost::listDevices()
{
    std::vector<settings::PairedDevice> devices;
    if (auto* pairing = manager())
        for (const auto& device : pairing->listDevices())
            devices.push_back(shown(device));
    return devices;
}

bool BrainPairingHost::setMeshInviteMetadata(const std::string& deviceID, const std::optional<std::string>& keyAgreementPublicKeyHex,
    const std::optional<std::vector<std::string>>& relayEndpoints, const std::optional<std::string>& tailscaleHostPort)
{
    auto* pairing = manager();
    return pairing && pairing->setMeshInviteMetadata(deviceID, keyAgreementPublicKeyHex, relayEndpoints, tailscaleHostPort);
}

bool BrainPairingHost::available() { return manager() != nullptr; }

settings::PairingCodeState BrainPairingHost::codeState()
{
    auto* pairing = manager();
    if (!pairing)
        return {};
    pairing->sweepExpiredCode();
    auto state = pairing->codeState();
    if (!state.active)
        return {};
    return { .active = true, .code = state.code, .advertisedPort = m_advertisedPort };
}

Expected<void> BrainPairingHost::generateCode(const std::string& host, std::uint16_t port)
{
    auto* pairing = manager();
    if (!pairing)
        return std::unexpected(notRunning());
    pairing->generateCode(host, port, std::nullopt);
    m_advertisedPort = port;
    return {};
}

void BrainPairingHost::expireCode()
{
    if (auto* pairing = manager())
        pairing->expireCode();
}

Expected<void> BrainPairingHost::unpair(const std::string& deviceID)
{
    auto* pairing = manager();
    if (!pairing)
        return std::unexpected(notRunning());
    if (!pairing->unpair(deviceID))
        return std::unexpected(Error { "No paired device " + deviceID + "; the list was out of date and is now refreshed." });
    return {};
}

std::optional<std::string> BrainPairingHost::boundOwnerAppleUserID()
{
    const auto& brain = m_brainHost.brain();
    if (!brain || !brain->context().pairing)
        return std::nullopt;
    auto owner = brain->context().pairing->files->ownerAppleUserID();
    if (owner && owner->empty())
        return std::nullopt;
    return owner;
}

void BrainPairingHost::resetOwner()
{
    const auto& brain = m_brainHost.brain();
    if (!brain || !brain->context().pairing)
        return;
    auto& assembly = *brain->context().pairing;
    assembly.sealed->remove(assembly.files->ownerPath());
}

std::vector<settings::LocalAddress> BrainPairingHost::localAddresses()
{
    std::vector<settings::LocalAddress> addresses;
    for (const auto& interface : QNetworkInterface::allInterfaces()) {
        for (const auto& entry : interface.addressEntries()) {
            const auto ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            auto text = ip.toString().toStdString();
            if (text == "127.0.0.1" || text.starts_with("169.254."))
                continue;
            addresses.push_back({ text, interface.name().toStdString() });
        }
    }
    return addresses;
}

std::string BrainPairingHost::primaryAddress() { return settings::primaryLocalAddress(localAddresses()); }

} // namespace kiv::desktop
