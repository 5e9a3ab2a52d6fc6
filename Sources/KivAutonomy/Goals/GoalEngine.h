#pragma once

#include "KivAutonomy/Goals/Goal.h"
#include "KivAutonomy/Goals/GoalPlanning.h"
#include "KivNet/SafeFetch.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kiv::http {
class CancellationToken;
}

namespace kiv::autonomy {

class TaskQueue;

// Turns goals into workflows of the agent task queue: it takes candidate
// goals in (or one entered by hand), has the local model plan each into a
// few tasks, follows the tasks' outcomes and plans a stalled goal anew. The
// goals live in one JSON file in the data folder, rewritten whole after
// each change.
//
// Every operation runs on the caller's thread; one mutex guards the goals
// and is never held across a callback or the model call, so a plan being
// made never blocks the progress pass. The plans that intake and a goal
// made by hand start run on the engine's own worker thread.
class GoalEngine {
public:
    struct OllamaConfig {
        std::string baseURL;
        std::string model;
        double timeoutSeconds { 0 };
        double temperature { 0 };
        int numPredict { 0 };
    };

    struct Configuration {
        OllamaConfig ollama;
        int maxActiveGoals { 0 };
        double minImportance { 0 };
        int maxRetainedCompleted { 0 };
        std::string persistFileName;
        int minTasksPerGoal { 0 };
        int maxTasksPerGoal { 0 };
        double pressureQuickWinThreshold { 0 };
        std::string defaultAgentID;
    };

    struct GoalHypothesis {
        std::string text;
        double importance { 0 };
    };

    using Payload = std::map<std::string, std::string>;

    // Any may be left empty.
    struct Callbacks {
        std::function<std::vector<std::string>(const std::string& query, int limit)> memoryReader;
        std::function<void(const std::string& text, const std::string& category, const std::string& source, double importance)> memoryWriter;
        // The user's current pressure; 0 without one.
        std::function<double()> emotionalReader;
        std::function<void(const std::string& name, const Payload& payload, const std::string& source)> eventPublisher;
        // The persona for a step's title; the keyword table without one.
        std::function<std::string(const std::string& title)> agentSelector;
    };

    static constexpr std::string_view kEventSource = "GoalEngine";
    static constexpr std::string_view kLogSubsystem = "Goals";
    // The model's plan is untrusted: this much of it becomes queue tasks.
    static constexpr std::size_t kMaxPlanSteps = 12;
    static constexpr std::size_t kMaxStepTitleCharacters = 200;
    static constexpr std::size_t kMaxStepDescriptionCharacters = 4000;
    // A plan that did not come is asked for again after these pauses; when
    // the last retry fails too the goal stalls.
    static constexpr std::array<std::chrono::hours, 3> kPlanningRetryDelays { std::chrono::hours(1), std::chrono::hours(2), std::chrono::hours(4) };
    // A goal that stalled this often stays stalled, for the user to decide.
    static constexpr int kMaxRecoveries = 3;

    using Now = std::function<time::TimePoint()>;

    GoalEngine(Configuration configuration, std::shared_ptr<TaskQueue> taskQueue, Callbacks callbacks, const std::string& dataDirectory,
        net::FetchSession session = {}, Now now = time::Clock::now);
    ~GoalEngine();
    GoalEngine(const GoalEngine&) = delete;
    GoalEngine& operator=(const GoalEngine&) = delete;

    void setConfiguration(Configuration configuration);
    const std::string& persistPath() const { return m_persistPath; }

    // Loads the goals file, once per engine.
    void restore();
    void ingestHypotheses(const std::vector<GoalHypothesis>& hypotheses);
    Goal createGoal(const std::string& hypothesis, double importance);
    // Plans one goal and hands its tasks to the queue, on the calling thread.
    void decomposeGoal(const std::string& goalID);
    std::string buildDecompositionPrompt(const std::string& hypothesis, const std::string& context, double pressure) const;
    // The model's answer text, or nothing (after a log line saying why).
    std::optional<std::string> callOllama(const std::string& prompt);

    // Follows every active goal's workflow, marks goals completed or
    // stalled, drops the oldest completed goals beyond the limit and saves.
    void updateProgress();
    // Plans anew every stalled goal (and every planning goal whose retry is
    // due), waiting for each.
    void recoverStalledGoals();

    std::vector<Goal> activeGoals();
    std::vector<Goal> allGoals();
    std::optional<Goal> goal(const std::string& id);
    void pauseGoal(const std::string& id);
    void resumeGoal(const std::string& id);
    void abandonGoal(const std::string& id);

    // Ends a model call in flight; later calls fail at once.
    void cancelModelCalls();

private:
    struct Step;

    void restoreLocked();
    void saveLocked();
    Goal* findLocked(const std::string& id);
    Goal makeGoal(const std::string& hypothesis, double importance, bool dreamSource) const;
    void setStatus(const std::string& id, GoalStatus status);
    void startDecomposition(const std::string& goalID);
    void runJobs(std::stop_token stop);
    bool planningRetryDueLocked(const Goal& goal, time::TimePoint now) const;
    std::vector<Step> stepsFor(const std::vector<PlannedTask>& plan, const std::string& hypothesis) const;
    void publish(const std::string& name, const Payload& payload) const;

    Configuration m_configuration;
    std::shared_ptr<TaskQueue> m_taskQueue;
    Callbacks m_callbacks;
    std::string m_persistPath;
    net::FetchSession m_session;
    Now m_now;
    std::shared_ptr<http::CancellationToken> m_cancellation;

    mutable std::mutex m_mutex;
    std::vector<Goal> m_goals;
    bool m_didRestore { false };
    // Goals whose plan is being made now: no second plan starts beside it.
    std::set<std::string> m_planning;

    // Plans waiting for the worker, in the order they were asked for.
    std::deque<std::string> m_jobs;
    std::condition_variable_any m_jobsChanged;
    std::jthread m_worker;
};

} // namespace kiv::autonomy
