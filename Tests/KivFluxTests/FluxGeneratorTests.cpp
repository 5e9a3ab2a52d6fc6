/*
 * Checks the workflow graph that the Flux generator queues and the picture it hands back. One test
 * runs whole generations against a fake ComfyUI server and reads the queued graphs from it; the
 * other builds graphs directly, without a server, to look at their seeds.
 */
#include "ComfyTestKit.h"

#include "KivFlux/FluxGenerator.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv::flux::test {

TEST(FluxGenerator, QueuesTheNineNodeSchnellGraphAndReturnsTheSavedFileAtTheAskedSize)
{
    kiv::test::FakeComfyUI server;
    LineLog log;
    FluxGenerator generator(connectionTo(server.baseUrl(), log));

    auto first = generator.generate("a lighthouse at dusk", 768, 512, 4);
    // The same request again: the two graphs may differ in their seed and in nothing else.
    auto second = generator.generate("a lighthouse at dusk", 768, 512, 4);

    ASSERT_TRUE(first && second);
    // The stand-in's picture is 64×32: the size is the one asked for, not the file's.
    EXPECT_EQ(first->data, server.picture());
    EXPECT_EQ(first->width, 768);
    EXPECT_EQ(first->height, 512);
    auto graphs = server.queuedGraphs();
    ASSERT_EQ(graphs.size(), 2u);
    const auto& graph = graphs[0];
    std::set<std::string> ids;
    for (const auto& [id, node] : graph.items())
        ids.insert(id);
    EXPECT_EQ(ids, (std::set<std::string> { "1", "2", "3", "4", "5", "6", "7", "8", "9" }));
    EXPECT_EQ(graph["9"]["class_type"], "SaveImage");
    EXPECT_EQ(graph["9"]["inputs"]["filename_prefix"], "gateway");
    // A link is a pair of node id and output index, so the saved image is output 0 of node 8.
    EXPECT_EQ(graph["9"]["inputs"]["images"], nlohmann::json::array({ "8", 0 }));
    const auto& sampler = graph["7"]["inputs"];
    // The type needs its own check, because an integer 1 would also compare equal to 1.0.
    EXPECT_TRUE(sampler["cfg"].is_number_float());
    EXPECT_EQ(sampler["cfg"], 1.0);
    EXPECT_EQ(sampler["sampler_name"], "euler");
    EXPECT_EQ(sampler["scheduler"], "simple");
    EXPECT_EQ(sampler["steps"], 4);
    EXPECT_EQ(graph["4"]["inputs"]["text"], "a lighthouse at dusk");
    EXPECT_EQ(graph["5"]["inputs"]["text"], "");
    EXPECT_EQ(graph["6"]["inputs"], (nlohmann::json { { "width", 768 }, { "height", 512 }, { "batch_size", 1 } }));

    // The graph is taken by value, so the seeds are still there for the comparison that follows.
    auto withoutSeed = [](nlohmann::json value) {
        value["7"]["inputs"].erase("seed");
        return value;
    };
    EXPECT_EQ(withoutSeed(graphs[0]), withoutSeed(graphs[1]));
    EXPECT_NE(graphs[0]["7"]["inputs"]["seed"], graphs[1]["7"]["inputs"]["seed"]);
    EXPECT_TRUE(log.lines().empty());
}

TEST(FluxGenerator, DrawsEverySeedFromTheSignedThirtyOneBitRange)
{
    std::set<std::int64_t> seeds;
    for (int i = 0; i < 200; ++i) {
        auto seed = FluxGenerator::buildFluxSchnellWorkflow("x", 8, 8, 1)["7"]["inputs"]["seed"];
        ASSERT_TRUE(seed.is_number_integer());
        auto value = seed.get<std::int64_t>();
        EXPECT_GE(value, 0);
        // This is 2^31 - 1, the largest signed 32-bit value.
        EXPECT_LE(value, 2'147'483'647);
        seeds.insert(value);
    }
    // A few repeats among 200 random draws are allowed; a fixed or barely varying seed is not.
    EXPECT_GT(seeds.size(), 190u);
}

} // namespace kiv::flux::test
