/*
 * Runs three drawing tools, one that cuts a sheet into figures and two that make videos, through a
 * whole brain turn against a scripted ComfyUI server. Each test builds its own DrawingBrain and
 * stores its source pictures first, because the tools take library uuids rather than files. The
 * checks then follow the data out (uploaded pictures, last queued graph) and back (tool answer,
 * kept files, canvas, log). Uploads and graphs pile up within one brain, so their last entry
 * belongs to a call only until the next one is made.
 */
#include "DrawingBrain.h"

#include "KivBase/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {

namespace {

// These are the user's words for a turn, and also the key by which choiceFor finds that turn's
// tool. The tests expect exactly one tool beyond the memory ones to be offered for them, so
// rewording a sentence can change which tools are offered.
constexpr std::string_view extractSentence = "Extract the figures from that triptych";
constexpr std::string_view tweenSentence = "Tween the two dancers into a short loop";
constexpr std::string_view animateSentence = "Can you bring it to life with a slow camera push?";

// Keeps the order of the answer, so a comparison also checks left before center before right. An
// answer object without figures gives an empty list and a figure without a slot gives an empty
// string, so a wrong answer shows up as a failed comparison instead of an exception.
std::vector<std::string> slotsOf(const nlohmann::json& answer)
{
    std::vector<std::string> slots;
    for (const auto& figure : answer.value("figures", nlohmann::json::array()))
        slots.push_back(figure.value("slot", ""));
    return slots;
}

} // namespace

TEST(DrawingWiring, ExtractFiguresCutsAStoredSheetIntoThreeKeptFiguresAndShowsThem)
{
    DrawingBrain brain;
    brain.comfy.setPicture(kiv::test::testPNG(96, 32));
    const auto sheet = brain.stored("three dancers on one sheet", 1536, 1024);

    auto answer = brain.call(std::string(extractSentence), "extract_figures", { { "triptych_uuid", sheet.uuid } });
    EXPECT_EQ(brain.offeredBeyondMemory(), std::vector<std::string> { "extract_figures" });
    EXPECT_EQ(brain.choiceFor(extractSentence), "extract_figures");

    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["tool"], "extract_figures");
    EXPECT_EQ(answer["triptych_uuid"], sheet.uuid);
    EXPECT_EQ(answer["count"], 3);
    EXPECT_EQ(slotsOf(answer), (std::vector<std::string> { "left", "center", "right" }));
    auto library = brain.media().images->currentLibrary();
    for (const auto& figure : answer["figures"]) {
        const std::string slot = figure["slot"];
        auto record = library->get(figure["uuid"]);
        // An ASSERT because the record is dereferenced below; a missing one ends the test here,
        // with the slot named.
        ASSERT_TRUE(record) << slot;
        EXPECT_EQ(record->parentUUID, std::optional(sheet.uuid));
        EXPECT_EQ(record->tags, (std::vector<std::string> { "corvanel", "extracted", slot }));
        EXPECT_EQ(record->prompt, std::optional("Extracted " + slot + " figure from triptych " + sheet.uuid));
        EXPECT_EQ(record->backend, "sam2");
        EXPECT_EQ(record->model, std::optional<std::string>("sam2.1_hiera_base_plus"));
        EXPECT_EQ(record->generationType, "extracted");
        EXPECT_EQ(record->metadata, (std::map<std::string, std::string> { { "slot", slot } }));
        // The expected size comes from the sheet's record, not from the 96 by 32 picture the
        // server was given to serve: a cut-out is recorded with the dimensions of the sheet it
        // came from.
        EXPECT_EQ(std::pair(record->width, record->height), std::pair(sheet.width, sheet.height));
        EXPECT_EQ(figure["path"], record->filePath);
        // The kept file must hold the served bytes unchanged, so re-encoding a cut-out on its way
        // into the library would fail here.
        EXPECT_EQ(base::readRegularFile(record->filePath), brain.comfy.picture());
    }

    // The sheet went up to the server and its segmentation graph was queued.
    auto uploads = brain.comfy.uploads();
    // Calling back() on an empty vector is undefined, so the test has to stop here when nothing
    // was uploaded.
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads.back().picture, base::readRegularFile(sheet.filePath));
    auto graph = brain.comfy.queuedGraphs().back();
    EXPECT_EQ(graph["2"]["inputs"]["device"], "cpu");
    // Ties the two halves together: the graph must load the very file name the sheet was uploaded
    // under.
    EXPECT_EQ(graph["1"]["inputs"]["image"], uploads.back().fileName);

    auto [title, page] = brain.shown();
    EXPECT_EQ(title, "Extracted Figures \u00b7 3");
    EXPECT_NE(page.find("<title>Extracted Figures</title>"), std::string::npos);
    EXPECT_NE(page.find("alt=\"center\""), std::string::npos);
    EXPECT_NE(page.find("data:image/png;base64,"), std::string::npos);
    // The page carries its pictures inline as base64 data, so it must not point at files on disk.
    EXPECT_EQ(page.find("file://"), std::string::npos);
}

