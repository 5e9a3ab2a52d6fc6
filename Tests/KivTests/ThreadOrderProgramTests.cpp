// "Kiv" with its window, on the test's display, keeping a phone's lines in
// the walkie-talkie's thread of conversation.db: each question and then the
// reply that answers it, next to each other, on each road a phone's line
// takes to the coding agent (the walkie-talkie relay, the chat stream), also
// while another of its lines is still being answered, and on the local
// model's road while the phone mirror is on. The coding agent is a stand-in
// that says which of its runs answers; the model server is a stand-in that
// speaks Ollama's chat protocol.

#include "KivProgram.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include "KivBase/Environment.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <ranges>
#include <string>
#include <vector>

namespace kiv {
namespace {

// Every line goes to the coding agent, so nothing needs a model.
constexpr std::string_view everyLineToTheAgent
    = R"({"kiv.zuraziru.bolt":true,"kiv.onboarding.completed":true,"kiv.wt.routeToCC":true,"kiv.wt.allowRemoteZuraziru":true})";
constexpr std::string_view agentReady = "[Harness·Worker] Started";
constexpr std::string_view taskEnqueued = "[Zuraziru/Q] Task enqueued";
constexpr std::string_view gatewayToken = "gateway-secret";
constexpr std::string_view heldLine = "Look over the notes I wrote this morning.";
// A module build: the phone's roads refuse it, never queue it.
constexpr std::string_view buildLine = "Build a weather module for me.";

std::string relay(int port, std::string_view text)
{
    return curlPost(port, "/v1/walkie-talkie/relay", nlohmann::json { { "text", text } }.dump(), gatewayToken);
}

std::string phoneChat(int port, std::string_view text)
{
    const auto body = nlohmann::json { { "client", "ios" }, { "model", "gemma4:26b" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
    return curlPost(port, "/v1/chat/stream", body.dump(), gatewayToken);
}

struct StoredTurn {
    std::string conversation;
    std::string role;
    std::string content;
};

// The turns in conversation.db in the order they went in, read by the sqlite3 shell.
std::vector<StoredTurn> storedTurns(const std::string& database)
{
    process::SpawnOptions sqlite;
    sqlite.program = "/usr/bin/sqlite3";
    sqlite.arguments = { "-readonly", "-json", database, "SELECT conversation_id, role, content FROM turns ORDER BY rowid;" };
    auto read = process::run(sqlite, { .timeout = std::chrono::seconds(60) });
    std::vector<StoredTurn> turns;
    if (!read || !read->status.success())
        return turns;
    auto rows = nlohmann::json::parse(read->standardOutput, nullptr, false);
    if (!rows.is_array())
        return turns;
    for (const auto& row : rows)
        turns.push_back({ row.value("conversation_id", ""), row.value("role", ""), row.value("content", "") });
    return turns;
}

// The stored turns once `count` are in, at most the hang guard's wait.
std::vector<StoredTurn> storedTurnsOnce(const std::string& database, std::size_t count)
{
    std::vector<StoredTurn> turns;
    for (auto until = std::chrono::steady_clock::now() + programHangGuard; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        turns = storedTurns(database);
        if (turns.size() >= count)
            break;
    }
    return turns;
}

std::string listed(const std::vector<StoredTurn>& turns)
{
    return fmt::format("{}", fmt::join(turns | std::views::transform([](const StoredTurn& turn) { return turn.role + ": " + turn.content; }), "\n"));
}

// Which run of the stand-in was handed `question`; 0 when none was.
int runOf(const brain::test::FakeCodingAgent& agent, std::string_view question)
{
    for (int call = 1; call <= agent.calls(); ++call) {
        const auto argv = agent.argv(call);
        if (argv.size() >= 2 && argv[1].ends_with(question))
            return call;
    }
    return 0;
}

TEST(ThreadOrderProgramTest, EachPhoneQuestionIsStoredAndThenItsReplyNextToItOnEveryRoadToTheCodingAgent)
{
    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    const auto release = agent.folder() + "/release";
    // Each run answers with its number; the held line's run waits until the test lets it go.
    agent.scenario(fmt::format("case \"$2\" in *'{}') while [ ! -f '{}' ]; do sleep 0.05; done ;; esac\n"
                               "printf '{{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Answer %s.\"}}\\n' \"$n\"\n",
        heldLine, release));
    RunningProgram program({ { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() },
                               { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "DISPLAY", base::environmentValue("DISPLAY").value_or("") },
                               { "QT_QPA_PLATFORM", "xcb" }, { "KIV_DEBUG_TRACE_FILE", "" } },
        { std::string(agentReady) }, everyLineToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));
    const int port = program.port.get();

    // Two earlier lines, one on each road.
    const std::vector<std::string> questions { "Remind me what is on the list.", "What is the weather like today?", std::string(heldLine),
        "And what time is it?" };
    EXPECT_TRUE(relay(port, questions[0]).contains("Answer")) << "relay";
    EXPECT_TRUE(phoneChat(port, questions[1]).contains("Answer")) << "chat stream";
    // A line to the agent, held while a later line arrives and is taken.
    auto held = std::async(std::launch::async, [&] { return relay(port, questions[2]); });
    // Not asserted: the held run is let go whatever the program did.
    EXPECT_TRUE(program.sawLines(taskEnqueued, 3));
    auto later = std::async(std::launch::async, [&] { return relay(port, questions[3]); });
    EXPECT_TRUE(program.sawLines(taskEnqueued, 4));
    brain::test::FakeCodingAgent::write(release, "");
    EXPECT_TRUE(held.get().contains("Answer"));
    EXPECT_TRUE(later.get().contains("Answer"));
    // A module build on the phone's chat stream is refused, never queued:
    // no module maker's install is offered to a task from the network. It
    // is no answered turn, and stores nothing.
    EXPECT_TRUE(phoneChat(port, buildLine).contains("cannot be done from there"));

    const auto turns = storedTurnsOnce(program.home.path() + "/kiv/conversation.db", 2 * questions.size());
    ASSERT_EQ(turns.size(), 2 * questions.size()) << listed(turns);
    std::vector<std::string> asked;
    for (std::size_t at = 0; at + 1 < turns.size(); at += 2) {
        const auto& [conversation, role, question] = turns[at];
        SCOPED_TRACE(question);
        asked.push_back(question);
        EXPECT_EQ(role, "user");
        EXPECT_EQ(turns[at + 1].role, "assistant");
        EXPECT_EQ(turns[at + 1].content, fmt::format("Answer {}.", runOf(agent, question))) << "the reply under it answers another line";
        EXPECT_EQ(conversation, turns.front().conversation) << "one thread holds the phone's lines";
        EXPECT_EQ(turns[at + 1].conversation, turns.front().conversation) << "one thread holds the phone's lines";
    }
    // The two last may finish in either order; each stays with its reply.
    EXPECT_EQ(std::vector(asked.begin(), asked.begin() + 2), std::vector(questions.begin(), questions.begin() + 2));
    std::ranges::sort(asked);
    auto sorted = questions;
    std::ranges::sort(sorted);
    EXPECT_EQ(asked, sorted);
    program.stop();
}

TEST(ThreadOrderProgramTest, WhileThePhoneMirrorIsOnEachPhoneQuestionTheLocalModelAnswersIsStoredAndThenItsReply)
{
    constexpr std::string_view chatModel = "llama3.2:3b";
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ std::string(chatModel) }));
    ollama.reply("POST", "/api/chat", test::ollama::wholeStream(chatModel, { "Noted", "." }));
    test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    RunningProgram program({ { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) }, { "DISPLAY", base::environmentValue("DISPLAY").value_or("") },
                               { "QT_QPA_PLATFORM", "xcb" }, { "KIV_DEBUG_TRACE_FILE", "" } },
        {}, R"({"kiv.onboarding.completed":true})");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    const auto mirrored = curlPost(port, "/v1/companion/modes", R"({"iosMirror":true})", gatewayToken, "PUT");

    const std::vector<std::string> questions { "Remind me what is on the list.", "What is the weather like today?" };
    for (const auto& question : questions)
        EXPECT_TRUE(phoneChat(port, question).contains("Noted")) << question;
    const auto turns = storedTurnsOnce(program.home.path() + "/kiv/conversation.db", 2 * questions.size());
    ASSERT_EQ(turns.size(), 2 * questions.size()) << mirrored << "\n" << listed(turns);
    for (std::size_t at = 0; at < questions.size(); ++at) {
        EXPECT_EQ(turns[2 * at].role, "user");
        EXPECT_EQ(turns[2 * at].content, questions[at]);
        EXPECT_EQ(turns[2 * at + 1].role, "assistant");
        EXPECT_EQ(turns[2 * at + 1].content, "Noted.");
        EXPECT_EQ(turns[2 * at + 1].conversation, turns.front().conversation) << "one thread holds the phone's lines";
    }
    program.stop();
}

} // namespace
} // namespace kiv
