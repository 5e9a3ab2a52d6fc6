#pragma once

#include "KivAutonomy/TaskQueue.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::autonomy {

// The task queue in a model's hands: create, list and complete tasks, each
// call answered with the text the model reads. It keeps nothing of its own;
// every read and write goes to the queue it was built over.
class TaskQueueTool {
public:
    // Who takes a task that names no assignee.
    static constexpr std::string_view kDefaultAssignee = "yarrick";

    using Now = std::function<time::TimePoint()>;

    // The only agent that may complete a task assigned to another one.
    static constexpr std::string_view kGoalEngineAgent = "GoalEngine";
    // A longer title or description is refused rather than written to tasks.json.
    static constexpr std::size_t kMaxTextCharacters = 4000;

    explicit TaskQueueTool(std::shared_ptr<TaskQueue> queue, Now now = time::Clock::now);

    // In the function-calling layout {type: function, function: {...}}.
    static const nlohmann::json& createTaskToolDefinition();
    static const nlohmann::json& listTasksToolDefinition();
    static const nlohmann::json& completeTaskToolDefinition();

    std::string createTask(const std::string& title, const std::string& description, const std::string& assignedTo,
        const std::string& assignedBy, const std::string& priority);
    std::string listTasks(const std::string& filter, const std::optional<std::string>& assignedTo, const std::string& requestingAgent);
    std::string completeTask(const std::string& taskId, const std::string& result, const std::string& completingAgent);

private:
    std::shared_ptr<TaskQueue> m_queue;
    Now m_now;
    std::mutex m_mutex;
};

// Case-insensitive; anything unrecognised is normal.
TaskPriority taskPriorityFromText(std::string_view text);
std::string_view priorityMarker(TaskPriority priority);

// "42s ago", "1m ago", "2h ago", "3d ago"; a moment ahead of now counts negative seconds.
std::string timeAgo(time::TimePoint moment, time::TimePoint now);
// "45s", "2m", "1h 2m".
std::string formatDuration(std::int64_t seconds);

} // namespace kiv::autonomy
