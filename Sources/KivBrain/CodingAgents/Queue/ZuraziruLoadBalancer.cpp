/*
 * Keeps the table of coding-agent instances, picks one for a prompt and checks their health in
 * timed rounds. The first registration starts the loop; each round pings the instances that have a
 * port, judges portless ones by heartbeat and load, and then schedules the next round. route
 * considers only instances the rounds, heartbeats and registrations have left healthy, and
 * taskStarted, taskCompleted and taskReleased keep the load it compares. One mutex guards the
 * shared state and is let go during pings; a generation number tells rounds of an ended loop that
 * they are out of date.
 */
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainLog.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

// A prompt holding any of the keywords asks for an instance with this capability.
struct TaskTypeRule {
    std::vector<std::string_view> keywords;
    std::string_view capability;
};

// In order; a keyword's trailing blank is part of it.
const std::vector<TaskTypeRule>& taskTypeRules()
{
    // The order decides when a prompt fits several rules: "commit the build" asks for "git" before
    // "build". Keywords are lowercase because they are looked for in a lowercased prompt.
    static const std::vector<TaskTypeRule> rules {
        { { "git ", "commit", "push", "pull", "branch", "merge", "rebase", "stash", "cherry-pick" }, "git" },
        { { "swift build", "xcodebuild", "npm run", "cargo build", "make", "cmake", "build" }, "build" },
        { { "edit ", "modify ", "change ", "update ", "refactor", "rename" }, "edit" },
        // Ruby and TypeScript test files name their tests with this word.
        { { "test", "spec", "jest", "pytest", "xctest" }, "test" },
        { { "deploy", "publish", "release", "ship" }, "deploy" },
    };
    return rules;
}

constexpr std::string_view logTag = "[Zuraziru/LB] ";
constexpr std::string_view hostRefusal = "instance host must be loopback or tailnet";
// 2^n × the interval stops growing here (about half a year), well inside
// the range of the clock's nanoseconds.
constexpr std::int64_t maxBackOffExponent = 20;

std::string nameAndID(const ZuraziruInstance& instance)
{
    return instance.name + " (" + text::shortID(instance.id) + ")";
}

bool hasCapability(const ZuraziruInstance& instance, std::string_view capability)
{
    // The match is exact, letter case included.
    return std::ranges::find(instance.capabilities, capability) != instance.capabilities.end();
}

std::string quotedList(const std::vector<std::string>& items)
{
    std::vector<std::string> quoted;
    for (const auto& item : items)
        quoted.push_back(fmt::format("\"{}\"", item));
    return fmt::format("[{}]", fmt::join(quoted, ", "));
}

nlohmann::json statusEntry(const ZuraziruInstance& instance)
{
    nlohmann::json entry {
        { "id", instance.id },
        { "name", instance.name },
        { "host", instance.host },
        { "port", instance.port },
        { "capabilities", instance.capabilities },
        { "is_healthy", instance.isHealthy },
        { "active_tasks", instance.activeTasks },
        { "total_completed", instance.totalCompleted },
        { "avg_response_time", fmt::format("{:.1f}", instance.avgResponseTime) },
        { "last_heartbeat", time::iso8601(instance.lastHeartbeat) },
    };
    // The key is left out when there is no pane, rather than set to null.
    if (instance.tmuxPane)
        entry["tmux_pane"] = *instance.tmuxPane;
    return entry;
}

std::vector<ZuraziruInstance> byRegistration(std::vector<ZuraziruInstance> instances)
{
    // Sorting by registration gives an order that heartbeats and load don't disturb; instances
    // registered at the same moment keep the order they came in.
    std::ranges::stable_sort(instances, {}, &ZuraziruInstance::registeredAt);
    return instances;
}

} // namespace

ZuraziruLoadBalancer::ZuraziruLoadBalancer(std::shared_ptr<Scheduler> scheduler, BrainLog& log, net::FetchSession session)
    : m_scheduler(std::move(scheduler))
    , m_wallTime(*m_scheduler)
    , m_log(log)
    , m_session(std::move(session))
{
}

ZuraziruLoadBalancer::~ZuraziruLoadBalancer()
{
    // Scheduled rounds hold a plain `this`, so they must be cancelled before the members go.
    stop();
}

void ZuraziruLoadBalancer::emit(const std::string& line)
{
    m_log.emit(Severity::info, std::string(logTag) + line);
}

