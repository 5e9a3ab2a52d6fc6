/*
 * Checks how three figures are cut out of one triptych by a segmentation run on a fake ComfyUI
 * server. The extractor uploads the picture, queues a graph with one click point for each third,
 * polls the history until the output nodes 9, 10 and 11 are all present, then fetches their files
 * as left, center and right. Tests script the outputs and files before the call and afterwards
 * count the requests, which tells a run that is still awaited from one that ended but cannot be
 * used.
 */
#include "ComfyTestKit.h"

#include "KivFlux/SAM2Extractor.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

namespace kiv::flux::test {

namespace {

using kiv::test::FakeComfyUI;

// Gives one node's output in the shape the history reports it: an images list with a single file
// entry.
nlohmann::json fileList(const std::string& name)
{
    return { { "images", { { { "filename", name }, { "subfolder", "" }, { "type", "output" } } } } };
}

} // namespace

TEST(SAM2Extractor, PlacesOnePointInTheMiddleOfEachThirdOfThePicture)
{
    // The points lie at 1/6, 3/6 and 5/6 of the width and half the height, rounded down: 1024 / 6
    // = 170.67 gives 170, and 5 * 1024 / 6 = 853.33 gives 853. At 5 by 3 the same sums give x = 0,
    // 2, 4 and y = 1.
    EXPECT_EQ(SAM2Extractor::panelPoints(1024, 512),
        (std::array<std::string, 3> { R"([{"x":170,"y":256}])", R"([{"x":512,"y":256}])", R"([{"x":853,"y":256}])" }));
    EXPECT_EQ(SAM2Extractor::panelPoints(5, 3), (std::array<std::string, 3> { R"([{"x":0,"y":1}])", R"([{"x":2,"y":1}])", R"([{"x":4,"y":1}])" }));
}

TEST(SAM2Extractor, CutsTheThreeFiguresAndReturnsThemLeftCenterRight)
{
    FakeComfyUI server;
    // nlohmann::json sorts its keys as text, so walking these outputs gives 10, 11, 9, which is
    // center, right, left. The figures must therefore be picked by node id to come back in the
    // right order.
    server.setOutputs([](const nlohmann::json&) {
        return nlohmann::json { { "11", fileList("right.png") }, { "9", fileList("left.png") }, { "10", fileList("center.png") } };
    });
    for (const auto& name : { "left", "center", "right" })
        server.serveFile(std::string(name) + ".png", { 200, {}, std::string("figure ") + name });
    LineLog log;
    SAM2Extractor extractor(connectionTo(server.baseUrl(), log), "cpu");
    const auto triptych = kiv::test::testPNG(1024, 512);

    auto figures = extractor.extractFigures(triptych, 1024, 512);

    ASSERT_TRUE(figures);
    EXPECT_EQ(*figures, (std::vector<std::string> { "figure left", "figure center", "figure right" }));
    auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].picture, triptych);
    EXPECT_TRUE(uploads[0].boundary.starts_with("kiv-sam2-"));
    EXPECT_TRUE(uploads[0].fileName.starts_with("kiv_triptych_"));
    auto graph = server.queuedGraphs().at(0);
    EXPECT_EQ(graph.size(), 11u);
    EXPECT_EQ(graph["1"]["inputs"]["image"], uploads[0].fileName);
    EXPECT_EQ(graph["2"]["inputs"]["device"], "cpu");
    // Nodes 3, 4 and 5 take the left, center and right points, the same strings that panelPoints
    // gives for this size.
    EXPECT_EQ(graph["3"]["inputs"]["coordinates_positive"], R"([{"x":170,"y":256}])");
    EXPECT_EQ(graph["4"]["inputs"]["coordinates_positive"], R"([{"x":512,"y":256}])");
    EXPECT_EQ(graph["5"]["inputs"]["coordinates_positive"], R"([{"x":853,"y":256}])");
    // The center node keeps the model loaded and the right one, third of the three, does not, so
    // the model is not held after the last figure.
    EXPECT_EQ(graph["4"]["inputs"]["keep_model_loaded"], true);
    EXPECT_EQ(graph["5"]["inputs"]["keep_model_loaded"], false);
    // Node 7 takes its alpha from output 0 of node 4, which ties it to the center point.
    EXPECT_EQ(graph["7"]["inputs"]["alpha"], nlohmann::json::array({ "4", 0 }));
    EXPECT_EQ(graph["10"]["inputs"]["filename_prefix"], "kiv_extract_center");
    EXPECT_TRUE(log.lines().empty());
}

