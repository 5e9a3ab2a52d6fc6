#pragma once

#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Transport/MeshAuthenticatedListener.h"
#include "KivMesh/Transport/MeshLANBrowser.h"
#include "KivMesh/Transport/MeshTransport.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::mesh {

// The mesh on the local network ("lan"): started, it listens for peers and
// announces this node under its node id as "_kiv-mesh._tcp", browses for the
// other nodes, hands each inbound authenticated channel to every subscriber
// (closing it when there is none), and dials a peer at the endpoint browsing
// found for its node id, else at its LAN host and port.
class LANTransport final : public MeshTransport {
public:
    static constexpr std::string_view id = "lan";
    static constexpr const char* serviceType = MeshServiceAdvertiser::defaultServiceType;

    struct DiscoveryEvent {
        enum class Kind {
            appeared,
            disappeared,
        };
        Kind kind;
        // As the browser reported it, not lower-cased.
        std::string serviceName;
        std::string endpointDescription;
        // Empty for `disappeared`.
        std::map<std::string, std::string> txtRecord;
        bool operator==(const DiscoveryEvent&) const = default;
    };
    using DiscoveryEvents = kiv::Channel<DiscoveryEvent>;

    struct Settings {
        // Where the listener binds; the address announced with it.
        std::string host { "127.0.0.1" };
        // 0: any free port.
        std::uint16_t port { 0 };
        std::chrono::milliseconds handshakeTimeout { MeshAuthenticatedListener::handshakeTimeout };
        std::chrono::milliseconds dialDeadline { MeshAuthenticatedChannel::dialDeadline };
        MeshAuthenticatedListener::LogLine log;
    };

    LANTransport(std::shared_ptr<MeshIO> io, MeshIdentity& identity, std::string ownerLabel, std::shared_ptr<ServiceDirectory> directory, Settings settings);
    ~LANTransport() override;
    LANTransport(const LANTransport&) = delete;
    LANTransport& operator=(const LANTransport&) = delete;

    std::string_view transportID() const override { return id; }
    MeshExpected<void> start() override { return start(std::nullopt); }
    // A repeated start and a start after stop do nothing. Browsing that
    // cannot run here does not fail the start: the node still listens and
    // can be dialled, and discoveryProblem() says why.
    MeshExpected<void> start(std::optional<std::map<std::string, std::string>> txtRecord);
    void stop() override;
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connect(
        const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel) override;
    std::shared_ptr<InboundChannels> incoming() override;
    // Replays an `appeared` for every service present, then live events.
    std::shared_ptr<DiscoveryEvents> discoveryEvents();
    // Discovered node id (lower case) to its endpoint's description.
    std::map<std::string, std::string> discoveredSnapshot() const;

    std::optional<std::uint16_t> listenPort() const;
    std::string discoveryProblem() const;

    // "host:port" with the port after the last colon: digits (one leading
    // "+" allowed) of at most 65535; nothing without a port.
    static std::optional<ServiceAddress> parseHostPort(std::string_view text);

private:
    void acceptLoop();
    void browseLoop(std::stop_token stop, std::shared_ptr<MeshLANBrowser::Events> events);
    void handleBrowserEvent(const MeshLANBrowser::Event& event);
    MeshExpected<ServiceAddress> resolveEndpoint(const PeerEndpoint& endpoint);

    const std::shared_ptr<MeshIO> m_io;
    MeshIdentity& m_identity;
    const std::string m_ownerLabel;
    const std::shared_ptr<ServiceDirectory> m_directory;
    const Settings m_settings;

    // Held through start and stop so they never interleave.
    std::mutex m_lifecycleMutex;
    std::unique_ptr<MeshAuthenticatedListener> m_listener;
    std::unique_ptr<MeshLANBrowser> m_browser;
    std::jthread m_acceptThread;
    std::jthread m_browseThread;

    mutable std::mutex m_mutex;
    std::optional<std::uint16_t> m_listenPort;
    std::string m_discoveryProblem;
    std::map<std::string, ServiceRecord> m_discovered;
    std::map<std::string, DiscoveryEvent> m_lastDiscoveryEvents;
    std::vector<std::shared_ptr<InboundChannels>> m_incoming;
    std::vector<std::shared_ptr<DiscoveryEvents>> m_discoverySubscribers;
    bool m_stopped { false };
};

} // namespace kiv::mesh
