/*
 * Lets a model create, list and complete tasks in a shared queue, and describes those three calls
 * to it as JSON schemas. Each call takes the tool's mutex before it touches the queue, and turns
 * what the queue returns, failures included, into the text the model reads. A listing picks one
 * queue query, sorts the tasks by status and renders one section per status. The free functions at
 * the end turn priority text into levels and markers, and times into short ages and durations.
 */
#include "KivAutonomy/TaskQueueTool.h"

#include "KivBase/ToolDefinition.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>

namespace kiv::autonomy {

namespace {

using Json = nlohmann::json;

// Caps only the "completed" filter; the other queries in listTasks pass no limit.
constexpr int kRecentCompletedLimit = 20;

// Every argument is declared as a string, optional ones too; what makes one optional is its
// absence from the `required` list.
Json property(std::string_view description)
{
    return { { "type", "string" }, { "description", description } };
}

// Takes the schema by value, so the one passed in is left alone. The default is only announced to
// the model: createTask uses the assignee it is given, so the caller has to fill in a missing one.
Json withDefault(Json property, std::string_view value)
{
    property["default"] = value;
    return property;
}

Json enumProperty(std::string_view description, std::initializer_list<std::string_view> values)
{
    // Starts as an explicit array, so the schema carries a list even when no values are given.
    Json listed = Json::array();
    for (auto value : values)
        listed.push_back(value);
    return { { "type", "string" }, { "description", description }, { "enum", std::move(listed) } };
}

// Each name in `required` must also be a key of `properties`, since nothing here checks one
// against the other.
Json definition(std::string_view name, std::string_view description, Json properties, Json required)
{
    return base::wrappedToolDefinition({ { "name", name }, { "description", description },
        { "parameters", { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } } } });
}

// For moments that may be unset, such as a start or completion time; those show as "?" instead of
// an age.
std::string ageOf(const std::optional<time::TimePoint>& moment, time::TimePoint now)
{
    return moment ? timeAgo(*moment, now) : std::string("?");
}

// The pointers refer into the vector given to grouped() and own nothing, so that vector must
// outlive the groups and must not be resized meanwhile.
struct Groups {
    std::vector<const AgentTask*> pending;
    std::vector<const AgentTask*> active;
    std::vector<const AgentTask*> completed;
    std::vector<const AgentTask*> failed;
};

Groups grouped(const std::vector<AgentTask>& tasks)
{
    Groups groups;
    for (const auto& task : tasks) {
        // There is no default case, so a compiler that checks enum switches can point here when a
        // status is added.
        switch (task.status) {
        case TaskStatus::pending:
            groups.pending.push_back(&task);
            break;
        case TaskStatus::inProgress:
            groups.active.push_back(&task);
            break;
        case TaskStatus::completed:
            groups.completed.push_back(&task);
            break;
        case TaskStatus::failed:
            groups.failed.push_back(&task);
            break;
        // Cancelled tasks join no group, and so appear in neither the sections nor the counts.
        case TaskStatus::cancelled:
            break;
        }
    }
    return groups;
}

std::string overview(const std::vector<AgentTask>& tasks, time::TimePoint now)
{
    const Groups groups = grouped(tasks);
    // The counts cover the tasks passed in, not the whole queue: with 35 completed tasks, the
    // "completed" filter reports at most 20.
    std::string text = fmt::format("# Task Queue\n\nSummary: {} pending, {} active, {} completed\n\n", groups.pending.size(), groups.active.size(),
        groups.completed.size());
    if (!groups.pending.empty()) {
        text += fmt::format("## 📋 Pending ({})\n", groups.pending.size());
        for (const auto* task : groups.pending)
            text += fmt::format("• [{}] {} {}\n  → {} | by {} | {}\n  {}\n", text::shortID(task->id), priorityMarker(task->priority), task->title,
                task->assignedTo, task->assignedBy, timeAgo(task->createdAt, now), task->description);
        text += "\n";
    }
    if (!groups.active.empty()) {
        text += fmt::format("## ⚡ Active ({})\n", groups.active.size());
        for (const auto* task : groups.active)
            text += fmt::format("• [{}] {} {}\n  → {} | started {}\n  {}\n", text::shortID(task->id), priorityMarker(task->priority), task->title,
                task->assignedTo, ageOf(task->startedAt, now), task->description);
        text += "\n";
    }
    if (!groups.completed.empty()) {
        text += fmt::format("## ✅ Completed ({})\n", groups.completed.size());
        for (const auto* task : groups.completed)
            text += fmt::format("• [{}] {}\n  → {} | completed {}\n  Result: {}\n", text::shortID(task->id), task->title, task->assignedTo,
                ageOf(task->completedAt, now), task->result.value_or("No result provided"));
        text += "\n";
    }
    // A failed task has no end time of its own here; its age comes from `completedAt`.
    if (!groups.failed.empty()) {
        text += fmt::format("## ❌ Failed ({})\n", groups.failed.size());
        for (const auto* task : groups.failed)
            text += fmt::format("• [{}] {}\n  → {} | failed {}\n  Error: {}\n", text::shortID(task->id), task->title, task->assignedTo,
                ageOf(task->completedAt, now), task->error.value_or("Unknown error"));
    }
    return text;
}

} // namespace

