#pragma once

#include "KivBase/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::foreman {

// Declaration order is the order the statuses enumerate in.
enum class TaskStatus { queued, dispatched, inProgress, complete, failed };

inline constexpr TaskStatus kAllTaskStatuses[] = { TaskStatus::queued, TaskStatus::dispatched, TaskStatus::inProgress, TaskStatus::complete, TaskStatus::failed };

// "queued", "dispatched", "in_progress", "complete", "failed": what the
// database column and the JSON field hold.
std::string_view statusText(TaskStatus status);
// An exact, case-sensitive match of one of the five texts.
std::optional<TaskStatus> taskStatusFromText(std::string_view text);

// One coding task of the foreman's queue.
struct Task {
    std::string id;
    std::string module; // at most one task per module runs at a time
    std::string description;
    TaskStatus status { TaskStatus::queued };
    time::TimePoint createdAt {};
    std::optional<time::TimePoint> startedAt {};
    std::optional<time::TimePoint> completedAt {};
    std::optional<std::int32_t> ccPID {};
    std::optional<std::string> branch {};
    std::int64_t priority { 0 }; // larger runs first
    std::optional<std::int32_t> exitCode {};
    std::optional<std::string> stdoutTail {};
    std::optional<std::string> error {};

    friend bool operator==(const Task&, const Task&) = default;
};

// Seconds since 1970 with fraction, the database's date encoding.
double secondsSince1970(time::TimePoint moment);
time::TimePoint fromSecondsSince1970(double seconds);

} // namespace kiv::foreman
