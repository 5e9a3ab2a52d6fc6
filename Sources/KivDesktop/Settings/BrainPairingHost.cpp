/*
 * Connects the settings pairing interface to the pairing host inside whichever brain is running.
 * Each brain change passes through `follow`, which drops the old host, empties the published copy
 * and subscribes to the new host. The observer turns each state it hears into settings types under
 * a mutex, and `listDevices` and `codeState` read that copy after giving the host a chance to
 * update it. Commands go straight to the host, while lookups by mesh node and invite metadata go
 * to the brain's pairing manager.
 */
#include "KivDesktop/Settings/BrainPairingHost.h"

#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivPairing/LocalNetworkInfo.h"
#include "KivPairing/PairingHost.h"
#include "KivPairing/PairingManager.h"
#include "KivPairing/PairingSignatures.h"

namespace kiv::desktop {

namespace {

// Copies field by field by name, so a field added to both device types stays out of the panel
// until it is listed here too.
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

std::shared_ptr<pairing::PairingHost> hostOf(const std::shared_ptr<brain::Brain>& brain)
{
    // Yields null both when no brain runs and when the brain has no pairing host, so callers have
    // one case to test.
    auto* host = brain ? brain->hostedServices().pairingHost : nullptr;
    if (!host)
        return nullptr;
    // The host reads the assembly's files: it keeps their brain with it.
    return std::shared_ptr<pairing::PairingHost>(brain, host);
}

} // namespace

BrainPairingHost::BrainPairingHost(BrainHost& brainHost)
    : m_brainHost(brainHost)
{
    // `brainChanged` reports only later changes, so a brain that is already running has to be
    // picked up here.
    follow(hostOf(brainHost.brain()));
    // This class is no QObject, so the connection hangs on `brainHost` and does not end with this
    // object; the destructor has to cut it because the lambda captures `this`.
    m_brainChanged = QObject::connect(&brainHost, &BrainHost::brainChanged, &brainHost, [this] { follow(hostOf(m_brainHost.brain())); });
}

BrainPairingHost::~BrainPairingHost()
{
    // Cut first, so that no brain change can subscribe again after `follow(nullptr)` has
    // unsubscribed.
    QObject::disconnect(m_brainChanged);
    follow(nullptr);
}

void BrainPairingHost::follow(std::shared_ptr<pairing::PairingHost> host)
{
    // Compares host pointers: a repeated signal for the same host keeps the subscription and the
    // published copy.
    if (host == m_host)
        return;
    // `m_host` shares ownership of the old brain, so the old host is still alive for this call
    // even if `BrainHost` has already let go of it.
    if (m_host)
        m_host->unsubscribe(m_subscription);
    {
        std::lock_guard lock(m_published->mutex);
        m_published->devices.clear();
        m_published->code = {};
    }
    m_host = std::move(host);
    if (!m_host)
        return;
    // Captures the shared `Published` and not `this`, and builds the new lists before locking, so
    // the mutex is held only for the two moves.
    auto hear = [published = m_published](const pairing::PairingHostState& state) {
        std::vector<settings::PairedDevice> devices;
        for (const auto& device : state.pairedDevices)
            devices.push_back(shown(device));
        settings::PairingCodeState code;
        // With no active pairing `code` stays default-made, so an old code or port is not carried
        // over.
        if (state.pairingActive)
            code = { .active = true, .code = state.pairingCode, .advertisedPort = state.advertisedPort };
        std::lock_guard lock(published->mutex);
        published->devices = std::move(devices);
        published->code = std::move(code);
    };
    // Subscribes before reading the state, so a change between the two lines is still heard; the
    // direct call then fills the copy without waiting for the next publication.
    m_subscription = m_host->subscribe(hear);
    hear(m_host->state());
}

pairing::PairingManager* BrainPairingHost::manager() const
{
    // Asks for the brain anew on each call. The pointer belongs to that brain, so use it at once
    // and do not store it.
    const auto& brain = m_brainHost.brain();
    return brain ? brain->hostedServices().pairingManager : nullptr;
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
    // The refresh comes before the lock: the observer takes the same mutex, which is not
    // recursive, so a publication on this thread would deadlock under it.
    if (!m_host)
        return {};
    // A phone that pairs over the routes changes the manager's records, not
    // the host's publication: ask the host to republish what it holds.
    m_host->refresh();
    std::lock_guard lock(m_published->mutex);
    return m_published->devices;
}

bool BrainPairingHost::setMeshInviteMetadata(const std::string& deviceID, const std::optional<std::string>& keyAgreementPublicKeyHex,
    const std::optional<std::vector<std::string>>& relayEndpoints, const std::optional<std::string>& tailscaleHostPort)
{
    auto* pairing = manager();
    // False covers both no manager and a manager that declined; in neither case is the host asked
    // to refresh.
    if (!pairing || !pairing->setMeshInviteMetadata(deviceID, keyAgreementPublicKeyHex, relayEndpoints, tailscaleHostPort))
        return false;
    if (m_host)
        m_host->refresh();
    return true;
}

bool BrainPairingHost::available() { return m_host != nullptr; }

bool BrainPairingHost::attestationKeySet()
{
    const auto& brain = m_brainHost.brain();
    // Needs the whole chain: a brain, its pairing context, an attestation object and a configured
    // key. A gap anywhere answers false.
    const auto* pairing = brain ? brain->context().pairing.get() : nullptr;
    return pairing && pairing->attestation && pairing->attestation->configured();
}

settings::PairingCodeState BrainPairingHost::codeState()
{
    // Reading has a side effect: a lapsed code is swept here, before the copy is read, so a panel
    // that polls this also retires old codes.
    if (!m_host)
        return {};
    // The manager lets a code lapse only when asked; the host then stops
    // announcing it and publishes it gone.
    if (auto* pairing = manager(); pairing && pairing->sweepExpiredCode())
        m_host->expireCode();
    std::lock_guard lock(m_published->mutex);
    return m_published->code;
}

Expected<void> BrainPairingHost::generateCode(const std::string& host, std::uint16_t port)
{
    // The error means only that no host is followed; once there is one, this answers success after
    // passing the request on.
    if (!m_host)
        return std::unexpected(notRunning());
    m_host->generateCode(host, port);
    return {};
}

void BrainPairingHost::expireCode()
{
    if (m_host)
        m_host->expireCode();
}

Expected<void> BrainPairingHost::unpair(const std::string& deviceID)
{
    if (!m_host)
        return std::unexpected(notRunning());
    if (!m_host->unpair(deviceID))
        return std::unexpected(Error { "No paired device " + deviceID + "; the list was out of date and is now refreshed." });
    return {};
}

std::optional<std::string> BrainPairingHost::boundOwnerAppleUserID()
{
    if (!m_host)
        return std::nullopt;
    // An empty ID counts as no owner, so callers need to test only for `nullopt`.
    auto owner = m_host->boundOwnerAppleUserID();
    if (owner && owner->empty())
        return std::nullopt;
    return owner;
}

void BrainPairingHost::resetOwner()
{
    if (m_host)
        m_host->resetOwner();
}

std::vector<settings::LocalAddress> BrainPairingHost::localAddresses()
{
    // Needs no brain, so addresses can be listed while pairing is unavailable.
    std::vector<settings::LocalAddress> addresses;
    for (const auto& address : pairing::localnetwork::all())
        addresses.push_back({ address.ip, address.interface });
    return addresses;
}

std::string BrainPairingHost::primaryAddress() { return pairing::localnetwork::primary(); }

} // namespace kiv::desktop
