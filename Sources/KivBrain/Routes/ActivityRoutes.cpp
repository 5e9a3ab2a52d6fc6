/*
 * Builds the gateway's JSON answers about agents, tasks and brain events. Tasks go from the
 * foreman through handleListTasks into plain records and then through taskJSON; events come
 * straight from a feed snapshot, narrowed by the id that brainEventsSince extracts from the query.
 * The two use different date forms: task times are seconds since 2001 as numbers, event times are
 * ISO 8601 text with milliseconds. A failure while listing tasks becomes a 500, whereas events
 * fall back to an empty list.
 */
#include "KivBrain/Routes/ActivityRoutes.h"

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <fmt/format.h>
#include "KivBase/NlohmannJson.h"

#include <ctime>

namespace kiv::brain {

namespace {

// Kept as ready text because it is sent when serializing has failed; it must keep the same keys as
// the body built in brainEventsResponse.
constexpr std::string_view emptyBrainEventsBody = R"({"events":[],"count":0})";
constexpr std::int64_t referenceDateUnixSeconds = 978307200; // 2001-01-01T00:00:00Z

nlohmann::json taskJSON(const activityroutes::TaskActivityDTO& task)
{
    nlohmann::json object {
        { "id", task.id },
        { "module", task.module },
        { "description", task.description },
        { "status", task.status },
        { "createdAt", secondsSinceReferenceDate(task.createdAt) },
    };
    // Optional values are left out when absent rather than written as null, so a queued task may
    // have no "startedAt" key at all.
    if (task.startedAt)
        object["startedAt"] = secondsSinceReferenceDate(*task.startedAt);
    if (task.completedAt)
        object["completedAt"] = secondsSinceReferenceDate(*task.completedAt);
    if (task.ccPID)
        object["ccPID"] = *task.ccPID;
    if (task.branch)
        object["branch"] = *task.branch;
    return object;
}

} // namespace

namespace activityroutes {

std::string_view taskStatusText(ForemanTask::Status status)
{
    // There is no default case, so a compiler can warn when a new status is not handled; the
    // return after the switch covers values outside the enum.
    switch (status) {
    case ForemanTask::Status::queued:
        return "queued";
    case ForemanTask::Status::dispatched:
        return "dispatched";
    case ForemanTask::Status::inProgress:
        return "in_progress";
    case ForemanTask::Status::complete:
        return "complete";
    case ForemanTask::Status::failed:
        return "failed";
    }
    return "queued";
}

// Keeps the foreman's order and copies each field, so the records don't depend on the task list
// staying alive.
std::vector<TaskActivityDTO> handleListTasks(const std::vector<ForemanTask>& tasks)
{
    std::vector<TaskActivityDTO> records;
    records.reserve(tasks.size());
    for (const auto& task : tasks) {
        records.push_back({ task.id, task.module, task.description, std::string(taskStatusText(task.status)), task.createdAt,
            task.startedAt, task.completedAt, task.ccPID, task.branch });
    }
    return records;
}

} // namespace activityroutes

// The time becomes fractional seconds since 1970, then the offset is subtracted: 978307260.5 gives
// 60.5. Times before 2001 come out negative.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time)
{
    auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return sinceEpoch - static_cast<double>(referenceDateUnixSeconds);
}

ResponseBytes activityAgentsResponse()
{
    return jsonResponse("[]");
}

ResponseBytes activityTasksResponse(TaskForeman* foreman)
{
    // Without a foreman the answer is an empty list with normal status, not an error.
    if (!foreman)
        return jsonResponse("[]");
    auto tasks = foreman->allTasks();
    if (!tasks)
        return jsonErrorResponse(500, tasks.error().message);
    auto list = nlohmann::json::array();
    for (const auto& record : activityroutes::handleListTasks(*tasks))
        list.push_back(taskJSON(record));
    auto serialized = jsonSerialize(list);
    if (!serialized)
        return jsonErrorResponse(500, serialized.error().message);
    return jsonResponse(*serialized);
}

std::optional<std::string> brainEventsSince(const QueryParams& query)
{
    auto since = query.find("since");
    if (since == query.end())
        return std::nullopt;
    // Parsing and printing again normalises the spelling, so a lower-case id can match the feed's.
    // A malformed id gives the same result as no "since" at all.
    auto id = Uuid::parse(since->second);
    return id ? std::optional(id->text()) : std::nullopt;
}

ResponseBytes brainEventsResponse(const ActivityFeed& feed, const std::optional<std::string>& since)
{
    auto events = nlohmann::json::array();
    for (const auto& event : feed.snapshot(since)) {
        events.push_back({
            { "id", event.id },
            { "severity", std::string(severityRawValue(event.severity)) },
            { "message", event.message },
            { "timestamp", time::iso8601(event.timestamp, time::Precision::milliseconds) },
        });
    }
    // Read before the array is moved into the body, since a moved-from array no longer holds its
    // events.
    auto count = events.size();
    auto serialized = jsonSerialize(nlohmann::json { { "events", std::move(events) }, { "count", count } });
    // Clients still get an object of the usual shape here, with no events and a count of 0.
    if (!serialized)
        return jsonResponse(emptyBrainEventsBody);
    return jsonResponse(*serialized);
}

ResponseBytes activityCommandNotWiredResponse(std::string_view message)
{
    // 501 is HTTP's "Not Implemented"; the caller supplies the message text.
    return jsonErrorResponse(501, message);
}

} // namespace kiv::brain
