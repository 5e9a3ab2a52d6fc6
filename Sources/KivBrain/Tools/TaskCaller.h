#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// Where a task came from, set by the code that enqueues it and never read
// from a request body: permissions are derived from it, while the caller id
// stays a label anyone may write.
enum class TaskOrigin {
    // Made inside this program: desktop chat routing, tools, repairs.
    inApp,
    // Arrived over the network: HTTP routes, the companion relay, the mesh.
    remote,
};

// The task whose coding agent is making a call, as the program knows it from
// the token that agent was given: what a task it queues inherits.
struct TaskCaller {
    std::string taskID;
    TaskOrigin origin { TaskOrigin::remote };
    // The agent ran without asking before it acted.
    bool unattended { false };
};

// Tells the tool endpoints whose coding agent shows a token: the coding
// agents issue the tokens, the endpoints only ask.
class TaskCallerTokens {
public:
    // The task a token belongs to; nothing for a token never issued or revoked.
    virtual std::optional<TaskCaller> resolve(std::string_view token) const = 0;

protected:
    ~TaskCallerTokens() = default;
};

} // namespace kiv::brain
