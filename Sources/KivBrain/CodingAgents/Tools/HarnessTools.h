#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivBrain/Tools/ToolFamily.h"
#include "KivUserDefaults/UserDefaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::immune {
class ImmuneBus;
}

namespace kiv::brain {

class ZuraziruLoadBalancer;
class ZuraziruTaskQueue;

// The tools through which a model hands coding work to the fleet, and the
// few entry points the chat and the desktop use to route to the coding agent.
class HarnessTools {
public:
    static constexpr std::int64_t defaultWaitSeconds = 600;
    static constexpr std::int64_t minWaitSeconds = 30;
    static constexpr std::int64_t maxWaitSeconds = 3600;

    struct Services {
        std::shared_ptr<ZuraziruTaskQueue> queue;
        std::shared_ptr<ZuraziruLoadBalancer> balancer;
        defaults::UserDefaults settings;
        // Where an unknown tool name is reported; absent, it is not.
        immune::ImmuneBus* immuneBus { nullptr };
    };

    explicit HarnessTools(Services services);

    // The family the tool bootstrap registers under "harness"; it keeps these tools alive.
    static ToolFamily family(std::shared_ptr<const HarnessTools> tools);

    // Queues and waits without the tools' checks.
    HarnessOutcome runAndWait(std::string prompt, std::string callerAgentID, std::optional<std::string> conversationContext,
        std::optional<std::string> workingDirectory, std::int64_t priority, std::int64_t timeoutSeconds) const;
    // Routing on, kill switch off, and a healthy instance registered.
    bool zuraziruReady() const;
    bool workerAvailable() const;
    bool routingOn() const;
    // "timeout_seconds" as a whole number, else 600, held to [30, 3600].
    static std::int64_t waitWindowOf(const ToolArguments& args);

private:
    std::string execEnqueue(const ToolArguments& args) const;
    Expected<std::string> execStatus(const ToolArguments& args) const;
    Expected<std::string> execRunAndWait(const ToolArguments& args) const;
    // A failed run as the model reads it: the cause, the next step, and what
    // the agent had said.
    static std::string failureText(const AgentFailure& failure);
    std::string unknownTool(const std::string& name) const;

    Services m_services;
};

} // namespace kiv::brain
