// "Kiv" run without a window, its coding agent a stand-in script, and a
// coding task's output stream read with the eventsource package as a page's
// EventSource reads it: once the task has ended, the reader gets its output
// once and stops, instead of reconnecting for a copy every few seconds.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>

namespace kiv {
namespace {

using testing::ElementsAre;

// Guards the reader's run against a hang only; it ends on its own at once.
constexpr auto readerHangGuard = std::chrono::minutes(2);

std::string queueTask(int port, std::string_view prompt)
{
    const auto body = nlohmann::json { { "prompt", prompt } }.dump();
    const auto answer = test::roundTrip(static_cast<std::uint16_t>(port),
        "POST /v1/mainline/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n\r\n" + body);
    auto parsed = nlohmann::json::parse(test::bodyOf(answer), nullptr, false);
    return parsed.is_object() ? parsed.value("id", "") : "";
}

// Waits for the task to end as a reader sees it end: its stream, read
// through, closes after the close event. A read that waited in silence
// (the client gives up after ten seconds) is made again.
bool waitForTheEnd(int port, const std::string& streamTarget)
{
    for (int read = 0; read < 30; ++read) {
        const auto stream = test::bodyOf(test::roundTrip(static_cast<std::uint16_t>(port), test::getRequest(streamTarget)));
        if (stream.contains("\"event\":\"close\""))
            return true;
    }
    return false;
}

// Every line the reader printed, each a JSON object.
std::vector<nlohmann::json> readWithEventSource(const std::string& url, std::string& problem)
{
    process::SpawnOptions spawn;
    spawn.program = KIV_NODE;
    spawn.arguments = { "eventsource-client.mjs", url };
    spawn.workingDirectory = KIV_EVENTSOURCE_CLIENT_DIR;
    auto child = process::ChildProcess::spawn(spawn);
    if (!child) {
        problem = child.error().message;
        return {};
    }
    process::RunOptions options;
    options.timeout = readerHangGuard;
    std::vector<nlohmann::json> said;
    options.onOutputLine = [&said](std::string_view line) { said.push_back(nlohmann::json::parse(line, nullptr, false)); };
    auto result = child->collect(options);
    if (!result)
        problem = result.error().message;
    else if (!result->status.success() || result->timedOut)
        problem = "the reader did not stop: " + result->standardError;
    return said;
}

TEST(EventSourceProgramTest, AnEndedCodingTasksStreamIsReadOnceAndThenTheReaderStops)
{
    // The agent's stream-json lines: the task's stream carries the words of
    // its assistant lines.
    constexpr std::array<std::string_view, 3> agentSays { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Reading the pager tests"}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"The last page was off by one"}]}})",
        R"({"type":"result","result":"Fixed the pager."})" };
    brain::test::FakeCodingAgent agent;
    std::string scenario;
    for (auto line : agentSays)
        scenario += "echo '" + std::string(line) + "'\n";
    agent.scenario(scenario);
    // The agent's tools are looked for through the login shell; node among them.
    agent.shellFinds("node", "/usr/bin/node");
    RunningProgram program({ { "KIV_HEADLESS", "1" }, { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() } },
        { "Brain online" }, "{}");
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    const int port = program.port.get();

    const auto id = queueTask(port, "Fix the off-by-one in the pager, please.");
    ASSERT_FALSE(id.empty());
    const auto target = "/v1/mainline/tasks/" + id + "/stream";
    ASSERT_TRUE(waitForTheEnd(port, target)) << "the task never ended";
    // HEAD tells a reconnect what its GET would be told, and reads nothing
    // off the task's stream for it (the reader below still gets every line).
    const auto headOf = [&](std::string_view lastSeen) {
        return test::roundTrip(static_cast<std::uint16_t>(port),
            "HEAD " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nLast-Event-ID: " + std::string(lastSeen) + "\r\n\r\n");
    };
    EXPECT_EQ(test::statusLineOf(headOf("3")), "HTTP/1.1 204 No Content");
    const auto resumed = headOf("2");
    EXPECT_EQ(test::statusLineOf(resumed), "HTTP/1.1 200 OK");
    EXPECT_TRUE(resumed.ends_with("\r\n\r\n")) << resumed;

    std::string problem;
    const auto said = readWithEventSource("http://127.0.0.1:" + std::to_string(port) + target, problem);
    EXPECT_EQ(problem, "");
    std::vector<std::string> seen;
    for (const auto& thing : said) {
        if (thing.contains("open"))
            seen.push_back("open " + thing["open"].dump());
        else if (thing.contains("closed"))
            seen.push_back("stopped");
        else if (thing.contains("data"))
            seen.push_back(thing["data"].value("event", "") + " " + thing["data"].value("line", "") + (thing.value("id", "").empty() ? "" : " #" + thing.value("id", "")));
    }
    // One connection, what the agent said once with each line numbered
    // (its words, never its raw lines), the close event; then the reconnect
    // is told there is nothing more, and it stops.
    ASSERT_EQ(seen.size(), 7u) << nlohmann::json(said).dump();
    EXPECT_THAT(std::vector<std::string>(seen.begin(), seen.begin() + 4),
        ElementsAre("open 1", "open ", "line Reading the pager tests #1", "line The last page was off by one #2"));
    EXPECT_THAT(seen[4], testing::MatchesRegex(R"(line \[done\] DONE in [0-9]+s #3)"));
    EXPECT_THAT(std::vector<std::string>(seen.end() - 2, seen.end()), ElementsAre("close ", "stopped"));
    program.stop();
}

} // namespace
} // namespace kiv
