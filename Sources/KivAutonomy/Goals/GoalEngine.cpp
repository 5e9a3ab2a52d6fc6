#include "KivAutonomy/Goals/GoalEngine.h"

#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/Uuid.h"
#include "KivHttp/CancellationToken.h"
#include "KivLLM/OllamaGenerate.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace kiv::autonomy {

namespace {

constexpr int kMemoryQueryLimit = 10;
constexpr std::size_t kLoggedCharacters = 80;
constexpr std::size_t kShortLoggedCharacters = 60;
constexpr std::size_t kPayloadCharacters = 100;
constexpr std::size_t kLoggedErrorCharacters = 200;
constexpr double kMaxModelTimeoutSeconds = 86400;

void goalsInfo(const std::string& message)
{
    base::KIVLog::info(message, GoalEngine::kLogSubsystem);
}

void goalsWarn(const std::string& message)
{
    base::KIVLog::warn(message, GoalEngine::kLogSubsystem);
}

void goalsError(const std::string& message)
{
    base::KIVLog::error(message, GoalEngine::kLogSubsystem);
}

std::string cut(std::string_view text, std::size_t characters)
{
    return text::characterPrefix(text, characters);
}

struct MemoryRecord {
    std::string text;
    double importance { 0 };
};

} // namespace

// One step of a plan as it goes to the queue.
struct GoalEngine::Step {
    std::string title;
    std::string description;
    std::string assignedTo;
    TaskPriority priority { TaskPriority::normal };
    std::vector<std::int64_t> dependsOnIndices;
};

GoalEngine::GoalEngine(Configuration configuration, std::shared_ptr<TaskQueue> taskQueue, Callbacks callbacks, const std::string& dataDirectory,
    net::FetchSession session, Now now)
    : m_configuration(std::move(configuration))
    , m_taskQueue(std::move(taskQueue))
    , m_callbacks(std::move(callbacks))
    , m_persistPath(dataDirectory + "/" + m_configuration.persistFileName)
    , m_session(std::move(session))
    , m_now(now ? std::move(now) : Now(time::Clock::now))
    , m_cancellation(http::CancellationToken::create())
{
    if (!m_callbacks.agentSelector) {
        m_callbacks.agentSelector = [defaultAgentID = m_configuration.defaultAgentID](const std::string& title) {
            return defaultAgentSelector(title, defaultAgentID);
        };
    }
    m_worker = std::jthread([this](std::stop_token stop) { runJobs(std::move(stop)); });
}