TEST(DrawingWiring, ExtractFiguresAnswersAMissingSheetAFailedSegmentationAndAFailedSave)
{
    DrawingBrain brain;
    const auto sheet = brain.stored("three dancers on one sheet", 1536, 1024);
    const std::string missing = R"({"error":"extract_figures requires `triptych_uuid` (from a previous bloom_triptych output).","ok":false})";
    // Counted after the sheet is stored, so that only an upload made by the refused calls below
    // could change it.
    const auto uploadsBefore = brain.comfy.uploads().size();

    // An empty string is still a string, so it passes the schema and the tool itself answers, with
    // JSON. The boolean and the missing argument below are stopped before the tool runs and come
    // back as plain text, which is why those two compare toolResults instead.
    EXPECT_EQ(brain.call(std::string(extractSentence), "extract_figures", { { "triptych_uuid", "" } }), nlohmann::json::parse(missing));
    EXPECT_EQ(turnCalling(brain.running, std::string(extractSentence), "extract_figures", { { "triptych_uuid", true } }).toolResults,
        (std::vector<std::string> { "Tool 'extract_figures' was not run: `triptych_uuid` must be a string, not a boolean. Call it again with arguments that fit its schema." }));
    EXPECT_EQ(turnCalling(brain.running, std::string(extractSentence), "extract_figures", nlohmann::json::object()).toolResults,
        (std::vector<std::string> { "Tool 'extract_figures' was not run: `triptych_uuid` is required: a string. Call it again with arguments that fit its schema." }));
    EXPECT_EQ(brain.comfy.uploads().size(), uploadsBefore);

    // Blanks are not trimmed or treated as empty: three spaces are looked up as a uuid and quoted
    // back as they came. The log line below therefore ends in four spaces, one from the message
    // and three from the uuid.
    EXPECT_EQ(brain.call(std::string(extractSentence), "extract_figures", { { "triptych_uuid", "   " } }),
        (nlohmann::json { { "error", "The image library holds no picture with the uuid '   '. Pass the triptych_uuid a bloom_triptych call answered." },
            { "ok", false } }));
    EXPECT_TRUE(brain.running.waitForLog("[Viver] extract_figures: no image with uuid    "));

    // Two of the three cut-outs never appear: the run is given up.
    brain.comfy.setOutputs([](const nlohmann::json& graph) {
        auto outputs = DrawingBrain::outputsFor(graph);
        outputs.erase("10");
        return outputs;
    });
    auto partial = brain.call(std::string(extractSentence), "extract_figures", { { "triptych_uuid", sheet.uuid } });
    EXPECT_EQ(partial["ok"], false);
    EXPECT_TRUE(partial.value("error", "").starts_with("SAM2 on the local ComfyUI server gave ")) << partial;
    EXPECT_TRUE(partial.value("error", "").ends_with("figures stand apart on a plain background.")) << partial;
    EXPECT_TRUE(brain.running.waitForLog("[Viver] extract_figures: SAM2 returned no images"));
    // Only the sheet itself is left, so an incomplete segmentation keeps none of its figures.
    EXPECT_EQ(brain.media().images->currentLibrary()->allUUIDs().size(), 1u);

    // The center figure cannot be kept: the other two are.
    brain.comfy.setOutputs(DrawingBrain::outputsFor);
    brain.refuseInserts("refuse_center", "tags", "\"center\"");
    auto answer = brain.call(std::string(extractSentence), "extract_figures", { { "triptych_uuid", sheet.uuid } });
    EXPECT_EQ(answer["count"], 2);
    EXPECT_EQ(slotsOf(answer), (std::vector<std::string> { "left", "right" }));
    EXPECT_TRUE(brain.running.waitForLog("[Viver] extract_figures: library save failed for slot center"));
    EXPECT_EQ(brain.shown().first, "Extracted Figures \u00b7 2");
    // One sheet plus the left and right figures makes three. Unlike an incomplete segmentation, a
    // failed save costs only its own figure.
    EXPECT_EQ(brain.media().images->currentLibrary()->allUUIDs().size(), 3u);
}

