#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv::autonomy {

enum class ActivityType {
    chat,
    task,
    workflow,
};

enum class ActivityStatus {
    streaming,
    tooling,
    thinking,
    completed,
    failed,
    cancelled,
};

std::string_view activityTypeText(ActivityType type);
std::string_view activityStatusText(ActivityStatus status);

// What one agent is doing right now, as shown live.
struct Activity {
    std::string id;
    std::string agentID;
    ActivityType type { ActivityType::task };
    ActivityStatus status { ActivityStatus::thinking };
    time::TimePoint startedAt {};
    std::string currentAction;
    std::vector<std::string> toolsExecuted;
    std::string model;

    bool isTerminal() const
    {
        return status == ActivityStatus::completed || status == ActivityStatus::failed || status == ActivityStatus::cancelled;
    }
    friend bool operator==(const Activity&, const Activity&) = default;
};

nlohmann::json activityToJson(const Activity& activity);
Expected<Activity> activityFromJson(const nlohmann::json& json);

// The in-memory register of live agent work. A closed record stays readable
// for the removal delay, timed on the scheduler (which must accept calls
// from any thread), then goes. Work registered under a record's id is asked
// to stop when the record is cancelled. Thread-safe; nothing on disk.
class AgentActivityTracker {
public:
    struct Configuration {
        std::chrono::duration<double> removalDelay { 30 };
        std::function<void(const std::string& line)> logger;
    };
    using Now = std::function<time::TimePoint()>;

    AgentActivityTracker(Configuration configuration, Scheduler& scheduler, Now now = time::Clock::now);
    ~AgentActivityTracker();
    AgentActivityTracker(const AgentActivityTracker&) = delete;
    AgentActivityTracker& operator=(const AgentActivityTracker&) = delete;

    std::string start(const std::string& agentID, ActivityType type, const std::string& model);
    void addToolExecuted(const std::string& id, const std::string& tool);
    void updateAction(const std::string& id, const std::string& action);
    void updateStatus(const std::string& id, ActivityStatus status);
    void complete(const std::string& id);
    void fail(const std::string& id);
    void cancel(const std::string& id);
    void registerWorkTask(const std::string& id, std::stop_source work);
    bool isCancelled(const std::string& id) const;

    std::vector<Activity> allActivities() const;
    std::vector<Activity> activeActivities() const;
    std::vector<Activity> activitiesForAgent(const std::string& agentID) const;
    std::vector<Activity> activeActivitiesForAgent(const std::string& agentID) const;
    int activeCount() const;
    std::optional<Activity> activity(const std::string& id) const;

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, Activity> activities;
        std::map<std::string, ScheduledCall> removalTasks;
        std::map<std::string, std::stop_source> workTasks;
        std::set<std::string> cancelledIDs;
    };

    void finalize(const std::string& id, ActivityStatus status, const std::string& action);
    static void removeActivity(State& state, const std::string& id, std::vector<ScheduledCall>& dropped);
    std::vector<Activity> select(const std::function<bool(const Activity&)>& keep) const;
    void log(const std::string& line) const;

    Configuration m_configuration;
    Scheduler& m_scheduler;
    Now m_now;
    std::shared_ptr<State> m_state;
};

} // namespace kiv::autonomy