GoalEngine::~GoalEngine()
{
    m_cancellation->cancel();
    m_worker.request_stop();
    m_jobsChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void GoalEngine::setConfiguration(Configuration configuration)
{
    std::lock_guard lock(m_mutex);
    m_configuration = std::move(configuration);
}

void GoalEngine::cancelModelCalls()
{
    m_cancellation->cancel();
}

// Files and intake.

void GoalEngine::restore()
{
    std::lock_guard lock(m_mutex);
    restoreLocked();
}

void GoalEngine::restoreLocked()
{
    if (m_didRestore)
        return;
    m_didRestore = true;
    if (!base::fileExists(m_persistPath))
        return;
    auto bytes = base::readFile(m_persistPath);
    auto decoded = bytes ? decodeGoals(*bytes) : std::unexpected(bytes.error());
    if (decoded) {
        m_goals = std::move(*decoded);
        goalsInfo(fmt::format("GoalEngine: restored {} goal(s)", m_goals.size()));
        return;
    }
    goalsWarn("GoalEngine: restore failed: " + decoded.error().message);
    if (!bytes)
        return;
    // The next save would overwrite goals a person may still want back.
    auto aside = base::setAsideUnreadable(m_persistPath, m_now());
    goalsError(aside ? "GoalEngine: the unreadable goals file was set aside as " + *aside
                : "GoalEngine: the unreadable goals file could not be set aside: " + aside.error().message);
}

void GoalEngine::saveLocked()
{
    if (auto written = base::writeFileAtomically(m_persistPath, encodeGoals(m_goals)); !written)
        goalsError("GoalEngine: save failed: " + written.error().message);
}

Goal* GoalEngine::findLocked(const std::string& id)
{
    auto found = std::ranges::find(m_goals, id, &Goal::id);
    return found == m_goals.end() ? nullptr : &*found;
}

Goal GoalEngine::makeGoal(const std::string& hypothesis, double importance, bool dreamSource) const
{
    Goal goal;
    goal.id = Uuid::random().text();
    goal.hypothesis = hypothesis;
    goal.importance = importance;
    goal.status = GoalStatus::planning;
    goal.createdAt = m_now();
    goal.dreamSource = dreamSource;
    return goal;
}

void GoalEngine::publish(const std::string& name, const Payload& payload) const
{
    if (m_callbacks.eventPublisher)
        m_callbacks.eventPublisher(name, payload, std::string(kEventSource));
}

void GoalEngine::ingestHypotheses(const std::vector<GoalHypothesis>& hypotheses)
{
    std::vector<Goal> made;
    {
        std::lock_guard lock(m_mutex);
        restoreLocked();
        std::vector<const GoalHypothesis*> kept;
        for (const auto& hypothesis : hypotheses) {
            if (hypothesis.importance >= m_configuration.minImportance)
                kept.push_back(&hypothesis);
        }
        if (kept.empty())
            return;
        for (const auto* hypothesis : kept) {
            bool known = std::ranges::any_of(m_goals, [&](const Goal& goal) { return isSimilarGoalText(goal.hypothesis, hypothesis->text); });
            if (known)
                continue;
            auto open = std::ranges::count_if(m_goals, &Goal::isOpen);
            if (open >= m_configuration.maxActiveGoals)
                break;
            m_goals.push_back(makeGoal(hypothesis->text, hypothesis->importance, true));
            made.push_back(m_goals.back());
            goalsInfo(fmt::format("GoalEngine: new goal from dream — '{}'", cut(hypothesis->text, kLoggedCharacters)));
        }
        saveLocked();
    }
    for (const auto& goal : made) {
        publish("goals.new", { { "goal_id", goal.id }, { "hypothesis", cut(goal.hypothesis, kPayloadCharacters) } });
        startDecomposition(goal.id);
    }
}

Goal GoalEngine::createGoal(const std::string& hypothesis, double importance)
{
    Goal goal;
    {
        std::lock_guard lock(m_mutex);
        restoreLocked();
        goal = makeGoal(hypothesis, importance, false);
        m_goals.push_back(goal);
        saveLocked();
    }
    goalsInfo(fmt::format("GoalEngine: manual goal created — '{}'", cut(hypothesis, kLoggedCharacters)));
    publish("goals.created", { { "goal_id", goal.id }, { "hypothesis", cut(hypothesis, kPayloadCharacters) } });
    startDecomposition(goal.id);
    return goal;
}

void GoalEngine::startDecomposition(const std::string& goalID)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(goalID);
    }
    m_jobsChanged.notify_all();
}

void GoalEngine::runJobs(std::stop_token stop)
{
    while (true) {
        std::string goalID;
        {
            std::unique_lock lock(m_mutex);
            if (!m_jobsChanged.wait(lock, stop, [this] { return !m_jobs.empty(); }))
                return;
            goalID = m_jobs.front();
            m_jobs.pop_front();
            // Taken from the queue and marked as being planned in one step,
            // so a recovery pass never plans it beside this job.
            if (!findLocked(goalID) || m_planning.contains(goalID))
                continue;
            m_planning.insert(goalID);
        }
        decomposeGoal(goalID);
    }
}

// Queries and status.

std::vector<Goal> GoalEngine::activeGoals()
{
    std::lock_guard lock(m_mutex);
    restoreLocked();
    std::vector<Goal> open;
    std::ranges::copy_if(m_goals, std::back_inserter(open), &Goal::isOpen);
    return open;
}

std::vector<Goal> GoalEngine::allGoals()
{
    std::lock_guard lock(m_mutex);
    restoreLocked();
    return m_goals;
}

std::optional<Goal> GoalEngine::goal(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    restoreLocked();
    auto* found = findLocked(id);
    return found ? std::optional(*found) : std::nullopt;
}

void GoalEngine::setStatus(const std::string& id, GoalStatus status)
{
    std::lock_guard lock(m_mutex);
    auto* found = findLocked(id);
    if (!found)
        return;
    found->status = status;
    saveLocked();
}

void GoalEngine::pauseGoal(const std::string& id)
{
    setStatus(id, GoalStatus::paused);
}