TEST(SAM2Extractor, GivesUpAtOnceWhenAFinishedRunsFileCannotBeFetched)
{
    FakeComfyUI server;
    server.setOutputs([](const nlohmann::json&) {
        // Node 10 is present but has no file. The presence of the three ids makes the run
        // finished, so the empty list is a failed download and not a reason to poll again.
        return nlohmann::json { { "9", fileList("left.png") }, { "10", { { "images", nlohmann::json::array() } } }, { "11", fileList("right.png") } };
    });
    server.serveFile("left.png", { 200, {}, "figure left" });
    server.serveFile("right.png", { 200, {}, "figure right" });
    LineLog log;
    SAM2Extractor extractor(connectionTo(server.baseUrl(), log), "cpu");

    EXPECT_FALSE(extractor.extractFigures(kiv::test::testPNG(8, 4), 8, 4));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "SAM2: history surfaced but image download failed" });
    EXPECT_EQ(server.count("GET", "/history/"), 1u);
    EXPECT_EQ(server.count("GET", "/view?filename=left"), 1u);
    // Fetching goes left, center, right and stops at the first failure, so the right file is never
    // requested.
    EXPECT_EQ(server.count("GET", "/view?filename=right"), 0u);
}

TEST(SAM2Extractor, ARunMissingOneOfItsThreeNodesIsNotFinished)
{
    FakeComfyUI server;
    // Here node 11 is absent altogether, which counts as still running: the extractor looks 300
    // times and fetches nothing, not even the two files already listed.
    server.setOutputs([](const nlohmann::json&) { return nlohmann::json { { "9", fileList("left.png") }, { "10", fileList("center.png") } }; });
    LineLog log;
    SAM2Extractor extractor(connectionTo(server.baseUrl(), log), "cpu");

    EXPECT_FALSE(extractor.extractFigures(kiv::test::testPNG(8, 4), 8, 4));
    EXPECT_EQ(server.count("GET", "/history/"), 300u);
    EXPECT_EQ(server.count("GET", "/view"), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "SAM2 poll timeout for prompt prompt-1" });
}

TEST(SAM2Extractor, IsAvailableOnlyWhenTheServerKnowsTheSegmentationNode)
{
    struct Case {
        std::string body;
        bool available;
    };
    // Only the key matters: a null value still counts as known, while an array holding the name as
    // text does not, since it has no keys.
    for (const auto& testCase : { Case { "{}", false }, Case { "[\"Sam2Segmentation\"]", false }, Case { R"({"Sam2Segmentation":null})", true } }) {
        FakeComfyUI server;
        server.answerObjectInfo("Sam2Segmentation", { 200, {}, testCase.body });
        LineLog log;
        SAM2Extractor extractor(connectionTo(server.baseUrl(), log), "cpu");
        EXPECT_EQ(extractor.checkAvailable(), testCase.available) << testCase.body;
    }
}

TEST(SAM2Extractor, AFailedUploadEndsWithItsTwoLines)
{
    FakeComfyUI server;
    server.answerUpload({ 500, {}, "disk full" });
    LineLog log;
    SAM2Extractor extractor(connectionTo(server.baseUrl(), log), "cpu");
    // The text is no picture, yet it gets as far as the upload: the size is taken from the
    // arguments and the bytes are not checked first.
    EXPECT_FALSE(extractor.extractFigures("triptych", 9, 3));
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "SAM2 upload failed: HTTP 500", "SAM2: triptych upload failed" }));
    EXPECT_EQ(server.count("POST", "/prompt"), 0u);
}

} // namespace kiv::flux::test
