// The Kiv program's coding agent run to a bad end: a stand-in of the agent
// prints its documented stream-json lines and is then killed, or ends with an
// error result and a failing exit code. The person's chat says it failed,
// with the agent's cause, and never shows the agent's raw lines.

#include "KivProgram.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kiv {
namespace {

using testing::HasSubstr;

// Every turn goes to the coding agent, so the chat needs no model.
constexpr std::string_view everyTurnToTheAgent = R"({"kiv.zuraziru.bolt":true,"kiv.onboarding.completed":true})";
constexpr std::string_view agentReady = "[Harness·Worker] Started";

constexpr std::string_view firstAssistantLine
    = R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"I started on the task and"}]}})";

// The chat stream's events for the person's sentence, read to its end.
std::vector<nlohmann::json> chatEvents(int port, std::string_view text)
{
    process::SpawnOptions curl;
    curl.program = "/usr/bin/curl";
    const auto body = nlohmann::json { { "model", "gemma4:26b" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } }.dump();
    curl.arguments = { "-sS", "-N", "-H", "Content-Type: application/json", "--data-binary", body,
        "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/stream" };
    process::RunOptions run;
    run.timeout = programHangGuard;
    auto result = process::run(curl, run);
    EXPECT_TRUE(result && result->status.success()) << (result ? result->standardError : result.error().message);
    std::vector<nlohmann::json> events;
    std::string_view stream = result ? std::string_view(result->standardOutput) : std::string_view();
    for (auto at = stream.find("data: "); at != std::string_view::npos; at = stream.find("data: ", at + 1)) {
        auto end = stream.find('\n', at);
        auto event = nlohmann::json::parse(stream.substr(at + 6, end - at - 6), nullptr, false);
        if (!event.is_discarded())
            events.push_back(std::move(event));
    }
    return events;
}

std::string eventsText(const std::vector<nlohmann::json>& events) { return nlohmann::json(events).dump(); }

TEST(CodingAgentRunProgramTest, AnAgentKilledOrEndingInAnErrorEndsTheChatInAnErrorWithItsCauseAndNoRawLines)
{
    struct Ending {
        std::string_view how;
        std::string scenario;
        std::string cause;
        std::string sentence;
    };
    const std::vector<Ending> endings {
        { "killed after its first assistant line", fmt::format("echo '{}'\nkill -9 $$\n", firstAssistantLine), "stopped by signal 9",
            "Build me a pomodoro timer app, please." },
        { "ending with an error result and exit 1",
            fmt::format("echo '{}'\necho '{}'\nexit 1\n", firstAssistantLine,
                R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":"API Error: 529 overloaded"})"),
            "API Error: 529 overloaded", "Build me a habit tracker app, please." },
    };
    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    for (std::size_t call = 0; call < endings.size(); ++call)
        agent.scenario(static_cast<int>(call) + 1, endings[call].scenario);
    RunningProgram program({ { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() }, { "KIV_HEADLESS", "1" } },
        { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    for (std::size_t index = 0; index < endings.size(); ++index) {
        const auto& ending = endings[index];
        SCOPED_TRACE(ending.how);
        const auto events = chatEvents(program.port.get(), ending.sentence);
        ASSERT_GE(events.size(), 2u) << eventsText(events);
        EXPECT_EQ(events.back().value("type", ""), "done") << eventsText(events);
        EXPECT_EQ(events[events.size() - 2].value("type", ""), "error") << eventsText(events);
        EXPECT_THAT(events[events.size() - 2].value("message", ""), HasSubstr(ending.cause));
        bool toolFailed = false;
        std::string said;
        for (const auto& event : events) {
            if (event.value("type", "") == "tool_finish")
                toolFailed = event.value("isError", false);
            if (event.value("type", "") == "token")
                said += event.value("text", "");
        }
        EXPECT_TRUE(toolFailed) << eventsText(events);
        EXPECT_EQ(said.find(R"({"type":)"), std::string::npos) << said;
        EXPECT_THAT(said, HasSubstr("I started on the task and\n\n[reply cut off]"));
        EXPECT_TRUE(program.sawLines("[Harness·Worker] FAIL", index + 1));
    }
    EXPECT_EQ(program.linesHolding("[Harness·Worker] OK"), 0u);
    program.stop();
}

} // namespace
} // namespace kiv