void GoalEngine::resumeGoal(const std::string& id)
{
    setStatus(id, GoalStatus::active);
}

void GoalEngine::abandonGoal(const std::string& id)
{
    setStatus(id, GoalStatus::abandoned);
}

// Decomposition.

std::string GoalEngine::buildDecompositionPrompt(const std::string& hypothesis, const std::string& context, double pressure) const
{
    DecompositionPromptSettings settings;
    {
        std::lock_guard lock(m_mutex);
        settings = { m_configuration.minTasksPerGoal, m_configuration.maxTasksPerGoal, m_configuration.pressureQuickWinThreshold };
    }
    return decompositionPrompt(hypothesis, context, pressure, settings);
}

std::optional<std::string> GoalEngine::callOllama(const std::string& prompt)
{
    OllamaConfig ollama;
    {
        std::lock_guard lock(m_mutex);
        ollama = m_configuration.ollama;
    }
    // A body that cannot be written as JSON is never sent.
    if (!std::isfinite(ollama.temperature) || !std::isfinite(ollama.timeoutSeconds))
        return std::nullopt;
    llm::GenerateRequest request { .baseURL = ollama.baseURL,
        .model = ollama.model,
        .prompt = prompt,
        .format = std::nullopt,
        .options = nlohmann::json { { "temperature", ollama.temperature }, { "num_predict", ollama.numPredict } },
        .timeoutSeconds = static_cast<int>(std::ceil(std::clamp(ollama.timeoutSeconds, 1.0, kMaxModelTimeoutSeconds))),
        .statusRule = llm::GenerateStatusRule::any2xx };
    return llm::ollamaGenerateReporting(request, m_session, m_cancellation, [](const llm::GenerateFailure& failure) {
        if (failure.kind == llm::GenerateFailure::Kind::missingResponse)
            goalsWarn("GoalEngine: ollama response missing 'response' key");
        else
            goalsError("GoalEngine ollama error: " + failure.message);
    });
}

std::vector<GoalEngine::Step> GoalEngine::stepsFor(const std::vector<PlannedTask>& plan, const std::string& hypothesis) const
{
    std::vector<Step> steps;
    auto goalNote = fmt::format("\n\n[Goal: {}]", cut(hypothesis, kPayloadCharacters));
    for (std::size_t index = 0; index < plan.size() && index < kMaxPlanSteps; ++index) {
        const auto& planned = plan[index];
        auto title = cut(planned.title, kMaxStepTitleCharacters);
        auto assignedTo = m_callbacks.agentSelector(title);
        steps.push_back({ "[Goal] " + title, cut(planned.description, kMaxStepDescriptionCharacters) + goalNote, std::move(assignedTo),
            planned.priority == "high" ? TaskPriority::high : TaskPriority::normal, planned.dependsOnIndices });
    }
    return steps;
}

