#include "KivAgents/AgentTeam.h"

#include "KivAgents/AgentJson.h"
#include "KivBase/Json.h"

#include "KivBase/NlohmannJson.h"

#include <array>
#include <utility>

namespace kiv::agents {

namespace {

constexpr std::array<std::pair<TeamTaskStatus, std::string_view>, 7> taskStatuses { {
    { TeamTaskStatus::pending, "pending" },
    { TeamTaskStatus::decomposing, "decomposing" },
    { TeamTaskStatus::running, "running" },
    { TeamTaskStatus::aggregating, "aggregating" },
    { TeamTaskStatus::completed, "completed" },
    { TeamTaskStatus::failed, "failed" },
    { TeamTaskStatus::cancelled, "cancelled" },
} };

constexpr std::array<std::pair<SubtaskStatus, std::string_view>, 5> subtaskStatuses { {
    { SubtaskStatus::pending, "pending" },
    { SubtaskStatus::blocked, "blocked" },
    { SubtaskStatus::running, "running" },
    { SubtaskStatus::completed, "completed" },
    { SubtaskStatus::failed, "failed" },
} };

template <typename Status, std::size_t Count>
std::string_view textOf(const std::array<std::pair<Status, std::string_view>, Count>& table, Status status)
{
    for (const auto& [value, text] : table)
        if (value == status)
            return text;
    return table.front().second;
}

template <typename Status, std::size_t Count>
Expected<Status> statusFrom(const std::array<std::pair<Status, std::string_view>, Count>& table, const nlohmann::json& object, std::string_view key)
{
    auto text = KIV_TRY(kiv::json::string(object, key));
    for (const auto& [value, name] : table)
        if (name == text)
            return value;
    return fail("Field \"" + std::string(key) + "\" holds the unknown status \"" + text + "\".");
}

template <typename T>
void putOptional(nlohmann::json& object, std::string_view key, const std::optional<T>& value)
{
    if (value)
        object[std::string(key)] = *value;
}

void putOptionalDate(nlohmann::json& object, std::string_view key, const std::optional<time::TimePoint>& value)
{
    if (value)
        object[std::string(key)] = dateText(*value);
}

template <typename Decoded, typename Decoder>
Expected<std::optional<Decoded>> optionalRecord(const nlohmann::json& object, std::string_view key, Decoder decoder)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<Decoded>();
    return std::optional<Decoded>(KIV_TRY(decoder(*found)));
}

} // namespace

std::vector<std::string> AgentTeam::allAgentIDs() const
{
    std::vector<std::string> ids { coordinatorAgentID };
    ids.insert(ids.end(), memberAgentIDs.begin(), memberAgentIDs.end());
    return ids;
}

std::string_view rawText(TeamTaskStatus status)
{
    return textOf(taskStatuses, status);
}

std::string_view rawText(SubtaskStatus status)
{
    return textOf(subtaskStatuses, status);
}

Subtask makeSubtask(std::string id, std::string description, std::string assignedTo, std::vector<std::string> dependencies,
    std::optional<SubtaskStatus> status)
{
    Subtask subtask;
    subtask.id = std::move(id);
    subtask.description = std::move(description);
    subtask.assignedTo = std::move(assignedTo);
    subtask.status = status.value_or(dependencies.empty() ? SubtaskStatus::pending : SubtaskStatus::blocked);
    subtask.dependencies = std::move(dependencies);
    return subtask;
}

TeamExecution summarize(const TeamTask& task)
{
    TeamExecution execution;
    execution.id = task.id;
    execution.teamID = task.teamID;
    execution.taskDescription = task.description;
    execution.subtaskCount = static_cast<std::int64_t>(task.subtasks.size());
    execution.status = task.status;
    if (task.result)
        execution.result = task.result->aggregatedResult;
    execution.error = task.error;
    execution.startedAt = task.startedAt.value_or(task.createdAt);
    execution.completedAt = task.completedAt;
    if (task.startedAt && task.completedAt)
        execution.durationSeconds = std::chrono::duration_cast<std::chrono::seconds>(*task.completedAt - *task.startedAt).count();
    return execution;
}

void TeamSharedContext::set(const std::string& key, std::string value)
{
    entries[key] = std::move(value);
}

std::optional<std::string> TeamSharedContext::get(const std::string& key) const
{
    auto found = entries.find(key);
    if (found == entries.end())
        return std::nullopt;
    return found->second;
}

void TeamSharedContext::remove(const std::string& key)
{
    entries.erase(key);
}

void TeamSharedContext::clear()
{
    entries.clear();
}

nlohmann::json encode(const AgentTeam& team)
{
    nlohmann::json object {
        { "id", team.id },
        { "name", team.name },
        { "coordinatorAgentID", team.coordinatorAgentID },
        { "memberAgentIDs", team.memberAgentIDs },
        { "description", team.description },
        { "createdAt", dateText(team.createdAt) },
    };
    putOptionalDate(object, "lastUsedAt", team.lastUsedAt);
    return object;
}

nlohmann::json encode(const Subtask& subtask)
{
    nlohmann::json object {
        { "id", subtask.id },
        { "description", subtask.description },
        { "assignedTo", subtask.assignedTo },
        { "status", rawText(subtask.status) },
        { "dependencies", subtask.dependencies },
    };
    putOptional(object, "result", subtask.result);
    putOptional(object, "error", subtask.error);
    putOptionalDate(object, "startedAt", subtask.startedAt);
    putOptionalDate(object, "completedAt", subtask.completedAt);
    return object;
}

nlohmann::json encode(const TeamResult& result)
{
    return nlohmann::json {
        { "subtaskResults", result.subtaskResults },
        { "aggregatedResult", result.aggregatedResult },
        { "completedAt", dateText(result.completedAt) },
    };
}

