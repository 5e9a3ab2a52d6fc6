/*
 * Runs the tools bloom_drawing and bloom_triptych through a whole brain: a chat message gets the
 * tool offered and called, the hands queue graphs on a ComfyUI server under the test's control,
 * and the pictures end up in the library, the tool's answer and a canvas page. One test drives
 * art::Viver directly instead. Each test builds its own brain; DrawingBrain records graphs and
 * pauses and can refuse prompts that hold a given phrase. Such refusals must be set before the
 * call they are meant for, and the records add up over all calls on one brain.
 */
#include "DrawingBrain.h"
#include "Eventually.h"
#include "OpenChatTurn.h"

#include "KivArtDrawing/Viver.h"
#include "KivBase/Files.h"
#include "KivFlux/SAM2Extractor.h"
#include "KivFlux/ToonCrafterGenerator.h"
#include "KivFlux/WanGenerator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace kiv::brain::test {

namespace {

// As the user's message, this gets both bloom tools offered.
constexpr std::string_view bloomSentence = "Bloom the dancers as a continuous line triptych";

using Cell = std::tuple<std::string, std::string, std::int64_t>;

// Sheets carry no dancer, so a missing one reads as "triptych" and drawings and sheets can share
// one comparison. The other defaults, an empty soul and variant -1, match no expected cell, so a
// missing field fails the test.
std::vector<Cell> cellsOf(const nlohmann::json& images)
{
    std::vector<Cell> cells;
    for (const auto& image : images)
        cells.emplace_back(image.value("dancer", "triptych"), image.value("soul", ""), image.value("variant", -1));
    return cells;
}

// Every dancer × the viver in name order × `variants`, as a bloom lists them.
std::vector<Cell> sortedCells(int variants)
{
    // The dancers keep an order of their own, which is not alphabetical; only the souls go by
    // name. The variant changes fastest: sortedCells(2) begins spin/Moravik/0, spin/Moravik/1,
    // spin/Orlento/0 and has 3 × 3 × 2 = 18 cells.
    std::vector<Cell> cells;
    for (auto dancer : { "spin", "arabesque", "leap" })
        for (auto soul : { "Moravik", "Orlento", "Tessaly" })
            for (int variant = 0; variant < variants; ++variant)
                cells.emplace_back(dancer, soul, variant);
    return cells;
}

// The brain's own hands over its engine, for batches the tools do not run.
art::Viver handsOf(DrawingBrain& brain)
{
    // The lambdas hold a reference to the brain, so the hands must not outlive it. The sleep does
    // nothing, so a retry follows at once.
    return art::Viver({ .engine = [&brain] { return brain.media().images->engine(); },
        .log = [&brain](std::string_view line) { brain.running.log.log().emit(Severity::info, line); },
        .sleep = [](std::chrono::nanoseconds, std::stop_token) {} });
}

} // namespace

