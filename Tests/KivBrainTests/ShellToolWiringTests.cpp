// The shell tool as the running program offers it: listed by the gateway,
// offered when the user asks for a command, gated by the switch the program
// read at start or by the host's confirmer, and run with the program's
// environment minus its secrets.

#include "KivTestSupport/TempDir.h"
#include "FakeOllamaChat.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace kiv::brain::test::shellwiring {
namespace {

// The wording matters, since the shell is offered when the user asks for a command. What runs
// comes from the fake model and not from this sentence, so it can stay the same while a test sets
// another command.
constexpr std::string_view runRequest = "Please run the command echo ok in the shell";
constexpr std::string_view noGateAnswer
    = R"({"error":"Shell commands need your approval; in the window you are asked each time, headless set KIV_SHELL_ALLOW=1","ok":false})";

// The local model calls execute_shell with whatever command the test set last.
struct ScriptedShellCall {
    // Held both when a test changes the command and when the fake server reads it, as one brain
    // serves several turns with a different command each.
    std::mutex lock;
    std::string command { "echo ok" };

    void set(std::string next)
    {
        std::lock_guard guard(lock);
        command = std::move(next);
    }
    // The returned handler keeps `this`, so the object must outlive the brain whose fake server
    // holds it. The tests declare it before the RunningBrain, which is therefore destroyed first.
    kiv::test::ReplyHandler handler()
    {
        return [this](const kiv::test::ReceivedRequest& request) {
            std::string current;
            {
                // Copied in a scope of its own, so the lock is released before the reply is built.
                std::lock_guard guard(lock);
                current = command;
            }
            // The reply is made per request because it has to carry the command set last; one
            // built up front would keep the command it was made with.
            return ollamaCallingTool("execute_shell", { { "command", current } }, "Done.")(request);
        };
    }
};

// Gives the chat bodies in the order the fake server lists its requests, covering the brain's
// whole life and not just the last turn. Parsing does not throw: an empty or broken body, such as
// that of a model listing, becomes a discarded value, which is no object and is left out.
std::vector<nlohmann::json> chatRequests(RunningBrain& running)
{
    std::vector<nlohmann::json> bodies;
    for (const auto& request : running.ollama.requests()) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (request.target == "/api/chat" && body.is_object())
            bodies.push_back(std::move(body));
    }
    return bodies;
}

std::vector<std::string> offeredTools(const nlohmann::json& body)
{
    std::vector<std::string> names;
    // A request without tools counts as offering none. Each listed tool must have a "function"
    // object, because reading a missing key of a const json with [] is undefined.
    for (const auto& tool : body.value("tools", nlohmann::json::array()))
        names.push_back(tool["function"].value("name", ""));
    return names;
}

// The first model request of the turn that answers `sentence`.
nlohmann::json firstTurnRequest(RunningBrain& running, std::string_view sentence)
{
    // Matches a part of the user message, so text put around the sentence does not hide it. When
    // nothing matches the result is an empty object, which also offers no tools; a test that
    // checks for an absent tool must therefore first assert that "messages" is there.
    for (const auto& body : chatRequests(running)) {
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            if (message.value("role", "") == "user" && message.value("content", "").find(sentence) != std::string::npos)
                return body;
        }
    }
    return nlohmann::json::object();
}

bool offersShell(const nlohmann::json& body)
{
    auto names = offeredTools(body);
    return std::find(names.begin(), names.end(), "execute_shell") != names.end();
}

// The same result appears once for every request that carries it, so the size is a count of
// sightings and not of tool calls.
std::vector<std::string> toolResultsSent(RunningBrain& running)
{
    std::vector<std::string> results;
    for (const auto& body : chatRequests(running)) {
        for (const auto& message : body.value("messages", nlohmann::json::array())) {
            if (message.value("role", "") == "tool")
                results.push_back(message.value("content", ""));
        }
    }
    return results;
}

nlohmann::json userTurn(std::string_view text)
{
    // The array is spelled out because braces around a single element are ambiguous to the json
    // library, and "messages" must stay a list even with one message in it.
    return { { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text } } }) } };
}

// The tool result the model received in the turn that followed a fresh chat.
std::string shellResultOf(RunningBrain& running, std::string_view sentence, std::string_view headers = {})
{
    // Marks where this turn's results will begin. If earlier turns left one result, `before` is 1
    // and this turn's first is results[1]. That holds as long as a new turn brings no older
    // results along, which is why userTurn sends a single user message.
    auto before = toolResultsSent(running).size();
    running.request("POST", "/v1/chat/stream", userTurn(sentence).dump(), headers);
    auto results = toolResultsSent(running);
    // The tool result rides in every later request of the turn; the first is the one.
    return results.size() > before ? results[before] : std::string("(no tool result)");
}

