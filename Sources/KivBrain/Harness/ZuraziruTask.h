#pragma once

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

// Where a task came from, set by the code that enqueues it and never read
// from a request body: permissions are derived from it, while the caller id
// stays a label anyone may write.
enum class TaskOrigin {
    // Made inside this program: desktop chat routing, tools, repairs.
    inApp,
    // Arrived over the network: HTTP routes, the companion relay, the mesh.
    remote,
};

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
};

// The folders a coding task may work in when it names none of its own, under
// the user's home folder, in order of preference.
std::vector<std::string> allowedHarnessRoots(std::string_view homeDirectory);

} // namespace kiv::brain