TEST(BloomWiring, BloomDrawingKeepsNineDrawingsListsEachOnceAndShowsThemAsAGrid)
{
    DrawingBrain brain;
    brain.comfy.setPicture(kiv::test::testPNG(64, 64));

    // Without arguments variants falls back to 1, which gives 3 dancers × 3 souls × 1 = 9
    // pictures.
    auto answer = brain.call(std::string(bloomSentence), "bloom_drawing", nlohmann::json::object());
    EXPECT_EQ(brain.offeredBeyondMemory(), (std::vector<std::string> { "bloom_drawing", "bloom_triptych" }));

    EXPECT_EQ(answer["count"], 9);
    EXPECT_EQ(answer["dancers"], 3);
    EXPECT_EQ(answer["viver"], 3);
    EXPECT_EQ(answer["variants"], 1);
    EXPECT_EQ(answer["tool"], "bloom_drawing");
    EXPECT_EQ(cellsOf(answer["images"]), sortedCells(1));
    auto library = brain.media().images->currentLibrary();
    EXPECT_EQ(library->allUUIDs().size(), 9u);
    auto listed = brain.creations();
    for (const auto& image : answer["images"]) {
        auto record = library->get(image["uuid"]);
        // The checks below read through the record, so a missing one has to end the test here.
        ASSERT_TRUE(record);
        EXPECT_EQ(image["path"], record->filePath);
        EXPECT_EQ(base::readRegularFile(record->filePath), brain.comfy.picture());
        EXPECT_EQ(image["backend"], "flux");
        EXPECT_NE(record->prompt.value_or("").find(". Soul: "), std::string::npos);
        // Exactly one: a picture missing from the creations fails, and so does one listed twice.
        EXPECT_EQ(std::ranges::count_if(listed, [&](const imagegen::CreationItem& item) { return item.id == record->uuid; }), 1);
    }
    // The hands ran one after another, in the order the work was laid out.
    auto graphs = brain.comfy.queuedGraphs();
    ASSERT_EQ(graphs.size(), 9u);
    // Work order and answer order differ. The first graph is Tessaly's spin, as its phrase shows,
    // while the answer begins with Moravik, so the sorting is applied to the results and not to
    // the work.
    EXPECT_NE(graphs[0].dump().find("mid-spin"), std::string::npos);
    EXPECT_NE(graphs[0].dump().find("the pen never settles"), std::string::npos);
    EXPECT_NE(graphs[8].dump().find("mid-leap"), std::string::npos);
    EXPECT_TRUE(brain.running.waitForLog("[Viver] spin/Tessaly/v1 \u2713 attempt=1 backend=flux"));

    auto [title, page] = brain.shown();
    EXPECT_EQ(title, "Dancer Bloom \u00b7 9 images");
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Dancer Bloom</title>")) << page.substr(0, 200);
    EXPECT_NE(page.find("<span class=\"label\">spin \u00b7 Moravik</span><span class=\"sub\">v1 \u00b7 flux</span>"), std::string::npos);
    // The picture sits in the page itself as a data URL, so showing the page needs no picture
    // file.
    EXPECT_NE(page.find("data:image/png;base64," + base::base64Encode(brain.comfy.picture())), std::string::npos);
    EXPECT_TRUE(page.ends_with("</figure></div>\n</body></html>"));
}

TEST(BloomWiring, BloomTriptychDrawsOneSheetPerSoulAndAHandRetriesWithPauses)
{
    DrawingBrain brain;
    // One sheet holds the dancers together, so the count is souls × variants, 3 × 1, and not 9.
    auto answer = brain.call(std::string(bloomSentence), "bloom_triptych", { { "variants", 1 } });
    EXPECT_EQ(answer["count"], 3);
    EXPECT_EQ(answer["viver"], 3);
    EXPECT_EQ(cellsOf(answer["sheets"]), (std::vector<Cell> { { "triptych", "Moravik", 0 }, { "triptych", "Orlento", 0 }, { "triptych", "Tessaly", 0 } }));
    EXPECT_FALSE(answer["sheets"][0].contains("dancer"));
    EXPECT_EQ(answer["sheets"][0]["width"], 1536);
    EXPECT_EQ(brain.shown().first, "Dancer Triptych \u00b7 3 sheets");
    auto graph = brain.comfy.queuedGraphs().front().dump();
    EXPECT_NE(graph.find("  LEFT: ballet dancer mid-spin"), std::string::npos);
    EXPECT_TRUE(brain.recordedPauses().empty());

    // Tessaly's first sheet is refused, Moravik's every time, and Orlento's
    // pictures are made but cannot be kept.
    const auto keptOrlento = brain.running.log.occurrences("[Viver/triptych] Orlento/v1 \u2713");
    // The limit of 1 lets Tessaly's second attempt through; the next rule has no limit and refuses
    // Moravik each time. A rule finds its hand by a phrase from that soul's prompt.
    brain.refuse("the pen never settles", 1);
    brain.refuse("without the pen lifting");
    // Here the drawing works and the library's insert fails. That counts as a failed attempt and
    // is retried like a refusal.
    brain.refuseInserts("refuse_orlento", "prompt", "calm and final");
    auto retried = brain.call(std::string(bloomSentence), "bloom_triptych", nlohmann::json::object());
    EXPECT_EQ(retried["count"], 1);
    EXPECT_EQ(cellsOf(retried["sheets"]), (std::vector<Cell> { { "triptych", "Tessaly", 0 } }));
    using std::chrono::seconds;
    // A hand pauses 2 s after its first failure and 4 s after its second, and not at all after the
    // third, which is its last. Tessaly fails once and gives 2; Moravik and Orlento fail three
    // times and give 2 and 4 each.
    EXPECT_EQ(brain.recordedPauses(), (std::vector<seconds> { seconds(2), seconds(2), seconds(4), seconds(2), seconds(4) }));
    EXPECT_EQ(brain.running.log.occurrences("[Viver/triptych] Tessaly/v1 \u2717 attempt=1 \u2014 no picture: "), 1u);
    EXPECT_EQ(brain.running.log.occurrences("[Viver/triptych] Tessaly/v1 \u2713 attempt=2 backend=flux"), 1u);
    EXPECT_EQ(brain.running.log.occurrences("[Viver/triptych] Moravik/v1 \u2717 attempt=3"), 1u);
    EXPECT_EQ(brain.running.log.occurrences("[Viver/triptych] Orlento/v1 \u2717 attempt=3"), 1u);
    // No new success line, although pictures were made: a hand reports success only once its
    // picture is kept.
    EXPECT_EQ(brain.running.log.occurrences("[Viver/triptych] Orlento/v1 \u2713"), keptOrlento);
    EXPECT_EQ(brain.shown().first, "Dancer Triptych \u00b7 1 sheets");
}

