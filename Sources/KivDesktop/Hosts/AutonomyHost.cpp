/*
 * Runs the program's background loops: it fills in the services it was not given, starts the loops
 * whose switches are on, and keeps the research cycles on timers. The brain's services arrive
 * later through attachBrain, so the proactive agent's callbacks look them up at each call and cope
 * with their absence. Tasks go to the coding harness and are followed until they end. The
 * callbacks share the brain holder and the harness by shared pointer and do not refer to the host
 * itself.
 */
#include "KivDesktop/Hosts/AutonomyHost.h"

#include "KivAutonomy/Goals/GoalEngine.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/HostedBrainServices.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace kiv::desktop {

namespace {

constexpr std::string_view kSubsystem = "Autonomy";
constexpr std::string_view kScheduledSource = "scheduled";

void logInfo(std::string_view message)
{
    base::KIVLog::info(message, kSubsystem);
}

void logDebug(std::string_view message)
{
    base::KIVLog::debug(message, kSubsystem);
}

// The harness decides by the outcome's kind: a window that ended leaves the
// task running, and the host follows it to its end.
std::optional<ProactiveTaskOutcome> runThroughHarness(CodingHarness& harness, const AgentTask& task, const std::string& agentID, std::stop_token stop)
{
    // This wait is bounded by kHarnessWait. If it runs out with the task still going, the outcome
    // carries a task id and the loop below takes over.
    auto outcome = harness.runAndWait(assemblePrompt(task), agentID, task.context, AutonomyHost::kHarnessWait, stop);
    while (true) {
        auto ended = outcome.match([](const std::string& answer) { return std::optional(ProactiveTaskOutcome { true, answer }); },
            [](const brain::AgentFailure& failure) {
                return std::optional(ProactiveTaskOutcome { false, failure.sentence() });
            },
            [](const brain::HarnessOutcome::UnderWay& underWay) {
                // Under way with an id means keep following, shown by an empty optional. Without
                // an id there is nothing to follow, so the task is reported as failed with the
                // outcome's sentence.
                return underWay.taskID ? std::nullopt : std::optional(ProactiveTaskOutcome { false, underWay.sentence() });
            });
        if (ended)
            return ended;
        // Reached only for an outcome under way with an id, so the dereference holds. When
        // following gives nothing, the caller gets no outcome, which is different from a failed
        // one.
        auto followed = harness.follow(*outcome.taskID(), stop);
        if (!followed)
            return std::nullopt;
        outcome = std::move(*followed);
    }
}

template <typename T>
std::shared_ptr<T> orNothing(std::shared_ptr<T> service)
{
    // A missing service is replaced by a default-built T, so the host can call its services
    // without null checks.
    return service ? std::move(service) : std::make_shared<T>();
}

} // namespace

AutonomyLog autonomyLog(std::string subsystem)
{
    return [subsystem = std::move(subsystem)](std::string_view level, std::string_view message) {
        // A level other than these three, misspelled ones included, is logged as debug.
        auto logLevel = level == "info" ? base::LogLevel::info
            : level == "warn"           ? base::LogLevel::warn
            : level == "error"          ? base::LogLevel::error
                                        : base::LogLevel::debug;
        base::KIVLog::write(logLevel, message, subsystem);
    };
}

std::string assemblePrompt(const AgentTask& task)
{
    // Title "Build" with description "Use C++" gives "# Build", a blank line, then "Use C++". A
    // prior result follows under its own heading; empty parts leave no heading or gap.
    std::string prompt = "# ";
    prompt += task.title;
    if (!task.description.empty()) {
        prompt += "\n\n";
        prompt += task.description;
    }
    if (task.context && !task.context->empty()) {
        prompt += "\n\n## Prior step result\n";
        prompt += *task.context;
    }
    return prompt;
}

void AttachedBrain::attach(const brain::HostedBrainServices& services)
{
    // All four pointers change under one lock, so a single getter never reads a half-written one.
    // Two getter calls in a row can still straddle an attach.
    std::lock_guard lock(m_mutex);
    m_agentRegistry = services.agentRegistry;
    m_taskQueue = services.taskQueue;
    m_codingTasks = services.codingTasks;
    m_goalEngine = services.goalEngine;
}

