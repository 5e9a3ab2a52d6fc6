// "Kiv" as an outside coding agent meets it. The program's coding agent is a
// stand-in script that does what a real one does with the MCP configuration
// file it is started with: it speaks to the kiv-forge endpoint named there,
// with the token written there, through the reference MCP client (the
// TypeScript SDK). The person asks for it with a sentence in the chat.

#include "KivProgram.h"

#include "../KivBrainTests/CodingAgents/CatalogueVerdict.h"
#include "../KivBrainTests/CodingAgents/MCPAgentSession.h"

#include "KivBase/Environment.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/RefusingProxies.h"
#include "KivTestSupport/TestHttpServer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ranges>
#include <set>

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

// A JSON-RPC message's text as a client posts it: initialize asking for `version`.
std::string initializeAsking(std::string_view version)
{
    return nlohmann::json { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "initialize" },
        { "params", { { "protocolVersion", version }, { "capabilities", nlohmann::json::object() }, { "clientInfo", { { "name", "fetch" }, { "version", "1" } } } } } }
        .dump();
}

using brain::test::expectEveryCallToldTheTruth;

TEST(MCPProgramTest, WithoutAWindowTheAgentGetsTheToolsThatRunAndIsToldWhichNeedTheWindow)
{
    AgentSession session(nlohmann::json::array({ { { "list", true } }, { { "call", "zuz_teach" }, { "arguments", { { "text", "" } } } },
        { { "call", "screen_capture" }, { "arguments", nlohmann::json::object() } },
        { { "call", "forge_file_read" }, { "arguments", { { "path", "Sources/ModuleEntry.cpp" } } } },
        { { "call", "web_project_list" }, { "arguments", nlohmann::json::object() } } }));
    auto environment = session.environment();
    environment["KIV_HEADLESS"] = "1";
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 5u) << session.clientErrors() << agentLines(program);
    const auto& tools = outcomes[0]["tools"];
    for (const char* runsHeadless : { "web_search", "zuz_recall", "zuz_teach", "canvas_write", "execute_shell" })
        EXPECT_TRUE(lists(tools, runsHeadless)) << runsHeadless << " in " << tools;
    for (const char* needsTheWindow : { "screen_capture", "mouse_move", "clipboard_read", "system_notify", "forge_file_read", "art_render",
             "art_iterate", "video_stylize_frame", "video_animate_generative", "web_project_list", "web_file_write" })
        EXPECT_FALSE(lists(tools, needsTheWindow)) << needsTheWindow << " in " << tools;
    // No EbSynth is on this program's PATH.
    for (const char* needsEbSynth : { "video_animate_ebsynth", "video_animate_ebsynth_multi", "video_ebsynth_status" })
        EXPECT_FALSE(lists(tools, needsEbSynth)) << needsEbSynth << " in " << tools;

    EXPECT_EQ(outcomes[1]["result"]["isError"], true) << outcomes[1];
    EXPECT_EQ(textOf(outcomes[1]), "Cannot teach an empty scroll.");
    for (const auto& [outcome, name] : { std::pair { outcomes[2], "screen_capture" }, std::pair { outcomes[3], "forge_file_read" },
             std::pair { outcomes[4], "web_project_list" } }) {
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

// Without a window, through the reference client: the Mac apps' tools are
// not offered, a git tool that finds no repository and a command that exits
// with an error are failed calls, and a command's output cut at its cap says
// so; the endpoint speaks the protocol version the client asks for when it
// implements it, answers a notification 202 with no body, and refuses a
// request that names a version it does not speak.
TEST(MCPProgramTest, TheAgentIsToldWhatFailedWhatWasCutAndIsOfferedOnlyWhatRunsHere)
{
    const std::string listing = R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})";
    AgentSession session(nlohmann::json::array({ { { "list", true } },
        { { "call", "git_status" }, { "arguments", { { "directory", "/nonexistent" } } } },
        { { "call", "execute_shell" }, { "arguments", { { "command", "ls /nonexistent" } } } },
        { { "call", "execute_shell" }, { "arguments", { { "command", "head -c 3000000 /dev/zero | tr '\\0' a" } } } },
        { { "call", "apple_notes_list" }, { "arguments", nlohmann::json::object() } },
        { { "post", initializeAsking("2025-06-18") } }, { { "post", initializeAsking("2025-03-26") } },
        { { "post", initializeAsking("2024-11-05") } }, { { "post", initializeAsking("2099-01-01") } },
        { { "post", R"({"jsonrpc":"2.0","method":"notifications/initialized"})" } },
        { { "post", R"({"jsonrpc":"2.0","id":"from-the-client","result":{}})" } }, { { "post", "{not json" } },
        { { "post", listing }, { "headers", { { "MCP-Protocol-Version", "2099-01-01" } } } },
        { { "post", listing }, { "headers", { { "MCP-Protocol-Version", "2025-03-26" } } } },
        { { "post", initializeAsking("2025-06-18") }, { "headers", { { "MCP-Protocol-Version", "2099-01-01" } } } } }));
    auto environment = session.environment();
    environment["KIV_HEADLESS"] = "1";
    environment["KIV_SHELL_ALLOW"] = "1";
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 15u) << session.clientErrors() << agentLines(program);
    const auto& tools = outcomes[0]["tools"];
    for (const char* appleScripted : { "apple_notes_list", "mail_send", "messages_send", "calendar_today", "reminders_list", "contacts_search" })
        EXPECT_FALSE(lists(tools, appleScripted)) << appleScripted << " in " << tools;
    EXPECT_TRUE(lists(tools, "git_status")) << tools;

    EXPECT_EQ(outcomes[1]["result"]["isError"], true) << outcomes[1];
    EXPECT_THAT(textOf(outcomes[1]), testing::StartsWith("Error: ")) << outcomes[1];
    EXPECT_THAT(textOf(outcomes[1]), HasSubstr("/nonexistent")) << outcomes[1];

    auto listed = nlohmann::json::parse(textOf(outcomes[2]), nullptr, false);
    EXPECT_EQ(listed["status"], "error") << outcomes[2];
    EXPECT_EQ(listed["exit_code"], 2) << outcomes[2];
    EXPECT_EQ(outcomes[2]["result"]["isError"], true) << outcomes[2];

    auto printed = nlohmann::json::parse(textOf(outcomes[3]), nullptr, false);
    ASSERT_TRUE(printed.is_object()) << textOf(outcomes[3]).substr(0, 300);
    EXPECT_EQ(printed["status"], "ok");
    EXPECT_EQ(outcomes[3]["result"]["isError"], false);
    EXPECT_EQ(printed["truncated"], true);
    const auto out = printed.value("stdout", "");
    EXPECT_TRUE(out.starts_with(std::string(1024 * 1024, 'a'))) << out.substr(0, 80);
    EXPECT_TRUE(out.ends_with("\n[truncated: the first 1048576 of 3000000 bytes shown, 1951424 left out]")) << out.substr(out.size() - std::min<std::size_t>(out.size(), 120));

    EXPECT_EQ(outcomes[4]["result"]["isError"], true) << outcomes[4];
    EXPECT_EQ(textOf(outcomes[4]),
        "Tool 'apple_notes_list' works with an app that comes with macOS (Mail, Messages, Calendar, Reminders, Contacts or Notes), "
        "and this Kiv runs on Linux, where that app does not exist. Use the tool from Kiv on a Mac.");

    std::size_t at = 5;
    for (const auto* answered : { "2025-06-18", "2025-03-26", "2025-06-18", "2025-06-18" }) {
        const auto& initialized = outcomes[at++];
        EXPECT_EQ(initialized["status"], 200) << initialized;
        EXPECT_EQ(nlohmann::json::parse(initialized.value("body", ""), nullptr, false)["result"]["protocolVersion"], answered) << initialized;
    }
    for (const auto& accepted : { outcomes[at], outcomes[at + 1] }) {
        EXPECT_EQ(accepted["status"], 202) << accepted;
        EXPECT_EQ(accepted["body"], "") << accepted;
    }
    const auto& garbled = outcomes[at + 2];
    EXPECT_EQ(garbled["status"], 400) << garbled;
    EXPECT_EQ(nlohmann::json::parse(garbled.value("body", ""), nullptr, false),
        nlohmann::json::parse(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})"));

    // After the handshake, a version the endpoint does not speak is refused
    // and one it speaks is served; the handshake is read whatever it names.
    const auto& unspoken = outcomes[at + 3];
    EXPECT_EQ(unspoken["status"], 400) << unspoken;
    EXPECT_EQ(nlohmann::json::parse(unspoken.value("body", ""), nullptr, false)["error"]["message"],
        "Bad Request: unsupported MCP-Protocol-Version '2099-01-01'; this endpoint speaks 2025-03-26 and 2025-06-18. Initialize again and send "
        "the version it answers.")
        << unspoken;
    const auto& spoken = outcomes[at + 4];
    EXPECT_EQ(spoken["status"], 200) << spoken;
    EXPECT_TRUE(nlohmann::json::parse(spoken.value("body", ""), nullptr, false)["result"]["tools"].is_array()) << spoken;
    const auto& handshake = outcomes[at + 5];
    EXPECT_EQ(handshake["status"], 200) << handshake;
    EXPECT_EQ(nlohmann::json::parse(handshake.value("body", ""), nullptr, false)["result"]["protocolVersion"], "2025-06-18") << handshake;
    program.stop();
}

