#include "KivImageGen/ImageGenEngine.h"

#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivImageGen/PollinationsBackend.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace kiv::imagegen::test {

namespace {

void noWait(std::chrono::nanoseconds, std::stop_token) { }

// An engine over a stand-in ComfyUI server, a stand-in hosted service and a
// real library in a temporary folder.
struct EngineBench {
    kiv::test::FakeComfyUI comfy;
    kiv::test::TestHttpServer hosted;
    kiv::test::TempDir folder;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<ImageCreation> announced;
    // The engine asks for this through a callback, so a test can switch the mode after the engine
    // has been built.
    std::atomic<bool> localOnly { false };
    std::shared_ptr<imagelibrary::ImageLibrary> library { std::make_shared<imagelibrary::ImageLibrary>(folder.file("ImageLibrary")) };
    // Declared last and so destroyed first: its callbacks write to the members above and must not
    // outlive them.
    std::unique_ptr<ImageGenEngine> engine;

    EngineBench()
    {
        // The default answer is a success, so a test that wants the hosted service to fail has to
        // replace it.
        hosted.reply("GET", "/prompt/*", { 200, { { "Content-Type", "image/jpeg" } }, "\xFF\xD8\xFF" + std::string(4093, 'h') });
        library->initialize();
        auto logLine = [this](std::string_view level, const std::string& message) {
            // Log lines may come from another thread than the test's, so appending is guarded.
            std::lock_guard lock(mutex);
            lines.push_back(std::string(level) + ": " + message);
        };
        flux::ComfyConnection connection { .baseURL = comfy.baseUrl(), .logError = {}, .sleeper = noWait };
        engine = std::make_unique<ImageGenEngine>(ImageGenEngine::Parts {
            .library = library,
            .flux = std::make_shared<flux::FluxGenerator>(connection),
            .kontext = std::make_shared<flux::KontextGenerator>(connection),
            .pollinations = std::make_shared<PollinationsBackend>(hosted.baseUrl()),
            .localOnlyMode = [this] { return localOnly.load(); },
            .announce = [this](const ImageCreation& item) { announced.push_back(item); },
            .log = logLine,
        });
    }

    // Compares the level with its colon and blank, so a level's name inside a message does not
    // count.
    std::vector<std::string> linesAt(std::string_view level)
    {
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.starts_with(std::string(level) + ": "))
                found.push_back(line);
        }
        return found;
    }
};

} // namespace

TEST(ImageGenEngine, RunsTheLocalWorkflowsAndKeepsWhatTheyMake)
{
    EngineBench bench;
    bench.comfy.setPicture(kiv::test::testPNG(300, 150));
    auto made = bench.engine->generate({ .prompt = "a heron in the reeds", .width = 640, .height = 480, .steps = 1 });
    ASSERT_TRUE(made);
    EXPECT_EQ(made->backend, ImageGenBackend::flux);
    EXPECT_EQ(made->model, "flux1-schnell");
    // One step was asked for and four were queued: the engine raises too low a number for flux.
    EXPECT_EQ(bench.comfy.queuedGraphs().at(0)["7"]["inputs"]["steps"], 4);
    ASSERT_TRUE(made->savedRecord);
    EXPECT_EQ(made->savedRecord->backend, "flux");
    EXPECT_EQ(made->savedRecord->width, 640);
    EXPECT_EQ(made->savedRecord->generationType, "original");

    // No size is given, so the edit takes its width of 300 from the picture the server returned,
    // while the flux picture above is recorded with the 640 asked for.
    auto edit = bench.engine->generate({ .prompt = "make it night", .referenceImageData = kiv::test::testPNG(8, 8) });
    // It differs from the edit only by its parent, and that alone turns the type from "edit" into
    // "variation".
    auto variation = bench.engine->generate({ .prompt = "again", .referenceImageData = kiv::test::testPNG(8, 8), .parentUUID = edit->savedRecord->uuid });
    ASSERT_TRUE(edit && variation);
    EXPECT_EQ(edit->backend, ImageGenBackend::kontext);
    EXPECT_EQ(edit->width, 300);
    EXPECT_EQ(edit->savedRecord->generationType, "edit");
    EXPECT_EQ(variation->savedRecord->generationType, "variation");
    EXPECT_EQ(variation->savedRecord->parentUUID, edit->savedRecord->uuid);
    // Graphs are kept in the order they were queued, so index 2 is the variation. It names no
    // steps and gets 20.
    EXPECT_EQ(bench.comfy.queuedGraphs().at(2)["31"]["inputs"]["steps"], 20);

    ASSERT_EQ(bench.announced.size(), 3u);
    EXPECT_EQ(bench.announced[0].id, made->savedRecord->uuid);
    EXPECT_EQ(bench.announced[0].title, "a heron in the reeds");
    EXPECT_EQ(bench.announced[0].mediaType, "image/png");
    EXPECT_EQ(bench.library->allUUIDs().size(), 3u);
    EXPECT_TRUE(bench.linesAt("warn").empty());
}

