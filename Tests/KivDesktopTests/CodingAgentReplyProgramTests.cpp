// The Kiv executable as a person starts it, routing what they type to the
// coding agent, the agent a stand-in that prints its documented stream-json
// lines and is killed mid-run, or stops without its result line: a sentence
// typed into the window's message field and a line typed into the
// walkie-talkie window with the X keyboard get the failure in the error
// style, what the agent had said marked as cut and its cause under it, read
// off the X screen; conversation.db keeps each such reply with the cut mark.

#include "ProgramOnX.h"

#include "../KivBrainTests/CodingAgents/AgentEndings.h"
#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kAgentReady = "[Harness·Worker] Started";
// The agent's first sentence as tesseract reads it: its "I" may come out a bar.
constexpr std::string_view saidOnScreen = "started on the task and";

bool readsAll(const std::string& read, const std::vector<std::string_view>& parts)
{
    return std::all_of(parts.begin(), parts.end(), [&](std::string_view part) { return lettersOf(read).contains(lettersOf(part)); });
}

// What the sqlite3 shell prints for `sql` on the program's conversation file.
std::string askConversations(const kiv::test::TempDir& home, const std::string& sql)
{
    process::SpawnOptions options;
    options.program = std::string(kiv::test::SQLiteShellLock::shell);
    options.arguments = { "-readonly", "-cmd", ".timeout 30000", home.path() + "/kiv/conversation.db", sql };
    auto run = process::run(options, { .timeout = std::chrono::seconds(60) });
    if (!run)
        return "sqlite3 did not run: " + run.error().message;
    return run->status.success() ? run->standardOutput : "sqlite3 failed: " + run->standardError;
}

TEST(CodingAgentReplyProgramTest, AKilledOrUnfinishedAgentRunIsAnErrorStyleReplyCutWithItsCauseInTheChatBarAndTheWalkieTalkie)
{
    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    kiv::test::TempDir home;
    (void)defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json").setBool(brain::routeToCCKey, true);
    ProgramOnX program(home, { { "KIV_CLAUDE_BIN", agent.path() }, { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() } });
    ASSERT_TRUE(program.shown()) << program.said();
    ASSERT_TRUE(waitFor([&] { return program.heard(kAgentReady) || program.ended(); }, std::chrono::seconds(300))) << program.said();

    const auto endings = brain::test::agentEndings();
    const auto& killed = endings.front();
    const auto& unfinished = endings[3];

    // The window's message field: the sentence goes to the coding agent,
    // which is killed after its first line.
    agent.scenario(killed.scenario);
    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "Build me a pomodoro timer app, please.");
    const QRect chat = chatOnX(*message);
    const std::vector<std::string_view> cutByTheKill { "CC", "error", saidOnScreen, "[reply cut off]", killed.cause };
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return readsAll(read, cutByTheKill) || program.ended();
    });
    keepXScreen(screen, "coding-agent-killed-chat-bar");
    EXPECT_TRUE(readsAll(read, cutByTheKill)) << read;

    // The walkie-talkie window, shown with its combination on the X
    // keyboard: the line goes to the agent, which stops without its result line.
    agent.scenario(unfinished.scenario);
    runXdotool({ "key", "super+shift+z" });
    const QRect walkie = [&] {
        const auto whole = grabXScreen().rect();
        return QRect(whole.right() - 24 - 320, 24, 320, 420);
    }();
    std::optional<QRect> field;
    screen = grabUntil([&](const QImage& shot) { return bool(field = wordOnScreen(shot, walkie, "Message", true)) || program.ended(); });
    if (!field)
        keepXScreen(screen, "coding-agent-no-walkie-talkie-field");
    ASSERT_TRUE(field) << "the walkie-talkie shows no message field; the program said:\n" << program.said();
    runXdotool({ "mousemove", "--sync", std::to_string(field->center().x()), std::to_string(field->center().y()), "click", "1" });
    runXdotool({ "type", "--delay", "20", "Build me a habit tracker app, please." });
    runXdotool({ "key", "Return" });
    // The pane follows the reply's end: the cut mark, the cause and the
    // error word under them show, the first sentence may be scrolled away.
    const std::vector<std::string_view> cutUnfinished { "[reply cut off]", unfinished.cause, "error" };
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, walkie.intersected(shot.rect()));
        return readsAll(read, cutUnfinished) || program.ended();
    });
    keepXScreen(screen, "coding-agent-unfinished-walkie-talkie");
    EXPECT_TRUE(readsAll(read, cutUnfinished)) << read;

    runXdotool({ "key", "Escape" });
    runXdotool({ "key", "ctrl+q" });
    waitFor([&] { return program.ended(); }, std::chrono::seconds(120));
    ASSERT_TRUE(program.ended()) << "Ctrl+Q did not quit; the program said:\n" << program.said();
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;

    // Each failed reply is kept as far as it came, with the cut mark, never as the agent's answer.
    const auto stored = askConversations(home, "SELECT content FROM turns WHERE role = 'assistant';");
    const auto cutMark = fmt::format("{}\n\n[reply cut off]\n\n\u26A0\uFE0F ", brain::test::firstSentence);
    std::size_t marked = 0;
    for (auto at = stored.find(cutMark); at != std::string::npos; at = stored.find(cutMark, at + 1))
        ++marked;
    EXPECT_EQ(marked, 2u) << stored;
    EXPECT_TRUE(stored.contains(killed.cause) && stored.contains(unfinished.cause)) << stored;
    EXPECT_FALSE(stored.contains(R"("type":"assistant")")) << stored;
}