// Verbose unless asked otherwise: the shell's lines, which name the command, are debug lines.
RunningBrain::Setup shellBrain(ScriptedShellCall& call, std::optional<std::string> shellSwitch, Verbosity verbosity = Verbosity::verbose)
{
    // The script runs before the brain starts, so the model is ready for its first request. `call`
    // is held by reference, while the switch is copied because RunningBrain keeps `adjust` for
    // later restarts.
    return { .localModels = { std::string(chatModel) },
        .script = [&call](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", call.handler()); },
        .adjust = [shellSwitch](BrainOptions& options) {
            // The real environment is read first and its switch then replaced, so a
            // KIV_SHELL_ALLOW set on the machine that runs the tests cannot change the outcome. An
            // empty optional stands for an absent variable.
            options.environment = BrainEnvironment::read();
            options.environment->shellAllow = shellSwitch;
        },
        .verbosity = verbosity };
}

// The directory a command is expected to run in, read the same way as the environment shellBrain
// hands to the brain.
std::string home()
{
    return BrainEnvironment::read().homeDirectory;
}

TEST(ShellToolWiringTest, TheGatewayListsTheShellToolWithItsFullDescription)
{
    RunningBrain running;
    auto tools = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    auto shell = std::find_if(tools.begin(), tools.end(), [](const nlohmann::json& tool) { return tool.value("id", "") == "execute_shell"; });
    ASSERT_NE(shell, tools.end()) << tools.dump();
    // Comparing the length in bytes catches a description that was cut short without repeating its
    // text here; an edit that changes the length has to change this number too.
    EXPECT_EQ((*shell)["description"].get<std::string>().size(), 868u);
}

// Recording what the computer plays, Xcode builds and shortcuts have no
// caller in the brain: a user asking for them gets a model turn without them.
TEST(ShellToolWiringTest, SystemAudioBuildAndShortcutToolsAreNeitherListedNorOffered)
{
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering("I cannot record that here.")); } });
    const std::vector<std::string> absent { "listen_system_audio", "stop_system_audio", "xcode_build", "run_shortcut", "list_shortcuts" };
    auto tools = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    // An empty list would let the loop below pass without checking a single tool.
    ASSERT_TRUE(tools.is_array() && !tools.empty()) << tools.dump();
    for (const auto& tool : tools)
        EXPECT_EQ(std::ranges::count(absent, tool.value("id", "")), 0) << tool.dump();

    // One sentence asks for all three abilities, so a single turn gives each absent tool a reason
    // to be offered.
    constexpr std::string_view request = "Please listen to the system audio of my Zoom call, then build my Xcode project and run my shortcut";
    running.chat(userTurn(request));
    auto asked = firstTurnRequest(running, request);
    ASSERT_TRUE(asked.contains("messages")) << "no model request for the sentence";
    for (const auto& name : offeredTools(asked))
        EXPECT_EQ(std::ranges::count(absent, name), 0) << name;
}

TEST(ShellToolWiringTest, AUsersCommandRunsWithTheSwitchOnAndIsAnsweredWithItsOutput)
{
    ScriptedShellCall call;
    RunningBrain running(shellBrain(call, "1"));

    // The whole JSON text is compared, so key order and the trailing newline count. The output
    // "ok\n" is three bytes, which is the stdout=3b of the log line below.
    EXPECT_EQ(shellResultOf(running, runRequest),
        R"({"command":"echo ok","exit_code":0,"status":"ok","stderr":"","stdout":"ok\n","timed_out":false})");
    auto first = firstTurnRequest(running, runRequest);
    EXPECT_TRUE(offersShell(first)) << first.dump();
    EXPECT_TRUE(running.waitForLog("[Shell] EXEC command='echo ok' cwd='" + home() + "'"));
    EXPECT_TRUE(running.waitForLog("[Shell] DONE exit=0 stdout=3b stderr=0b"));

    // A question that names no command is not offered the shell.
    constexpr std::string_view question = "What is the capital of France?";
    running.chat(userTurn(question));
    auto asked = firstTurnRequest(running, question);
    ASSERT_TRUE(asked.contains("messages")) << "no model request for the question";
    EXPECT_FALSE(offersShell(asked)) << asked.dump();
}

TEST(ShellToolWiringTest, TheBlocklistAndADenyingConfirmerRefuseAlthoughTheSwitchIsOn)
{
    ScriptedShellCall call;
    RunningBrain running(shellBrain(call, "1"));

    call.set("git add .");
    EXPECT_EQ(shellResultOf(running, runRequest), R"({"error":"Blocked: raw disk operation (dd). This command is not permitted.","ok":false})");
    // The C++ literal is r\m -rf x. A shell drops the backslash and would run rm, so the blocklist
    // has to recognise the command in that spelling too.
    call.set("r\\m -rf x");
    EXPECT_EQ(shellResultOf(running, runRequest),
        R"({"error":"Blocked: recursive forced deletion (rm -rf). This command is not permitted.","ok":false})");

    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> asked;
    // Registered after the blocked commands, on a brain already running. From here the confirmer
    // decides, and its denial wins over the switch that is still "1".
    running.brain->registerConfirmer([&](const shell::ConfirmRequest& request) {
        std::lock_guard guard(lock);
        asked.emplace_back(request.action, request.place);
        return shell::ConfirmAnswer::denied;
    });
    call.set("echo ok");
    EXPECT_EQ(shellResultOf(running, runRequest), R"({"error":"Shell command was not approved by the user.","ok":false})");
    EXPECT_TRUE(running.waitForLog("[Shell] DENIED-BY-CONFIRMER command='echo ok'"));
    std::lock_guard guard(lock);
    // Exactly one entry shows that the confirmer was asked once for the turn, with the command as
    // the model gave it and the directory it would run in.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>> { { "echo ok", home() } }));
}