void GoalEngine::decomposeGoal(const std::string& goalID)
{
    std::string hypothesis;
    {
        std::lock_guard lock(m_mutex);
        const auto* found = findLocked(goalID);
        if (!found) {
            m_planning.erase(goalID);
            return;
        }
        hypothesis = found->hypothesis;
        m_planning.insert(goalID);
    }
    // Cleared with the write of the outcome, so no pass sees the goal's
    // new state while it still counts as being planned.
    struct PlanningMark {
        GoalEngine& engine;
        const std::string& id;
        bool held { true };
        void clearLocked()
        {
            engine.m_planning.erase(id);
            held = false;
        }
        ~PlanningMark()
        {
            if (!held)
                return;
            std::lock_guard lock(engine.m_mutex);
            engine.m_planning.erase(id);
        }
    } mark { *this, goalID };

    auto context = m_callbacks.memoryReader ? memoryContextBlock(m_callbacks.memoryReader(hypothesis, kMemoryQueryLimit)) : std::string();
    double pressure = m_callbacks.emotionalReader ? m_callbacks.emotionalReader() : 0.0;
    auto answer = callOllama(buildDecompositionPrompt(hypothesis, context, pressure));
    // A call ended by the program's stop says nothing about the goal: it is
    // not counted as a plan that did not come.
    if (m_cancellation->isCancelled())
        return;
    auto steps = stepsFor(answer ? parseTaskPlan(*answer) : std::vector<PlannedTask> {}, hypothesis);

    std::optional<std::pair<std::string, Payload>> event;
    {
        std::lock_guard lock(m_mutex);
        mark.clearLocked();
        auto* goal = findLocked(goalID);
        if (!goal)
            return;
        // Paused, abandoned or resumed by hand while the model was asked.
        if (goal->status != GoalStatus::planning && goal->status != GoalStatus::stalled) {
            goalsInfo(fmt::format("GoalEngine: plan for '{}' not used — the goal is {} now", cut(hypothesis, kShortLoggedCharacters),
                goalStatusText(goal->status)));
            return;
        }
        if (steps.empty()) {
            goal->planningFailures += 1;
            goal->lastPlanningAttempt = m_now();
            if (goal->planningFailures > static_cast<int>(kPlanningRetryDelays.size())) {
                goal->status = GoalStatus::stalled;
                goalsWarn(fmt::format("GoalEngine: goal STALLED — '{}' (no plan after {} attempts)", cut(hypothesis, kLoggedCharacters),
                    goal->planningFailures));
                event = { "goals.stalled", { { "goal_id", goalID }, { "reason", "planning failed" } } };
            } else {
                goalsInfo(fmt::format("GoalEngine: no plan for '{}' — trying again in {}h", cut(hypothesis, kShortLoggedCharacters),
                    kPlanningRetryDelays[static_cast<std::size_t>(goal->planningFailures - 1)].count()));
            }
            saveLocked();
        } else {
            goal->plans += 1;
            auto workflowID = goal->workflowID();
            std::vector<std::string> made;
            for (std::size_t position = 0; position < steps.size(); ++position) {
                auto& step = steps[position];
                std::vector<std::string> dependsOn;
                for (auto index : step.dependsOnIndices) {
                    if (index >= 0 && static_cast<std::size_t>(index) < made.size())
                        dependsOn.push_back(made[static_cast<std::size_t>(index)]);
                }
                auto created = m_taskQueue->createWorkflowTask(step.title, step.description, step.assignedTo, std::string(kEventSource),
                    step.priority, workflowID, std::move(dependsOn), static_cast<std::int64_t>(position));
                // A step the task file refused is not in the plan, nor any after it that could wait on it.
                if (!created) {
                    goalsWarn(fmt::format("GoalEngine: the plan for '{}' stops before step {}: {}", cut(hypothesis, kShortLoggedCharacters),
                        position + 1, created.error().message));
                    break;
                }
                made.push_back(created->id);
            }
            goal->tasks = made;
            goal->status = GoalStatus::active;
            goal->lastWorkedOn = m_now();
            goal->planningFailures = 0;
            goal->lastPlanningAttempt.reset();
            saveLocked();
            goalsInfo(fmt::format("GoalEngine: decomposed '{}' into {} tasks", cut(hypothesis, kShortLoggedCharacters), made.size()));
            event = { "goals.decomposed",
                { { "goal_id", goalID }, { "task_count", std::to_string(made.size()) }, { "hypothesis", cut(hypothesis, kPayloadCharacters) } } };
        }
    }
    if (event)
        publish(event->first, event->second);
}

// Progress, retention and recovery.

