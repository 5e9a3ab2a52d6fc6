// The curl examples of the README and of the pages under docs/, run with
// curl exactly as written (the port aside) against one running brain, the
// README first and then the pages in the order of their names, so a guide
// that no longer matches the program fails here.

#include "ChatRoadTestSupport.h"
#include "FakeOllamaChat.h"
#include "KivBase/Files.h"
#include "KivProcess/ChildProcess.h"
#include "MessagesAPIWire.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace kiv::brain::test {
namespace {

// The host and port the guides print. requestOf finds an example's path by it and runExample swaps
// in the real port, so an example written for another host, such as localhost:1984, becomes the
// request "?" and has no check.
constexpr std::string_view readmeHost = "127.0.0.1:1984";
// ReadmeBrain puts this value in the test's own environment and runExample in the shell's; the two
// must agree for the memory examples to be let in.
constexpr std::string_view gatewayToken = "readme-gateway-token";
// The two replies must differ, since the reply text is part of how the checks tell a local answer
// from a cloud one.
constexpr std::string_view localReply = "Hello from the local model";
constexpr std::string_view cloudReply = "Hello from the cloud";
constexpr auto curlBound = std::chrono::seconds(30);

// The commands of the README's shell blocks that call curl, continuation
// lines joined.
std::vector<std::string> curlExamples(const std::string& readme)
{
    std::vector<std::string> commands;
    bool inShell = false;
    std::string pending;
    std::size_t at = 0;
    while (at < readme.size()) {
        auto end = readme.find('\n', at);
        std::string line = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A last line without a newline ends the loop here; adding 1 to npos would wrap to 0 and
        // start the text over.
        at = end == std::string::npos ? readme.size() : end + 1;
        if (line.starts_with("```")) {
            // Only a line that is exactly "```sh" opens a block. The closing "```" and fences such
            // as "```json" or "```bash" all turn collecting off.
            inShell = line == "```sh";
            continue;
        }
        if (!inShell)
            continue;
        if (line.ends_with('\\')) {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        std::string command = pending + line;
        pending.clear();
        // A command that starts otherwise, be it indented or with a variable set before curl, is
        // not collected.
        if (command.starts_with("curl "))
            commands.push_back(command);
    }
    return commands;
}

// "PUT /v1/agents/vello" for an example: its method (-X, else POST with a
// body, else GET) and its path on the README's host.
std::string requestOf(const std::string& command)
{
    auto host = command.find(readmeHost);
    // No entry of the checks has this name, so the test stops there and shows the example.
    if (host == std::string::npos)
        return "?";
    auto pathStart = host + readmeHost.size();
    auto path = command.substr(pathStart, command.find_first_of(" '\"", pathStart) - pathStart);
    std::string method = command.find(" -d ") != std::string::npos ? "POST" : "GET";
    // An explicit method wins over the guess from the body: "-X PUT" with a -d gives "PUT", the
    // word between "-X " and the next space.
    if (auto explicitMethod = command.find("-X "); explicitMethod != std::string::npos)
        method = command.substr(explicitMethod + 3, command.find(' ', explicitMethod + 3) - explicitMethod - 3);
    return method + " " + path;
}

// When the shell could not be started at all, errors holds the reason, so callers report each kind
// of failure the same way.
struct CurlRun {
    bool exitedCleanly { false };
    std::string output;
    std::string errors;
};

// One example through the shell, as a reader would paste it.
CurlRun runExample(std::string command, std::uint16_t port)
{
    auto host = command.find(readmeHost);
    if (host != std::string::npos)
        command.replace(host, readmeHost.size(), "127.0.0.1:" + std::to_string(port));
    process::SpawnOptions options;
    options.program = "/bin/sh";
    options.arguments = { "-c", command };
    options.environmentMode = process::EnvironmentMode::Extend;
    options.environment = { { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } };
    process::RunOptions run;
    run.timeout = curlBound;
    auto result = process::run(options, run);
    if (!result)
        return { false, {}, result.error().message };
    // A run cut off by the timeout is not clean. A clean one still says little about the answer,
    // because curl exits with 0 on an HTTP error status unless told to fail; the checks therefore
    // read the output.
    return { result->status.success() && !result->timedOut, result->standardOutput, result->standardError };
}

// The first event of that type, or null if there is none. The pointer goes into the caller's
// vector, which must outlive it.
const nlohmann::json* eventOfType(const std::vector<nlohmann::json>& events, std::string_view type)
{
    for (const auto& event : events) {
        if (event.value("type", "") == type)
            return &event;
    }
    return nullptr;
}

// Joins the token events in the order they came, so the comparison holds however the stream splits
// the reply.
std::string replyText(const std::vector<nlohmann::json>& events)
{
    std::string text;
    for (const auto& event : events) {
        if (event.value("type", "") == "token")
            text += event.value("text", "");
    }
    return text;
}

// Local models at the fake Ollama, a cloud key and the fake Messages API,
// and the gateway token the memory examples send.
struct ReadmeBrain {
    // Both variables stand before the brain because members are built in this order: the brain
    // starts with them set, and it is gone before they are undone.
    kiv::test::ScopedEnv key { "ANTHROPIC_API_KEY", "sk-readme-key" };
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) };
    RunningBrain running { { .localModels = { "gemma4:26b" }, .script = [](RunningBrain& brain) {
                                brain.ollama.handle("POST", "/api/chat", ollamaChatAnswering(std::string(localReply)));
                                brain.scriptMessages({ messages::messageStart(12) + messages::textBlock(0, { std::string(cloudReply) })
                                    + messages::messageEnd("end_turn", 4) });
                            } } };
};