// A machine without a network: the hosted service's name does not resolve
// (no name under .invalid ever does) and no ComfyUI server answers. The
// drawing is one failed call, naming the service and the network, after one
// try of the service and one error line, instead of nine drawings' three
// attempts each with their pauses.
TEST(BloomWiring, WithoutANetworkADrawingIsAFailedCallThatNamesThePictureServiceAfterOneTry)
{
    // The local model and the embedding handler keep the chat side of the turn working, so that
    // the picture backends are what fails. Verbose logging is needed for the checks on single
    // attempts further down.
    RunningBrain running({ .localModels = { std::string(chatModel) },
        .script = [](RunningBrain& brain) { brain.ollama.handle("POST", "/api/embed", ollamaEmbedding); },
        .adjust = [](BrainOptions& options) {
            options.comfyUIBaseURL = "http://127.0.0.1:1";
            options.pollinationsBaseURL = "https://image.pollinations.invalid";
        },
        .verbosity = Verbosity::verbose });
    const auto started = std::chrono::steady_clock::now();
    auto turn = turnCalling(running, "Please use a tool to draw me a picture of a cat.", "bloom_drawing", nlohmann::json::object());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(contains(turn.offered, "bloom_drawing")) << nlohmann::json(turn.offered);
    ASSERT_EQ(turn.toolResults.size(), 1u) << nlohmann::json(turn.events).dump();
    auto answer = nlohmann::json::parse(turn.toolResults[0], nullptr, false);
    EXPECT_EQ(answer["ok"], false) << turn.toolResults[0];
    const auto said = answer.value("error", "");
    EXPECT_THAT(said, testing::HasSubstr("bloom_drawing made no drawings: no ComfyUI server answers on this computer and the picture service Pollinations failed"));
    EXPECT_THAT(said, testing::HasSubstr("check this computer's network connection"));
    EXPECT_THAT(said, testing::HasSubstr("Mend what that names, or start a ComfyUI server on this computer"));
    // The failure has to reach the client too: the model reads ok as false in the tool result, the
    // client sees isError on the event.
    auto finished = std::ranges::find_if(turn.events, [](const nlohmann::json& event) { return event.value("type", "") == "tool_finish"; });
    ASSERT_NE(finished, turn.events.end());
    EXPECT_EQ((*finished)["isError"], true) << *finished;

    // The turn's own line says the call failed and why; no error line.
    const auto linesAt = [&](Severity severity) {
        auto lines = running.log.lines();
        const auto level = std::string(severityRawValue(severity)) + " ";
        std::erase_if(lines, [&](const std::string& line) { return !line.starts_with(level); });
        return lines;
    };
    EXPECT_TRUE(linesAt(Severity::error).empty()) << nlohmann::json(linesAt(Severity::error)).dump();
    auto pictureWarnings = running.log.lines();
    // Keeps the turn's own lines that mention the picture service. Exactly one may remain, so the
    // failure is told once and not once per drawing.
    std::erase_if(pictureWarnings, [](const std::string& line) { return line.find("[ChatStream] turn ") == std::string::npos || line.find("Pollinations") == std::string::npos; });
    ASSERT_EQ(pictureWarnings.size(), 1u) << running.log.output();
    EXPECT_THAT(pictureWarnings[0],
        testing::HasSubstr("the tool bloom_drawing failed: bloom_drawing made no drawings: no ComfyUI server answers on this computer and the picture service Pollinations failed"));
    EXPECT_LT(pictureWarnings[0].size(), 800u) << "the line names the service, not the prompt's whole address";
    EXPECT_EQ(running.log.occurrences("\u2717 attempt=2"), 0u) << "a drawing tried the unreachable service again";
    // First attempts must appear in the log, or the absence of second ones would prove nothing.
    // Their number is left open.
    EXPECT_GT(running.log.occurrences("\u2717 attempt=1"), 0u);
    auto attemptsAtInfo = linesAt(Severity::info);
    std::erase_if(attemptsAtInfo, [](const std::string& line) { return line.find("[Viver]") == std::string::npos; });
    EXPECT_TRUE(attemptsAtInfo.empty()) << "the attempts are the warning's detail, at debug: " << nlohmann::json(attemptsAtInfo).dump();
    // The time is reported and not checked, so a slow name lookup does not fail the test.
    std::printf("[ note ] the drawing's turn took %lld ms\n", static_cast<long long>(took.count()));
}

