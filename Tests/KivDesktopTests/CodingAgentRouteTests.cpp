// The send path's coding-agent route in the running desktop: the test plays
// one coding-agent instance of the brain's fleet over its HTTP API.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/MessageSendPath.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

// Uses lstat, so a symbolic link would report its own mode and not its target's. A path that
// cannot be read gives 0, which matches neither mode expected below, so a missing file fails the
// check.
mode_t modeOf(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Builds an attachment that holds its data in memory and has no path on disk, so the send path has
// to write it out before the prompt can name a file. The same generic media type is given whatever
// the kind.
chat::Attachment bytes(std::string name, chat::Attachment::Kind kind, std::string data)
{
    chat::Attachment attachment;
    attachment.filename = std::move(name);
    attachment.kind = kind;
    attachment.payload = chat::Attachment::Bytes { std::move(data), "application/octet-stream" };
    return attachment;
}

TEST(CodingAgentRouteTest, ATypedMessageGoesToAReadyCodingAgentWithItsContextAndFiles)
{
    ShellProgram program;
    auto& app = *program.app;
    // The prompt compared below opens with the module on screen, so Canvas has to be active before
    // anything is sent.
    ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID() == "ai.qavo.apps.canvas"; }));
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
    (void)app.core().settings.setBool(brain::routeToCCKey, true);
    // The instance answers the fleet's health pings.
    kiv::test::TestHttpServer instance;
    // Set before the instance registers, so that the first ping already finds its reply.
    instance.reply("GET", "/ping", { .status = 200, .body = R"({"ok":true})" });
    auto registered = gateway(app, "POST", "/v1/mainline/instances/register",
        nlohmann::json { { "instance_id", "cc-test" }, { "name", "test agent" }, { "host", "127.0.0.1" }, { "port", instance.port() } }.dump());
    ASSERT_TRUE(registered && registered->status == 201) << (registered ? registered->body : registered.error().message);
    // Registration hands out the secret that the claim and result calls below pass along; listing
    // the pending tasks is done without it.
    const auto secret = nlohmann::json::parse(registered->body).at("instance_secret").get<std::string>();
    const auto& tools = app.brainHost().brain()->context().foreman->harnessTools;
    // A message sent before the tools report ready might not take this route, so the test waits
    // here, and a timeout prints both routing and worker state.
    ASSERT_TRUE(waitFor([&] { return tools->zuraziruReady(); }, std::chrono::seconds(40)))
        << "routing " << tools->routingOn() << ", worker " << tools->workerAvailable();

    auto session = app.windows().chatSession();
    // Later counts are relative to this, whatever the session already holds: one more after the
    // send, two after the reply, four after the second exchange.
    const auto before = session->messages().size();
    // The second file has an empty name on purpose, to reach the fallback name checked below.
    app.windows().sendPath()->handleSend("build it", { bytes("a.png", chat::Attachment::Kind::image, "PNG"), bytes("", chat::Attachment::Kind::document, "DOC") });
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == before + 1; }));
    EXPECT_EQ(session->messages()[before].content, "build it");
    EXPECT_TRUE(session->isStreaming()) << "the transcript waits for the coding agent";

    nlohmann::json task;
    ASSERT_TRUE(waitFor([&] {
        auto pending = gateway(app, "GET", "/v1/mainline/tasks/pending?instance_id=cc-test");
        if (!pending || pending->status != 200)
            return false;
        // With exceptions off, a malformed body parses to a discarded value, which is no object,
        // so the poll tries again instead of throwing.
        auto listed = nlohmann::json::parse(pending->body, nullptr, false);
        if (!listed.is_object() || listed.value("count", 0) != 1)
            return false;
        task = listed["tasks"][0];
        return true;
    }));
    EXPECT_EQ(task["caller_agent"], "workbench");
    EXPECT_EQ(task["priority"], 0);
    const auto prompt = task["prompt"].get<std::string>();
    const std::string head = "[Kiv context] The user currently has the \"Canvas\" (id: ai.qavo.apps.canvas) module open and on screen.\n\n"
                             "build it\n\n[The user attached 2 file(s). Read them from disk before responding:]\n";
    // Stops the test on a mismatch, because the substr below cuts at the head's length and would
    // throw on a shorter prompt.
    ASSERT_TRUE(prompt.starts_with(head)) << prompt;
    std::vector<std::string> lines;
    std::istringstream listed(prompt.substr(head.size()));
    for (std::string line; std::getline(listed, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << prompt;
    // Takes the path between the leading "- " and the two spaces before the parenthesis. For "-
    // /d/f  (a.png" the find gives 6, and 6 - 2 = 4 characters from index 2 are "/d/f".
    auto pathOf = [](const std::string& line) { return line.substr(2, line.find("  (") - 2); };
    const std::filesystem::path folder = app.core().layout.codingAgentAttachmentsDirectory();
    // The path is read from the line itself, so this pins only the text around it; the loop below
    // checks the folder.
    EXPECT_EQ(lines[0], fmt::format("- {}  (a.png, kind: image)", pathOf(lines[0])));
    // Only the first eight characters of the file name are taken from the line. The folder, the
    // "-attachment" ending and the empty original name in the parentheses are all fixed here.
    EXPECT_EQ(lines[1], fmt::format("- {}/{}-attachment  (, kind: document)", folder.string(),
                            std::filesystem::path(pathOf(lines[1])).filename().string().substr(0, 8)));
    EXPECT_EQ(modeOf(folder.string()), 0700u);
    for (const auto& line : lines) {
        EXPECT_EQ(std::filesystem::path(pathOf(line)).parent_path(), folder);
        EXPECT_EQ(modeOf(pathOf(line)), 0600u) << line;
    }

    const auto id = task["id"].get<std::string>();
    auto claimed = gateway(app, "POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=cc-test", id), "", secret);
    ASSERT_TRUE(claimed && claimed->status == 200) << (claimed ? claimed->body : claimed.error().message);
    auto done = gateway(app, "POST", fmt::format("/v1/mainline/tasks/{}/result", id), R"({"result":"built it"})", secret);
    ASSERT_TRUE(done && done->status == 200) << (done ? done->body : done.error().message);

    // Waits for the end of streaming as well as the count, so the content is compared once the
    // reply is finished.
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == before + 2 && !session->isStreaming(); }));
    EXPECT_EQ(session->messages().back().content, "built it");
    EXPECT_EQ(session->messages().back().agentName, std::optional<std::string>("CC"));

    // A run that failed comes back as a failure: shown in the error style,
    // what was said marked as cut, and kept so.
    app.windows().sendPath()->handleSend("build the weather page", {});
    std::string failedID;
    ASSERT_TRUE(waitFor([&] {
        auto pending = gateway(app, "GET", "/v1/mainline/tasks/pending?instance_id=cc-test");
        // A failed request becomes a null value, which the object check turns into another try.
        // The count must be 1 again, so the finished first task may no longer be listed.
        auto listed = pending && pending->status == 200 ? nlohmann::json::parse(pending->body, nullptr, false) : nlohmann::json();
        if (!listed.is_object() || listed.value("count", 0) != 1)
            return false;
        failedID = listed["tasks"][0]["id"].get<std::string>();
        return true;
    }));
    claimed = gateway(app, "POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=cc-test", failedID), "", secret);
    ASSERT_TRUE(claimed && claimed->status == 200) << (claimed ? claimed->body : claimed.error().message);
    // The result carries the reason, a "Next step:" line, then a blank line and the partial reply.
    // The transcript is expected to turn this round: partial reply, cut mark, then the reason and
    // the step on one line without its label.
    const auto failure = nlohmann::json { { "success", false },
        { "result", "⚠️ Claude Code was stopped by signal 9 before it finished.\nNext step: Ask again to run the task anew.\n\nI started on the page and" } };
    done = gateway(app, "POST", fmt::format("/v1/mainline/tasks/{}/result", failedID), failure.dump(), secret);
    ASSERT_TRUE(done && done->status == 200) << (done ? done->body : done.error().message);
    ASSERT_TRUE(waitFor([&] { return session->messages().size() == before + 4 && !session->isStreaming(); }));
    const auto& failed = session->messages().back();
    EXPECT_EQ(failed.status, chat::ChatMessage::Status::error);
    const std::string shown
        = "I started on the page and\n\n[reply cut off]\n\n⚠️ Claude Code was stopped by signal 9 before it finished. Ask again to run the task anew.";
    EXPECT_EQ(failed.content, shown);
    auto store = app.brainHost().brain()->conversationStore();
    ASSERT_TRUE(store);
    // The store is polled separately, since the transcript showing the reply does not prove it was
    // saved. The empty check keeps back() from being called on no turns.
    ASSERT_TRUE(waitFor([&] {
        auto turns = store->turns(session->conversationId());
        return turns && !turns->empty() && turns->back().content == shown;
    })) << "the failed reply is kept with its cut mark";
    (void)app.core().settings.setBool(brain::routeToCCKey, false);
}

} // namespace
} // namespace kiv::desktop::test