// The agent's environment for the catalogue: every call runs on the
// program's throwaway home, with the shell allowed (a call without a command
// still runs nothing).
std::map<std::string, std::string> catalogueEnvironment(const AgentSession& session)
{
    auto environment = session.environment();
    environment["KIV_SHELL_ALLOW"] = "1";
    return environment;
}

TEST(MCPProgramTest, WithoutAWindowEveryListedToolCalledWithNothingFailsOrWorksAndNoneCannotRunHere)
{
    AgentSession session(nlohmann::json::array({ { { "callEach", true }, { "arguments", nlohmann::json::object() } } }));
    auto environment = catalogueEnvironment(session);
    environment["KIV_HEADLESS"] = "1";
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 1u) << session.clientErrors() << agentLines(program);
    expectEveryCallToldTheTruth(outcomes[0]);
    program.stop();
}

// What a call answered in words: its first text, or the `error` of the
// JSON object some tools answer as their text, or the call's own error.
std::string wordsOf(const nlohmann::json& call)
{
    const auto& result = call.contains("result") ? call["result"] : nlohmann::json::object();
    if (!result.contains("content") || !result["content"].is_array() || result["content"].empty())
        return call.value("error", "");
    auto text = result["content"][0].value("text", "");
    const auto answered = nlohmann::json::parse(text, nullptr, false);
    if (answered.is_object() && answered.contains("error") && answered["error"].is_string())
        return answered["error"].get<std::string>();
    return text;
}

