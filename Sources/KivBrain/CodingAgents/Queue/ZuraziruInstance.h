#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// A coding-agent instance the load balancer may hand prompts to: an outside
// bridge with an HTTP endpoint, or the in-process worker with port 0.
struct ZuraziruInstance {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string id;
    std::string name;
    std::string host;
    std::int64_t port { 0 };
    std::vector<std::string> capabilities;
    TimePoint registeredAt {};
    TimePoint lastHeartbeat {};
    std::int64_t activeTasks { 0 };
    std::int64_t totalCompleted { 0 };
    bool isHealthy { true };
    // Seconds; 0 until the first completion.
    double avgResponseTime { 0 };
    std::optional<std::string> tmuxPane;

    bool isPortless() const { return port == 0; }
};

enum class ZuraziruRoutingStrategy {
    roundRobin,
    leastBusy,
    taskType,
};

std::string_view rawText(ZuraziruRoutingStrategy strategy);
// Names are matched exactly, letter case included.
std::optional<ZuraziruRoutingStrategy> routingStrategyNamed(std::string_view raw);

// The balancer pings, and prompts are forwarded to, the host an instance
// names: only this machine ("localhost", 127.0.0.0/8, ::1) and the tailnet
// range 100.64.0.0/10 are allowed.
bool isAllowedInstanceHost(std::string_view host);

// "http://host:port" of an instance's endpoint, an IPv6 literal in brackets.
std::string instanceBaseURL(const ZuraziruInstance& instance);

// A terminal pane id as tmux writes one ("%3", "$1", "@2", "main:0.1").
bool isValidTmuxPane(std::string_view pane);

} // namespace kiv::brain
