#pragma once

#include "KivAutonomy/ProactiveAgent.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {
class AgentRegistry;
class ZuraziruTaskQueue;
struct HostedBrainServices;
}
namespace kiv::autonomy {
class GoalEngine;
class TaskQueue;
}

namespace kiv::desktop {

using AgentTask = autonomy::AgentTask;
using ProactiveTaskOutcome = autonomy::TaskOutcome;

// "# <title>", then the description and the prior step's result when given.
std::string assemblePrompt(const AgentTask& task);

// What the running brain lends the autonomy loops, set when it attaches and
// read from their threads.
class AttachedBrain {
public:
    void attach(const brain::HostedBrainServices& services);
    std::shared_ptr<brain::AgentRegistry> agentRegistry() const;
    std::shared_ptr<autonomy::TaskQueue> taskQueue() const;
    std::shared_ptr<brain::ZuraziruTaskQueue> codingTasks() const;
    std::shared_ptr<autonomy::GoalEngine> goalEngine() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<brain::AgentRegistry> m_agentRegistry;
    std::shared_ptr<autonomy::TaskQueue> m_taskQueue;
    std::shared_ptr<brain::ZuraziruTaskQueue> m_codingTasks;
    std::shared_ptr<autonomy::GoalEngine> m_goalEngine;
};

// The autonomy loops' own subsystems fill these; until one does, its
// interface does nothing (and the harness answers that it is not there).

using AutonomyLog = std::function<void(std::string_view level, std::string_view message)>;

// A loop's log lines ("info", "warn", "error", else debug) under its own
// subsystem name.
AutonomyLog autonomyLog(std::string subsystem);

// How the proactive agent loop is to be built.
struct ProactiveAgentSetup {
    std::function<std::vector<std::string>()> agentIDs;
    // Nothing when the stop came first: the task keeps its state.
    std::function<std::optional<ProactiveTaskOutcome>(const AgentTask& task, const std::string& agentID, std::stop_token stop)> executeTask;
    // The running brain's queue, none while no brain runs.
    std::function<std::shared_ptr<autonomy::TaskQueue>()> taskQueue;
    AutonomyLog log;
    // After each pass: the brain's goals follow the queue's outcomes.
    std::function<void()> afterPass;
    std::chrono::seconds activityRemovalDelay { 30 };
    std::chrono::seconds checkInterval { 60 };
    std::chrono::seconds maxInterval { 600 };
    std::chrono::seconds maxTaskDuration { 14400 };
};

class ProactiveAgentLoop {
public:
    virtual ~ProactiveAgentLoop() = default;
    virtual void start() { }
    virtual void stop() { }
    // Look for work now: a brain with its task queue just attached.
    virtual void wake() { }
};

class ResearchProposalStore {
public:
    virtual ~ResearchProposalStore() = default;
    // Opens or creates "research.db" in the data folder.
    virtual void initialize() { }
};

// One research cycle labelled by its source; returns at once, the cycle
// running on the researcher's own thread.
class Researcher {
public:
    virtual ~Researcher() = default;
    virtual void runCycle(std::string_view source) { (void)source; }
    // Whether a scheduled cycle is due; a cycle asked for by hand always runs.
    virtual bool shouldRunScheduledCycle() { return true; }
};

// Runs a prompt through the coding-agent harness. Work the autonomy loops
// hand over reaches the coding queue as work from outside the program
// (no permission bypass), whoever made the task.
class CodingHarness {
public:
    static constexpr std::string_view kNotAvailable = kCodingAgentNotAvailable;
    virtual ~CodingHarness() = default;
    virtual brain::HarnessOutcome runAndWait(const std::string& prompt, const std::string& callerAgentID, const std::optional<std::string>& context,
        std::chrono::seconds wait, std::stop_token stop)
    {
        (void)prompt, (void)callerAgentID, (void)context, (void)wait, (void)stop;
        return brain::HarnessOutcome::failed(kNotAvailable, std::nullopt);
    }
    // Waits until a task whose window ended finishes: its completed or
    // failed outcome, or nothing when the stop came first.
    virtual std::optional<brain::HarnessOutcome> follow(const std::string& taskID, std::stop_token stop)
    {
        (void)taskID, (void)stop;
        return std::nullopt;
    }
};

// The conversation distillation job, registered once.
class DistillationJob {
public:
    virtual ~DistillationJob() = default;
    virtual void start() { }
};

// The immune bus's failure-triage loop.
class TriageLoop {
public:
    virtual ~TriageLoop() = default;
    virtual void start() { }
    virtual void stop() { }
};

struct AutonomyServices {
    std::function<std::shared_ptr<ProactiveAgentLoop>(ProactiveAgentSetup)> makeProactiveAgent;
    std::shared_ptr<ResearchProposalStore> proposalStore;
    std::shared_ptr<Researcher> autoResearcher;
    std::shared_ptr<Researcher> modResearcher;
    std::shared_ptr<CodingHarness> harness;
    std::shared_ptr<DistillationJob> distillation;
    std::shared_ptr<TriageLoop> triage;
};

// The desktop's background autonomy: the proactive agent loop of the lead
// agent, the auto and mod research schedules, the distillation job and the
// immune bus's triage loop. It builds them when made, starts them in `boot`
// (most only when their switch in the standard settings is on) and stops the
// loops in `shutdown`. Main thread only.
class AutonomyHost {
public:
    static constexpr std::string_view kProactiveAgentKey = "proactiveAgentEnabled";
    static constexpr std::string_view kModResearcherKey = "modResearcherEnabled";
    static constexpr std::string_view kDrevnKey = "drevnEnabled";
    static constexpr std::string_view kLeadAgentID = "vello";
    static constexpr std::chrono::seconds kAutoResearchFirstDelay { 60 };
    static constexpr std::chrono::seconds kModResearchFirstDelay { 90 };
    static constexpr std::chrono::seconds kResearchInterval { 3600 };
    static constexpr std::chrono::seconds kHarnessWait { 1800 };