// Every listed tool called once behind the user's proxy, each with what its
// schema requires and an outside page or question where it takes one, while
// the proxy answers instead of the server (see RefusingProxies.h). The cloud
// services' keys are set, so their tools reach their request too. No call
// takes the proxy's answer for its work: a call that tells of the proxy is a
// failed call naming its status, and the tools that fetch outside pages,
// pictures, songs and videos do fail so, on http (web_fetch) and https (the
// searches, the picture, music and video services).
TEST(MCPProgramTest, BehindAProxyThatAnswersInsteadOfTheServerNoToolTakesItsAnswerForItsWork)
{
    // A tool that waits for the coding agent's queue, which this walk's own
    // run holds, would wait until it ends; it reaches nothing outside.
    const nlohmann::json waitingOnThisRun = nlohmann::json::array({ "harness_run_and_wait" });
    const nlohmann::json given { { "url", "http://example.com/" }, { "query", "sourdough starter feeding" },
        { "prompt", "a cat asleep on a windowsill" } };
    for (const auto& c : test::refusingProxyCases()) {
        SCOPED_TRACE(c.name);
        const auto proxy = test::refusingProxy(c);
        const auto proxyURL = proxy->baseUrl();
        nlohmann::json walk { { "callEach", true }, { "fitted", true }, { "arguments", given }, { "skip", waitingOnThisRun } };
        AgentSession session(nlohmann::json::array({ walk }));
        auto environment = catalogueEnvironment(session);
        environment["KIV_HEADLESS"] = "1";
        environment["SUNO_API_KEY"] = "suno-key-of-this-walk";
        environment["RUNWAY_API_KEY"] = "runway-key-of-this-walk";
        test::pointedAt(environment, proxyURL);
        RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        ASSERT_TRUE(program.saw(std::string(agentReady)));
        EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
        const auto outcomes = session.outcomes();
        ASSERT_EQ(outcomes.size(), 1u) << session.clientErrors() << agentLines(program);

        std::map<std::string, nlohmann::json> byName;
        std::vector<std::string> toldOfTheProxy;
        for (const auto& call : outcomes[0]["calls"]) {
            const auto name = call.value("name", "");
            byName[name] = call;
            const auto& result = call.contains("result") ? call["result"] : nlohmann::json::object();
            const auto text = wordsOf(call);
            const bool failed = result.value("isError", false) || call.contains("error");
            if (!c.page.empty()) {
                EXPECT_FALSE(!failed && text.contains(c.page)) << name << " took the proxy's page for its work: " << text.substr(0, 400);
            }
            if (text.contains("the proxy " + proxyURL)) {
                toldOfTheProxy.push_back(name);
                EXPECT_TRUE(failed) << name << " told of the proxy in a call that did not fail: " << text.substr(0, 400);
                EXPECT_THAT(text, HasSubstr(c.status)) << name << " named the proxy without its answer";
            }
        }
        for (const char* reaching : { "web_fetch", "web_search", "generate_image", "bloom_drawing", "generate_music", "runway_generate_video" }) {
            SCOPED_TRACE(reaching);
            ASSERT_TRUE(byName.contains(reaching)) << outcomes[0];
            const auto& call = byName[reaching];
            EXPECT_EQ(call["result"].value("isError", false), true) << call;
            const auto text = wordsOf(call);
            EXPECT_THAT(text, HasSubstr(proxyURL)) << call;
            EXPECT_THAT(text, HasSubstr(c.status)) << call;
        }
        EXPECT_GE(byName.size(), 60u) << outcomes[0];
        std::printf("[ note ] %s: %zu tools called, these told of the proxy: %s\n", c.name, byName.size(), fmt::format("{}", fmt::join(toldOfTheProxy, ", ")).c_str());
        EXPECT_FALSE(proxy->requests().empty());
        for (const auto& asked : proxy->requests())
            EXPECT_THAT(asked.target, testing::Not(testing::ContainsRegex("127\\.0\\.0\\.1|localhost"))) << "a call to this computer went through the proxy";
        program.stop();
    }
}

