#pragma once

#include "KivBrain/CodingAgents/Fleet/HarnessRoutes.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::brain {

class ZuraziruLoadBalancer;

// POST /v1/cc/peer: relays a message from one coding-agent instance to
// another registered one by typing it, in a short envelope, into the pane
// the target registered, and logs the delivery. Answers once Enter is sent;
// never waits for the receiver.
class CCPeerRoute {
public:
    static constexpr std::string_view bufferName = "kiv-cc-peer";
    static constexpr std::size_t maxMessageBytes = 262144;

    struct Services {
        std::shared_ptr<ZuraziruLoadBalancer> balancer;
        std::string homeDirectory;
        // Dates the delivery; the system clock when empty.
        std::function<std::chrono::system_clock::time_point()> now {};
    };

    explicit CCPeerRoute(Services services);

    HarnessAnswer handle(std::string_view body) const;

    // The text typed into the receiver's pane.
    static std::string wrap(std::string_view message, std::string_view from, std::string_view thread);
    std::string logPath() const;

private:
    void appendToLog(const nlohmann::json& line) const;

    Services m_services;
};

} // namespace kiv::brain