// The README, then every page of docs/ by name.
std::string guideText()
{
    auto readme = base::readFile(KIV_README_PATH);
    EXPECT_TRUE(readme) << readme.error().message;
    std::string text = readme.value_or("");
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KIV_README_PATH).parent_path() / "docs"))
        if (entry.path().extension() == ".md")
            pages.push_back(entry.path());
    // A directory iterator promises no order. The examples run in the order of this text and build
    // on each other, so it has to be the same on each machine.
    std::ranges::sort(pages);
    // The newline keeps a page's first line apart from a last line that lacks its own; a fence
    // glued to other text would not be seen as one.
    for (const auto& page : pages)
        text += "\n" + base::readFile(page.string()).value_or("");
    return text;
}

TEST(ReadmeExamples, TheReadmeIsShortAndEachAreaHasAPage)
{
    auto readme = base::readFile(KIV_README_PATH);
    ASSERT_TRUE(readme) << readme.error().message;
    EXPECT_LT(std::ranges::count(*readme, '\n'), 300);
    const auto docs = std::filesystem::path(KIV_README_PATH).parent_path() / "docs";
    for (const char* page : { "chat-and-models.md", "memory.md", "desktop-apps.md", "mesh-and-pairing.md", "modules.md", "coding-agents.md",
             "creative-tools.md", "web-designer.md", "configuration.md" }) {
        EXPECT_TRUE(std::filesystem::exists(docs / page)) << page;
        // The README must hold the path as text, for example "docs/memory.md"; a page that merely
        // exists is not enough.
        EXPECT_NE(readme->find(std::string("docs/") + page), std::string::npos) << "the README links " << page;
    }
}