// What curl prints for a JSON POST to the program's gateway with `headers`.
std::string postTo(const std::string& url, const nlohmann::json& body, const std::vector<std::string>& headers)
{
    process::SpawnOptions curl { .program = "curl", .arguments = { "-sS", "-m", "120", "-H", "Content-Type: application/json", "-H",
                                                        "Accept: application/json, text/event-stream" },
        .pathSearch = process::PathSearch::Yes };
    for (const auto& header : headers)
        curl.arguments.insert(curl.arguments.end(), { "-H", header });
    curl.arguments.insert(curl.arguments.end(), { "--data-binary", body.dump(), url });
    auto run = process::run(curl, { .timeout = std::chrono::seconds(150) });
    return run ? run->standardOutput : "curl did not run: " + run.error().message;
}

// The tool names the agent's token is offered, asked over the MCP config the
// program handed the agent's run.
std::vector<std::string> toolsOfferedOverConfig(const std::string& configFile)
{
    nlohmann::json config;
    std::ifstream(configFile) >> config;
    const auto& server = config["mcpServers"]["kiv-forge"];
    std::vector<std::string> headers;
    const auto headerObject = server.value("headers", nlohmann::json::object());
    for (const auto& [name, value] : headerObject.items())
        headers.push_back(name + ": " + value.get<std::string>());
    auto answer = postTo(server.value("url", ""), { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "tools/list" } }, headers);
    if (auto data = answer.find("data: "); data != std::string::npos)
        answer = answer.substr(data + 6);
    const auto listed = nlohmann::json::parse(answer, nullptr, false);
    std::vector<std::string> names;
    if (listed.is_object() && listed.contains("result"))
        for (const auto& tool : listed["result"].value("tools", nlohmann::json::array()))
            names.push_back(tool.value("name", ""));
    return names;
}

// With the window up and the relay's default settings: a poem typed into the
// window is the model's, a module build relayed from the phone is refused
// with its reason and starts no agent, and the same build typed into the
// window goes to the coding agent with the module maker's tools.
TEST(CodingAgentReplyProgramTest, APoemIsTheModelsARelayedBuildIsRefusedAndATypedBuildGoesToTheAgent)
{
    constexpr std::string_view model = "gemma4:26b";
    constexpr std::string_view token = "roads-token";
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(model) }));
    ollama.handle("POST", "/api/chat",
        [model](const kiv::test::ReceivedRequest&) { return kiv::test::ollama::wholeStream(model, { "Crimson leaves", " drift down." }); });
    kiv::test::LoopbackRelay modelServer { 11434, ollama.port() };

    brain::test::FakeCodingAgent agent;
    agent.shellFinds("node", "/usr/bin/node");
    agent.scenario(R"(prev=''
for a; do [ "$prev" = --mcp-config ] && cp "$a" "$dir/mcp.$n.json"; prev=$a; done
while [ ! -e "$dir/listed" ]; do sleep 0.1; done
echo '{"type":"result","subtype":"success","is_error":false,"result":"The weather module is on its way."}'
)");
    kiv::test::TempDir home;
    const auto port = freePort();
    ProgramOnX program(home,
        { { "KIV_PORT", std::to_string(port) }, { "KIV_GATEWAY_TOKEN", std::string(token) }, { "KIV_CLAUDE_BIN", agent.path() },
            { "KIV_ZURAZIRU_BIN", "" }, { "SHELL", agent.shell() } });
    ASSERT_TRUE(program.shown()) << program.said();
    ASSERT_TRUE(waitFor([&] { return program.heard(kAgentReady) || program.ended(); }, std::chrono::seconds(300))) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    const QRect chat = chatOnX(*message);
    typeIntoMessageField(*message, "Write a poem about autumn.");
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return readsAll(read, { "Crimson leaves drift down" }) || program.ended();
    });
    keepXScreen(screen, "poem-from-the-model");
    EXPECT_TRUE(readsAll(read, { "Crimson leaves drift down" })) << read;
    EXPECT_EQ(agent.calls(), 0) << "a poem started the coding agent";

    // The phone's relay gives the line to the walkie-talkie's session; the
    // line is the phone's all the same.
    const auto relayed = nlohmann::json::parse(postTo(localURL(port, "/v1/walkie-talkie/relay"), { { "text", "Build a weather module for me." } },
                                                   { "Authorization: Bearer " + std::string(token) }),
        nullptr, false);
    EXPECT_FALSE(relayed.value("ok", true)) << relayed;
    EXPECT_TRUE(relayed.value("cause", "").contains("another device")) << relayed;
    EXPECT_TRUE(relayed.value("cause", "").contains("Kiv window on this computer")) << relayed;
    EXPECT_EQ(agent.calls(), 0) << "the phone's build started the coding agent";

    typeIntoMessageField(*message, "Build me a weather module.");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(agent.folder() + "/mcp.1.json") || program.ended(); }, std::chrono::seconds(300)))
        << program.said();
    // Asked while the agent runs: its token ends with its task.
    const auto offered = toolsOfferedOverConfig(agent.folder() + "/mcp.1.json");
    std::ofstream(agent.folder() + "/listed") << "";
    EXPECT_TRUE(std::ranges::find(offered, "forge_install") != offered.end())
        << "the window's own build lacks the module maker: " << offered.size() << " tools offered";

    runXdotool({ "key", "ctrl+q" });
    waitFor([&] { return program.ended(); }, std::chrono::seconds(120));
    ASSERT_TRUE(program.ended()) << "Ctrl+Q did not quit; the program said:\n" << program.said();
    EXPECT_TRUE(program.finish());
}

} // namespace
} // namespace kiv::desktop::test
