#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <chrono>
#include <memory>

namespace kiv::shell {
class HostConfirmer;
class ShellTools;
}
namespace kiv::memory {
class MemoryIndexPorts;
}
namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::autonomy {
class TaskQueue;
}
namespace kiv::webops {
class WebOpsTools;
}

namespace kiv::brain {

class BrainToolBootstrap;
class CanvasAssembly;
class AgentRegistry;
class BrainToolHost;
class DidOduraMCPBridge;
class TurnRunner;

// The tools: the host every road calls them through, the app-forge bridge,
// and the bootstrap that fills the host from the program's tool families
// (the canvas's over the canvas the brain serves, unless the program brings
// its own; the task tools over the brain's one task queue, for the agents
// that exist).
class ToolsAssembly {
public:
    ToolsAssembly(BrainShared& shared, const BrainOptions& options, std::shared_ptr<TurnRunner> turns,
        std::shared_ptr<memory::MemoryIndexPorts> memoryIndex, std::shared_ptr<autonomy::TaskQueue> taskQueue,
        std::shared_ptr<const AgentRegistry> agents, const CanvasAssembly* canvas = nullptr);
    ~ToolsAssembly();
    ToolsAssembly(const ToolsAssembly&) = delete;
    ToolsAssembly& operator=(const ToolsAssembly&) = delete;

    // Registers the built-in families and follows local-only mode, announced
    // on the process's centre where the program's settings post it.
    void start();
    void offerRoutes(GatewayServices& services) const;

    std::unique_ptr<BrainToolHost> toolHost;
    // Where the app-forge tools are reached from brain code once the desktop has filled it.
    std::unique_ptr<DidOduraMCPBridge> appForge;
    // Where the host program's confirmer is installed: asked by the shell
    // tool and by the Mac app tools that act.
    std::shared_ptr<shell::HostConfirmer> hostConfirmer;
    // The shell tool, whose confirmer the host program installs.
    std::shared_ptr<shell::ShellTools> shellTools;
    // The web search and fetch tools over the program's one web engine; the
    // research cycle reads the web through its research callbacks.
    std::shared_ptr<webops::WebOpsTools> webOps;
    // Declared last so it stops listening before anything it registers into goes.
    std::unique_ptr<BrainToolBootstrap> toolBootstrap;

private:
    std::shared_ptr<TurnRunner> m_turns;
    std::chrono::milliseconds m_mcpToolDeadline;
    notify::NotificationCenter* m_notifications;
};

} // namespace kiv::brain
