#pragma once

#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

namespace activityroutes {

struct AgentActivityDTO {
    std::string id;
    std::string agentID;
    std::string type;
    std::string status;
    std::chrono::system_clock::time_point startedAt;
    std::string currentAction;
    std::vector<std::string> toolsExecuted;
    std::string model;
};

struct TaskActivityDTO {
    std::string id;
    std::string module;
    std::string description;
    std::string status;
    std::chrono::system_clock::time_point createdAt;
    std::optional<std::chrono::system_clock::time_point> startedAt;
    std::optional<std::chrono::system_clock::time_point> completedAt;
    std::optional<std::int32_t> ccPID;
    std::optional<std::string> branch;
};

std::vector<TaskActivityDTO> handleListTasks(const std::vector<ForemanTask>& tasks);

// "queued", "dispatched", "in_progress", "complete", "failed".
std::string_view taskStatusText(ForemanTask::Status status);

} // namespace activityroutes

ResponseBytes activityAgentsResponse();
ResponseBytes activityTasksResponse(TaskForeman* foreman);
ResponseBytes brainEventsResponse(const ActivityFeed& feed, const std::optional<std::string>& since);

// The `since` value of a brain-events query (the parsed query keeps the last
// "since" piece); a value that is not a UUID makes it absent. The UUID comes
// back in canonical upper case, the form the feed's ids have.
std::optional<std::string> brainEventsSince(const QueryParams& query);

// The activity commands that would steer running work. None is wired to
// anything yet, so each says so instead of claiming success.
ResponseBytes activityCommandNotWiredResponse(std::string_view message);

// Seconds since 2001-01-01T00:00:00Z, the gateway's date form for records.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time);

} // namespace kiv::brain