// Every file a program of this name can be started from: on the PATH, and
// in the folders a login shell's PATH holds.
std::set<std::string> installedCopiesOf(std::string_view name)
{
    std::set<std::string> copies;
    std::vector<std::string> folders { "/usr/local/bin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/sbin", "/sbin" };
    for (auto folder : std::views::split(base::environmentValue("PATH").value_or(""), ':'))
        folders.emplace_back(folder.begin(), folder.end());
    for (const auto& folder : folders) {
        std::error_code error;
        auto path = std::filesystem::path(folder) / name;
        if (!folder.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0)
            copies.insert(std::filesystem::canonical(path, error).string());
    }
    return copies;
}

// What is laid over a program to take it away: /dev/null, which is no
// file at all, or an empty file of mode 755, which has a runnable program's
// mode and cannot start (as a damaged install or another machine's binary).
class ProgramBlank {
public:
    enum class Kind { nothing, emptyRunnable };
    explicit ProgramBlank(Kind kind)
        : m_kind(kind)
    {
        if (kind == Kind::emptyRunnable) {
            std::ofstream(m_folder.file("blank")).flush();
            std::filesystem::permissions(m_folder.file("blank"), std::filesystem::perms(0755));
        }
    }
    std::string path() const { return m_kind == Kind::nothing ? std::string("/dev/null") : m_folder.file("blank"); }
    std::string_view name() const { return m_kind == Kind::nothing ? "/dev/null" : "an empty file of mode 755"; }

private:
    Kind m_kind;
    test::TempDir m_folder;
};

// A command that starts the program with every copy of the named programs
// unable to run (`blank` laid over each, in a mount namespace of its own),
// for the program as a whole, its login shell included.
std::vector<std::string> launcherHiding(const std::vector<std::string>& programs, const std::string& blank = "/dev/null")
{
    std::string script = "set -e; for hidden in";
    for (const auto& program : programs)
        for (const auto& copy : installedCopiesOf(program))
            script += " '" + copy + "'";
    script += "; do mount --bind '" + blank + "' \"$hidden\"; done; exec \"$@\"";
    return { "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh" };
}

bool canHidePrograms()
{
    auto tried = process::run({ .program = "/usr/bin/unshare", .arguments = { "--mount", "/bin/sh", "-c", "mount --bind /dev/null /bin/sh" },
        .output = process::OutputMode::Null, .error = process::OutputMode::Null });
    return tried && tried->status.success();
}

