#pragma once

#include "KivBase/Channel.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// Everything known about how to reach one peer. The node id and the
// key-agreement key are kept in lower case, so endpoints compare alike
// whatever case they were given in.
struct PeerEndpoint {
    std::string nodeID;
    std::optional<std::string> label;
    // host:port, the port after the last colon.
    std::optional<std::string> lanHostPort;
    std::optional<std::string> tailscaleHostPort;
    std::vector<std::string> relayURLs;
    std::optional<std::string> keyAgreementPublicKeyHex;

    static PeerEndpoint make(std::string_view nodeID, std::optional<std::string> label, std::optional<std::string> lanHostPort,
        std::optional<std::string> tailscaleHostPort, std::vector<std::string> relayURLs, std::optional<std::string> keyAgreementPublicKeyHex);

    bool operator==(const PeerEndpoint&) const = default;
};

// Connecting to a peer as a whole failed: no transport could be tried, or
// every one that was tried failed.
struct MeshConnectError {
    enum class Case {
        noTransportAvailable,
        allTransportsFailed,
    };

    Case kind;
    std::string nodeID;
    std::vector<std::string> attempted;

    static MeshConnectError noTransportAvailable(std::string nodeID);
    static MeshConnectError allTransportsFailed(std::string nodeID, std::vector<std::string> attempted);

    std::string description() const;
    bool operator==(const MeshConnectError&) const = default;
};

using InboundChannels = kiv::Channel<std::shared_ptr<MeshAuthenticatedChannel>>;

// One way of reaching peers ("lan", "tailscale", "relay"): it dials out to an
// endpoint and hands over the channels peers open to this node, each only
// once its handshake has completed.
class MeshTransport {
public:
    virtual ~MeshTransport() = default;

    virtual std::string_view transportID() const = 0;
    virtual MeshExpected<void> start() = 0;
    virtual void stop() = 0;
    virtual MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connect(
        const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel) = 0;
    // A stream of inbound channels; one that is already closed when the
    // transport only dials out or has stopped.
    virtual std::shared_ptr<InboundChannels> incoming() = 0;
};

} // namespace kiv::mesh
