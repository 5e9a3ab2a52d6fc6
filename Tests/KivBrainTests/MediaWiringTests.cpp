#include "RunningBrain.h"

#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivFlux/SAM2Extractor.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {

namespace {

struct MediaBrain {
    kiv::test::FakeComfyUI comfy;
    RunningBrain running { RunningBrain::Setup { .adjust = [this](BrainOptions& options) { options.comfyUIBaseURL = comfy.baseUrl() + "/"; } } };

    MediaAssembly& media() { return *running.brain->context().media; }
};

} // namespace

TEST(MediaWiring, TheBrainsPictureWorkflowsRenderOnTheNamedServerAndLogTheirFailures)
{
    MediaBrain brain;
    brain.comfy.setPicture(kiv::test::testPNG(320, 200));

    ASSERT_TRUE(brain.media().flux->checkComfyUI());
    auto picture = brain.media().flux->generate("a lighthouse on a cliff at dusk", 512, 512, 4);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->data, brain.comfy.picture());
    EXPECT_EQ(brain.comfy.count("POST", "/prompt"), 1u);

    ASSERT_TRUE(brain.media().kontext->checkAvailable());
    auto edited = brain.media().kontext->generate("paint the lighthouse red", kiv::test::testPNG(64, 64), 20, 2.5);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->width, 320);
    EXPECT_EQ(edited->height, 200);

    auto extractor = brain.media().makeSAM2Extractor();
    ASSERT_TRUE(extractor->checkAvailable());
    EXPECT_EQ(extractor->buildExtractionWorkflow("t.png", 96, 32)["2"]["inputs"]["device"], "cpu");

    brain.comfy.answerPrompt({ 500, {}, "out of memory" });
    EXPECT_FALSE(brain.media().flux->generate("a second lighthouse", 512, 512, 4));
    EXPECT_FALSE(brain.media().kontext->generate("paint it blue", kiv::test::testPNG(64, 64), 20, 2.5));
    EXPECT_TRUE(brain.running.waitForLog("ComfyUI /prompt failed: HTTP 500"));
    EXPECT_TRUE(brain.running.waitForLog("Kontext /prompt failed: HTTP 500 \u2014 out of memory"));
}

} // namespace kiv::brain::test
