#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Agent teams as data: a team, a task put to it with its subtasks, the
// outcome and a summary of one run, and a board the team shares. Dates in
// the JSON forms are ISO 8601 in UTC with whole seconds, as in the profiles.
namespace kiv::agents {

struct AgentTeam {
    std::string id;
    std::string name;
    std::string coordinatorAgentID;
    std::vector<std::string> memberAgentIDs;
    std::string description;
    time::TimePoint createdAt {};
    std::optional<time::TimePoint> lastUsedAt;

    bool operator==(const AgentTeam&) const = default;

    // The coordinator, then the members; a coordinator who is also a member
    // appears twice.
    std::vector<std::string> allAgentIDs() const;
};

enum class TeamTaskStatus {
    pending,
    decomposing,
    running,
    aggregating,
    completed,
    failed,
    cancelled,
};

enum class SubtaskStatus {
    pending,
    blocked,
    running,
    completed,
    failed,
};

std::string_view rawText(TeamTaskStatus status);
std::string_view rawText(SubtaskStatus status);

struct Subtask {
    std::string id;
    std::string description;
    std::string assignedTo;
    SubtaskStatus status { SubtaskStatus::pending };
    std::optional<std::string> result;
    std::vector<std::string> dependencies;
    std::optional<std::string> error;
    std::optional<time::TimePoint> startedAt;
    std::optional<time::TimePoint> completedAt;

    bool operator==(const Subtask&) const = default;
};

// A subtask waiting on others starts blocked unless a status is given.
Subtask makeSubtask(std::string id, std::string description, std::string assignedTo, std::vector<std::string> dependencies,
    std::optional<SubtaskStatus> status = std::nullopt);

struct TeamResult {
    std::map<std::string, std::string> subtaskResults;
    std::string aggregatedResult;
    time::TimePoint completedAt {};

    bool operator==(const TeamResult&) const = default;
};

struct TeamTask {
    std::string id;
    std::string teamID;
    std::string description;
    std::vector<Subtask> subtasks;
    TeamTaskStatus status { TeamTaskStatus::pending };
    std::optional<TeamResult> result;
    time::TimePoint createdAt {};
    std::optional<time::TimePoint> startedAt;
    std::optional<time::TimePoint> completedAt;
    std::optional<std::string> error;

    bool operator==(const TeamTask&) const = default;
};

struct TeamExecution {
    std::string id;
    std::string teamID;
    std::string taskDescription;
    std::int64_t subtaskCount { 0 };
    TeamTaskStatus status { TeamTaskStatus::pending };
    std::optional<std::string> result;
    std::optional<std::string> error;
    time::TimePoint startedAt {};
    std::optional<time::TimePoint> completedAt;
    // Whole seconds from start to completion, cut towards zero; only for a
    // task that both started and completed.
    std::optional<std::int64_t> durationSeconds;

    bool operator==(const TeamExecution&) const = default;
};

TeamExecution summarize(const TeamTask& task);

struct TeamSharedContext {
    std::map<std::string, std::string> entries;

    bool operator==(const TeamSharedContext&) const = default;

    void set(const std::string& key, std::string value);
    std::optional<std::string> get(const std::string& key) const;
    void remove(const std::string& key);
    void clear();
};

nlohmann::json encode(const AgentTeam& team);
nlohmann::json encode(const Subtask& subtask);
nlohmann::json encode(const TeamResult& result);
nlohmann::json encode(const TeamTask& task);
nlohmann::json encode(const TeamExecution& execution);
nlohmann::json encode(const TeamSharedContext& context);

Expected<AgentTeam> decodeAgentTeam(const nlohmann::json& object);
Expected<Subtask> decodeSubtask(const nlohmann::json& object);
Expected<TeamResult> decodeTeamResult(const nlohmann::json& object);
Expected<TeamTask> decodeTeamTask(const nlohmann::json& object);
Expected<TeamExecution> decodeTeamExecution(const nlohmann::json& object);
Expected<TeamSharedContext> decodeTeamSharedContext(const nlohmann::json& object);

} // namespace kiv::agents
