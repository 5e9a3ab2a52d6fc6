#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/BrainError.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::brain {

class BrainRoutes;
class ChatAssembly;
class ContinuityAssembly;
class ForemanAssembly;
class MemoryAssembly;
class ModelAssembly;
class PeripheryAssembly;
class ToolsAssembly;
class AutonomyAssembly;
class MediaAssembly;
class PairingAssembly;
class MeshAssembly;

// The gateway: the route table over what each assembly offers its route
// family, and the listener, which retries while another process still holds
// the port. A gateway handed in by the program gets none of the brain's services.
class GatewayAssembly {
public:
    static constexpr int listenAttempts = 5;

    struct Sources {
        const ModelAssembly& models;
        const MemoryAssembly& memory;
        const ForemanAssembly& foreman;
        const ContinuityAssembly& continuity;
        const ChatAssembly& chat;
        const ToolsAssembly& tools;
        const PeripheryAssembly& periphery;
        const AutonomyAssembly& autonomy;
        const MediaAssembly& media;
        const PairingAssembly& pairing;
        MeshAssembly& mesh;
    };

    GatewayAssembly(BrainShared& shared, const BrainOptions& options, const Sources& sources);
    ~GatewayAssembly();
    GatewayAssembly(const GatewayAssembly&) = delete;
    GatewayAssembly& operator=(const GatewayAssembly&) = delete;

    // Holds the port, retrying while another process still has it; callers
    // are refused until `open`, once everything a request needs has started.
    // Fails only when it cannot bind.
    BrainExpected<void> bind();
    // Fails only when it cannot listen.
    BrainExpected<void> open();

    // Absent when a gateway was handed in.
    const GatewayServices* routeServices() const;

    std::shared_ptr<BrainRoutes> routes;
    std::shared_ptr<GatewayServer> server;

    // The variable that moves the port.
    static constexpr std::string_view kPortVariable = "KIV_PORT";

    // How a message names where the port came from: "the default", "set in
    // Settings > General", "set by KIV_PORT".
    static std::string describedSource(PortSource source);
    PortSource portSource() const { return m_portSource; }

    // What holds the port, named with where it came from, and what to
    // change, in one sentence ("Kiv cannot start: port 1984 ...").
    static std::string portInUseSentence(std::uint16_t port, PortSource source);

private:
    std::string portInUseLine(std::uint16_t port) const;

    BrainShared& m_shared;
    const std::chrono::milliseconds m_listenRetryDelay;
    const PortSource m_portSource;
};

} // namespace kiv::brain