// The sentence typed to the default agent on a cloud model: offered the two
// bloom tools beside the memory's, and told to call the triptych first.
TEST(BloomWiring, ABloomTypedToACloudModelIsOfferedTheBloomToolsAndMustFirstCallTheTriptych)
{
    DrawingBrain brain;
    auto turn = cloudTurnCalling(brain.running, std::string(bloomSentence), "bloom_triptych", { { "variants", 1 } });
    auto offered = turn.offered;
    std::erase_if(offered, [](const std::string& name) { return name.starts_with("zuz_") || name.starts_with("memory_"); });
    // Sorting makes the comparison independent of the order in which the tools were offered.
    std::ranges::sort(offered);
    EXPECT_EQ(offered, (std::vector<std::string> { "bloom_drawing", "bloom_triptych" }));
    EXPECT_EQ(turn.toolChoice, (nlohmann::json { { "type", "tool" }, { "name", "bloom_triptych" } }));
    ASSERT_EQ(turn.toolResults.size(), 1u) << nlohmann::json(turn.events).dump();
    auto answer = nlohmann::json::parse(turn.toolResults[0], nullptr, false);
    EXPECT_EQ(answer["count"], 3) << turn.toolResults[0];
    EXPECT_EQ(cellsOf(answer["sheets"]), (std::vector<Cell> { { "triptych", "Moravik", 0 }, { "triptych", "Orlento", 0 }, { "triptych", "Tessaly", 0 } }));
    EXPECT_EQ(brain.shown().first, "Dancer Triptych \u00b7 3 sheets");
}

