#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy {

enum class TaskStatus {
    pending,
    inProgress,
    completed,
    failed,
    cancelled,
};

// Ordered by value: a higher one is claimed first.
enum class TaskPriority : int {
    low = 0,
    normal = 1,
    high = 2,
    critical = 3,
};

std::string_view statusText(TaskStatus status);
// Truncated toward zero; negative when `to` comes first.
std::int64_t wholeSecondsBetween(time::TimePoint from, time::TimePoint to);
std::string_view priorityName(TaskPriority priority);

// One piece of work for one agent persona. Callers always hold copies.
struct AgentTask {
    std::string id;
    std::string title;
    std::string description;
    std::string assignedTo;
    std::string assignedBy;
    TaskPriority priority { TaskPriority::normal };
    TaskStatus status { TaskStatus::pending };
    std::optional<std::string> result;
    std::optional<std::string> error;
    time::TimePoint createdAt {};
    std::optional<time::TimePoint> startedAt;
    std::optional<time::TimePoint> completedAt;
    std::vector<std::string> subtasks;
    std::optional<std::string> workflowID;
    std::optional<std::string> parentTaskID;
    std::vector<std::string> dependsOn;
    std::optional<std::int64_t> stepIndex;
    // The dependencies' results, filled in when the task is claimed.
    std::optional<std::string> context;
    std::optional<std::string> delegatedToNodeID;
    std::optional<std::string> delegatedFromNodeID;

    friend bool operator==(const AgentTask&, const AgentTask&) = default;
};

struct WorkflowProgress {
    int total { 0 };
    int completed { 0 };
    // Failed or cancelled.
    int failed { 0 };
    int active { 0 };

    friend bool operator==(const WorkflowProgress&, const WorkflowProgress&) = default;
};

// The agents' persistent to-do list: every task in memory, a claim order
// (priority, then age), and tasks.json rewritten whole and atomically after
// each change. Workflow steps wait for the tasks they depend on, receive
// their results as context when claimed and are cancelled when one of them
// failed. One mutex serialises every operation, the file write included; the
// workflow callbacks run after it is released.
class TaskQueue {
public:
    static constexpr std::string_view kFileName = "tasks.json";
    using Now = std::function<time::TimePoint()>;
    using WorkflowCallback = std::function<void(const std::string& taskID, const std::string& workflowID)>;

    // Loads `storePath`. A file that does not parse is set aside as
    // "<path>.corrupt-<UTC stamp>" and the queue starts empty, so the first
    // save never overwrites what could still be recovered by hand.
    explicit TaskQueue(std::string storePath, Now now = time::Clock::now);
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    const std::string& storePath() const { return m_storePath; }
    void registerWorkflowCallback(WorkflowCallback onCompleted, WorkflowCallback onFailed);

    // A task is made only once tasks.json holds it: a write the file refused
    // is the error, naming the file, its cause and the fix, and the queue
    // keeps no task the file lacks.
    [[nodiscard]] Expected<AgentTask> createTask(const std::string& title, const std::string& description, const std::string& assignedTo,
        const std::string& assignedBy, TaskPriority priority);
    [[nodiscard]] Expected<AgentTask> createWorkflowTask(const std::string& title, const std::string& description, const std::string& assignedTo,
        const std::string& assignedBy, TaskPriority priority, const std::string& workflowID, std::vector<std::string> dependsOn, std::int64_t stepIndex);
    [[nodiscard]] Expected<AgentTask> delegate(const std::string& from, const std::string& to, const std::string& title, const std::string& description,
        TaskPriority priority);
    std::optional<AgentTask> claimTask(const std::string& agentID);
    // Each change below is made only once tasks.json holds it: a write the
    // file refused is the error, naming the file, its cause and the fix, and
    // the task stays as it was (no workflow callback runs). A task the queue
    // does not hold is an error too.
    [[nodiscard]] Expected<void> completeTask(const std::string& id, const std::string& result);
    [[nodiscard]] Expected<void> failTask(const std::string& id, const std::string& error);
    [[nodiscard]] Expected<void> cancelTask(const std::string& id);
    [[nodiscard]] Expected<void> markDelegatedOutbound(const std::string& id, const std::string& targetNodeID);
    [[nodiscard]] Expected<void> markDelegatedInbound(const std::string& id, const std::string& fromNodeID);
    // Without a status, every task that is not in progress. How many went,
    // or the refused write, with every task kept.
    [[nodiscard]] Expected<int> purgeTasks(std::optional<TaskStatus> status);
    [[nodiscard]] Expected<int> purgeAgentHistory(const std::string& agentID);

    std::vector<AgentTask> tasksForAgent(const std::string& agentID) const;
    std::vector<AgentTask> pendingTasks(std::optional<std::string> agentID = std::nullopt) const;
    std::vector<AgentTask> activeTasks() const;
    std::vector<AgentTask> recentCompleted(int limit) const;
    std::vector<AgentTask> recentFailed(int limit) const;
    std::vector<AgentTask> allTasks() const;
    std::optional<AgentTask> taskByID(const std::string& id) const;
    std::vector<AgentTask> tasksForWorkflow(const std::string& workflowID) const;
    WorkflowProgress workflowProgress(const std::string& workflowID) const;
    std::string summary() const;

private:
    using Callbacks = std::vector<std::function<void()>>;

    AgentTask makeTask(const std::string& title, const std::string& description, const std::string& assignedTo, const std::string& assignedBy,
        TaskPriority priority) const;
    void bootstrapTasks();
    [[nodiscard]] Expected<void> saveTasks() const;
    // Saves a change no caller is answered about (a claim): a refused
    // write is logged with its cause and fix.
    void saveOrLog() const;
    // Adds the task and saves it, or leaves the queue as it was.
    Expected<AgentTask> addSaved(AgentTask task);
    // Applies `change` to the task and saves it, or puts the task back as
    // it was; under the lock.
    [[nodiscard]] Expected<void> changeSaved(AgentTask& task, const std::function<void(AgentTask&)>& change);
    void insertOrdered(const std::string& id);
    [[nodiscard]] Expected<void> removeTasks(const std::vector<std::string>& ids);
    std::vector<AgentTask> inClaimOrder(const std::function<bool(const AgentTask&)>& keep) const;
    std::vector<AgentTask> recentWithStatus(TaskStatus status, int limit) const;
    std::vector<AgentTask> tasksForWorkflowLocked(const std::string& workflowID) const;
    void queueWorkflowCallback(Callbacks& callbacks, const WorkflowCallback& callback, const AgentTask& task) const;
    static void run(Callbacks callbacks);
    // Ends the task with `end` under the lock once the ended task is saved,
    // then runs the callbacks `after` queued outside it.
    [[nodiscard]] Expected<void> endTask(const std::string& id, const std::function<void(AgentTask& task)>& end,
        const std::function<void(const AgentTask& task, Callbacks& callbacks)>& after);
    [[nodiscard]] static Expected<void> noSuchTask(const std::string& id);

    std::string m_storePath;
    Now m_now;
    mutable std::mutex m_mutex;
    std::map<std::string, AgentTask> m_tasks;
    std::vector<std::string> m_taskOrder;
    WorkflowCallback m_workflowCompleted;
    WorkflowCallback m_workflowFailed;
};

// The file's form of the tasks, and back; exposed for the tests of the format.
std::string encodeTasks(const std::vector<AgentTask>& tasks);
Expected<std::vector<AgentTask>> decodeTasks(std::string_view bytes);

} // namespace kiv::autonomy
