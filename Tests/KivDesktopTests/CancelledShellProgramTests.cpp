// The Kiv executable as a person starts it, its coding agent a stand-in
// that speaks to the program's kiv-forge endpoint through the reference MCP
// client: the person asks for it in the window, the agent asks to run a
// shell command and gives the call up after two seconds (the client then
// sends notifications/cancelled). The window's approval sheet, read off the
// X screen, says the agent cancelled it, and the command never runs.

#include "ProgramOnX.h"

#include "../KivBrainTests/CodingAgents/MCPAgentSession.h"

#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kiv::desktop::test {
namespace {

TEST(CancelledShellProgramTest, AShellCommandTheAgentGivesUpIsWithdrawnOnScreenAndNeverRuns)
{
    kiv::test::TempDir scratch;
    const std::string marker = scratch.path() + "/ran";
    brain::test::MCPAgentSession session(
        nlohmann::json::array({ { { "call", "execute_shell" }, { "arguments", { { "command", "touch " + marker } } }, { "abortAfterMs", 2000 } } }),
        KIV_NODE, KIV_MCP_CLIENT_DIR);
    kiv::test::TempDir home;
    // Every turn of the chat goes to the coding agent.
    (void)defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json").setBool("kiv.zuraziru.bolt", true);
    std::vector<std::pair<std::string, std::string>> extra;
    for (const auto& variable : session.environment())
        extra.push_back(variable);
    ProgramOnX program(home, extra);
    ASSERT_TRUE(program.shown()) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "Please create the marker file with a shell command.");

    // The question, then, once the agent has given the call up, the sheet's word for it.
    bool asked = false;
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, message->window.intersected(shot.rect()));
        asked = asked || lettersOf(read).contains(lettersOf("Run this shell command?"));
        return lettersOf(read).contains(lettersOf("The agent cancelled this request, so it will not run")) || program.ended();
    });
    keepXScreen(screen, "shell-request-withdrawn-by-the-agent");
    EXPECT_TRUE(asked) << "the sheet never asked";
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("The agent cancelled this request, so it will not run: touch"))) << read;

    ASSERT_TRUE(waitFor([&] { return session.outcomes().size() == 1 || program.ended(); }, std::chrono::seconds(300))) << session.clientErrors();
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 1u) << session.clientErrors() << program.said();
    EXPECT_EQ(outcomes[0].value("aborted", false), true) << outcomes[0];
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the command the agent gave up ran";
}

} // namespace
} // namespace kiv::desktop::test
