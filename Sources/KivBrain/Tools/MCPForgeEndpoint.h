#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/TurnRunner.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// The MCP server outside coding agents reach the tool catalogue through:
// JSON-RPC 2.0 posted to one URL, the handshake, the tool listing and tool
// calls. The gateway checks the per-launch token before a request gets here.
// Every answer is 200; a notification gets an empty body.
class MCPForgeEndpoint {
public:
    static constexpr std::string_view path = "/v1/mcp/kiv-forge";
    static constexpr std::string_view protocolVersion = "2024-11-05";
    static constexpr std::string_view serverName = "kiv-forge";
    static constexpr std::string_view serverVersion = "0.2.0";
    // How long a tool call may run before the agent is told it goes on in the
    // background.
    static constexpr std::chrono::milliseconds defaultDeadline { std::chrono::seconds(50) };

    // Tool calls run on `runner`, so one that outlives its request still ends
    // before the brain does.
    MCPForgeEndpoint(BrainToolHost& host, std::shared_ptr<TurnRunner> runner, std::chrono::milliseconds deadline = defaultDeadline);

    // The whole HTTP answer to a request body.
    ResponseBytes respond(std::string_view body) const;
    // The JSON-RPC body alone; empty when no response is due.
    std::string responseBody(std::string_view body) const;

private:
    std::optional<nlohmann::json> handleSingleRPC(const nlohmann::json& request) const;
    nlohmann::json toolsListResult() const;
    nlohmann::json toolsCallResponse(const nlohmann::json& id, const nlohmann::json& params) const;

    BrainToolHost& m_host;
    std::shared_ptr<TurnRunner> m_runner;
    std::chrono::milliseconds m_deadline;
};

} // namespace kiv::brain