TEST(BloomWiring, BloomDrawingReadsVariantsLooselyAndAFailedBloomLeavesTheCanvasAlone)
{
    DrawingBrain brain;
    brain.comfy.setPicture(kiv::test::testPNG(32, 32));
    struct Case {
        nlohmann::json variants;
        std::size_t count;
        nlohmann::json reported;
    };
    // A whole number is accepted in several spellings: 2.0 gives 9 × 2 = 18 pictures, and the text
    // "3" gives 27.
    for (const auto& [variants, count, reported] :
        { Case { 2.0, 18, 2 }, Case { "3", 27, 3 }, Case { 1, 9, 1 } }) {
        auto answer = brain.call(std::string(bloomSentence), "bloom_drawing", { { "variants", variants } });
        EXPECT_EQ(answer["count"], count) << variants;
        EXPECT_EQ(answer["variants"], reported) << variants;
        EXPECT_EQ(brain.shown().first, fmt::format("Dancer Bloom \u00b7 {} images", count));
    }
    // A count of another type is refused before any drawing, not read as the default;
    // a count written as text is the number it names.
    EXPECT_EQ(turnCalling(brain.running, std::string(bloomSentence), "bloom_drawing", { { "variants", nlohmann::json::array({ 2 }) } }).toolResults,
        (std::vector<std::string> { "Tool 'bloom_drawing' was not run: `variants` must be an integer, not an array. Call it again with arguments that fit its schema." }));
    // A fraction is refused as well and not cut down to 2. The reply is a plain sentence instead
    // of a JSON answer, so it is compared as text.
    EXPECT_EQ(turnCalling(brain.running, std::string(bloomSentence), "bloom_drawing", { { "variants", 2.9 } }).toolResults,
        (std::vector<std::string> { "Tool 'bloom_drawing' was not run: `variants` must be an integer, not the fraction 2.9. Call it again with arguments that fit its schema." }));

    // Replaces the page left by the blooms above, so that a page written by the failing bloom
    // would be noticed.
    brain.canvas().write("Notes", "<p>the user's own page</p>");
    // The phrase is common to the drawing prompts and the rule has no limit, so all nine drawings
    // use up their attempts.
    brain.refuse("Single continuous line drawing");
    auto nothing = brain.call(std::string(bloomSentence), "bloom_drawing", nlohmann::json::object());
    // Nothing made is a failed call.
    const std::string nothingMade = "bloom_drawing made no drawings: every picture backend failed (ComfyUI, then Pollinations); the last said: ";
    EXPECT_EQ(nothing["ok"], false) << nothing;
    EXPECT_TRUE(nothing["error"].get<std::string>().starts_with(nothingMade)) << nothing;
    EXPECT_GT(nothing["error"].get<std::string>().size(), nothingMade.size()) << "the call's error names the backend's own failure: " << nothing;
    EXPECT_EQ(brain.shown(), (std::pair<std::string, std::string> { "Notes", "<p>the user's own page</p>" }));
    // 9 drawings × 2 pauses between three attempts = 18. The blooms that worked and the calls
    // refused for their arguments added none.
    EXPECT_EQ(brain.recordedPauses().size(), 18u);
}

TEST(BloomWiring, AFullBloomOfLargePicturesStillFitsTheCanvas)
{
    DrawingBrain brain;
    // About a mebibyte each, so the 36 pictures together are past the canvas's cap.
    brain.comfy.setPicture(kiv::test::testPNG(600, 600));
    // Guards the premise: with smaller pictures the page might fit as it is, and the test would
    // show nothing.
    ASSERT_GT(brain.comfy.picture().size(), std::size_t { 1'000'000 });

    auto answer = brain.call(std::string(bloomSentence), "bloom_drawing", { { "variants", 4 } });
    EXPECT_EQ(answer["count"], 36);
    EXPECT_EQ(answer["variants"], 4);
    EXPECT_EQ(cellsOf(answer["images"]), sortedCells(4));
    auto [title, page] = brain.shown();
    EXPECT_EQ(title, "Dancer Bloom \u00b7 36 images");
    // 36 pictures of over 1,000,000 bytes each would exceed 48,000,000 characters as Base64. The
    // figure count below shows that the page was not made to fit by leaving pictures out.
    EXPECT_LE(page.size(), canvas::CanvasStore::kMaxContentBytes);
    std::size_t figures = 0;
    for (auto at = page.find("<figure>"); at != std::string::npos; at = page.find("<figure>", at + 1))
        ++figures;
    EXPECT_EQ(figures, 36u);
}

