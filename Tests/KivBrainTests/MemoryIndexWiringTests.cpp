// The memory index as the running brain opens it: the start-up lines, the
// hot set loaded at start, and the memory count route.

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "RunningBrain.h"
#include "SeededMemories.h"

#include <gtest/gtest.h>

namespace kiv::brain::test {
namespace {

TEST(MemoryIndexWiring, StartOpensTheIndexAndTheCountRouteAnswersFromIt)
{
    kiv::test::TempDir keep;
    seedMemories(keep.path(), { "the boat is moored at pier four", "lunch with Dana on friday", "the spare key is under the mat" });

    // The stores' opening lines are debug lines.
    RunningBrain running({ .adjust = [&](BrainOptions& options) { options.directory = keep.path(); }, .verbosity = Verbosity::verbose });
    ASSERT_TRUE(running.waitForLog("[MemoryIndex] 3 memories loaded"));
    auto output = running.log.output();
    EXPECT_NE(output.find("[Brain.DEBUG] [ZuZ·Index] ZuZ initialized — 0 entries (ready)\n"), std::string::npos) << output;
    EXPECT_LT(output.find("[MemoryIndex] 3 memories loaded"), output.find("[StreamStore] ")) << "the index reports before the stream";

    auto answer = running.get("/v1/memory/count");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"count":3})");

    // Nothing asks for the hot set: the start-up loads it by itself.
    ASSERT_TRUE(running.waitForLog("✓ loaded 3 of 3 total memories (hot set, encoder="));
    auto& index = *running.brain->context().memory->vectorMemory->index;
    EXPECT_TRUE(index.isLoaded());
    auto results = index.search("where is the spare key", 3, 0, std::nullopt, memory::AgentRole::directUser);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().text, "the spare key is under the mat");

    ASSERT_TRUE(index.add("the plants need water on sunday", "fact", "test", 0.5, time::Clock::now()));
    EXPECT_EQ(running.get("/v1/memory/count").body, R"({"count":4})");
}

} // namespace
} // namespace kiv::brain::test
