#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/TaskCaller.h"
#include "KivBrain/TurnRunner.h"

#include "KivBase/NlohmannJson.h"

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class DidOduraMCPBridge;

// Whom the MCP endpoint serves besides the program's own caller.
struct MCPForgeCallers {
    // The tokens of the tasks' agents; none, only the per-launch token passes.
    std::shared_ptr<const TaskCallerTokens> agentTokens {};
    // The module-making family, for the one tool it runs without listing
    // it (the fetch from a peer); none, that tool is unknown.
    const DidOduraMCPBridge* forgeBridge { nullptr };
};

// The MCP server outside coding agents reach the tool catalogue through:
// JSON-RPC 2.0 posted to one URL, the handshake, the tool listing and tool
// calls. The bearer token says who calls: the per-launch token is the
// program's own (every tool), a task's token is that task's agent, which
// the endpoint serves as the task allows: a task that came over the network
// gets the module-making tools alone, and whatever any task's agent queues
// inherits that task's origin and limits. Every other token is refused.
// The transport is Streamable HTTP: a request is answered 200 with its
// JSON-RPC response, a message that needs none (notifications, responses)
// 202 with no body, and a body that is not JSON 400 with the parse error.
// A request after the handshake that names, in its MCP-Protocol-Version
// header, a version this endpoint does not speak is 400.
class MCPForgeEndpoint {
public:
    static constexpr std::string_view path = "/v1/mcp/kiv-forge";
    // The protocol versions this endpoint speaks (both over Streamable
    // HTTP), oldest first: a client asking for one of them is answered with
    // it, any other with the newest.
    static constexpr std::array<std::string_view, 2> protocolVersions { "2025-03-26", "2025-06-18" };
    static constexpr std::string_view serverName = "kiv-forge";
    static constexpr std::string_view serverVersion = "0.2.0";
    // How long a tool call may run before the agent is told it goes on in the
    // background.
    static constexpr std::chrono::milliseconds defaultDeadline { std::chrono::seconds(50) };

    // Tool calls run on `runner`, so one that outlives its request still ends
    // before the brain does. The tools the host withholds are not listed,
    // and a call to one fails naming what it misses.
    MCPForgeEndpoint(BrainToolHost& host, std::shared_ptr<TurnRunner> runner, std::chrono::milliseconds deadline = defaultDeadline,
        MCPForgeCallers callers = {});

    // The whole HTTP answer to a request: 401 for a caller whose bearer
    // token this endpoint does not know.
    ResponseBytes respond(const RouteRequest& request) const;
    // The JSON-RPC body alone, for the program's own caller or a task's
    // agent; empty when no response is due.
    std::string responseBody(std::string_view body, const std::optional<TaskCaller>& task = std::nullopt) const;

    // What the agent of a task that came over the network may call.
    static bool offeredToRemoteTask(std::string_view toolName);
    // Whether the agent of a task of `origin` is offered a tool of the
    // catalogue: the one rule the listing, the call and the chat's routing
    // of a module build read.
    static bool offeredToTask(TaskOrigin origin, std::string_view toolName);
    // The version `initialize` answers a client that asks for `requested`.
    static std::string_view negotiatedVersion(std::string_view requested);

private:
    std::string responseTo(const nlohmann::json& message, const std::optional<TaskCaller>& task) const;
    std::optional<nlohmann::json> handleSingleRPC(const nlohmann::json& request, const std::optional<TaskCaller>& task) const;
    nlohmann::json toolsListResult(const std::optional<TaskCaller>& task) const;
    nlohmann::json toolsCallResponse(const nlohmann::json& id, const nlohmann::json& params, const std::optional<TaskCaller>& task) const;
    bool isUnlistedForgeTool(const std::string& name) const;
    // A caller's "notifications/cancelled": the named call of that caller,
    // if it still runs, is told to stop.
    void cancelCall(const nlohmann::json& params, const std::optional<TaskCaller>& task) const;

    BrainToolHost& m_host;
    std::shared_ptr<TurnRunner> m_runner;
    std::chrono::milliseconds m_deadline;
    MCPForgeCallers m_callers;
    // The stops of the calls whose requests are still open, by caller and
    // request id.
    mutable std::mutex m_callsMutex;
    mutable std::map<std::string, std::stop_source> m_openCalls;
};

} // namespace kiv::brain
