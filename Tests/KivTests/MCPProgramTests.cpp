// "Kiv" as an outside coding agent meets it. The program's coding agent is a
// stand-in script that does what a real one does with the MCP configuration
// file it is started with: it speaks to the kiv-forge endpoint named there,
// with the token written there, through the reference MCP client (the
// TypeScript SDK). The person asks for it with a sentence in the chat.

#include "KivProgram.h"

#include "../KivBrainTests/CodingAgents/MCPAgentSession.h"

#include "KivBase/Environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using testing::HasSubstr;

// Every turn goes to the coding agent, so the chat needs no model.
constexpr std::string_view everyTurnToTheAgent = R"({"kiv.zuraziru.bolt":true,"kiv.onboarding.completed":true})";
constexpr std::string_view request = "Check which of the Kiv tools you can use here, please.";
// Printed once the program's coding agent takes work.
constexpr std::string_view agentReady = "[Harness·Worker] Started";

// The agent's part: each step of its session through the SDK.
class AgentSession : public brain::test::MCPAgentSession {
public:
    explicit AgentSession(const nlohmann::json& steps)
        : MCPAgentSession(steps, KIV_NODE, KIV_MCP_CLIENT_DIR)
    {
    }
};

// The person's sentence to the chat, sent as a client of the chat stream
// does, read to the stream's end: the turn ends when the agent has.
std::string ask(int port, std::string_view text)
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
    return result ? result->standardOutput : std::string();
}

// The program's lines about routing the turn and running its agent, for a
// turn that never reached the agent.
std::string agentLines(RunningProgram& program)
{
    std::lock_guard lock(program.linesMutex);
    std::string said;
    for (const auto& line : program.lines)
        if (line.contains("ChatStream") || line.contains("Harness") || line.contains("CC") || line.contains("claude"))
            said += line + "\n";
    return said;
}

bool lists(const nlohmann::json& tools, std::string_view name)
{
    return std::find(tools.begin(), tools.end(), name) != tools.end();
}

std::string textOf(const nlohmann::json& outcome)
{
    return outcome["result"]["content"][0].value("text", "");
}

TEST(MCPProgramTest, WithoutAWindowTheAgentGetsTheToolsThatRunAndIsToldWhichNeedTheWindow)
{
    AgentSession session(nlohmann::json::array({ { { "list", true } }, { { "call", "zuz_teach" }, { "arguments", nlohmann::json::object() } },
        { { "call", "screen_capture" }, { "arguments", nlohmann::json::object() } },
        { { "call", "forge_file_read" }, { "arguments", { { "path", "Sources/ModuleEntry.cpp" } } } } }));
    auto environment = session.environment();
    environment["KIV_HEADLESS"] = "1";
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 4u) << session.clientErrors() << agentLines(program);
    const auto& tools = outcomes[0]["tools"];
    for (const char* runsHeadless : { "web_search", "zuz_recall", "zuz_teach", "canvas_write", "execute_shell" })
        EXPECT_TRUE(lists(tools, runsHeadless)) << runsHeadless << " in " << tools;
    for (const char* needsTheWindow : { "screen_capture", "mouse_move", "clipboard_read", "system_notify", "forge_file_read" })
        EXPECT_FALSE(lists(tools, needsTheWindow)) << needsTheWindow << " in " << tools;

    EXPECT_EQ(outcomes[1]["result"]["isError"], true) << outcomes[1];
    EXPECT_EQ(textOf(outcomes[1]), "Cannot teach an empty scroll.");
    for (const auto& [outcome, name] : { std::pair { outcomes[2], "screen_capture" }, std::pair { outcomes[3], "forge_file_read" } }) {
        EXPECT_EQ(outcome["result"]["isError"], true) << outcome;
        EXPECT_EQ(textOf(outcome),
            "Tool '" + std::string(name)
                + "' needs the Kiv desktop window, and this Kiv runs headless, without one. Open the Kiv desktop (start Kiv on a display, "
                  "without KIV_HEADLESS) and call it there.");
    }
    program.stop();
}

// The desktop program on the test's display: the module maker's tools are
// offered, and one that cannot do what it is asked is a failed call with
// the sentence the model reads, while one that worked is not.
TEST(MCPProgramTest, InTheDesktopAModuleToolThatCannotDoItsWorkIsAFailedCall)
{
    AgentSession session(nlohmann::json::array({ { { "list", true } },
        { { "call", "forge_file_read" }, { "arguments", { { "path", "Sources/ModuleEntry.cpp" } } } },
        { { "call", "forge_draft_select" }, { "arguments", { { "id", "not-a-uuid" } } } },
        { { "call", "forge_draft_list" }, { "arguments", nlohmann::json::object() } } }));
    auto environment = session.environment();
    environment["DISPLAY"] = base::environmentValue("DISPLAY").value_or("");
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["KIV_DEBUG_TRACE_FILE"] = "";
    ASSERT_FALSE(environment["DISPLAY"].empty()) << "the desktop needs the display the test runs on";
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 4u) << session.clientErrors() << agentLines(program);
    EXPECT_TRUE(lists(outcomes[0]["tools"], "forge_file_read")) << outcomes[0];
    EXPECT_TRUE(lists(outcomes[0]["tools"], "screen_capture")) << outcomes[0];

    EXPECT_EQ(outcomes[1]["result"]["isError"], true) << outcomes[1];
    EXPECT_EQ(textOf(outcomes[1]), "No active draft. Call forge_draft_select first.");
    EXPECT_EQ(outcomes[2]["result"]["isError"], true) << outcomes[2];
    EXPECT_EQ(textOf(outcomes[2]), "forge_draft_select: 'not-a-uuid' is not a valid UUID. Call forge_draft_list to see available ids.");
    EXPECT_EQ(outcomes[3]["result"]["isError"], false) << outcomes[3];
    EXPECT_EQ(nlohmann::json::parse(textOf(outcomes[3]), nullptr, false), (nlohmann::json { { "activeDraftId", "" }, { "drafts", nlohmann::json::array() } }));
    program.stop();
}

} // namespace
} // namespace kiv
