// The canvas tools as the running program offers them: listed with the
// other tools, kept in local-only mode, and run by a model's tool call on the
// program's one canvas.

#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/BrainContext.h"
#include "KivCanvas/CanvasStore.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"
#include "FakeOllamaChat.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;

// Gathers the `tool` messages from the chat requests the fake Ollama received, in order of
// arrival. A later request that carries the earlier conversation again repeats its results, so
// callers should not take the count for the number of tool runs.
std::vector<std::string> toolResultsSent(RunningBrain& running)
{
    std::vector<std::string> results;
    for (const auto& request : running.ollama.requests()) {
        nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        // A body that fails to parse becomes a discarded value rather than an exception. It is no
        // object, so it is skipped here before `contains` or the index is reached.
        if (request.target != "/api/chat" || !body.is_object() || !body.contains("messages"))
            continue;
        for (const auto& message : body["messages"]) {
            if (message.value("role", "") == "tool")
                results.push_back(message.value("content", ""));
        }
    }
    return results;
}

// Returns the first chat request that offers tools, passing over chat requests without them. The
// fallback is an empty object, so the caller still parses it and fails on the missing tool name
// with a readable dump.
std::string firstChatBody(RunningBrain& running)
{
    for (const auto& request : running.ollama.requests()) {
        if (request.target == "/api/chat" && request.body.find("\"tools\"") != std::string::npos)
            return request.body;
    }
    return "{}";
}

// Follows one tool call through the whole program: the scripted model asks for `canvas_write`, the
// tool runs, its result returns to the model, and the text is then looked for on the canvas, on
// disk and in the posted notification.
TEST(CanvasToolWiringTest, AModelsCanvasWriteReachesTheProgramsCanvasAndItsAnswerGoesBack)
{
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/chat",
                                             ollamaCallingTool("canvas_write", { { "title", "T" }, { "content", "hello" } }, "It is on the canvas.")); } });
    // Guards `forged`, since the observer may be called on a thread other than the test's.
    std::mutex mutex;
    std::vector<nlohmann::json> forged;
    auto token = running.notifications().addObserver("kiv.forge.fileWrote", [&](const notify::Notification& note) {
        std::lock_guard lock(mutex);
        forged.push_back(note.userInfo);
    });

    running.chat({ { "model", chatModel },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "Please write a short poem on the canvas" } } }) } });

    // The model was offered the canvas because the user named it.
    const auto first = nlohmann::json::parse(firstChatBody(running), nullptr, false);
    std::vector<std::string> offered;
    for (const auto& tool : first.value("tools", nlohmann::json::array()))
        offered.push_back(tool["function"].value("name", ""));
    EXPECT_NE(std::find(offered.begin(), offered.end(), "canvas_write"), offered.end()) << first.dump();
    auto results = toolResultsSent(running);
    ASSERT_FALSE(results.empty());
    // The first result is enough, as later requests may repeat it. The count in the text is the
    // length of the content: "hello" gives 5.
    EXPECT_EQ(results.front(), "OK — displayed on canvas: \"T\" (5 chars).");

    auto& canvas = *running.brain->context().canvas;
    auto store = canvas.store;
    // The store is read on its own queue, and pending writes are flushed there first. Without the
    // flush the folder scan below could run before the entry's file exists.
    auto content = canvas.mainQueue->runAndWait([store] {
        store->flushDiskWrites();
        return store->content.get();
    });
    EXPECT_EQ(content, "hello");
    bool saved = false;
    // The test does not know the id of the new entry, so it looks through the saved files for one
    // with the written content.
    for (const auto& file : fs::directory_iterator(running.data.path() + "/canvas/entries")) {
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        auto entry = nlohmann::json::parse(text.str(), nullptr, false);
        saved = saved || (entry.is_object() && entry.value("content", "") == "hello");
    }
    EXPECT_TRUE(saved);
    std::lock_guard lock(mutex);
    // Exactly one notification is expected, and for a canvas write its `path` carries the title.
    EXPECT_EQ(forged, (std::vector<nlohmann::json> { { { "path", "T" }, { "content", "hello" }, { "source", "canvas" } } }));
}

// A stage that is no whole number from 1 through 4 is refused before the
// tool runs, naming `stage` and what it takes; the canvas keeps what it had.
TEST(CanvasToolWiringTest, AStageOutsideOneThroughFourIsRefusedBeforeTheToolRuns)
{
    RunningBrain running({ .localModels = { std::string(chatModel) } });
    const std::string sentence = "Show the heron sketch as its next stage on the canvas.";
    for (const auto& [stage, said] : std::vector<std::pair<nlohmann::json, std::string>> {
             { 1.5, "`stage` must be an integer, not the fraction 1.5" }, { 9, "`stage` must be at most 4, not 9" } }) {
        // Title and content are both valid, so the stage is the only reason for a refusal. The two
        // cases cover a number in range that is not whole (1.5) and a whole number out of range
        // (9).
        const auto turn = turnCalling(running, sentence, "canvas_write_stage", { { "title", "Heron" }, { "content", "<svg/>" }, { "stage", stage } });
        ASSERT_EQ(turn.toolResults.size(), 1u) << stage;
        EXPECT_EQ(turn.toolResults[0], "Tool 'canvas_write_stage' was not run: " + said + ". Call it again with arguments that fit its schema.");
    }
    // A missing folder and an empty one both count as untouched. The existence test must come
    // first, because `is_empty` throws on a path that does not exist.
    EXPECT_FALSE(fs::exists(running.data.path() + "/canvas/entries") && !fs::is_empty(running.data.path() + "/canvas/entries"))
        << "a refused stage reached the canvas";
}

TEST(CanvasToolWiringTest, TheTenToolsAreListedAlsoInLocalOnlyMode)
{
    // Local-only mode is written into the settings file while the options are still being
    // adjusted. `ASSERT_TRUE` returns without a value on failure, so it may stand in this lambda
    // only because the lambda returns void.
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        ASSERT_TRUE(defaults::UserDefaults(*options.settingsDirectory + "/ai.qavo.Kiv.json").setBool("kiv.localOnlyMode", true));
    } });
    auto tools = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    std::vector<std::string> canvasTools;
    for (const auto& tool : tools) {
        // The type is checked first because `value` throws on anything but an object, as when the
        // reply is an error rather than a list.
        auto name = tool.is_object() ? tool.value("id", "") : std::string();
        if (name.starts_with("canvas_"))
            canvasTools.push_back(name);
    }
    // Sorting makes the comparison independent of the listing order. The match is exact, so
    // adding, renaming or removing a `canvas_` tool means changing this list.
    std::sort(canvasTools.begin(), canvasTools.end());
    EXPECT_EQ(canvasTools, (std::vector<std::string> { "canvas_clear", "canvas_modify", "canvas_read", "canvas_show_video",
                               "canvas_stream_svg_cancel", "canvas_stream_svg_feed", "canvas_stream_svg_finish", "canvas_stream_svg_start",
                               "canvas_write", "canvas_write_stage" }))
        << tools.dump();
}

} // namespace
} // namespace kiv::brain::test