Expected<ZuraziruInstance> ZuraziruLoadBalancer::registerInstance(Registration registration)
{
    // Checked before anything is stored, because the health rounds later send requests to this
    // host.
    if (!isAllowedInstanceHost(registration.host))
        return fail(std::string(hostRefusal));
    auto id = registration.id.value_or(Uuid::random().text());
    // A bad pane id costs the instance only its pane; the registration itself goes through.
    if (registration.tmuxPane && !isValidTmuxPane(*registration.tmuxPane)) {
        m_log.emit(Severity::warn,
            fmt::format("{}tmux pane of {} ({}) is not a pane id; registered without one", logTag, registration.name, text::shortID(id)));
        registration.tmuxPane.reset();
    }
    auto now = m_wallTime.now();
    std::lock_guard lock(m_mutex);
    auto found = m_instances.find(id);
    if (found != m_instances.end()) {
        // Registering a known id again refreshes its details and marks it healthy, but keeps
        // registeredAt, the task counts and the average, so its place in the round-robin order and
        // its load survive. A pane known from before stays when the new registration brings none.
        auto& entry = found->second;
        entry.name = std::move(registration.name);
        entry.host = std::move(registration.host);
        entry.port = registration.port;
        entry.capabilities = std::move(registration.capabilities);
        entry.lastHeartbeat = now;
        entry.isHealthy = true;
        if (registration.tmuxPane)
            entry.tmuxPane = std::move(registration.tmuxPane);
        // Without a failure count the next round pings the instance with no back-off.
        m_consecutiveFailures.erase(id);
        emit(fmt::format("CC instance re-registered: {} at {}:{}", nameAndID(entry), entry.host, entry.port));
        return entry;
    }
    // The two times are registeredAt and lastHeartbeat; a new instance counts as alive from this
    // moment, before any ping.
    ZuraziruInstance instance { id, std::move(registration.name), std::move(registration.host), registration.port,
        std::move(registration.capabilities), now, now, 0, 0, true, 0, std::move(registration.tmuxPane) };
    m_instances.emplace(id, instance);
    emit(fmt::format("CC instance registered: {} at {}:{} caps={}", nameAndID(instance), instance.host, instance.port,
        quotedList(instance.capabilities)));
    // Only the step from empty to one instance needs a loop; with more, the loop is already
    // running unless the balancer was stopped.
    if (m_instances.size() == 1)
        startLoop();
    return instance;
}

void ZuraziruLoadBalancer::unregister(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_instances.find(id);
    if (found != m_instances.end()) {
        emit("CC instance unregistered: " + nameAndID(found->second));
        m_consecutiveFailures.erase(found->first);
        m_instances.erase(found);
    }
    // With the last instance gone there is nothing to check, so the loop ends until another
    // registers.
    stopLoopIfEmpty();
}

void ZuraziruLoadBalancer::heartbeat(std::string_view id)
{
    auto now = m_wallTime.now();
    std::lock_guard lock(m_mutex);
    if (auto found = m_instances.find(id); found != m_instances.end()) {
        found->second.lastHeartbeat = now;
        found->second.isHealthy = true;
    }
    // A missing count is 0: nothing is kept for an id that is not registered.
    if (auto found = m_consecutiveFailures.find(id); found != m_consecutiveFailures.end())
        m_consecutiveFailures.erase(found);
}

void ZuraziruLoadBalancer::setStrategy(ZuraziruRoutingStrategy strategy)
{
    std::lock_guard lock(m_mutex);
    m_strategy = strategy;
    emit("Routing strategy changed to " + std::string(rawText(strategy)));
}

std::optional<ZuraziruInstance> ZuraziruLoadBalancer::route(std::string_view prompt)
{
    // The choice is returned as a copy and does not raise activeTasks; the load changes only when
    // taskStarted is called with its id.
    std::lock_guard lock(m_mutex);
    std::vector<ZuraziruInstance> healthy;
    for (const auto& [id, instance] : m_instances) {
        if (instance.isHealthy)
            healthy.push_back(instance);
    }
    if (healthy.empty())
        return std::nullopt;
    switch (m_strategy) {
    case ZuraziruRoutingStrategy::roundRobin:
        return routeRoundRobin(std::move(healthy));
    case ZuraziruRoutingStrategy::leastBusy:
        return routeLeastBusy(healthy);
    case ZuraziruRoutingStrategy::taskType:
        return routeByTaskType(prompt, healthy);
    }
    return std::nullopt;
}

