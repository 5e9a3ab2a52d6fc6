// The Kiv executable quit while replies are on their way: with routing to
// the coding agent on, the phone relays a line the stand-in agent works on
// for long, a sentence typed into the window's message field waits behind
// it, and then the person quits, with Ctrl+Q or as a logout does with
// SIGTERM. Every quit ends with 0 and its line, and the run it cancelled is
// told as cancelled by the quit, never as a coding agent that is missing.

#include "ProgramOnX.h"

#include "../KivBrainTests/CodingAgents/AgentEndings.h"
#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/Routes/CompanionRoutes.h"
#include "KivProcess/ChildProcess.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <future>
#include <string>

namespace kiv::desktop::test::quitwithreplies {
namespace {

constexpr std::string_view kAgentReady = "[Harness·Worker] Started";
constexpr std::string_view kEnqueued = "[Zuraziru/Q] Task enqueued:";
constexpr std::string_view kQuitLine = "Graceful shutdown complete";
constexpr std::string_view kToken = "quit-with-replies-token";
constexpr int kQuits = 5;

enum class Quit { controlQ, sigterm };

std::size_t occurrences(const std::string& said, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = said.find(part); at != std::string::npos; at = said.find(part, at + 1))
        ++count;
    return count;
}

// The phone's line, as its relay sends it; the call waits for the agent.
std::future<Expected<process::RunResult>> relayFromThePhone(std::uint16_t port, const std::string& line)
{
    return std::async(std::launch::async, [port, line] {
        return process::run({ .program = "curl",
                                .arguments = { "-sS", "-m", "120", "-X", "POST", "-H", "Content-Type: application/json", "-H",
                                    "Authorization: Bearer " + std::string(kToken), "--data", nlohmann::json { { "text", line } }.dump(),
                                    localURL(port, "/v1/walkie-talkie/relay") },
                                .pathSearch = process::PathSearch::Yes },
            { .timeout = std::chrono::seconds(150) });
    });
}

// One start: the phone's line runs, the typed sentence waits, then the quit.
void quitWithRepliesOnTheirWay(Quit quit, int round)
{
    SCOPED_TRACE(fmt::format("{} #{}", quit == Quit::sigterm ? "SIGTERM" : "Ctrl+Q", round));
    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    // The agent says its first line, then works on until it is ended.
    agent.scenario(fmt::format("echo '{}'\nexec sleep 600\n", brain::test::firstAssistantLine));
    kiv::test::TempDir home;
    defaults::UserDefaults settings(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json");
    (void)settings.setBool(brain::routeToCCKey, true);
    (void)settings.setBool(brain::allowRemoteZuraziruKey, true);
    const auto port = freePort();
    ProgramOnX program(home,
        { { "KIV_PORT", std::to_string(port) }, { "KIV_GATEWAY_TOKEN", std::string(kToken) }, { "KIV_CLAUDE_BIN", agent.path() },
            { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() } });
    ASSERT_TRUE(program.shown()) << program.said();
    ASSERT_TRUE(waitFor([&] { return program.heard(kAgentReady) || program.ended(); }, std::chrono::seconds(300))) << program.said();

    auto relayed = relayFromThePhone(port, "Fix the failing build in this folder.");
    ASSERT_TRUE(waitFor([&] { return agent.calls() >= 1 || program.ended(); }, std::chrono::seconds(300))) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "Add a test for the parser, please.");
    ASSERT_TRUE(waitFor([&] { return occurrences(program.said(), kEnqueued) >= 2 || program.ended(); }, std::chrono::seconds(300)))
        << "the typed sentence was not queued behind the running one:\n" << program.said();
    EXPECT_EQ(agent.calls(), 1) << "the typed sentence waits behind the run";

    if (quit == Quit::controlQ) {
        runXdotool({ "key", "ctrl+q" });
        waitFor([&] { return program.ended(); }, std::chrono::seconds(300));
        ASSERT_TRUE(program.ended()) << "Ctrl+Q did not quit; the program said:\n" << program.said();
    }
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << program.said();
    EXPECT_TRUE(program.heard(kQuitLine)) << program.said();
    // The run the quit ended is told as such.
    EXPECT_FALSE(program.heard("Failed to run process")) << program.said();
    EXPECT_FALSE(program.heard("Check that the coding agent is installed")) << program.said();
    relayed.wait();
}

TEST(QuitWithRepliesProgramTest, AQuitWithATypedSentenceQueuedBehindARunningAgentRunEndsWithZeroAndItsLineEveryTime)
{
    for (const auto quit : { Quit::sigterm, Quit::controlQ })
        for (int round = 1; round <= kQuits; ++round) {
            quitWithRepliesOnTheirWay(quit, round);
            if (testing::Test::HasFatalFailure())
                return;
        }
}

} // namespace
} // namespace kiv::desktop::test::quitwithreplies