// The names GET /v1/tools offers.
std::vector<std::string> offeredTools(int port)
{
    const auto raw = test::roundTrip(static_cast<std::uint16_t>(port), "GET /v1/tools HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::vector<std::string> names;
    auto tools = nlohmann::json::parse(test::bodyOf(raw), nullptr, false);
    EXPECT_TRUE(tools.is_array()) << raw;
    for (const auto& tool : tools.is_array() ? tools : nlohmann::json::array())
        names.push_back(tool.value("id", ""));
    return names;
}

// Each outside program the tools start is taken away in turn (every copy of
// it unable to run: no file, or a file of a program's mode that cannot
// start), and then ffmpeg, ffprobe and git at once: a tool that starts a
// missing program is not offered, and a login shell that cannot start
// takes no other program with it.
TEST(MCPProgramTest, NoToolIsOfferedWithoutAProgramItStarts)
{
    if (!canHidePrograms())
        GTEST_SKIP() << "needs a mount namespace to take programs away";
    const std::map<std::string, std::vector<std::string>> startedBy {
        { "ffmpeg", { "video_extract_frames", "video_apply_preset", "video_reassemble", "video_animate_preset" } },
        { "ffprobe", { "video_extract_frames", "video_animate_preset" } },
        { "git", { "code_diff", "git_status" } },
        { "node", { "zuraziru", "harness_enqueue", "harness_status", "harness_run_and_wait" } },
    };
    // With every program there, each of these tools is offered.
    std::vector<std::vector<std::string>> runs { {} };
    for (const auto& needed : startedBy | std::views::keys)
        runs.push_back({ needed });
    runs.push_back({ "ffmpeg", "ffprobe", "git" });
    // The shell tool runs zsh, else /bin/sh: it goes only with both.
    runs.push_back({ "zsh" });
    runs.push_back({ "zsh", "sh" });
    const auto hides = [](const std::vector<std::string>& hidden, std::string_view program) { return std::ranges::find(hidden, program) != hidden.end(); };
    for (auto kind : { ProgramBlank::Kind::nothing, ProgramBlank::Kind::emptyRunnable }) {
        const ProgramBlank blank(kind);
        SCOPED_TRACE(blank.name());
        for (const auto& hidden : runs) {
            const std::string described = hidden.empty() ? std::string("with every program there") : fmt::format("without {}", fmt::join(hidden, ", "));
            SCOPED_TRACE(described);
            // The person's login shell is zsh, as on a Mac.
            const std::map<std::string, std::string> environment { { "KIV_HEADLESS", "1" }, { "KIV_FFMPEG_BIN", "" }, { "SHELL", "/bin/zsh" } };
            RunningProgram program(environment, {}, "{}", {}, {}, launcherHiding(hidden, blank.path()));
            ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
            const auto offered = offeredTools(program.port.get());
            EXPECT_TRUE(lists(offered, "zuz_recall")) << "the catalogue is offered at all: " << nlohmann::json(offered);
            for (const auto& missing : hidden) {
                if (!startedBy.contains(missing))
                    continue;
                for (const auto& tool : startedBy.at(missing))
                    EXPECT_FALSE(lists(offered, tool)) << tool << " is offered " << described;
            }
            EXPECT_EQ(lists(offered, "execute_shell"), !(hides(hidden, "zsh") && hides(hidden, "sh"))) << described;
            // Without zsh the login shell is /bin/sh, which finds node as well.
            if (hidden.empty() || hidden == std::vector<std::string> { "zsh" }) {
                for (const auto& [needed, tools] : startedBy) {
                    for (const auto& tool : tools)
                        EXPECT_TRUE(lists(offered, tool)) << tool << " is not offered with " << needed << " there";
                }
            }
            program.stop();
        }
    }
}

// With zsh unable to run, the shell tool runs its command with /bin/sh,
// whether zsh is no file or an empty one of mode 755.
TEST(MCPProgramTest, WithZshUnableToRunTheShellToolRunsItsCommandWithTheSystemShell)
{
    if (!canHidePrograms())
        GTEST_SKIP() << "needs a mount namespace to take programs away";
    for (auto kind : { ProgramBlank::Kind::nothing, ProgramBlank::Kind::emptyRunnable }) {
        const ProgramBlank blank(kind);
        SCOPED_TRACE(blank.name());
        AgentSession session(
            nlohmann::json::array({ { { "list", true } }, { { "call", "execute_shell" }, { "arguments", { { "command", "echo ran-in-$0" } } } } }));
        auto environment = catalogueEnvironment(session);
        environment["KIV_HEADLESS"] = "1";
        environment["SHELL"] = "/bin/zsh";
        RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent, {}, {}, launcherHiding({ "zsh" }, blank.path()));
        ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
        ASSERT_TRUE(program.saw(std::string(agentReady)));

        EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
        const auto outcomes = session.outcomes();
        ASSERT_EQ(outcomes.size(), 2u) << session.clientErrors() << agentLines(program);
        EXPECT_TRUE(lists(outcomes[0]["tools"], "execute_shell")) << outcomes[0];
        const auto answer = nlohmann::json::parse(textOf(outcomes[1]), nullptr, false);
        EXPECT_EQ(answer.value("exit_code", -1), 0) << outcomes[1];
        EXPECT_EQ(answer.value("stdout", ""), "ran-in-/bin/sh\n") << outcomes[1];
        program.stop();
    }
}