TEST(ShellToolWiringTest, AnySwitchValueButOneOrTrueRefusesTheCommand)
{
    // The value is matched exactly: " 1" with its leading space is refused like "yes" and like no
    // value at all. Each value needs a brain of its own, as the switch is read at start.
    for (const auto& value : { std::optional<std::string>("yes"), std::optional<std::string>(" 1"), std::optional<std::string>() }) {
        ScriptedShellCall call;
        RunningBrain running(shellBrain(call, value));
        EXPECT_EQ(shellResultOf(running, runRequest), noGateAnswer) << value.value_or("(absent)");
        EXPECT_TRUE(running.waitForLog("[Shell] DENIED-NO-CONFIRMER command='echo ok'"));
    }
}

// The stream tells the client why the call failed; the turn's own line
// says that it failed and why, and never what the command was.
TEST(ShellToolWiringTest, ARefusedCommandStreamsAsAFailedToolAndLogsAWarningWithoutTheCommand)
{
    ScriptedShellCall call;
    // A word found neither in the user's sentence nor in the fixed messages, so its appearance in
    // the log could come only from the command.
    call.set("echo quillwort-marmalade");
    // Quiet, because the shell's debug lines do name the command and would break the last check on
    // the log.
    RunningBrain running(shellBrain(call, std::nullopt, Verbosity::quiet));
    std::vector<nlohmann::json> finishes;
    for (auto& event : running.chat(userTurn(runRequest))) {
        if (event.value("type", "") == "tool_finish")
            finishes.push_back(std::move(event));
    }
    ASSERT_EQ(finishes.size(), 1u) << nlohmann::json(finishes).dump();
    EXPECT_EQ(finishes[0], (nlohmann::json { { "type", "tool_finish" }, { "name", "execute_shell" }, { "isError", true },
                                 { "error", "Shell commands need your approval; in the window you are asked each time, headless set KIV_SHELL_ALLOW=1" } }));
    // The checks for absent text mean something only once the turn's line is written, so wait for
    // it first.
    ASSERT_TRUE(running.waitForLog("[ChatStream] turn ")) << running.log.output();
    EXPECT_TRUE(running.log.contains("; the tool execute_shell failed: Shell commands need your approval")) << running.log.output();
    EXPECT_FALSE(running.log.contains("ERROR [OllamaToolLoop:")) << running.log.output();
    EXPECT_EQ(running.log.output().find("quillwort"), std::string::npos) << running.log.output();

    // A command that exits with an error is a failed call, as its own status says.
    ScriptedShellCall ran;
    // `false` passes the gate, runs and exits with a non-zero status, unlike the refused command
    // above, which never ran.
    ran.set("false");
    RunningBrain allowed(shellBrain(ran, "1"));
    bool finished = false;
    for (const auto& event : allowed.chat(userTurn(runRequest))) {
        if (event.value("type", "") == "tool_finish") {
            EXPECT_EQ(event["isError"], true) << event.dump();
            finished = true;
        }
    }
    // Without this a stream that has no tool_finish event would pass.
    EXPECT_TRUE(finished);
}

TEST(ShellToolWiringTest, ACommandNeverSeesTheProgramsSecrets)
{
    // Both variables must be set before the brain is made, since it reads its environment then.
    // The gateway token also makes the request below need the `bearer` header.
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    kiv::test::ScopedEnv key("OPENAI_API_KEY", "sk-shell-test");
    ScriptedShellCall call;
    call.set("env");
    RunningBrain running(shellBrain(call, "1"));

    auto result = nlohmann::json::parse(shellResultOf(running, runRequest, bearer), nullptr, false);
    // Also catches the "(no tool result)" text, which is not JSON and parses to a discarded value.
    ASSERT_TRUE(result.is_object()) << result.dump();
    auto printed = result.value("stdout", "");
    // Proves that `env` printed an environment; with empty output the absence checks below would
    // pass for nothing.
    EXPECT_NE(printed.find("HOME="), std::string::npos) << printed;
    EXPECT_EQ(printed.find("KIV_GATEWAY_TOKEN"), std::string::npos);
    EXPECT_EQ(printed.find("OPENAI_API_KEY"), std::string::npos);
    // Looks for the value as well as the name, in case it is passed on under another variable.
    EXPECT_EQ(printed.find("sk-shell-test"), std::string::npos);
}

} // namespace
} // namespace kiv::brain::test::shellwiring
