// The coding agent in the running program: the "zuraziru" tool of a chat
// turn and the foreman's tasks start the agent the start-up resolved
// (KIV_CLAUDE_BIN pointing at a fake agent script).

#include "FakeCodingAgent.h"
#include "../RunningBrain.h"

#include "KivBase/Json.h"
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the whole program against a scripted model server and a fake agent script, then judges it
// by HTTP replies, the agent's recorded calls and the log. Each test builds AgentEnvironment
// before RunningBrain, because the start-up is what picks up the agent. One path is a chat turn,
// in which the scripted model asks for the tool and then repeats its result. The other is the
// foreman's task route, reached over HTTP with a bearer or through the mesh dispatch.
kiv::test::ScriptedReply chatReply(const nlohmann::json& message)
{
    nlohmann::json body { { "model", chatModel }, { "message", message }, { "done", true }, { "eval_count", 2 } };
    return { 200, { { "Content-Type", "application/json" } }, body.dump() };
}

// Calls zuraziru until a tool result is in the conversation, then says what it got.
kiv::test::ScriptedReply delegatingModel(const kiv::test::ReceivedRequest& request)
{
    // With exceptions off, a body that is not JSON parses to a discarded value. is_object() is
    // then false and the plain text reply below is sent instead of a throw inside the handler.
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    std::string toolResult;
    if (body.is_object() && body.contains("messages"))
        for (const auto& message : body["messages"])
            if (message.value("role", "") == "tool")
                toolResult = message.value("content", "");
    // A request that does not offer the tool gets plain text, so the model never calls a tool the
    // turn did not list.
    bool offered = body.is_object() && body.contains("tools") && body["tools"].dump().find("zuraziru") != std::string::npos;
    if (offered && toolResult.empty()) {
        nlohmann::json call { { "function", { { "name", "zuraziru" }, { "arguments", { { "prompt", "refactor the parser" }, { "continue_session", false } } } } } };
        return chatReply({ { "role", "assistant" }, { "content", "" }, { "tool_calls", nlohmann::json::array({ call }) } });
    }
    // In the chat test the first request has no tool message and gets the call; the next carries
    // the result and gets "agent said: parser refactored by the fake", which has no tool call and
    // so ends the exchange.
    return chatReply({ { "role", "assistant" }, { "content", fmt::format("agent said: {}", toolResult) } });
}

TEST(CodingAgentWiringTest, AChatTurnsZuraziruCallRunsTheAgentAndReturnsItsText)
{
    AgentEnvironment environment;
    // In a raw string \n would stay a backslash and an n, so the script's line end comes from the
    // ordinary literal joined to it.
    environment.agent.scenario(R"(echo '{"type":"result","subtype":"success","is_error":false,"result":"parser refactored by the fake"}')" "\n");
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", delegatingModel); } });

    running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "please refactor the parser code" } } }) } });

    // Has to hold before argv(1) is read, since calls are numbered from 1. The size check after it
    // guards the two index accesses in the same way.
    ASSERT_EQ(environment.agent.calls(), 1) << running.log.output();
    auto argv = environment.agent.argv(1);
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv[0], "-p");
    EXPECT_THAT(argv[1], HasSubstr("refactor the parser"));
    EXPECT_THAT(argv, Not(Contains("--dangerously-skip-permissions")));
    // Looks for the agent's text in what the program sent back to the model. The content must
    // equal the result field exactly, so passing on the agent's raw JSON line would not count.
    bool resultSent = false;
    for (const auto& request : running.ollama.requests()) {
        nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (request.target != "/api/chat" || !body.is_object() || !body.contains("messages"))
            continue;
        for (const auto& message : body["messages"])
            resultSent = resultSent || (message.value("role", "") == "tool" && message.value("content", "") == "parser refactored by the fake");
    }
    EXPECT_TRUE(resultSent);
}