// Every listed tool called once for each member its schema types, with a
// value of another type, and once for each member it requires, without it:
// not one runs, each is refused as invalid params naming that member. A
// text member takes a number's digits, as number members take text; an
// integer member refuses a fraction.
TEST(MCPProgramTest, EveryToolCalledWithAWrongTypedOrAMissingArgumentIsRefusedBeforeItRunsNamingTheMember)
{
    AgentSession session(nlohmann::json::array(
        { { { "call", "zuz_recall" }, { "arguments", { { "query", true } } } }, { { "mistypeEach", true } }, { { "missingEach", true } },
            { { "call", "canvas_write_stage" }, { "arguments", { { "title", "Heron" }, { "content", "<svg/>" }, { "stage", 1.5 } } } },
            { { "call", "canvas_write_stage" }, { "arguments", { { "title", "Heron" }, { "content", "<svg/>" }, { "stage", 9 } } } },
            { { "call", "zuz_recall" }, { "arguments", { { "query", 12345 } } } } }));
    auto environment = catalogueEnvironment(session);
    environment["KIV_HEADLESS"] = "1";
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 6u) << session.clientErrors() << agentLines(program);
    EXPECT_THAT(outcomes[0].value("error", ""), HasSubstr("MCP error -32602")) << outcomes[0];
    EXPECT_THAT(outcomes[0].value("error", ""), HasSubstr("`query` must be a string")) << outcomes[0];
    EXPECT_THAT(outcomes[3].value("error", ""), HasSubstr("MCP error -32602")) << outcomes[3];
    EXPECT_THAT(outcomes[3].value("error", ""), HasSubstr("`stage` must be an integer, not the fraction 1.5")) << outcomes[3];
    EXPECT_THAT(outcomes[4].value("error", ""), HasSubstr("MCP error -32602")) << outcomes[4];
    EXPECT_THAT(outcomes[4].value("error", ""), HasSubstr("`stage` must be at most 4, not 9")) << outcomes[4];
    EXPECT_FALSE(outcomes[5].contains("error")) << "a search for a number's digits runs: " << outcomes[5];

    std::size_t mistyped = 0;
    std::set<std::string> tools;
    for (const auto& call : outcomes[1]["calls"]) {
        const auto name = call.value("name", "");
        tools.insert(name);
        if (call.value("untyped", false))
            continue;
        ++mistyped;
        const auto member = call.value("member", "");
        EXPECT_EQ(call.value("code", nlohmann::json()), -32602) << name << " ran with " << member << " = " << call["wrong"] << ": " << call;
        EXPECT_THAT(call.value("error", ""), HasSubstr("`" + member + "`")) << name << ": " << call;
    }
    EXPECT_GE(tools.size(), 60u) << outcomes[1];
    EXPECT_GE(mistyped, tools.size()) << outcomes[1];

    std::set<std::string> requiring;
    for (const auto& call : outcomes[2]["calls"]) {
        const auto name = call.value("name", "");
        const auto member = call.value("member", "");
        requiring.insert(name);
        EXPECT_EQ(call.value("code", nlohmann::json()), -32602) << name << " ran without " << member << ": " << call;
        EXPECT_THAT(call.value("error", ""), HasSubstr("`" + member + "` is required")) << name << ": " << call;
    }
    EXPECT_GE(requiring.size(), 30u) << outcomes[2];
    program.stop();
}