std::shared_ptr<brain::AgentRegistry> AttachedBrain::agentRegistry() const
{
    // The getters return a copy of the shared pointer: the service stays alive for the caller
    // after the lock is released, even if another attach replaces it. Before the first attach the
    // copy is null.
    std::lock_guard lock(m_mutex);
    return m_agentRegistry;
}

std::shared_ptr<autonomy::TaskQueue> AttachedBrain::taskQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_taskQueue;
}

std::shared_ptr<brain::ZuraziruTaskQueue> AttachedBrain::codingTasks() const
{
    std::lock_guard lock(m_mutex);
    return m_codingTasks;
}

std::shared_ptr<autonomy::GoalEngine> AttachedBrain::goalEngine() const
{
    std::lock_guard lock(m_mutex);
    return m_goalEngine;
}

AutonomyHost::AutonomyHost()
    : AutonomyHost(Dependencies {})
{
}

AutonomyHost::AutonomyHost(Dependencies dependencies)
    : m_settings(std::move(dependencies.settings))
    , m_scheduler(dependencies.scheduler)
    , m_services(std::move(dependencies.services))
    , m_brain(dependencies.brain ? std::move(dependencies.brain) : std::make_shared<AttachedBrain>())
{
    // These replacements must come before the setup below, whose task callback copies the harness
    // pointer and calls it unchecked.
    m_services.proposalStore = orNothing(std::move(m_services.proposalStore));
    m_services.autoResearcher = orNothing(std::move(m_services.autoResearcher));
    m_services.modResearcher = orNothing(std::move(m_services.modResearcher));
    m_services.harness = orNothing(std::move(m_services.harness));
    m_services.distillation = orNothing(std::move(m_services.distillation));
    m_services.triage = orNothing(std::move(m_services.triage));

    ProactiveAgentSetup setup;
    // The list is worked out at each call, so agents added or switched later are seen without a
    // new setup.
    setup.agentIDs = [brain = m_brain] { return agentIDsOf(*brain); };
    setup.executeTask = [harness = m_services.harness](const AgentTask& task, const std::string& agentID, std::stop_token stop) {
        return runThroughHarness(*harness, task, agentID, std::move(stop));
    };
    setup.taskQueue = [brain = m_brain] { return brain->taskQueue(); };
    setup.log = autonomyLog("ProactiveAgent");
    // The goal engine has no timer: the loop's passes drive it.
    setup.afterPass = [brain = m_brain] {
        // Null until a brain with a goal engine is attached; such a pass does no goal work.
        // Progress is updated before stalled goals are looked for.
        if (auto goals = brain->goalEngine()) {
            goals->updateProgress();
            goals->recoverStalledGoals();
        }
    };
    // The factory may be missing or return null; either way the plain ProactiveAgentLoop stands
    // in, so boot, shutdown and attachBrain can use the pointer unchecked.
    m_proactiveAgent = m_services.makeProactiveAgent ? m_services.makeProactiveAgent(std::move(setup)) : nullptr;
    if (!m_proactiveAgent)
        m_proactiveAgent = std::make_shared<ProactiveAgentLoop>();
}

AutonomyHost::~AutonomyHost() = default;

bool AutonomyHost::isOn(std::string_view key) const
{
    // Without settings every switch reads as off.
    return m_settings && m_settings->boolForKey(key);
}

// The switches live in the settings file, so the hint names the key as it
// is written there and the file itself.
std::string AutonomyHost::settingsFilePath() const
{
    return m_settings ? m_settings->filePath() : defaults::UserDefaults::filePathForDomain(defaults::UserDefaults::kStandardDomain);
}