ZuraziruInstance ZuraziruLoadBalancer::routeRoundRobin(std::vector<ZuraziruInstance> candidates)
{
    // `candidates` must not be empty, or the modulo would divide by zero; route makes sure of
    // that.
    candidates = byRegistration(std::move(candidates));
    // The healthy set may have shrunk since the last call, so the index is wrapped first: a stored
    // 2 with two candidates picks position 0 and stores 1.
    auto position = m_roundRobinIndex % candidates.size();
    m_roundRobinIndex = (position + 1) % candidates.size();
    return candidates[position];
}

ZuraziruInstance ZuraziruLoadBalancer::routeLeastBusy(const std::vector<ZuraziruInstance>& candidates)
{
    const ZuraziruInstance* best = &candidates.front();
    for (const auto& candidate : candidates) {
        // Both comparisons are strict, so on a full tie the earlier candidate stays. An instance
        // with no completions has an average of 0 and so wins over a measured one at the same
        // load.
        bool fewer = candidate.activeTasks < best->activeTasks;
        bool fasterAtSameLoad = candidate.activeTasks == best->activeTasks && candidate.avgResponseTime < best->avgResponseTime;
        if (fewer || fasterAtSameLoad)
            best = &candidate;
    }
    return *best;
}

ZuraziruInstance ZuraziruLoadBalancer::routeByTaskType(std::string_view prompt, const std::vector<ZuraziruInstance>& candidates)
{
    auto lowered = text::lowercased(prompt);
    auto firstWith = [&candidates](std::string_view capability) -> const ZuraziruInstance* {
        auto found = std::ranges::find_if(candidates, [capability](const auto& candidate) { return hasCapability(candidate, capability); });
        return found == candidates.end() ? nullptr : &*found;
    };
    // A rule that matches but has no healthy instance doesn't end the search: "push the build"
    // with nobody offering "git" goes on to "build". Keywords match inside words too, so "testing"
    // counts as "test".
    for (const auto& rule : taskTypeRules()) {
        bool mentioned = std::ranges::any_of(rule.keywords, [&lowered](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
        if (!mentioned)
            continue;
        if (const auto* chosen = firstWith(rule.capability))
            return *chosen;
    }
    // When no matching rule finds an instance, one offering "general" is taken, and failing that
    // the turn goes round all healthy instances.
    if (const auto* general = firstWith("general"))
        return *general;
    return routeRoundRobin(candidates);
}

void ZuraziruLoadBalancer::taskStarted(std::string_view instanceID)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_instances.find(instanceID); found != m_instances.end())
        ++found->second.activeTasks;
}

void ZuraziruLoadBalancer::taskCompleted(std::string_view instanceID, double durationSeconds)
{
    std::lock_guard lock(m_mutex);
    auto found = m_instances.find(instanceID);
    if (found == m_instances.end())
        return;
    auto& instance = found->second;
    // Held at 0, so a completion reported without a start can't make an instance look less than
    // idle.
    instance.activeTasks = std::max<std::int64_t>(instance.activeTasks - 1, 0);
    ++instance.totalCompleted;
    // An average of 0 means nothing has been measured, so the first duration is taken whole. Later
    // ones are blended in by responseTimeWeight, and older durations fade with each completion.
    instance.avgResponseTime = instance.avgResponseTime == 0
        ? durationSeconds
        : responseTimeWeight * durationSeconds + (1 - responseTimeWeight) * instance.avgResponseTime;
}

// Gives back the load of a started task without counting it as completed or touching the average.
void ZuraziruLoadBalancer::taskReleased(std::string_view instanceID)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_instances.find(instanceID); found != m_instances.end())
        found->second.activeTasks = std::max<std::int64_t>(found->second.activeTasks - 1, 0);
}

ZuraziruLoadBalancer::Counts ZuraziruLoadBalancer::instanceCount() const
{
    std::lock_guard lock(m_mutex);
    Counts counts;
    counts.total = static_cast<std::int64_t>(m_instances.size());
    counts.healthy = std::ranges::count_if(m_instances, [](const auto& entry) { return entry.second.isHealthy; });
    return counts;
}

nlohmann::json ZuraziruLoadBalancer::status() const
{
    std::vector<ZuraziruInstance> instances;
    ZuraziruRoutingStrategy strategy;
    {
        // The lock is held only for the copying; sorting and building the JSON happen after it, on
        // one consistent view of the table.
        std::lock_guard lock(m_mutex);
        for (const auto& [id, instance] : m_instances)
            instances.push_back(instance);
        strategy = m_strategy;
    }
    auto list = nlohmann::json::array();
    std::int64_t healthy = 0;
    for (const auto& instance : byRegistration(std::move(instances))) {
        list.push_back(statusEntry(instance));
        healthy += instance.isHealthy ? 1 : 0;
    }
    // Counted before the list is moved into the result.
    auto total = static_cast<std::int64_t>(list.size());
    return { { "strategy", rawText(strategy) }, { "instances", std::move(list) }, { "total_instances", total },
        { "healthy_instances", healthy } };
}