TEST(DrawingWiring, AnimateDrawingPairTweensTwoStoredDrawingsIntoAVideoBesideTheFirst)
{
    DrawingBrain brain;
    const auto frameA = brain.stored("a dancer in arabesque");
    const auto frameB = brain.stored("a dancer mid-leap");

    auto answer = brain.call(std::string(tweenSentence), "animate_drawing_pair", { { "frame_a_uuid", frameA.uuid }, { "frame_b_uuid", frameB.uuid } });
    EXPECT_EQ(brain.offeredBeyondMemory(), std::vector<std::string> { "animate_drawing_pair" });
    EXPECT_EQ(brain.choiceFor(tweenSentence), "animate_drawing_pair");
    ASSERT_EQ(answer["ok"], true) << answer;
    const std::string path = answer["mp4_path"];
    // Compares the whole object, so an extra field fails as well. Frames, rate and prompt were not
    // passed, which makes 16, 8 and "smooth animation" the defaults. The path is taken from the
    // answer itself and checked separately below.
    EXPECT_EQ(answer, nlohmann::json({ { "fps", 8 }, { "frame_a_uuid", frameA.uuid }, { "frame_b_uuid", frameB.uuid }, { "frames", 16 },
                          { "mp4_path", path }, { "ok", true }, { "prompt", "smooth animation" }, { "tool", "animate_drawing_pair" } }));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(frameA.filePath).parent_path());
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("tween_")) << path;
    EXPECT_EQ(base::readRegularFile(path), std::string(servedVideo));

    // Both keyframes went up, and the graph carries the fixed sampling.
    auto uploads = brain.comfy.uploads();
    // The size is unsigned, so with fewer than two uploads the subtraction below would wrap round
    // to a huge index.
    ASSERT_GE(uploads.size(), 2u);
    EXPECT_EQ(uploads[uploads.size() - 2].picture, base::readRegularFile(frameA.filePath));
    EXPECT_EQ(uploads.back().picture, base::readRegularFile(frameB.filePath));
    auto graph = brain.comfy.queuedGraphs().back();
    EXPECT_EQ(graph["57"]["inputs"]["steps"], 20);
    EXPECT_EQ(graph["57"]["inputs"]["cfg"], 7.0);

    auto [title, page] = brain.shown();
    EXPECT_EQ(title, "Tween \u00b7 16f @ 8fps");
    EXPECT_EQ(page, "<p>ToonCrafter tween (16 frames, 8 fps)<br>Prompt: smooth animation</p>");
    auto& canvas = *brain.running.brain->context().canvas;
    // The canvas store is read on its main queue. The call waits for the block to finish, so the
    // locals captured by reference are still alive while it runs.
    canvas.mainQueue->runAndWait([&] {
        EXPECT_EQ(canvas.store->mediaType.get(), std::optional<std::string>("video/mp4"));
        EXPECT_EQ(canvas.store->attachmentPath.get(), std::optional(path));
    });
    auto listed = brain.creations();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().filePath, path);
    // Being first in the list does not rule out a second entry, so this also checks that the video
    // is listed once.
    EXPECT_EQ(std::ranges::count_if(listed, [&](const imagegen::CreationItem& item) { return item.filePath == path; }), 1);

    // Frames and frame rate are read loosely, the rate clamped; the title shows what ran.
    struct Case {
        nlohmann::json frames, fps;
        int ranFrames, ranFps;
    };
    // The rate is pulled into 1 to 60, so 0 runs at 1 and 120 at 60. A whole float such as 16.0
    // and a numeric string such as "20" both count as frames. A null rate means the argument is
    // left out, which gives the default 8.
    for (const auto& [frames, fps, ranFrames, ranFps] : { Case { 2, 0, 2, 1 }, Case { 100, 120, 100, 60 }, Case { 16.0, 24, 16, 24 },
             Case { "20", nullptr, 20, 8 } }) {
        nlohmann::json arguments { { "frame_a_uuid", frameA.uuid }, { "frame_b_uuid", frameB.uuid }, { "frames", frames }, { "prompt", " a <leap> & turn " } };
        if (!fps.is_null())
            arguments["fps"] = fps;
        auto ran = brain.call(std::string(tweenSentence), "animate_drawing_pair", arguments);
        EXPECT_EQ(ran["frames"], ranFrames) << frames;
        EXPECT_EQ(ran["fps"], ranFps) << fps;
        EXPECT_EQ(ran["prompt"], " a <leap> & turn ");
        // Checks the count the server was asked for, since the answer and title could agree with
        // each other and still differ from the graph.
        EXPECT_EQ(brain.comfy.queuedGraphs().back()["57"]["inputs"]["frames"], ranFrames);
        auto [ranTitle, ranPage] = brain.shown();
        EXPECT_EQ(ranTitle, fmt::format("Tween \u00b7 {}f @ {}fps", ranFrames, ranFps));
        // The answer repeats the prompt as given, while the page escapes it for HTML. The two
        // spaces after the colon are the label's own and the prompt's leading one, which is kept.
        EXPECT_NE(ranPage.find("Prompt:  a &lt;leap&gt; &amp; turn </p>"), std::string::npos) << ranPage;
    }

    // A count beyond the range the description names is refused, naming the range.
    for (int frames : { 1, 500 }) {
        const auto refused = turnCalling(brain.running, std::string(tweenSentence), "animate_drawing_pair",
            { { "frame_a_uuid", frameA.uuid }, { "frame_b_uuid", frameB.uuid }, { "frames", frames } })
                                 .toolResults;
        ASSERT_EQ(refused.size(), 1u) << frames;
        // A find result of 0 means the text starts with this sentence; whatever follows it is left
        // open. Unlike the rate, frames are not clamped: 1 and 500 are refused, while 2 and 100
        // ran above.
        EXPECT_EQ(refused[0].find(fmt::format("Tool 'animate_drawing_pair' was not run: `frames` must be at {}.", frames == 1 ? "least 2, not 1" : "most 100, not 500")),
            0u)
            << refused[0];
    }

    EXPECT_EQ(brain.call(std::string(tweenSentence), "animate_drawing_pair", { { "frame_a_uuid", frameA.uuid }, { "frame_b_uuid", "" } }),
        nlohmann::json::parse(R"({"error":"animate_drawing_pair requires `frame_a_uuid` and `frame_b_uuid`.","ok":false})"));
    EXPECT_EQ(turnCalling(brain.running, std::string(tweenSentence), "animate_drawing_pair", { { "frame_a_uuid", frameA.uuid } }).toolResults,
        (std::vector<std::string> { "Tool 'animate_drawing_pair' was not run: `frame_b_uuid` is required: a string. Call it again with arguments that fit its schema." }));
    EXPECT_EQ(brain.call(std::string(tweenSentence), "animate_drawing_pair", { { "frame_a_uuid", frameA.uuid }, { "frame_b_uuid", "no-such-drawing" } }),
        (nlohmann::json { { "error", "The image library holds no drawing with the uuid 'no-such-drawing'. Pass the uuids of two drawings it holds, as "
                                     "bloom_drawing answered them." },
            { "ok", false } }));
    // The log names both uuids, the good one too, because the message does not say which of them
    // failed to load.
    EXPECT_TRUE(brain.running.waitForLog("[Viver] animate_drawing_pair: failed to load one of " + frameA.uuid + ", no-such-drawing"));
}

