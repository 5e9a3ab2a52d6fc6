#pragma once

// The running brain with its ComfyUI server and the hosted image service
// answered by stand-ins, for the line-drawing tools: a graph whose prompt
// holds a chosen text is refused, videos are served for the video graphs,
// and the pauses between a drawing's attempts are recorded instead of waited.

#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/Assembly/MediaAssembly.h"
#include "KivBrain/Chat/Policy/CreationToolChoice.h"
#include "KivCanvas/CanvasStore.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageGen/ImageGenStore.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TestPictures.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kiv::brain::test {

inline constexpr std::string_view servedVideo = "MP4-BYTES of a dancer in motion";

struct DrawingBrain {
    DrawingBrain()
        : running(RunningBrain::Setup { .localModels = { std::string(chatModel) }, .adjust = [this](BrainOptions& options) {
            options.comfyUIBaseURL = comfy.baseUrl();
            options.pollinationsBaseURL = hosted.baseUrl();
            options.comfyPollWait = [](std::chrono::nanoseconds, std::stop_token) {};
            options.drawingRetryWait = [this](std::chrono::nanoseconds wait, std::stop_token stop) {
                std::unique_lock lock(mutex);
                pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait));
                if (!pausesLastUntilStopped)
                    return;
                ++pausesBegun;
                paused.notify_all();
                // A real pause that only the turn's stop ends, within the wait limit.
                paused.wait_for(lock, stop, RunningBrain::waitLimit, [] { return false; });
                pausesEndedByStop += stop.stop_requested() ? 1 : 0;
            };
        },
            // The attempts' lines are debug detail under the failed call's one warning.
            .verbosity = Verbosity::verbose })
    {
        // The hosted fallback makes nothing, so a refused local run is a failed attempt.
        hosted.reply("GET", "/prompt/*", { 500, {}, "busy" });
        comfy.answerObjectInfo("ToonCrafterInterpolation", { 200, {}, R"({"ToonCrafterInterpolation":{"input":{}}})" });
        comfy.answerObjectInfo("WanVideoModelLoader",
            { 200, {}, R"({"WanVideoModelLoader":{"input":{"required":{"model":[["Wan2_2-TI2V-5B-Turbo_fp16.safetensors"]]}}}})" });
        comfy.serveFile("kiv_clip_00001.mp4", { 200, {}, std::string(servedVideo) });
        comfy.setOutputs(outputsFor);
        comfy.refuseGraphs([this](const nlohmann::json& graph) { return refused(graph); });
    }

    // Graphs whose text holds `marker` are refused `times` times.
    void refuse(std::string marker, int times = 1'000)
    {
        std::lock_guard lock(mutex);
        refusals[std::move(marker)] = times;
    }

    // The library's inserts of rows whose `column` holds `text` fail, as a full disk would fail them.
    void refuseInserts(std::string_view name, std::string_view column, std::string_view text)
    {
        auto database = sqlite::Database::open(media().images->currentLibrary()->baseDirectory() + "/library.db");
        ASSERT_TRUE(database) << database.error().message;
        auto made = (*database)->execute(fmt::format("CREATE TRIGGER {0} BEFORE INSERT ON images WHEN NEW.{1} LIKE '%{2}%' BEGIN SELECT "
                                                     "RAISE(ABORT, 'database or disk is full'); END;",
            name, column, text));
        ASSERT_TRUE(made) << made.error().message;
    }

    MediaAssembly& media() { return *running.brain->context().media; }
    canvas::CanvasStore& canvas() { return *running.brain->context().canvas->store; }

    // A picture kept through the engine, as an earlier tool would keep it.
    imagelibrary::ImageRecord stored(const std::string& prompt, std::int64_t width = 1024, std::int64_t height = 1024)
    {
        auto made = media().images->engine()->generate({ .prompt = prompt, .width = width, .height = height });
        EXPECT_TRUE(made && made->savedRecord) << prompt;
        return made && made->savedRecord ? *made->savedRecord : imagelibrary::ImageRecord {};
    }

    // The creations list as its main queue sees it.
    std::vector<imagegen::CreationItem> creations()
    {
        auto& list = *media().creations;
        return list.mainQueue()->runAndWait([&] { return list.items(); });
    }

    std::pair<std::string, std::string> shown()
    {
        auto& assembly = *running.brain->context().canvas;
        return assembly.mainQueue->runAndWait([&] { return std::pair { assembly.store->title.get(), assembly.store->content.get() }; });
    }

    // From now on each pause between attempts lasts until the turn's stop.
    void pauseUntilStopped()
    {
        std::lock_guard lock(mutex);
        pausesLastUntilStopped = true;
    }

    // Waits, at most the wait limit, until `count` pauses have begun.
    bool waitForPauses(int count)
    {
        std::unique_lock lock(mutex);
        return paused.wait_for(lock, RunningBrain::waitLimit, [&] { return pausesBegun >= count; });
    }

    int pausesStopped()
    {
        std::lock_guard lock(mutex);
        return pausesEndedByStop;
    }

    std::vector<std::chrono::seconds> recordedPauses()
    {
        std::lock_guard lock(mutex);
        return pauses;
    }

    // The one tool answer of a turn that typed `sentence` and whose model called `tool`.
    nlohmann::json call(const std::string& sentence, const std::string& tool, const nlohmann::json& arguments)
    {
        last = turnCalling(running, sentence, tool, arguments);
        EXPECT_EQ(last.toolResults.size(), 1u) << sentence;
        if (last.toolResults.size() != 1)
            return nullptr;
        auto answer = nlohmann::json::parse(last.toolResults[0], nullptr, false);
        EXPECT_TRUE(answer.is_object()) << last.toolResults[0];
        return answer;
    }

    // What the last turn offered beside the memory's tools.
    std::vector<std::string> offeredBeyondMemory() const
    {
        auto offered = last.offered;
        std::erase_if(offered, [](const std::string& name) { return name.starts_with("zuz_") || name.starts_with("memory_"); });
        return offered;
    }

    std::string choiceFor(std::string_view sentence) const
    {
        auto choice = chat::creationToolChoice(sentence, std::set<std::string>(last.offered.begin(), last.offered.end()));
        return choice.kind == AnthropicToolChoice::Kind::tool ? choice.name : std::string();
    }

    bool refused(const nlohmann::json& graph)
    {
        const auto text = graph.dump();
        std::lock_guard lock(mutex);
        for (auto& [marker, left] : refusals) {
            if (left > 0 && text.find(marker) != std::string::npos) {
                --left;
                return true;
            }
        }
        return false;
    }

    static nlohmann::json outputsFor(const nlohmann::json& graph)
    {
        auto outputs = kiv::test::FakeComfyUI::savedImageOutputs(graph);
        for (const auto& [id, node] : graph.items()) {
            if (node.value("class_type", "") == "VHS_VideoCombine")
                outputs[id] = { { "gifs", { { { "filename", "kiv_clip_00001.mp4" }, { "subfolder", "" }, { "type", "output" } } } } };
        }
        return outputs;
    }

    kiv::test::FakeComfyUI comfy;
    kiv::test::TestHttpServer hosted;
    std::mutex mutex;
    std::map<std::string, int> refusals;
    std::vector<std::chrono::seconds> pauses;
    bool pausesLastUntilStopped { false };
    int pausesBegun { 0 };
    int pausesEndedByStop { 0 };
    std::condition_variable_any paused;
    Turn last;
    RunningBrain running;
};

} // namespace kiv::brain::test