TEST(ImageGenEngine, FallsBackToTheHostedServiceOnceWhenALocalWorkflowIsMissingOrFails)
{
    {
        EngineBench bench;
        // The server answers but lists no kontext model, so the workflow counts as missing before
        // anything is uploaded.
        bench.comfy.setUNETModels({ "flux1-schnell.safetensors" });
        auto made = bench.engine->generate({ .prompt = "paint it gold", .referenceImageData = kiv::test::testPNG(8, 8), .width = 512, .height = 256 });
        ASSERT_TRUE(made);
        EXPECT_EQ(made->backend, ImageGenBackend::pollinations);
        // The hosted service works from the text alone, so the result is an original despite the
        // reference picture in the request.
        EXPECT_EQ(made->savedRecord->generationType, "original");
        EXPECT_EQ(made->width, 512);
        EXPECT_TRUE(bench.linesAt("warn").empty());
        EXPECT_EQ(bench.comfy.count("POST", "/upload/image"), 0u);
    }
    {
        EngineBench bench;
        // Here the workflow is available and fails only when it is queued, so the engine finds out
        // later than in the block above.
        bench.comfy.answerPrompt({ 500, {}, "out of memory" });
        auto made = bench.engine->generate({ .prompt = "paint it gold", .referenceImageData = kiv::test::testPNG(8, 8), .parentUUID = "P" });
        ASSERT_TRUE(made);
        EXPECT_EQ(made->backend, ImageGenBackend::pollinations);
        // The parent is kept on the saved record even though the type falls back to "original".
        EXPECT_EQ(made->savedRecord->parentUUID, "P");
        EXPECT_EQ(made->savedRecord->generationType, "original");
        EXPECT_EQ(bench.linesAt("debug"), (std::vector<std::string> { "debug: image gen \u2192 kontext (req=auto)", "debug: kontext failed; trying pollinations text-only fallback" }));
        EXPECT_TRUE(bench.linesAt("warn").empty()) << "a picture that was made is no warning";
        EXPECT_EQ(bench.hosted.requests().size(), 1u);
    }
}

TEST(ImageGenEngine, InLocalOnlyModeTheHostedFallbackIsSkippedAndNothingIsKept)
{
    EngineBench bench;
    bench.localOnly = true;
    // A 503 here is taken as no server answering, so the local side drops out before a prompt is
    // queued.
    bench.comfy.answerSystemStats({ 503, {}, "" });
    auto made = bench.engine->generate({ .prompt = "a heron" });
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "no ComfyUI server answers on this computer; the hosted Pollinations is not asked while kiv.localOnlyMode is on");
    // The cause is the caller's to say, once.
    for (const auto* level : { "info", "warn", "error" })
        EXPECT_TRUE(bench.linesAt(level).empty()) << level;
    // The mode must stop the request itself, not merely discard its answer.
    EXPECT_TRUE(bench.hosted.requests().empty());
    EXPECT_TRUE(bench.library->allUUIDs().empty());
    EXPECT_TRUE(bench.announced.empty());
}

TEST(ImageGenEngine, AFailedPictureAnswersWhatEachBackendTriedSaid)
{
    EngineBench bench;
    bench.comfy.answerSystemStats({ 503, {}, "" });
    // Takes the place of the bench's successful answer for the same route.
    bench.hosted.reply("GET", "/prompt/*", { 500, { { "Content-Type", "text/plain" } }, "busy" });
    auto made = bench.engine->generate({ .prompt = "a heron" });
    ASSERT_FALSE(made);
    // One part for each backend, in the order they were tried, joined by a semicolon. The 4 bytes
    // are the length of "busy"; the body itself is not quoted.
    EXPECT_EQ(made.error(), "no ComfyUI server answers on this computer; Pollinations failed: HTTP 500, 4 bytes");
    // A failed hosted request is not repeated.
    EXPECT_EQ(bench.hosted.requests().size(), 1u);
    for (const auto* level : { "info", "warn", "error" })
        EXPECT_TRUE(bench.linesAt(level).empty()) << level;
}

TEST(ImageGenEngine, MakesTitlesFromThePromptsLines)
{
    const std::string sixty(60, 'a');
    EXPECT_EQ(ImageGenEngine::truncatedTitle("a\n\nb"), "a b");
    // CRLF counts as one line end, and the Unicode line separator ends a line too. Each break
    // becomes a single blank.
    EXPECT_EQ(ImageGenEngine::truncatedTitle("one\r\ntwo\u2028three"), "one two three");
    EXPECT_EQ(ImageGenEngine::truncatedTitle(sixty), sixty);
    // Sixty characters fit unchanged. With 61, the first 57 stay and the ellipsis follows, so a
    // cut title has 58.
    EXPECT_EQ(ImageGenEngine::truncatedTitle(sixty + "b"), std::string(57, 'a') + "\u2026");
    // Characters as a reader counts them: "e" with a combining accent is one.
    std::string accented;
    for (int i = 0; i < 61; ++i)
        accented += "e\u0301";
    // Each accented letter takes 3 bytes, one for "e" and two for the accent, so 57 letters are
    // 171 bytes. Counting code points instead would keep only 28 whole letters and an "e" without
    // its accent.
    EXPECT_EQ(ImageGenEngine::truncatedTitle(accented), accented.substr(0, 57 * 3) + "\u2026");
}

} // namespace kiv::imagegen::test
