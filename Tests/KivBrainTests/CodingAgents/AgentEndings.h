#pragma once

// Each way a real run of the terminal coding agent ends badly, as the
// stand-in agent (FakeCodingAgent) plays it with the stream-json lines the
// agent's documentation gives: every one says a first sentence, then ends.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::test {

struct AgentEnding {
    std::string_view how;
    // The stand-in's script for the run.
    std::string scenario;
    // What the failure's cause must hold.
    std::string cause;
};

// The agent's first line, which each ending prints before it ends.
inline constexpr std::string_view firstAssistantLine
    = R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"I started on the task and"}]}})";
inline constexpr std::string_view firstSentence = "I started on the task and";

inline std::vector<AgentEnding> agentEndings()
{
    return {
        { "killed (SIGKILL)", fmt::format("echo '{}'\nkill -9 $$\n", firstAssistantLine), "stopped by signal 9" },
        { "exit 1 after API Error: 529",
            fmt::format("echo '{}'\necho 'API Error: 529 {{\"type\":\"error\",\"error\":{{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}}}' >&2\nexit 1\n",
                firstAssistantLine),
            "API Error: 529" },
        { "an error_max_turns result",
            fmt::format("echo '{}'\necho '{}'\nexit 1\n", firstAssistantLine,
                R"json({"type":"result","subtype":"error_max_turns","is_error":true,"num_turns":3,"errors":["Reached maximum number of turns (3)"]})json"),
            "Reached maximum number of turns (3)" },
        { "one assistant line, then exit 0", fmt::format("echo '{}'\nexit 0\n", firstAssistantLine), "stopped before it finished" },
        { "a line cut mid-way, then exit 0",
            fmt::format("echo '{}'\nprintf '%s' '{{\"type\":\"assistant\",\"message\":{{\"content\":[{{\"type\":\"te'\nexit 0\n", firstAssistantLine),
            "stopped before it finished" },
    };
}

} // namespace kiv::brain::test