    struct Dependencies {
        // The standard settings; without them every switch reads off.
        std::optional<defaults::UserDefaults> settings;
        // Without one the research schedules do not run.
        Scheduler* scheduler { nullptr };
        AutonomyServices services;
        // Shared with the harness the services bring; the host makes one
        // when none is given.
        std::shared_ptr<AttachedBrain> brain;
    };

    AutonomyHost();
    explicit AutonomyHost(Dependencies dependencies);
    virtual ~AutonomyHost();
    AutonomyHost(const AutonomyHost&) = delete;
    AutonomyHost& operator=(const AutonomyHost&) = delete;

    // Starts the loops, once per process.
    virtual void boot();
    // Stops the schedules, the proactive agent and the triage loop.
    virtual void shutdown();

    // What a running brain lends: its agents, task queue and coding queue.
    void attachBrain(const brain::HostedBrainServices& services);
    // The agents the proactive agent serves: every agent whose autonomy is
    // on; the lead agent while no brain is attached.
    std::vector<std::string> proactiveAgentIDs() const;
    std::optional<ProactiveTaskOutcome> executeTask(const AgentTask& task, const std::string& agentID, std::stop_token stop = {}) const;

    bool booted() const { return m_booted; }
    const AutonomyServices& services() const { return m_services; }
    bool autoResearchScheduled() const { return m_researcherTimer.has_value(); }
    bool modResearchScheduled() const { return m_modResearcherTimer.has_value(); }

private:
    static std::vector<std::string> agentIDsOf(const AttachedBrain& brain);
    bool isOn(std::string_view key) const;
    std::string settingsFilePath() const;
    void scheduleAutoResearch(std::chrono::seconds delay);
    void scheduleModResearch(std::chrono::seconds delay);

    std::optional<defaults::UserDefaults> m_settings;
    Scheduler* m_scheduler;
    AutonomyServices m_services;
    std::shared_ptr<AttachedBrain> m_brain;
    std::shared_ptr<ProactiveAgentLoop> m_proactiveAgent;
    std::optional<ScheduledCall> m_researcherTimer;
    std::optional<ScheduledCall> m_modResearcherTimer;
    bool m_booted { false };
};

} // namespace kiv::desktop
