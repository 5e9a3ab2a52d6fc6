#pragma once

#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {
class AgentRegistry;
}

namespace kiv::desktop {

// A queued task of the proactive agent, as far as the desktop reads it.
struct AgentTask {
    std::string title;
    std::string description;
    std::optional<std::string> context;
};

struct ProactiveTaskOutcome {
    bool success { false };
    std::string text;

    friend bool operator==(const ProactiveTaskOutcome&, const ProactiveTaskOutcome&) = default;
};

// "# <title>", then the description and the prior step's result when given.
std::string assemblePrompt(const AgentTask& task);
// The coding-agent harness marks an error or a time-out at the start of its
// answer; anything else is a success. The answer is the payload either way.
ProactiveTaskOutcome outcomeOfHarnessAnswer(std::string answer);

// The autonomy loops' own subsystems fill these; until one does, its
// interface does nothing (and the harness answers that it is not there).

using AutonomyLog = std::function<void(std::string_view level, std::string_view message)>;

// How the proactive agent loop is to be built.
struct ProactiveAgentSetup {
    std::function<std::vector<std::string>()> agentIDs;
    std::function<ProactiveTaskOutcome(const AgentTask& task, const std::string& agentID)> executeTask;
    AutonomyLog log;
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
};

// Runs a prompt through the coding-agent harness and waits for its answer.
class CodingHarness {
public:
    static constexpr std::string_view kNotAvailable = kCodingAgentNotAvailable;
    virtual ~CodingHarness() = default;
    virtual std::string runAndWait(const std::string& prompt, const std::string& callerAgentID, const std::optional<std::string>& context,
        std::chrono::seconds wait)
    {
        (void)prompt, (void)callerAgentID, (void)context, (void)wait;
        return std::string(kNotAvailable);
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

    // The brain's agent registry, once a brain runs.
    void setAgentRegistry(std::shared_ptr<brain::AgentRegistry> registry);
    // The agents the proactive agent serves: the lead agent, unless the
    // registry says its autonomy is off.
    std::vector<std::string> proactiveAgentIDs() const;
    ProactiveTaskOutcome executeTask(const AgentTask& task, const std::string& agentID) const;

    bool booted() const { return m_booted; }
    bool autoResearchScheduled() const { return m_researcherTimer.has_value(); }
    bool modResearchScheduled() const { return m_modResearcherTimer.has_value(); }

private:
    struct RegistryHolder {
        mutable std::mutex mutex;
        std::shared_ptr<brain::AgentRegistry> registry;
    };

    static std::vector<std::string> agentIDsOf(const RegistryHolder& holder);
    bool isOn(std::string_view key) const;
    std::string switchHint(std::string_view key, std::string_view what) const;
    void scheduleAutoResearch(std::chrono::seconds delay);
    void scheduleModResearch(std::chrono::seconds delay);

    std::optional<defaults::UserDefaults> m_settings;
    Scheduler* m_scheduler;
    AutonomyServices m_services;
    std::shared_ptr<RegistryHolder> m_registryHolder;
    std::shared_ptr<ProactiveAgentLoop> m_proactiveAgent;
    std::optional<ScheduledCall> m_researcherTimer;
    std::optional<ScheduledCall> m_modResearcherTimer;
    bool m_booted { false };
};

} // namespace kiv::desktop
