#pragma once

#include "KivBrain/Tools/TaskCaller.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

enum class TaskState {
    pending,
    claimed,
    completed,
    failed,
};

std::string_view rawText(TaskState state);

// One coding task of the queue.
struct CCTask {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string id;
    std::string prompt;
    std::optional<std::string> conversationContext;
    std::string conversationID;
    std::string callerAgentID;
    std::int64_t priority { 0 };
    TaskState state { TaskState::pending };
    std::optional<std::string> result;
    std::optional<std::string> error;
    TimePoint createdAt {};
    std::optional<TimePoint> claimedAt;
    std::optional<TimePoint> completedAt;
    std::optional<std::string> workingDirectory;
    // The only instance that may claim it; none means any.
    std::optional<std::string> assignedInstanceID;
    std::optional<std::string> claimedByInstanceID;
    std::optional<std::string> artifactPath;
    TaskOrigin origin { TaskOrigin::inApp };
    // The task whose agent queued this one. Its caller id is then only what
    // that agent wrote, and steers nothing.
    std::optional<std::string> queuedByTaskID;
    // The agent asks before it acts whatever the origin: the task that
    // queued this one ran that way.
    bool supervised { false };
};

// The caller id as far as it may steer how a task runs and what happens
// after it (continuing a session, mirroring a phone turn, installing what a
// build made): empty for a task another task's agent queued.
std::string_view steeringCaller(const CCTask& task);

// Whether the agent may run without asking before it acts: only a task made
// in this program, not a repair, and not queued by a task that asked.
bool runsUnattended(const CCTask& task);

// What a task queued by `task`'s agent inherits.
TaskCaller callerOf(const CCTask& task);

// The folders a coding task may work in when it names none of its own, under
// the user's home folder, in order of preference.
std::vector<std::string> allowedHarnessRoots(std::string_view homeDirectory);

} // namespace kiv::brain