void AutonomyHost::boot()
{
    if (m_booted)
        return;
    // Set before any work and not cleared by shutdown, so a host boots once in its life.
    m_booted = true;
    logDebug("Autonomy host booting");

    // The loops left off are named in one line, with the switch of each.
    std::vector<std::string> off;
    // The store is initialised before any loop or timer is started.
    m_services.proposalStore->initialize();
    if (isOn(kProactiveAgentKey)) {
        m_proactiveAgent->start();
        logInfo("ProactiveAgent started — harness round-trip live");
    } else {
        off.push_back(fmt::format("the proactive agent (\"{}\")", kProactiveAgentKey));
    }

    scheduleAutoResearch(kAutoResearchFirstDelay);
    logDebug("AutoResearcher scheduler online");

    if (isOn(kModResearcherKey)) {
        scheduleModResearch(kModResearchFirstDelay);
        logInfo("ModResearcher scheduler online");
    } else {
        off.push_back(fmt::format("the module improver (\"{}\")", kModResearcherKey));
    }

    m_services.distillation->start();
    logDebug("ZuZ distillation cron registered");

    if (isOn(kDrevnKey)) {
        m_services.triage->start();
        logInfo("DrevnTriageLoop started — Immune loop live");
    } else {
        off.push_back(fmt::format("the Immune triage loop (\"{}\")", kDrevnKey));
    }
    if (!off.empty())
        logInfo(fmt::format("Off until switched on: {}. Set its key to true in {} to start one.", fmt::join(off, ", "), settingsFilePath()));
}

void AutonomyHost::scheduleAutoResearch(std::chrono::seconds delay)
{
    if (!m_scheduler)
        return;
    // Each run arms the next: the first comes after the delay given by boot, later ones after
    // kResearchInterval. Storing the new handle replaces the one whose callback is running. The
    // callback holds a plain pointer to the host, so it must not fire after the host is gone.
    m_researcherTimer = m_scheduler->schedule(delay, [this] {
        // At most one scheduled cycle a day, however often the timer fires.
        if (m_services.autoResearcher->shouldRunScheduledCycle())
            m_services.autoResearcher->runCycle(kScheduledSource);
        scheduleAutoResearch(kResearchInterval);
    });
}

void AutonomyHost::scheduleModResearch(std::chrono::seconds delay)
{
    if (!m_scheduler)
        return;
    m_modResearcherTimer = m_scheduler->schedule(delay, [this] {
        // Unlike the researcher above, this asks no daily check first; the interval alone sets the
        // pace.
        m_services.modResearcher->runCycle(kScheduledSource);
        scheduleModResearch(kResearchInterval);
    });
}

void AutonomyHost::shutdown()
{
    // The timers go first, so no new research cycle is started from here while the loops stop.
    // Both stops are called even for a loop that boot left off.
    m_researcherTimer.reset();
    m_modResearcherTimer.reset();
    m_proactiveAgent->stop();
    m_services.triage->stop();
}

void AutonomyHost::attachBrain(const brain::HostedBrainServices& services)
{
    // Attached before the wake, so the pass it sets off already finds the new services.
    m_brain->attach(services);
    m_proactiveAgent->wake();
}

std::vector<std::string> AutonomyHost::agentIDsOf(const AttachedBrain& brain)
{
    auto registry = brain.agentRegistry();
    // Before a brain is attached the lead agent is served alone. With a registry the flags decide,
    // so the list can be empty or lack the lead.
    if (!registry)
        return { std::string(kLeadAgentID) };
    std::vector<std::string> ids;
    for (auto kind : brain::allAgentKinds) {
        for (const auto& persona : registry->all(kind)) {
            if (registry->flags(persona.id).autonomyEnabled)
                ids.push_back(persona.id);
        }
    }
    // The lead agent is served first.
    if (auto lead = std::ranges::find(ids, kLeadAgentID); lead != ids.end())
        std::rotate(ids.begin(), lead, lead + 1);
    return ids;
}

std::vector<std::string> AutonomyHost::proactiveAgentIDs() const
{
    return agentIDsOf(*m_brain);
}

std::optional<ProactiveTaskOutcome> AutonomyHost::executeTask(const AgentTask& task, const std::string& agentID, std::stop_token stop) const
{
    // The same path the proactive agent's own callback takes, so both treat a task alike.
    return runThroughHarness(*m_services.harness, task, agentID, std::move(stop));
}

} // namespace kiv::desktop
