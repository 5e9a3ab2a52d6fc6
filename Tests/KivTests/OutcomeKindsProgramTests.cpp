// The Kiv program without its window, the coding agent a stand-in that works
// on its first task for long: the same sentence sent again while that task
// runs is merged with it, and another waits queued behind it until its wait
// ends. On every road (the phone's relay, harness_run_and_wait over the MCP
// config Kiv hands the agent, the chat stream) such a request is told as the
// pending task it is, never as the agent's reply, and conversation.db keeps
// no such notice as one. A module build is not handed to an agent whose
// config lists none of the module maker's tools.

#include "KivProgram.h"

#include "../KivBrainTests/CodingAgents/AgentEndings.h"
#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kiv::outcomekinds {
namespace {

using testing::HasSubstr;

constexpr std::string_view everyTurnToTheAgent
    = R"({"kiv.zuraziru.bolt":true,"kiv.onboarding.completed":true,"kiv.wt.routeToCC":true,"kiv.wt.allowRemoteZuraziru":true})";
constexpr std::string_view agentReady = "[Harness·Worker] Started";
constexpr std::string_view gatewayToken = "outcome-kinds-secret";
constexpr std::string_view sentence = "Fix the failing build in this folder.";

// Whether `holds` comes true within `bound`, looked at every 50 ms.
template <typename Holds>
bool waitUntil(Holds holds, std::chrono::seconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// curl's answer to a JSON POST with `headers`, read to its end.
std::string post(const std::string& url, const nlohmann::json& body, const std::vector<std::string>& headers)
{
    process::SpawnOptions curl;
    curl.program = "/usr/bin/curl";
    curl.arguments = { "-sS", "-N", "-H", "Content-Type: application/json", "-H", "Accept: application/json, text/event-stream" };
    for (const auto& header : headers)
        curl.arguments.insert(curl.arguments.end(), { "-H", header });
    curl.arguments.insert(curl.arguments.end(), { "--data-binary", body.dump(), url });
    process::RunOptions run;
    run.timeout = programHangGuard;
    auto result = process::run(curl, run);
    EXPECT_TRUE(result && result->status.success()) << (result ? result->standardError : result.error().message);
    return result ? result->standardOutput : std::string();
}

std::string gateway(int port, std::string_view path, const nlohmann::json& body)
{
    return post(fmt::format("http://127.0.0.1:{}{}", port, path), body, { fmt::format("Authorization: Bearer {}", gatewayToken) });
}

std::vector<nlohmann::json> chatEvents(int port, std::string_view text)
{
    const auto stream = gateway(port, "/v1/chat/stream",
        { { "model", "gemma4:26b" }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } });
    std::vector<nlohmann::json> events;
    for (auto at = stream.find("data: "); at != std::string::npos; at = stream.find("data: ", at + 1)) {
        auto end = stream.find('\n', at);
        auto event = nlohmann::json::parse(stream.substr(at + 6, end - at - 6), nullptr, false);
        if (!event.is_discarded())
            events.push_back(std::move(event));
    }
    return events;
}

std::string tokensOf(const std::vector<nlohmann::json>& events)
{
    std::string tokens;
    for (const auto& event : events)
        if (event.value("type", "") == "token")
            tokens += event.value("text", "");
    return tokens;
}

std::string errorOf(const std::vector<nlohmann::json>& events)
{
    for (const auto& event : events)
        if (event.value("type", "") == "error")
            return event.dump();
    return {};
}

// A tools/call over the MCP config the program handed the agent's run.
nlohmann::json callOverAgentConfig(const nlohmann::json& config, const std::string& tool, const nlohmann::json& arguments)
{
    const auto& server = config["mcpServers"]["kiv-forge"];
    std::vector<std::string> headers;
    const auto given = server.value("headers", nlohmann::json::object());
    for (const auto& [name, value] : given.items())
        headers.push_back(name + ": " + value.get<std::string>());
    const auto answer = post(server.value("url", ""),
        { { "jsonrpc", "2.0" }, { "id", 7 }, { "method", "tools/call" }, { "params", { { "name", tool }, { "arguments", arguments } } } }, headers);
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded()) {
        auto data = answer.find("data: ");
        parsed = data == std::string::npos ? nlohmann::json() : nlohmann::json::parse(answer.substr(data + 6), nullptr, false);
    }
    return parsed;
}