TaskQueueTool::TaskQueueTool(std::shared_ptr<TaskQueue> queue, Now now)
    : m_queue(std::move(queue))
    , m_now(std::move(now))
{
}

const nlohmann::json& TaskQueueTool::createTaskToolDefinition()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Initialisation of a local static is thread-safe, which is why no lock is taken.
    static const Json built = definition("create_task",
        "Create a new task. Use this to delegate work or track objectives. Returns task ID and details.",
        { { "title", property("Short title for the task (e.g., 'Implement screen capture tool')") },
            { "description", property("Detailed description of what needs to be done") },
            { "assigned_to", withDefault(property("Agent ID to assign this task to (default: yarrick)"), kDefaultAssignee) },
            { "priority", enumProperty("Task priority level (default: normal)", { "low", "normal", "high", "critical" }) } },
        Json::array({ "title", "description" }));
    return built;
}

const nlohmann::json& TaskQueueTool::listTasksToolDefinition()
{
    // The empty `required` array lets the model call this with no arguments at all.
    static const Json built = definition("list_tasks",
        "List tasks from the queue. Can filter by status (pending/active/completed) or by assignee. Returns formatted task list with IDs, titles, "
        "and status.",
        { { "filter",
              enumProperty("Filter tasks by status or 'mine' to see your assigned tasks (default: all)", { "all", "pending", "active", "completed", "mine" }) },
            { "assigned_to", property("Optional: Filter by agent ID (default: yarrick)") } },
        Json::array());
    return built;
}

const nlohmann::json& TaskQueueTool::completeTaskToolDefinition()
{
    static const Json built = definition("complete_task",
        "Mark a task as completed with a result summary. Use this when you finish work on a task.",
        { { "task_id", property("ID of the task to complete (get from list_tasks)") }, { "result", property("Summary of what was accomplished") } },
        Json::array({ "task_id", "result" }));
    return built;
}

std::string TaskQueueTool::createTask(const std::string& title, const std::string& description, const std::string& assignedTo,
    const std::string& assignedBy, const std::string& priority)
{
    // Checked before the lock because it reads only the arguments. Exactly kMaxTextCharacters is
    // still accepted.
    if (text::characterCount(title) > kMaxTextCharacters || text::characterCount(description) > kMaxTextCharacters)
        return fmt::format("❌ create_task: title and description must be at most {} characters.", kMaxTextCharacters);
    std::lock_guard lock(m_mutex);
    const TaskPriority level = taskPriorityFromText(priority);
    auto created = m_queue->createTask(title, description, assignedTo, assignedBy, level);
    if (!created)
        return "❌ create_task: the task was not created: " + created.error().message;
    // Refers into `created`, which therefore has to live until the reply is formatted.
    const AgentTask& task = *created;
    return fmt::format("✅ Task created successfully\n\nID: {}\nTitle: {}\nAssigned to: {}\nPriority: {} {}\nStatus: pending\n\n"
                       "The task has been added to the queue. {} can claim it when ready.",
        task.id, task.title, task.assignedTo, priorityMarker(level), priority, task.assignedTo);
}