TEST(BloomWiring, ABatchRunsAtMostItsWindowOfHandsAndSortsWhatTheyMade)
{
    DrawingBrain brain;
    auto hands = handsOf(brain);
    const auto& dancers = art::Viver::defaultDancers();
    const auto& roster = art::Viver::drawingRoster();

    // The last argument is the window of hands at work together. A window of 0 still draws
    // everything, one hand at a time.
    auto all = hands.bloomDrawings(dancers, roster, 2, std::nullopt, 0);
    std::vector<Cell> cells;
    for (const auto& image : all)
        cells.emplace_back(image.dancerLabel, image.soulName, image.variant);
    EXPECT_EQ(cells, sortedCells(2));
    // One hand at a time: every queued graph is fetched before the next is queued.
    std::vector<std::string> steps;
    for (const auto& request : brain.comfy.requests()) {
        if (request.target.starts_with("/prompt"))
            steps.push_back("prompt");
        else if (request.target.starts_with("/view"))
            steps.push_back("view");
    }
    // 18 drawings, each with one graph queued and one picture fetched.
    ASSERT_EQ(steps.size(), 36u);
    // Two hands at work together could put two prompts side by side, which would break this
    // alternation.
    for (std::size_t index = 0; index < steps.size(); ++index)
        EXPECT_EQ(steps[index], index % 2 == 0 ? "prompt" : "view") << index;

    // Several at once, one failing: the rest come back in the same order.
    brain.refuse("horizontal split, arms thrown wide, head tilted back. Soul: reduced essential gesture, fewest possible strokes, every line "
                 "load-bearing, calm and final. Variant 2.");
    // With several hands at work the finishing order is open, so the equal lists show that results
    // are sorted afterwards and that a failed drawing leaves no empty entry.
    auto most = hands.bloomDrawings(dancers, roster, 2, std::nullopt, 4);
    std::vector<Cell> mostCells;
    for (const auto& image : most)
        mostCells.emplace_back(image.dancerLabel, image.soulName, image.variant);
    auto expected = sortedCells(2);
    std::erase(expected, Cell { "leap", "Orlento", 1 });
    EXPECT_EQ(mostCells, expected);
}

TEST(BloomWiring, StoppingTheTurnEndsABloomBetweenItsHandsAndKeepsWhatWasDrawn)
{
    DrawingBrain brain;
    // The first hand draws; the second is refused once and pauses before its
    // next attempt, and the client leaves during that pause.
    brain.refuse("without the pen lifting", 1);
    // Must be set before the turn starts: a pause that ended by itself would let the second
    // attempt go ahead.
    brain.pauseUntilStopped();
    auto client = openTurnCalling(brain.running, std::string(bloomSentence), "bloom_drawing", nlohmann::json::object());
    // Closing only once the pause has begun fixes the moment of the stop. An earlier close could
    // end the turn before the first picture was kept.
    ASSERT_TRUE(brain.waitForPauses(1));
    client->close();

    // The turn winds down on its own after the close, so the page is polled for. A stopped bloom
    // still shows its page, here with the one picture it kept.
    ASSERT_TRUE(eventually([&] { return brain.shown().first == "Dancer Bloom \u00b7 1 images"; }, RunningBrain::waitLimit))
        << brain.shown().first;
    EXPECT_EQ(brain.pausesStopped(), 1);
    // One graph for the drawing that worked and one for the refused attempt; no third hand began.
    EXPECT_EQ(brain.comfy.queuedGraphs().size(), 2u);
    auto library = brain.media().images->currentLibrary();
    ASSERT_EQ(library->allUUIDs().size(), 1u);
    auto kept = library->get(library->allUUIDs().front());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::filesystem::exists(kept->filePath));
    EXPECT_NE(brain.shown().second.find("<span class=\"label\">spin \u00b7 Tessaly</span>"), std::string::npos);
    EXPECT_EQ(brain.running.log.occurrences("[Viver] spin/Moravik/v1 \u2717 attempt=1"), 1u);
    // The stop ends the pause without the retry it was waiting for.
    EXPECT_EQ(brain.running.log.occurrences("attempt=2"), 0u);
}

} // namespace kiv::brain::test
