// The Kiv program's coding agent run to a bad end on each road that carries
// it: a stand-in of the agent prints its documented stream-json lines and
// ends each way a real run ends badly (killed, an error result, an API error
// and a failing exit code, no result line, a line cut mid-way). The chat
// says it failed with the agent's cause and never shows the agent's raw
// lines; the phone's walkie-talkie relay answers not ok, with the cause and
// a fix in fields of their own.

#include "KivProgram.h"

#include "../KivBrainTests/CodingAgents/AgentEndings.h"
#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kiv {
namespace {

using testing::HasSubstr;

// Every turn and every relayed line goes to the coding agent, so nothing
// needs a model.
constexpr std::string_view everyTurnToTheAgent
    = R"({"kiv.zuraziru.bolt":true,"kiv.onboarding.completed":true,"kiv.wt.routeToCC":true,"kiv.wt.allowRemoteZuraziru":true})";
constexpr std::string_view agentReady = "[Harness·Worker] Started";
constexpr std::string_view gatewayToken = "gateway-secret";

std::string post(int port, std::string_view path, const nlohmann::json& body)
{
    return curlPost(port, path, body.dump(), gatewayToken);
}

// The chat stream's events for the person's sentence.
std::vector<nlohmann::json> chatEvents(int port, std::string_view text)
{
    const auto stream = post(port, "/v1/chat/stream",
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

// What a road showed of one run: whether its client reads a failure, and all it said.
struct RoadAnswer {
    bool failed { false };
    std::string said;
};

struct AgentRoad {
    std::string_view name;
    std::function<RoadAnswer(int port, std::string_view sentence)> run;
};

std::vector<AgentRoad> agentRoads()
{
    return {
        { "the chat stream",
            [](int port, std::string_view sentence) {
                const auto events = chatEvents(port, sentence);
                bool toolFailed = false;
                std::string tokens;
                for (const auto& event : events) {
                    if (event.value("type", "") == "tool_finish")
                        toolFailed = event.value("isError", false);
                    if (event.value("type", "") == "token")
                        tokens += event.value("text", "");
                }
                const bool endsInError = events.size() >= 2 && events.back().value("type", "") == "done"
                    && events[events.size() - 2].value("type", "") == "error";
                // What was said before the end is marked as cut.
                const bool cutMarked = tokens.contains(fmt::format("{}\n\n[reply cut off]", brain::test::firstSentence));
                return RoadAnswer { toolFailed && endsInError && cutMarked, nlohmann::json(events).dump() };
            } },
        { "POST /v1/walkie-talkie/relay",
            [](int port, std::string_view sentence) {
                const auto body = post(port, "/v1/walkie-talkie/relay", { { "text", sentence } });
                const auto reply = nlohmann::json::parse(body, nullptr, false);
                const bool failed = reply.is_object() && reply.value("ok", true) == false && !reply.value("cause", "").empty()
                    && !reply.value("fix", "").empty() && reply.value("partial_reply", "") == brain::test::firstSentence
                    && !reply.contains("assistant_reply");
                return RoadAnswer { failed, body };
            } },
    };
}

TEST(CodingAgentRunProgramTest, EveryRoadAnswersEachBadEndOfTheAgentsRunAsAFailureWithItsCauseAndNoRawLines)
{
    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    RunningProgram program({ { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() }, { "KIV_HEADLESS", "1" },
                               { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } },
        { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    std::size_t runs = 0;
    for (const auto& road : agentRoads()) {
        for (const auto& ending : brain::test::agentEndings()) {
            SCOPED_TRACE(fmt::format("{} with the agent {}", road.name, ending.how));
            agent.scenario(ending.scenario);
            // A sentence of its own each time, so no run collapses onto another.
            const auto answer = road.run(program.port.get(), fmt::format("Fix failing test number {} in this folder, please.", ++runs));
            EXPECT_TRUE(answer.failed) << answer.said;
            EXPECT_THAT(answer.said, HasSubstr(ending.cause));
            EXPECT_FALSE(answer.said.contains(R"(\"type\":\"assistant\")") || answer.said.contains(R"("type":"assistant")"))
                << "raw stream-json shown: " << answer.said;
            EXPECT_TRUE(program.sawLines("[Harness·Worker] FAIL", runs));
        }
    }
    EXPECT_EQ(program.linesHolding("[Harness·Worker] OK"), 0u);
    program.stop();
}

// Kiv started on a network that lets only a proxy out: the agent it starts
// has the person's proxy and certificate settings, so its own calls out go
// the way Kiv's do.
TEST(CodingAgentRunProgramTest, TheAgentItStartsHasThePersonsProxyAndCertificateSettings)
{
    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    agent.scenario(R"(env > "$dir/env.$n"
echo '{"type":"result","subtype":"success","is_error":false,"result":"Looked at it."}'
)");
    kiv::test::TempDir certificates;
    const auto bundle = certificates.file("corporate-ca.pem");
    brain::test::FakeCodingAgent::write(bundle, "");
    const std::map<std::string, std::string> network { { "https_proxy", "http://127.0.0.1:9" }, { "HTTPS_PROXY", "http://127.0.0.1:9" },
        { "no_proxy", "localhost,.internal" }, { "SSL_CERT_FILE", bundle }, { "NODE_EXTRA_CA_CERTS", bundle } };
    std::map<std::string, std::string> environment { { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() },
        { "KIV_HEADLESS", "1" }, { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } };
    environment.insert(network.begin(), network.end());
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    const auto events = chatEvents(program.port.get(), "Look at the failing build in this folder, please.");
    ASSERT_GE(agent.calls(), 1) << nlohmann::json(events).dump();
    std::ifstream file(fmt::format("{}/env.{}", agent.folder(), agent.calls()));
    // Each variable on a line of its own, the first too.
    const std::string seen = "\n" + std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto& [name, value] : network)
        EXPECT_THAT(seen, HasSubstr(fmt::format("\n{}={}\n", name, value))) << name << " did not reach the agent:\n" << seen;
    program.stop();
}

} // namespace
} // namespace kiv