void GoalEngine::updateProgress()
{
    std::vector<std::string> tracked;
    {
        std::lock_guard lock(m_mutex);
        restoreLocked();
        for (const auto& goal : m_goals) {
            if (goal.status == GoalStatus::active && !goal.tasks.empty())
                tracked.push_back(goal.id);
        }
    }
    for (const auto& id : tracked) {
        std::optional<std::pair<std::string, Payload>> event;
        std::optional<MemoryRecord> memory;
        {
            std::lock_guard lock(m_mutex);
            auto* goal = findLocked(id);
            if (!goal || goal->status != GoalStatus::active || goal->tasks.empty())
                continue;
            auto counts = m_taskQueue->workflowProgress(goal->workflowID());
            goal->progress = static_cast<float>(counts.completed) / static_cast<float>(std::max(counts.total, 1));
            if (counts.total > 0 && counts.completed == counts.total) {
                goal->status = GoalStatus::completed;
                goal->lastWorkedOn = m_now();
                goalsInfo(fmt::format("GoalEngine: COMPLETED goal — '{}'", cut(goal->hypothesis, kLoggedCharacters)));
                event = { "goals.completed", { { "goal_id", id }, { "hypothesis", cut(goal->hypothesis, kPayloadCharacters) } } };
                memory = MemoryRecord { "Completed goal: " + goal->hypothesis, goal->importance };
            } else if (counts.failed > 0 && counts.completed + counts.failed == counts.total) {
                goal->status = GoalStatus::stalled;
                goalsWarn(fmt::format("GoalEngine: goal STALLED — '{}' ({} failed tasks)", cut(goal->hypothesis, kLoggedCharacters), counts.failed));
                event = { "goals.stalled", { { "goal_id", id }, { "failed", std::to_string(counts.failed) } } };
            }
        }
        if (event)
            publish(event->first, event->second);
        if (memory && m_callbacks.memoryWriter)
            m_callbacks.memoryWriter(memory->text, "episode", "goal-engine", memory->importance);
    }
    std::lock_guard lock(m_mutex);
    std::vector<const Goal*> completed;
    for (const auto& goal : m_goals) {
        if (goal.status == GoalStatus::completed)
            completed.push_back(&goal);
    }
    auto keep = static_cast<std::size_t>(std::max(m_configuration.maxRetainedCompleted, 0));
    if (completed.size() > keep) {
        std::ranges::stable_sort(completed, {}, &Goal::createdAt);
        std::set<std::string> dropped;
        for (std::size_t index = 0; index < completed.size() - keep; ++index)
            dropped.insert(completed[index]->id);
        std::erase_if(m_goals, [&](const Goal& goal) { return dropped.contains(goal.id); });
    }
    saveLocked();
}

bool GoalEngine::planningRetryDueLocked(const Goal& goal, time::TimePoint now) const
{
    if (goal.status != GoalStatus::planning || m_planning.contains(goal.id) || std::ranges::find(m_jobs, goal.id) != m_jobs.end())
        return false;
    // A goal left planning with no failed attempt lost its plan to a quit.
    if (goal.planningFailures == 0 || !goal.lastPlanningAttempt)
        return true;
    auto wait = kPlanningRetryDelays[static_cast<std::size_t>(std::min(goal.planningFailures, static_cast<int>(kPlanningRetryDelays.size())) - 1)];
    return now - *goal.lastPlanningAttempt >= wait;
}

void GoalEngine::recoverStalledGoals()
{
    struct Candidate {
        std::string id;
        bool stalled;
    };
    std::vector<Candidate> candidates;
    {
        std::lock_guard lock(m_mutex);
        restoreLocked();
        auto now = m_now();
        for (const auto& goal : m_goals) {
            if (goal.status == GoalStatus::stalled && goal.recoveries < kMaxRecoveries)
                candidates.push_back({ goal.id, true });
            else if (planningRetryDueLocked(goal, now))
                candidates.push_back({ goal.id, false });
        }
    }
    for (const auto& candidate : candidates) {
        std::string line;
        {
            std::lock_guard lock(m_mutex);
            auto* goal = findLocked(candidate.id);
            if (!goal || m_planning.contains(goal->id))
                continue;
            if (candidate.stalled) {
                if (goal->status != GoalStatus::stalled)
                    continue;
                std::vector<std::string> errors;
                for (const auto& task : m_taskQueue->tasksForWorkflow(goal->workflowID())) {
                    if (task.status == TaskStatus::failed && task.error)
                        errors.push_back(*task.error);
                }
                line = fmt::format("GoalEngine: attempting recovery for '{}' — errors: {}", cut(goal->hypothesis, kShortLoggedCharacters),
                    cut(fmt::format("{}", fmt::join(errors, "; ")), kLoggedErrorCharacters));
                goal->status = GoalStatus::planning;
                goal->tasks.clear();
                goal->recoveries += 1;
                goal->planningFailures = 0;
                goal->lastPlanningAttempt.reset();
            } else {
                if (!planningRetryDueLocked(*goal, m_now()))
                    continue;
                line = fmt::format("GoalEngine: planning '{}' again (attempt {})", cut(goal->hypothesis, kShortLoggedCharacters),
                    goal->planningFailures + 1);
            }
        }
        goalsInfo(line);
        decomposeGoal(candidate.id);
    }
}

} // namespace kiv::autonomy
