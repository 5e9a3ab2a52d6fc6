#pragma once

#include <memory>
#include <string>

namespace kiv::autonomy {
class GoalEngine;
class TaskQueue;
}
namespace kiv::conversation {
class TurnEventBus;
}
namespace kiv::memory {
class MemoryIndexPorts;
class MemoryRouter;
class StreamStore;
}

namespace kiv::brain {

class ActivityFeed;
class AgentRegistry;
class BrainToolHost;
class CreativeProviderInstaller;
class DesktopModeBridge;
class HarnessTools;
class ZuraziruTaskQueue;

// What a program that hosts a brain calls into while that brain runs, beside
// its routes: a struct of borrowed pieces, so the program never reaches into
// the brain's assemblies. Valid while the brain lives; a piece the brain was
// composed without is null.
struct HostedBrainServices {
    std::string dataDirectory;
    ActivityFeed* activityFeed { nullptr };
    std::shared_ptr<AgentRegistry> agentRegistry;
    conversation::TurnEventBus* turnEvents { nullptr };
    DesktopModeBridge* desktopMode { nullptr };
    memory::MemoryIndexPorts* memoryIndex { nullptr };
    memory::MemoryRouter* memoryRouter { nullptr };
    memory::StreamStore* continuityStream { nullptr };
    CreativeProviderInstaller* creativeInstaller { nullptr };
    // The tools offered to models; a removed module's are withdrawn here.
    BrainToolHost* toolHost { nullptr };
    std::shared_ptr<HarnessTools> harnessTools;
    std::shared_ptr<ZuraziruTaskQueue> codingTasks;
    // The agents' task queue (tasks.json), which the desktop's proactive loop runs.
    std::shared_ptr<autonomy::TaskQueue> taskQueue;
    // The goals planned into that queue; the proactive loop's passes drive it.
    std::shared_ptr<autonomy::GoalEngine> goalEngine;
};

} // namespace kiv::brain