std::string TaskQueueTool::listTasks(const std::string& filter, const std::optional<std::string>& assignedTo, const std::string& requestingAgent)
{
    std::lock_guard lock(m_mutex);
    const std::string lowered = text::lowercased(filter);
    std::vector<AgentTask> tasks;
    // The first match wins: "mine", then a given assignee, then the status. With "mine" an
    // `assignedTo` is ignored, and a filter that is not recognised lists everything.
    if (lowered == "mine")
        tasks = m_queue->tasksForAgent(requestingAgent);
    else if (assignedTo)
        tasks = m_queue->tasksForAgent(*assignedTo);
    else if (lowered == "pending")
        tasks = m_queue->pendingTasks();
    else if (lowered == "active")
        tasks = m_queue->activeTasks();
    else if (lowered == "completed")
        tasks = m_queue->recentCompleted(kRecentCompletedLimit);
    else
        tasks = m_queue->allTasks();
    if (tasks.empty())
        return "No tasks found matching the filter criteria.";
    // The clock is read once, so all ages in one listing are measured from the same moment.
    return overview(tasks, m_now());
}

std::string TaskQueueTool::completeTask(const std::string& taskId, const std::string& result, const std::string& completingAgent)
{
    // Held from the lookup to the write, so two calls on this tool cannot both find the task open
    // and complete it twice.
    std::lock_guard lock(m_mutex);
    const auto task = m_queue->taskByID(taskId);
    if (!task)
        return "❌ Task not found: " + taskId;
    // Another agent's task stays its own; only the goal engine closes tasks it did not get.
    if (task->assignedTo != completingAgent && completingAgent != kGoalEngineAgent)
        return fmt::format("❌ Task {} is assigned to {}; only {} can complete it.", text::shortID(task->id), task->assignedTo, task->assignedTo);
    // Comes after the ownership check, so a different agent is refused even when the task is
    // finished. Returning here keeps the new result from reaching the queue.
    if (task->status == TaskStatus::completed)
        return fmt::format("ℹ️ Task '{}' was already marked as completed.", task->title);
    if (auto completed = m_queue->completeTask(taskId, result); !completed)
        return fmt::format("❌ complete_task: task '{}' was not completed and stays {}: {}", task->title, statusText(task->status), completed.error().message);
    std::string duration;
    // The duration stays empty for a task that never started or ran under a second, and the reply
    // then reads just "successfully". A run of 3720 seconds adds " in 1h 2m".
    if (task->startedAt) {
        const std::int64_t seconds = wholeSecondsBetween(*task->startedAt, m_now());
        if (seconds >= 1)
            duration = " in " + formatDuration(seconds);
    }
    return fmt::format("✅ Task completed successfully{}\n\nID: {}\nTitle: {}\nResult: {}\n\nThe task has been marked as completed in the queue.",
        duration, taskId, task->title, result);
}

TaskPriority taskPriorityFromText(std::string_view text)
{
    const std::string lowered = text::lowercased(text);
    if (lowered == "low")
        return TaskPriority::low;
    if (lowered == "high")
        return TaskPriority::high;
    if (lowered == "critical")
        return TaskPriority::critical;
    // Reached by "normal" itself as well as by empty or unknown text.
    return TaskPriority::normal;
}

std::string_view priorityMarker(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low:
        return "🔵";
    case TaskPriority::high:
        return "🟡";
    case TaskPriority::critical:
        return "🔴";
    // Leaves the switch for the shared return below, which also gives a marker for a value outside
    // the enum.
    case TaskPriority::normal:
        break;
    }
    return "⚪";
}

std::string timeAgo(time::TimePoint moment, time::TimePoint now)
{
    // Division drops the remainder, so ages round down: 119 seconds is "1m ago" and 7199 is "1h
    // ago". A negative count passes the first test and stays in seconds.
    const std::int64_t seconds = wholeSecondsBetween(moment, now);
    if (seconds < 60)
        return fmt::format("{}s ago", seconds);
    if (seconds < 3600)
        return fmt::format("{}m ago", seconds / 60);
    if (seconds < 86400)
        return fmt::format("{}h ago", seconds / 3600);
    return fmt::format("{}d ago", seconds / 86400);
}

std::string formatDuration(std::int64_t seconds)
{
    if (seconds < 60)
        return fmt::format("{}s", seconds);
    if (seconds < 3600)
        return fmt::format("{}m", seconds / 60);
    // Hours are the largest unit and leftover seconds are dropped. For 3725 seconds, 3725 / 3600
    // is 1 and 62 % 60 is 2, giving "1h 2m"; 90000 seconds gives "25h 0m".
    return fmt::format("{}h {}m", seconds / 3600, (seconds / 60) % 60);
}

} // namespace kiv::autonomy
