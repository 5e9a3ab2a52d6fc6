#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

class AutonomyHost;
class DesktopAppHost;
class ForgingState;
class ModEvalBridge;
class SubscribedModules;

// What a coding-agent run answers when no coding agent can take it.
inline constexpr std::string_view kCodingAgentNotAvailable = "[Zuraziru Error: the coding-agent harness is not available in this build]";

// The desktop services whose own work arrives later. The start-up and the
// quit handlers call them through these interfaces; until a service exists
// its interface does nothing, which is what the start-up expects of a
// service that is not there.

// The setup model's embedding server, shut down at quit.
class EmbeddingServer {
public:
    virtual ~EmbeddingServer() = default;
    virtual void shutdown() { }
};

// Standard output and error shown in the Logs window.
class LogCapture {
public:
    virtual ~LogCapture() = default;
    virtual void start() { }
    virtual void stop() { }
};

// The keyboard app switcher's key monitor.
class AppSwitcher {
public:
    virtual ~AppSwitcher() = default;
    // Follows the host's most-recently-used order and switches through it.
    virtual void bind(DesktopAppHost& host) { (void)host; }
    virtual void install() { }
    virtual void uninstall() { }
};

// Loads the installed modules; answers one problem text per module that
// could not be loaded. The start-up calls it on a worker thread.
class ModuleLoader {
public:
    virtual ~ModuleLoader() = default;
    virtual std::vector<std::string> reloadAll() { return {}; }
    // At quit: returns once no install is running any more.
    virtual void stop() { }
};

// The coding-agent queue as the shell's send path uses it. Until the queue
// exists no coding agent is ever ready.
class CodingAgentQueue {
public:
    struct Job {
        std::string prompt;
        std::string callerAgentID;
        std::optional<std::string> conversationContext;
        std::optional<std::string> workingDirectory;
        int priority { 0 };
        std::chrono::seconds timeout { 600 };
    };
    virtual ~CodingAgentQueue() = default;
    virtual bool zuraziruReady() { return false; }
    // Answers on the main thread with how the task ended.
    virtual void runAndWait(Job job, std::function<void(brain::HarnessOutcome)> answer)
    {
        (void)job;
        answer(brain::HarnessOutcome::failed(kCodingAgentNotAvailable, std::nullopt));
    }
};

// The services above as the composition root hands them to the start-up.
// Every member must outlive the desktop application object.
struct DesktopServices {
    EmbeddingServer* embeddingServer { nullptr };
    LogCapture* logCapture { nullptr };
    AutonomyHost* autonomy { nullptr };
    AppSwitcher* appSwitcher { nullptr };
    ModuleLoader* moduleLoader { nullptr };
    CodingAgentQueue* codingAgentQueue { nullptr };
    // The store's subscriptions, the forging view and the live module's
    // script evaluator (ShellServices.h, BuiltinApps.h).
    SubscribedModules* subscriptions { nullptr };
    ForgingState* forging { nullptr };
    ModEvalBridge* modEval { nullptr };
};

} // namespace kiv::desktop
