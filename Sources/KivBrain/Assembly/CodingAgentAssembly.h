#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <memory>
#include <thread>

namespace kiv {
class MainQueue;
}
namespace kiv::foreman {
class Foreman;
}
namespace kiv::conversation {
class TurnEventBus;
}

namespace kiv::brain {

class BrainLog;
class ClaudeCodeEngine;
class ForemanChildLauncher;
class RiverFeed;
class RiverState;
class ZuraziruLauncher;
class ZuraziruNodeProbe;

// The outside coding agent: which one is selected and where it is, the
// engine behind the "zuraziru" tool, and the launcher that starts it on the
// foreman's tasks. The environment is read once, here.
class CodingAgentAssembly {
public:
    CodingAgentAssembly(BrainShared& shared, const BrainOptions& options);
    ~CodingAgentAssembly();
    CodingAgentAssembly(const CodingAgentAssembly&) = delete;
    CodingAgentAssembly& operator=(const CodingAgentAssembly&) = delete;

    // The foreman whose tasks the launcher's children finish, and the main
    // thread the forge notices are delivered on.
    void attach(std::weak_ptr<foreman::Foreman> foreman, std::shared_ptr<MainQueue> mainQueue);
    void offerRoutes(GatewayServices& services) const;
    // Every stored user and assistant turn goes to the agent's live tail.
    void recordTurnsFrom(conversation::TurnEventBus& turns);
    // Probes for Node.js once in the background and warns when it is missing.
    void start();
    // Cancels the engine's runs and ends the foreman's children.
    void stop();

    std::shared_ptr<ZuraziruLauncher> launcher;
    std::shared_ptr<ZuraziruNodeProbe> nodeProbe;
    std::shared_ptr<ClaudeCodeEngine> engine;
    std::shared_ptr<ForemanChildLauncher> foremanChildren;
    // The chat's recent turns, where a developer's coding agent reads them.
    std::shared_ptr<RiverState> river;
    std::unique_ptr<RiverFeed> riverFeed;

private:
    struct NoticeRoute;
    std::shared_ptr<NoticeRoute> m_notices;
    BrainLog& m_log;
    std::jthread m_nodeProbe;
};

} // namespace kiv::brain