TEST(OutcomeKindsProgramTest, ARequestMergedOrStillUnderWayIsToldAsPendingOnEveryRoadAndNeverKeptAsAReply)
{
    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    // The agent keeps the config it was handed, says its first line and works on.
    agent.scenario(fmt::format("prev=''\nfor a; do [ \"$prev\" = --mcp-config ] && cp \"$a\" \"$dir/mcp.json\"; prev=$a; done\necho '{}'\nexec sleep 600\n",
        brain::test::firstAssistantLine));
    RunningProgram program({ { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() }, { "KIV_HEADLESS", "1" },
                               { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } },
        { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    // Without the window the module maker's tools are not offered, so a
    // module build is not handed to the agent: the person is told.
    const auto weather = chatEvents(port, "Build a weather module for me.");
    EXPECT_EQ(agent.calls(), 0) << nlohmann::json(weather).dump();
    EXPECT_THAT(errorOf(weather), HasSubstr("needs the Kiv desktop window")) << nlohmann::json(weather).dump();

    // The chat's first sentence: the agent takes it and works on; the
    // stream stays open until the program stops.
    auto first = std::async(std::launch::async, [port] {
        process::SpawnOptions curl;
        curl.program = "/usr/bin/curl";
        curl.arguments = { "-sS", "-N", "-H", "Content-Type: application/json", "-H", fmt::format("Authorization: Bearer {}", gatewayToken),
            "--data-binary",
            nlohmann::json { { "model", "gemma4:26b" }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", sentence } } }) } }
                .dump(),
            fmt::format("http://127.0.0.1:{}/v1/chat/stream", port) };
        return process::run(curl, { .timeout = programHangGuard });
    });
    ASSERT_TRUE(waitUntil([&] { return agent.calls() == 1 && std::filesystem::exists(agent.folder() + "/mcp.json"); }, programHangGuard));

    // The same line from the phone: merged with the one under way.
    const auto again = nlohmann::json::parse(gateway(port, "/v1/walkie-talkie/relay", { { "text", sentence } }), nullptr, false);
    EXPECT_FALSE(again.value("ok", true)) << again;
    EXPECT_FALSE(again.contains("assistant_reply")) << again;
    EXPECT_TRUE(again.value("pending", false)) << again;
    EXPECT_EQ(again.value("state", ""), "duplicate_in_flight") << again;
    const auto taskID = again.value("task_id", "");
    ASSERT_FALSE(taskID.empty()) << again;
    EXPECT_THAT(again.value("fix", ""), HasSubstr(taskID));

    // The same through harness_run_and_wait over the agent's own config.
    nlohmann::json config;
    std::ifstream(agent.folder() + "/mcp.json") >> config;
    const auto waited = callOverAgentConfig(config, "harness_run_and_wait", { { "prompt", sentence } });
    EXPECT_EQ(waited["result"].value("isError", false), true) << waited;
    const auto waitedText = waited["result"]["content"][0].value("text", "");
    EXPECT_THAT(waitedText, HasSubstr(taskID));
    EXPECT_THAT(waitedText, HasSubstr("harness_status"));

    // And in the chat again: an error naming the task, no notice as the reply.
    const auto chat = chatEvents(port, sentence);
    EXPECT_THAT(errorOf(chat), HasSubstr(taskID)) << nlohmann::json(chat).dump();
    EXPECT_FALSE(tokensOf(chat).contains("in flight")) << tokensOf(chat);

    // Another line from the phone waits behind the run until its window ends: queued, not a reply.
    const auto queued = nlohmann::json::parse(gateway(port, "/v1/walkie-talkie/relay", { { "text", "Add a test for the parser, please." } }), nullptr, false);
    EXPECT_FALSE(queued.value("ok", true)) << queued;
    EXPECT_TRUE(queued.value("pending", false)) << queued;
    EXPECT_EQ(queued.value("state", ""), "queued") << queued;
    EXPECT_FALSE(queued.value("task_id", "").empty()) << queued;
    EXPECT_NE(queued.value("task_id", ""), taskID) << queued;
    EXPECT_EQ(agent.calls(), 1) << "nothing merged or queued started a second run";
    program.stop();
    first.wait();

    process::SpawnOptions sqlite;
    sqlite.program = "/usr/bin/sqlite3";
    sqlite.arguments = { "-readonly", program.home.path() + "/kiv/conversation.db", "SELECT content FROM turns;" };
    auto stored = process::run(sqlite, { .timeout = std::chrono::seconds(60) });
    ASSERT_TRUE(stored) << stored.error().message;
    for (std::string_view notice : { "in flight", "wait window", "still running", "harness_status" })
        EXPECT_FALSE(stored->standardOutput.contains(notice)) << notice << " kept as a turn:\n" << stored->standardOutput;
}

} // namespace
} // namespace kiv::outcomekinds