std::optional<ZuraziruInstance> ZuraziruLoadBalancer::instance(std::string_view name) const
{
    // Names are compared without regard to case and need not be unique: the first match in table
    // order is returned, healthy or not.
    auto wanted = text::lowercased(name);
    std::lock_guard lock(m_mutex);
    for (const auto& [id, instance] : m_instances) {
        if (text::lowercased(instance.name) == wanted)
            return instance;
    }
    return std::nullopt;
}

std::optional<ZuraziruInstance> ZuraziruLoadBalancer::instanceByID(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_instances.find(id);
    if (found == m_instances.end())
        return std::nullopt;
    return found->second;
}

void ZuraziruLoadBalancer::startLoop()
{
    // Called with the lock held. After stop() no loop starts again, though instances can still be
    // registered.
    if (m_loopRunning || m_stopped)
        return;
    m_loopRunning = true;
    // A new number for each loop sets it apart from earlier ones. If a loop of generation 1 ends
    // (2) and another starts (3), a round still waiting from generation 1 only drops its own
    // handle.
    auto generation = ++m_loopGeneration;
    scheduleRound(generation, Scheduler::Delay::zero());
    emit(fmt::format("Load balancer started — strategy: {}, health check every {}s", rawText(m_strategy), healthCheckInterval.count()));
}

void ZuraziruLoadBalancer::stopLoopIfEmpty()
{
    if (!m_instances.empty() || !m_loopRunning)
        return;
    // A round already waiting finds the newer generation and does nothing.
    m_loopRunning = false;
    ++m_loopGeneration;
}

bool ZuraziruLoadBalancer::loopCurrent(std::uint64_t generation) const
{
    // Reads shared state, so the caller must hold the lock.
    return !m_stopped && m_loopRunning && m_loopGeneration == generation;
}

void ZuraziruLoadBalancer::scheduleRound(std::uint64_t generation, Scheduler::Delay delay)
{
    auto round = m_nextRoundID++;
    // The caller holds the lock, so a round that starts at once on another thread waits in
    // runRound until its handle is in the table, where release looks for it. The scheduler must
    // not run the call inside schedule() itself.
    m_scheduledRounds.emplace(round, m_scheduler->schedule(delay, [this, generation, round] { runRound(generation, round); }));
}

void ZuraziruLoadBalancer::runRound(std::uint64_t generation, std::uint64_t round)
{
    // This round's own handle, let go of once the lock is: stop() waits for
    // a round only while its handle is in the table.
    ScheduledCall own;
    auto release = [this, round, &own] {
        if (auto found = m_scheduledRounds.find(round); found != m_scheduledRounds.end()) {
            own = std::move(found->second);
            m_scheduledRounds.erase(found);
        }
    };
    {
        std::lock_guard lock(m_mutex);
        if (!loopCurrent(generation))
            return release();
    }
    // Runs without the lock, so routing and registration go on during slow pings, and with the
    // handle still in the table, so stop() waits for the round.
    runHealthChecks(generation);
    std::lock_guard lock(m_mutex);
    release();
    // Asked again because the loop may have ended during the pings. The interval is counted from
    // the end of this round, so rounds of one loop don't overlap.
    if (loopCurrent(generation))
        scheduleRound(generation, std::chrono::duration_cast<Scheduler::Delay>(healthCheckInterval));
}

void ZuraziruLoadBalancer::runHealthChecks(std::uint64_t generation)
{
    std::vector<ZuraziruInstance> snapshot;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, instance] : m_instances)
            snapshot.push_back(instance);
    }
    for (const auto& instance : snapshot) {
        std::int64_t failures = 0;
        {
            std::lock_guard lock(m_mutex);
            // Looked at before each instance, so a stopped or replaced loop gives up between pings
            // rather than finishing the list.
            if (m_stopped || m_loopGeneration != generation)
                return;
            if (auto found = m_consecutiveFailures.find(instance.id); found != m_consecutiveFailures.end())
                failures = found->second;
        }
        if (instance.isPortless()) {
            evaluatePortlessHealth(instance);
            continue;
        }
        auto age = m_wallTime.now() - instance.lastHeartbeat;
        // The wait doubles with each failure and is measured from the last heartbeat, not the last
        // ping: after one failure the heartbeat must be two intervals old, after three it must be
        // eight. With no failures the instance is pinged every round.
        auto backOff = healthCheckInterval * (std::int64_t { 1 } << std::min(failures, maxBackOffExponent));
        if (failures > 0 && backOff > age)
            continue;
        applyPing(instance, failures, pingInstance(instance));
    }
}