nlohmann::json encode(const TeamTask& task)
{
    nlohmann::json subtasks = nlohmann::json::array();
    for (const auto& subtask : task.subtasks)
        subtasks.push_back(encode(subtask));
    nlohmann::json object {
        { "id", task.id },
        { "teamID", task.teamID },
        { "description", task.description },
        { "subtasks", std::move(subtasks) },
        { "status", rawText(task.status) },
        { "createdAt", dateText(task.createdAt) },
    };
    if (task.result)
        object["result"] = encode(*task.result);
    putOptionalDate(object, "startedAt", task.startedAt);
    putOptionalDate(object, "completedAt", task.completedAt);
    putOptional(object, "error", task.error);
    return object;
}

nlohmann::json encode(const TeamExecution& execution)
{
    nlohmann::json object {
        { "id", execution.id },
        { "teamID", execution.teamID },
        { "taskDescription", execution.taskDescription },
        { "subtaskCount", execution.subtaskCount },
        { "status", rawText(execution.status) },
        { "startedAt", dateText(execution.startedAt) },
    };
    putOptional(object, "result", execution.result);
    putOptional(object, "error", execution.error);
    putOptionalDate(object, "completedAt", execution.completedAt);
    putOptional(object, "durationSeconds", execution.durationSeconds);
    return object;
}

nlohmann::json encode(const TeamSharedContext& context)
{
    return nlohmann::json { { "entries", context.entries } };
}

Expected<AgentTeam> decodeAgentTeam(const nlohmann::json& object)
{
    AgentTeam team;
    team.id = KIV_TRY(kiv::json::string(object, "id"));
    team.name = KIV_TRY(kiv::json::string(object, "name"));
    team.coordinatorAgentID = KIV_TRY(kiv::json::string(object, "coordinatorAgentID"));
    team.memberAgentIDs = KIV_TRY(stringList(object, "memberAgentIDs"));
    team.description = KIV_TRY(kiv::json::string(object, "description"));
    team.createdAt = KIV_TRY(date(object, "createdAt"));
    team.lastUsedAt = KIV_TRY(optionalDate(object, "lastUsedAt"));
    return team;
}

Expected<Subtask> decodeSubtask(const nlohmann::json& object)
{
    Subtask subtask;
    subtask.id = KIV_TRY(kiv::json::string(object, "id"));
    subtask.description = KIV_TRY(kiv::json::string(object, "description"));
    subtask.assignedTo = KIV_TRY(kiv::json::string(object, "assignedTo"));
    subtask.status = KIV_TRY(statusFrom(subtaskStatuses, object, "status"));
    subtask.result = KIV_TRY(kiv::json::optionalString(object, "result"));
    subtask.dependencies = KIV_TRY(stringList(object, "dependencies"));
    subtask.error = KIV_TRY(kiv::json::optionalString(object, "error"));
    subtask.startedAt = KIV_TRY(optionalDate(object, "startedAt"));
    subtask.completedAt = KIV_TRY(optionalDate(object, "completedAt"));
    return subtask;
}

Expected<TeamResult> decodeTeamResult(const nlohmann::json& object)
{
    TeamResult result;
    result.subtaskResults = KIV_TRY(textMap(object, "subtaskResults"));
    result.aggregatedResult = KIV_TRY(kiv::json::string(object, "aggregatedResult"));
    result.completedAt = KIV_TRY(date(object, "completedAt"));
    return result;
}

Expected<TeamTask> decodeTeamTask(const nlohmann::json& object)
{
    TeamTask task;
    task.id = KIV_TRY(kiv::json::string(object, "id"));
    task.teamID = KIV_TRY(kiv::json::string(object, "teamID"));
    task.description = KIV_TRY(kiv::json::string(object, "description"));
    const auto* subtasks = KIV_TRY(kiv::json::array(object, "subtasks"));
    for (const auto& element : *subtasks)
        task.subtasks.push_back(KIV_TRY(decodeSubtask(element)));
    task.status = KIV_TRY(statusFrom(taskStatuses, object, "status"));
    task.result = KIV_TRY(optionalRecord<TeamResult>(object, "result", decodeTeamResult));
    task.createdAt = KIV_TRY(date(object, "createdAt"));
    task.startedAt = KIV_TRY(optionalDate(object, "startedAt"));
    task.completedAt = KIV_TRY(optionalDate(object, "completedAt"));
    task.error = KIV_TRY(kiv::json::optionalString(object, "error"));
    return task;
}

Expected<TeamExecution> decodeTeamExecution(const nlohmann::json& object)
{
    TeamExecution execution;
    execution.id = KIV_TRY(kiv::json::string(object, "id"));
    execution.teamID = KIV_TRY(kiv::json::string(object, "teamID"));
    execution.taskDescription = KIV_TRY(kiv::json::string(object, "taskDescription"));
    execution.subtaskCount = KIV_TRY(kiv::json::integer(object, "subtaskCount"));
    execution.status = KIV_TRY(statusFrom(taskStatuses, object, "status"));
    execution.result = KIV_TRY(kiv::json::optionalString(object, "result"));
    execution.error = KIV_TRY(kiv::json::optionalString(object, "error"));
    execution.startedAt = KIV_TRY(date(object, "startedAt"));
    execution.completedAt = KIV_TRY(optionalDate(object, "completedAt"));
    execution.durationSeconds = KIV_TRY(kiv::json::optionalInteger(object, "durationSeconds"));
    return execution;
}

Expected<TeamSharedContext> decodeTeamSharedContext(const nlohmann::json& object)
{
    auto entries = KIV_TRY(textMap(object, "entries"));
    return TeamSharedContext { std::move(entries) };
}

} // namespace kiv::agents