TEST(DrawingWiring, AnimateImageSetsOneStoredPictureInMotionWithWan)
{
    DrawingBrain brain;
    const auto seed = brain.stored("a dancer on a rooftop at dawn");

    // Only the frame count is passed, so the 24 fps and the prompt checked below are this tool's
    // defaults, different from the 8 fps and prompt of the tween.
    auto answer = brain.call(std::string(animateSentence), "animate_image", { { "seed_uuid", seed.uuid }, { "frames", 33 } });
    EXPECT_EQ(brain.offeredBeyondMemory(), std::vector<std::string> { "animate_image" });
    EXPECT_EQ(brain.choiceFor(animateSentence), "animate_image");
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["frames"], 33);
    EXPECT_EQ(answer["fps"], 24);
    EXPECT_EQ(answer["prompt"], "smooth cinematic motion");
    EXPECT_EQ(answer["seed_uuid"], seed.uuid);
    const std::string path = answer["mp4_path"];
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(seed.filePath).parent_path());
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("wan_")) << path;
    EXPECT_EQ(brain.comfy.uploads().back().picture, base::readRegularFile(seed.filePath));
    auto graph = brain.comfy.queuedGraphs().back();
    EXPECT_EQ(graph["27"]["inputs"]["steps"], 30);
    EXPECT_EQ(graph["27"]["inputs"]["cfg"], 5.0);
    EXPECT_EQ(graph["78"]["inputs"]["num_frames"], 33);

    auto defaults = brain.call(std::string(animateSentence), "animate_image", { { "seed_uuid", seed.uuid }, { "frames", 121 } });
    EXPECT_EQ(defaults["frames"], 121);
    EXPECT_EQ(brain.shown().first, "Wan \u00b7 121f @ 24fps");
    EXPECT_EQ(brain.shown().second, "<p>Wan 2.2 TI2V animation (121 frames, 24 fps)<br>Prompt: smooth cinematic motion</p>");
    auto listed = brain.creations();
    ASSERT_FALSE(listed.empty());
    // The list now holds two videos from this test, and the later one must come first.
    EXPECT_EQ(listed.front().filePath, defaults["mp4_path"]);

    // The server's Wan run makes no video.
    brain.comfy.answerPrompt({ 500, {}, "CUDA out of memory" });
    EXPECT_EQ(brain.call(std::string(animateSentence), "animate_image", { { "seed_uuid", seed.uuid } }),
        (nlohmann::json { { "error", "Wan 2.2 on the local ComfyUI server made no video from the picture; ComfyUI's console names what stopped the run "
                                     "(most often too little GPU memory). Try again with fewer frames, or restart ComfyUI." },
            { "ok", false } }));
    EXPECT_TRUE(brain.running.waitForLog("[Viver] animate_image: Wan returned no video"));
}

} // namespace kiv::brain::test