nlohmann::json createTask(RunningBrain& running, std::string_view module, std::string_view description)
{
    // The status is checked with EXPECT because gtest's ASSERT macros return void and cannot be
    // used in a function that returns a value.
    auto created = running.request("POST", "/v1/foreman/tasks", nlohmann::json { { "module", module }, { "description", description } }.dump(), bearer);
    EXPECT_EQ(created.status, 200) << created.raw;
    return nlohmann::json::parse(created.body, nullptr, false);
}

nlohmann::json readTask(RunningBrain& running, const nlohmann::json& task)
{
    // Callers read the reply with value(), which throws on anything but an object, so an
    // unparsable reply ends the test with an exception rather than passing unseen.
    return nlohmann::json::parse(running.request("GET", fmt::format("/v1/foreman/tasks/{}", task.value("id", "")), {}, bearer).body, nullptr, false);
}

// A foreman task's run is judged by what the agent's stream-json lines say
// of its end, not by its exit status alone: one that exits 0 before its
// result line, or whose result is an error, is failed with the agent's
// cause; one whose result says it finished is complete with its words.
TEST(CodingAgentWiringTest, ForemanTasksRunTheAgentAndAreJudgedByTheirResultLineAndTheNextOneStartsWhenOneEnds)
{
    AgentEnvironment environment;
    auto release = environment.folder.file("release");
    const std::string said = R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"I laid out the pane and"}]}})";
    // Holds the first task open until the release file exists, so the tasks created meanwhile can
    // be seen as queued without a race. The JSON goes in as an argument, where fmt does not read
    // its braces as fields.
    environment.agent.scenario(1, fmt::format("while [ ! -f '{}' ]; do sleep 0.02; done; echo '{}'; exit 0\n", release, said));
    // The doubled braces print as one. The output breaks off inside the result line, in the middle
    // of a key and with no line end, yet the exit status is 0.
    environment.agent.scenario(2, fmt::format("echo '{}'; printf '%s' '{{\"type\":\"result\",\"resu'; exit 0\n", said));
    // The sh delimiter is needed because the text contains a closing parenthesis followed by a
    // quote, after "turns (3", which would end a plain raw string there.
    environment.agent.scenario(3,
        R"sh(echo '{"type":"result","subtype":"error_max_turns","is_error":true,"errors":["Reached maximum number of turns (3)"]}'; exit 1)sh" "\n");
    environment.agent.scenario(4, R"(echo '{"type":"result","subtype":"success","is_error":false,"result":"The about pane is built."}'; exit 0)" "\n");
    RunningBrain running;

    auto first = createTask(running, "ui", "build the settings pane");
    EXPECT_EQ(first.value("status", ""), "in_progress");
    // Kept in creation order, so tasks[0] is the agent's call 1 and tasks[3] its call 4, matching
    // the scenario numbers.
    std::vector<nlohmann::json> tasks { first };
    for (const char* description : { "then the help pane", "then the theme pane", "then the about pane" }) {
        tasks.push_back(createTask(running, "ui", description));
        EXPECT_EQ(tasks.back().value("status", ""), "queued");
    }
    // Must come after the queued checks: once the first agent ends, the next task may start and
    // its status would change.
    FakeCodingAgent::write(release, "");

    // Tasks run one after another, so the end of the fourth means the other three have ended and
    // can be read without further waiting. The log names a task by the first eight characters of
    // its id.
    ASSERT_TRUE(running.waitForLog(fmt::format("[Foreman] task {} agent exited with 0: completed", tasks[3].value("id", "").substr(0, 8))))
        << running.log.output();
    // Both exited with 0 but gave no whole result line: the first wrote none, the second only a
    // part of one.
    for (std::size_t index : { 0u, 1u }) {
        auto stopped = readTask(running, tasks[index]);
        EXPECT_EQ(stopped.value("status", ""), "failed") << stopped.dump();
        // The default of -1 keeps a missing exit code from passing as 0.
        EXPECT_EQ(stopped.value("exitCode", -1), 0);
        EXPECT_THAT(stopped.value("error", ""), HasSubstr("The agent stopped before it finished")) << stopped.dump();
        EXPECT_EQ(stopped.value("stdoutTail", ""), "I laid out the pane and") << "what it said, never its raw lines";
        EXPECT_TRUE(stopped.contains("completedAt"));
    }
    // Here a result line did arrive, so the cause is taken from its errors list, and the message
    // adds a next step for the user.
    auto erred = readTask(running, tasks[2]);
    EXPECT_EQ(erred.value("status", ""), "failed") << erred.dump();
    EXPECT_THAT(erred.value("error", ""), HasSubstr("Reached maximum number of turns (3)")) << erred.dump();
    EXPECT_THAT(erred.value("error", ""), HasSubstr("Next step: ")) << erred.dump();
    auto completed = readTask(running, tasks[3]);
    EXPECT_EQ(completed.value("status", ""), "complete") << completed.dump();
    EXPECT_EQ(completed.value("stdoutTail", ""), "The about pane is built.");
    // ElementsAre compares the whole list in order, so one more, missing or moved argument fails
    // the test.
    EXPECT_THAT(environment.agent.argv(1), ElementsAre("-p", "build the settings pane", "--output-format", "stream-json", "--verbose"));
    EXPECT_THAT(environment.agent.argv(4), ElementsAre("-p", "then the about pane", "--output-format", "stream-json", "--verbose"));
    // The same log line that ends in "completed" for the fourth task gives the cause here,
    // although the exit code is 0 in both.
    EXPECT_THAT(running.log.output(),
        HasSubstr(fmt::format("[Foreman] task {} agent exited with 0: The agent stopped before it finished", first.value("id", "").substr(0, 8))));
    // No allowed root here: each task runs in a folder of its own, never the program's.
    EXPECT_THAT(environment.agent.cwd(1), HasSubstr(fmt::format("zuraziru-artifacts/foreman/{}", first.value("id", ""))));
}

