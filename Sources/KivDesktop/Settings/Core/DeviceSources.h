#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

// What the Devices section and the pairing panel read of the services that
// own pairing and the mesh; the desktop fills them over the running brain.
namespace kiv::settings {

struct PairedDevice {
    std::string id;
    std::string name;
    std::optional<std::string> meshNodeID;
    std::optional<std::string> meshKeyAgreementPublicKeyHex;
    std::optional<std::vector<std::string>> relayEndpoints;
    std::optional<std::string> tailscaleHostPort;
    time::TimePoint pairedAt {};
    std::optional<time::TimePoint> lastSeen {};
    std::optional<std::string> userID {};
    std::optional<time::TimePoint> expiresAt {};

    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

// The pairing manager; it serialises its own calls.
class PairingDevices {
public:
    virtual ~PairingDevices() = default;
    virtual std::optional<PairedDevice> deviceForMeshNodeID(const std::string& nodeID) = 0;
    virtual std::vector<PairedDevice> listDevices() = 0;
    virtual bool setMeshInviteMetadata(const std::string& deviceID, const std::optional<std::string>& keyAgreementPublicKeyHex,
        const std::optional<std::vector<std::string>>& relayEndpoints, const std::optional<std::string>& tailscaleHostPort)
        = 0;
};

// One IPv4 address of this machine and the interface that carries it.
struct LocalAddress {
    std::string ip;
    std::string interfaceName;

    friend bool operator==(const LocalAddress&, const LocalAddress&) = default;
};

// The live one-time code as the pairing host publishes it.
struct PairingCodeState {
    bool active { false };
    std::string code;
    // The port the host advertises for the code; none while it advertises none.
    std::optional<std::uint16_t> advertisedPort;

    friend bool operator==(const PairingCodeState&, const PairingCodeState&) = default;
};

// The pairing host: the code, the owner binding and the paired devices.
// Main thread.
class PairingHostApi : public PairingDevices {
public:
    // False where this build pairs no phones.
    virtual bool available() = 0;
    // Whether the key shared with the companion app is set up: without it
    // every pairing request is refused, whatever code it carries.
    virtual bool attestationKeySet() = 0;
    virtual PairingCodeState codeState() = 0;
    virtual Expected<void> generateCode(const std::string& host, std::uint16_t port) = 0;
    virtual void expireCode() = 0;
    virtual Expected<void> unpair(const std::string& deviceID) = 0;
    virtual std::optional<std::string> boundOwnerAppleUserID() = 0;
    virtual void resetOwner() = 0;
    // This machine's usable IPv4 addresses (no 127.0.0.1, no 169.254.*) in
    // the system's order, and the one offered a phone by default.
    virtual std::vector<LocalAddress> localAddresses() = 0;
    virtual std::string primaryAddress() = 0;
};

// The pairing host of a build without pairing: no devices, no code.
std::shared_ptr<PairingHostApi> absentPairingHost();

struct MeshPeer {
    std::string id;
    std::string label;
    bool online { false };
    std::optional<std::string> endpoint;
    std::optional<time::TimePoint> lastMessageAt;
    friend bool operator==(const MeshPeer&, const MeshPeer&) = default;
};

struct LanDiscovery {
    std::string id;
    std::string serviceName;
    std::string endpoint;
    friend bool operator==(const LanDiscovery&, const LanDiscovery&) = default;
};

struct TailnetMachine {
    std::string id;
    std::string displayName;
    std::string hostName;
    std::vector<std::string> addresses;
    std::optional<std::string> os;
    bool online { false };
    std::optional<time::TimePoint> lastSeen;
    friend bool operator==(const TailnetMachine&, const TailnetMachine&) = default;
};

struct LinkRequest {
    std::string id;
    std::string requesterNodeID;
    std::string requesterLabel;
    time::TimePoint receivedAt {};
    friend bool operator==(const LinkRequest&, const LinkRequest&) = default;
};

// One event of the runtime's activity log, newest first in its list.
struct MeshActivity {
    enum class Kind { connection, disconnection, linkRequest, linkAccepted, linkRejected, task, knowledge };
    std::string id {};
    Kind kind { Kind::connection };
    std::optional<std::string> peerNodeID {};
    std::optional<std::string> peerLabel {};
    std::string message {};
    time::TimePoint at {};
    friend bool operator==(const MeshActivity&, const MeshActivity&) = default;
};

struct MeshDevices {
    std::vector<MeshPeer> peers;
    std::vector<LanDiscovery> discovered;
    std::vector<TailnetMachine> tailnet;
    std::vector<LinkRequest> pending;
    friend bool operator==(const MeshDevices&, const MeshDevices&) = default;
};

// What the Devices section reads of the mesh runtime and asks of it. Main
// thread.
class MeshDevicesApi {
public:
    virtual ~MeshDevicesApi() = default;
    virtual MeshDevices devices() = 0;
    // Ignored while the runtime starts or runs, or is switched off.
    virtual void start() = 0;
    virtual Expected<void> disconnectPeer(const std::string& nodeID) = 0;
    // The link request to a node, made here and sent by running what comes
    // back on another thread: sending may dial the node first, which can
    // take the dial's whole deadline. What it holds is released on the main
    // thread.
    virtual std::function<Expected<void>()> linkRequestTo(const std::string& nodeIDOrServiceName) = 0;
    virtual Expected<void> acceptLinkRequest(const std::string& nodeID) = 0;
    virtual Expected<void> rejectLinkRequest(const std::string& nodeID) = 0;
    // This node's id; empty while no runtime runs or before it has one.
    virtual std::string myNodeID() { return {}; }
    // The runtime's recent events, newest first; none without a runtime.
    virtual std::vector<MeshActivity> activityEvents() { return {}; }
    // Why the mesh sees no one on the local network, while that is denied or
    // suspected; nothing otherwise, and without a runtime.
    virtual std::optional<std::string> localNetworkBanner() { return std::nullopt; }
};

// The mesh of a program without a mesh runtime: nothing known, every
// action refused.
std::shared_ptr<MeshDevicesApi> absentMeshDevices();

} // namespace kiv::settings