// The examples share one brain and run in the order of the guides, so each sees what the earlier
// ones changed. The chat must come before the agent's model choice, and the memory must be added
// before the search.
TEST(ReadmeExamples, EveryCurlExampleWorksAgainstTheRunningBrain)
{
    auto examples = curlExamples(guideText());
    ASSERT_FALSE(examples.empty());

    ReadmeBrain brain;
    ASSERT_NE(brain.running.port, 0);
    // Carried from one check to a later one: the chat command is run again after the model choice,
    // and the added text is what the search must find. The checks hold both by reference.
    std::string chatExample;
    std::string addedText;

    // What each example must show; every example needs an entry, and every
    // entry an example.
    const std::map<std::string, std::function<void(const std::string& command, const std::string& output)>> checks {
        { "GET /v1/health", [](const std::string&, const std::string& output) {
             EXPECT_EQ(nlohmann::json::parse(output, nullptr, false).value("status", ""), "online") << output;
         } },
        { "POST /v1/chat/stream", [&](const std::string& command, const std::string& output) {
             chatExample = command;
             auto events = dataEvents(output);
             // Guards the call to back() below. An ASSERT in a check leaves only that check; the
             // loop then goes on with the next example.
             ASSERT_FALSE(events.empty()) << output;
             EXPECT_EQ(events.back().value("type", ""), "done");
             const nlohmann::json* routing = eventOfType(events, "routing");
             ASSERT_NE(routing, nullptr) << output;
             EXPECT_EQ(routing->value("tier", ""), "local");
             EXPECT_EQ(routing->value("model", ""), "gemma4:26b");
             EXPECT_EQ(replyText(events), localReply) << output;
             EXPECT_NE(eventOfType(events, "cost"), nullptr) << output;
         } },
        { "PUT /v1/agents/vello", [&](const std::string&, const std::string& output) {
             // Compares the whole object, so an additional field fails as well as a wrong value.
             EXPECT_EQ(nlohmann::json::parse(output, nullptr, false),
                 nlohmann::json({ { "ok", true }, { "preferredModel", "claude-sonnet-4-6" }, { "answeringModel", "claude-sonnet-4-6" } }))
                 << output;
             // The chat example now reaches the cloud model the agent prefers.
             ASSERT_FALSE(chatExample.empty()) << "the README shows the chat before the model choice";
             // The very same command as before, now expected to be routed to "cloud" instead of
             // "local"; only the agent's preferred model changed in between.
             auto rerun = runExample(chatExample, brain.running.port);
             ASSERT_TRUE(rerun.exitedCleanly) << rerun.errors;
             auto events = dataEvents(rerun.output);
             const nlohmann::json* routing = eventOfType(events, "routing");
             ASSERT_NE(routing, nullptr) << rerun.output;
             EXPECT_EQ(routing->value("tier", ""), "cloud");
             EXPECT_EQ(routing->value("model", ""), "claude-sonnet-4-6");
             EXPECT_EQ(replyText(events), cloudReply) << rerun.output;
         } },
        { "POST /v1/memory/add", [&](const std::string& command, const std::string& output) {
             EXPECT_EQ(nlohmann::json::parse(output, nullptr, false).value("status", ""), "added") << output;
             // Takes what lies between "-d '" and the last single quote of the command, so the
             // body has to be its last single-quoted part: -d '{"text":"x"}' gives {"text":"x"}.
             auto body = command.substr(command.find("-d '") + 4);
             addedText = nlohmann::json::parse(body.substr(0, body.rfind('\'')), nullptr, false).value("text", "");
             // Without the header the same request is refused, even from this computer.
             auto bare = brain.running.request("POST", "/v1/memory/add", R"({"text":"no credential"})");
             EXPECT_TRUE(bare.status == 401 || bare.status == 403) << bare.raw;
         } },
        { "POST /v1/memory/search", [&](const std::string&, const std::string& output) {
             auto found = nlohmann::json::parse(output, nullptr, false);
             ASSERT_TRUE(found.contains("results")) << output;
             ASSERT_FALSE(found["results"].empty()) << output;
             // The added memory must come first, ahead of whatever else the brain's memory holds.
             EXPECT_EQ(found["results"][0].value("text", ""), addedText) << output;
         } },
    };

    std::set<std::string> seen;
    for (const auto& example : examples) {
        const std::string request = requestOf(example);
        SCOPED_TRACE(example);
        auto check = checks.find(request);
        // Stops the whole test, unlike an ASSERT inside a check, so a new example cannot go in
        // without an entry above.
        ASSERT_NE(check, checks.end()) << "no check for the README example " << request;
        auto result = runExample(example, brain.running.port);
        ASSERT_TRUE(result.exitedCleanly) << result.errors;
        check->second(example, result.output);
        seen.insert(request);
    }
    // The other direction: an entry whose example was dropped from the guides fails here instead
    // of lingering unnoticed.
    for (const auto& [request, check] : checks)
        EXPECT_TRUE(seen.contains(request)) << "the README no longer shows " << request;
}

} // namespace
} // namespace kiv::brain::test