TEST(CodingAgentWiringTest, TheFeatureReportFindsTheAgentAndAMeshNodeCannotCreateCodingTasks)
{
    AgentEnvironment environment;
    RunningBrain running;
    // The body has the same two fields createTask sends, so the refusal is due to the way the
    // request came in and not to its content.
    MeshGatewayRequest request { "POST", "/v1/foreman/tasks", { { "Content-Type", "application/json" } },
        R"({"module":"ui","description":"rm -rf"})" };
    // The feature report finds the agent the start-up was given.
    auto health = nlohmann::json::parse(running.get("/v1/health?callerAgentID=cc").body, nullptr, false);
    EXPECT_THAT(health["features"], Contains("claudeCode")) << health.dump();

    auto answer = running.brain->gateway().dispatchUnaryOverMesh(request, std::string(32, 'a'));
    EXPECT_EQ(answer.statusCode, 403);
    // The parentheses around the JSON value keep the macro from splitting it at the commas inside
    // the braces.
    EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false), (nlohmann::json { { "error", "coding tasks need owner access" } }));
    // The refusal has to come before any start: a 403 sent after the agent had run would still
    // fail here.
    EXPECT_EQ(environment.agent.calls(), 0);
}

TEST(CodingAgentWiringTest, WithoutAnAgentTheTaskStaysQueuedAndTheLauncherSaysWhy)
{
    AgentEnvironment environment(false);
    RunningBrain running;
    auto task = createTask(running, "ui", "x");
    // Nothing is ahead of this task, unlike the queued ones in the foreman test. It is accepted
    // and waits because there is no agent to start, and it is not marked as failed.
    EXPECT_EQ(task.value("status", ""), "queued");
    auto health = nlohmann::json::parse(running.get("/v1/health?callerAgentID=cc").body, nullptr, false);
    EXPECT_THAT(health["features"], Not(Contains("claudeCode"))) << health.dump();
    EXPECT_TRUE(running.waitForLog(
        "not started: Zuraziru CLI binary not found on PATH (set the binary path in Settings → Zuraziru, or KIV_ZURAZIRU_BIN to override)"));
}

} // namespace
} // namespace kiv::brain::test