// Every listed tool says what it does with members its schema does not
// declare, and refuses them: called with its required members and one it
// does not declare, with each member that has a list given a value outside
// it, and with each bounded member given a number just beyond each bound,
// not one runs, each is refused as invalid params naming the member and the
// members it takes, the list or the bound. A listed word in another case is
// taken as the tools read it, and a list or a bound a description names is
// declared.
TEST(MCPProgramTest, EveryToolCalledWithAMemberItDoesNotDeclareOrAValueOutsideItsListIsRefusedNamingThemOrTheList)
{
    AgentSession session(nlohmann::json::array({ { { "call", "zuz_recall" }, { "arguments", { { "query", "herons" }, { "limt", 3 } } } },
        { { "call", "zuz_timeline" }, { "arguments", { { "range", "decade" } } } }, { { "strayEach", true } },
        { { "call", "create_task" },
            { "arguments", { { "title", "Water the herons' pond" }, { "description", "Top it up" }, { "priority", "High" } } } },
        { { "call", "memory_eval_baseline" }, { "arguments", { { "corpus_path", "/nowhere/corpus.json" }, { "retriever", "zzz" } } } },
        { { "call", "list_tasks" }, { "arguments", { { "filter", "Pending" } } } } }));
    auto environment = catalogueEnvironment(session);
    environment["KIV_HEADLESS"] = "1";
    RunningProgram program(environment, { std::string(agentReady) }, everyTurnToTheAgent);
    ASSERT_EQ(program.port.wait_for(programHangGuard), std::future_status::ready) << program.problem;
    ASSERT_TRUE(program.saw(std::string(agentReady)));

    EXPECT_THAT(ask(program.port.get(), request), HasSubstr(std::string(AgentSession::finalWords)));
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 6u) << session.clientErrors() << agentLines(program);
    const auto recall = outcomes[0].value("error", "");
    EXPECT_THAT(recall, HasSubstr("MCP error -32602")) << outcomes[0];
    EXPECT_THAT(recall, HasSubstr("`limt` is not one of its arguments, which are `query`, `top_k`")) << outcomes[0];
    const auto timeline = outcomes[1].value("error", "");
    EXPECT_THAT(timeline, HasSubstr("MCP error -32602")) << outcomes[1];
    EXPECT_THAT(timeline, HasSubstr(R"(`range` must be one of "today", "yesterday", "week", "month", "year", not "decade")")) << outcomes[1];

    const auto walked = brain::test::expectEveryStrayCallRefused(outcomes[2]);
    EXPECT_GE(walked.tools.size(), 60u) << outcomes[2];
    for (const char* listed : { "zuz_timeline", "zuz_teach", "create_task", "list_tasks", "code_search", "memory_eval_baseline",
             "memory_eval_sandbox", "memory_eval_seed_corpus", "code_index_search" }) {
        EXPECT_TRUE(walked.listing.contains(listed)) << listed << " has no member with a list: " << outcomes[2];
        EXPECT_TRUE(walked.cased.contains(listed)) << listed << " was not called with a listed word in another case: " << outcomes[2];
    }
    for (const char* bounded : { "git_log", "generate_music", "bloom_drawing", "animate_image", "canvas_write_stage", "art_gallery" })
        EXPECT_TRUE(walked.bounded.contains(bounded)) << bounded << " declares no bound: " << outcomes[2];

    const auto created = textOf(outcomes[3]);
    EXPECT_FALSE(outcomes[3]["result"].value("isError", true)) << outcomes[3];
    EXPECT_THAT(created, HasSubstr("Task created")) << outcomes[3];
    EXPECT_THAT(created, testing::ContainsRegex("Priority: [^\n]*high\n")) << outcomes[3];
    // Left out, the assignee is the default the schema names.
    EXPECT_THAT(created, HasSubstr("yarrick")) << outcomes[3];
    const auto baseline = outcomes[4].value("error", "");
    EXPECT_THAT(baseline, HasSubstr("MCP error -32602")) << outcomes[4];
    EXPECT_THAT(baseline, HasSubstr(R"(`retriever` must be one of "default", "radazur", "radazur-reranked", not "zzz")")) << outcomes[4];
    EXPECT_THAT(textOf(outcomes[5]), HasSubstr("Water the herons' pond")) << outcomes[5];
    program.stop();
}

} // namespace
} // namespace kiv