PingResult ZuraziruLoadBalancer::pingInstance(const ZuraziruInstance& instance)
{
    // Answers other than success are let through, so that a 401 or 403 can be told from no answer.
    // m_stopping lets stop() break off a ping under way.
    auto answer = net::safefetch::dataAllowingNonSuccess(instanceBaseURL(instance) + "/ping", "GET", std::nullopt, {}, std::nullopt, pingMaxBytes,
        pingIdleTimeout, pingAbsoluteTimeout, m_session, m_stopping);
    if (!answer)
        return PingResult::unreachable;
    if (answer->succeeded())
        return PingResult::ok;
    if (answer->statusCode() == 401 || answer->statusCode() == 403)
        return PingResult::authFailure;
    // Any other status, such as 404 or 500, counts the same as no answer.
    return PingResult::unreachable;
}

void ZuraziruLoadBalancer::applyPing(const ZuraziruInstance& snapshot, std::int64_t failures, PingResult result)
{
    auto now = m_wallTime.now();
    std::lock_guard lock(m_mutex);
    auto found = m_instances.find(snapshot.id);
    // An instance removed while its ping was under way is not made again.
    if (found == m_instances.end() || m_stopped)
        return;
    auto& entry = found->second;
    if (result == PingResult::ok) {
        entry.isHealthy = true;
        entry.lastHeartbeat = now;
        m_consecutiveFailures.erase(snapshot.id);
        return;
    }
    // A busy instance that does not answer is at work, not gone.
    if (result == PingResult::unreachable && snapshot.activeTasks != 0)
        return;
    entry.isHealthy = false;
    m_consecutiveFailures[snapshot.id] = failures + 1;
    if (result == PingResult::unreachable) {
        auto age = now - snapshot.lastHeartbeat;
        if (age > unresponsiveLogAge)
            emit(fmt::format("CC instance {} unresponsive for {}s", nameAndID(snapshot), wholeSeconds(age)));
        return;
    }
    // Only refused pings get this far. Below the limit the instance stays listed but unhealthy, so
    // route passes it over while later pings can still bring it back.
    if (failures + 1 < maxAuthFailures)
        return;
    emit(fmt::format("CC instance deregistered — token expired: {} after {} consecutive auth failures", nameAndID(snapshot), failures + 1));
    // `entry` refers into the table and is dead after this, so the lines after it use the
    // snapshot.
    m_instances.erase(found);
    m_consecutiveFailures.erase(snapshot.id);
    stopLoopIfEmpty();
}

void ZuraziruLoadBalancer::evaluatePortlessHealth(const ZuraziruInstance& snapshot)
{
    auto age = m_wallTime.now() - snapshot.lastHeartbeat;
    // With no endpoint to ping, a running task or a recent enough heartbeat is the sign of life.
    // The verdict is worked out anew each round, so a fresh heartbeat restores the instance, and a
    // stale one is never removed here.
    bool healthy = snapshot.activeTasks >= 1 || age < portlessHeartbeatLimit;
    std::lock_guard lock(m_mutex);
    if (auto found = m_instances.find(snapshot.id); found != m_instances.end())
        found->second.isHealthy = healthy;
    if (age > portlessStaleLogAge && !healthy)
        emit(fmt::format("CC instance {} idle + heartbeat stale for {}s", nameAndID(snapshot), wholeSeconds(age)));
}

void ZuraziruLoadBalancer::stop()
{
    std::map<std::uint64_t, ScheduledCall> rounds;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        m_loopRunning = false;
        ++m_loopGeneration;
        // The handles are moved out under the lock so that they can be dropped without it.
        rounds.swap(m_scheduledRounds);
    }
    // Comes before the handles are dropped: that waits for a running round, which would otherwise
    // sit out its ping's timeout.
    m_stopping->cancel();
    // Outside the lock: cancelling waits for a round that is running, and
    // the round takes the lock between its pings.
    rounds.clear();
}

} // namespace kiv::brain
