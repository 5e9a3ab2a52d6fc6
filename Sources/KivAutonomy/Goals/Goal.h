#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy {

enum class GoalStatus {
    planning,
    active,
    paused,
    completed,
    stalled,
    abandoned,
};

std::string_view goalStatusText(GoalStatus status);
std::optional<GoalStatus> goalStatusFrom(std::string_view text);

// One goal of the goal engine and where its plans stand.
struct Goal {
    std::string id;
    std::string hypothesis;
    double importance { 0 };
    GoalStatus status { GoalStatus::planning };
    time::TimePoint createdAt {};
    // The queue tasks of the current plan.
    std::vector<std::string> tasks;
    float progress { 0 };
    std::optional<time::TimePoint> lastWorkedOn;
    bool dreamSource { false };

    // Plans handed to the queue so far; each has a workflow of its own, so
    // a re-planned goal is judged by its new tasks only.
    int plans { 0 };
    // Planning attempts that gave no plan since the last plan was made, and
    // when the last of them ended: failed planning is retried later.
    int planningFailures { 0 };
    std::optional<time::TimePoint> lastPlanningAttempt;
    // Times a stalled goal was planned anew.
    int recoveries { 0 };

    // "<id>#<plans>"; the bare id for a goal whose plan came before plans
    // were numbered.
    std::string workflowID() const;
    bool isOpen() const { return status == GoalStatus::planning || status == GoalStatus::active; }

    friend bool operator==(const Goal&, const Goal&) = default;
};

// The goals file: a JSON array without white space, keys sorted, dates as
// seconds since 2001-01-01. Keys without a value (no "lastWorkedOn", a zero
// count) are left out. Decoding is strict: one bad object rejects the file.
std::string encodeGoals(const std::vector<Goal>& goals);
Expected<std::vector<Goal>> decodeGoals(std::string_view bytes);

} // namespace kiv::autonomy
