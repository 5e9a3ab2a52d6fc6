// The graph-index recall path as the running brain wires it: the user's
// kiv.memory.radazur setting switches recall to the graph, whose snapshot a
// later start restores only while the memories are the same.

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivUserDefaults/UserDefaults.h"
#include "RunningBrain.h"
#include "SeededMemories.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

std::string memoryText(int i) { return "memory " + std::to_string(i) + " about " + (i % 2 ? "the harbour" : "the orchard") + " in week " + std::to_string(i); }

// Starts a brain on the folder, turns the switch on and recalls once; answers
// the brain's log lines of that recall and its results.
std::pair<std::string, std::vector<memory::IndexSearchResult>> recallWithSwitchOn(const std::string& directory, const std::string& query)
{
    // Verbose: the memory index's opening is a debug line.
    RunningBrain running({ .adjust = [&](BrainOptions& options) { options.directory = directory; }, .verbosity = Verbosity::verbose });
    EXPECT_TRUE(running.waitForLog("[MemoryIndex] "));
    // Another handle on the brain's settings file, as the user's own writer would be.
    defaults::UserDefaults settings(running.brain->context().shared->settings.filePath());
    EXPECT_TRUE(settings.setBool("kiv.memory.radazur", true).has_value());
    auto before = running.log.output().size();
    auto results = running.brain->context().memory->vectorMemory->index->search(query, 3, 0, std::nullopt, memory::AgentRole::directUser);
    return { running.log.output().substr(before), std::move(results) };
}

TEST(GraphRecallWiring, TheSettingSendsRecallThroughTheGraphAndItsSnapshotFollowsTheIds)
{
    kiv::test::TempDir keep;
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i)
        texts.push_back(memoryText(i));
    seedMemories(keep.path(), texts);

    auto [built, results] = recallWithSwitchOn(keep.path(), memoryText(17));
    EXPECT_NE(built.find("HNSW substrate built — 60 of 60 entries indexed"), std::string::npos) << built;
    EXPECT_NE(built.find("HNSW snapshot saved ("), std::string::npos) << built;
    EXPECT_TRUE(std::filesystem::exists(keep.path() + "/memory/hnsw-graph.plist"));
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().text, memoryText(17));

    auto [restored, again] = recallWithSwitchOn(keep.path(), memoryText(17));
    EXPECT_NE(restored.find("HNSW substrate restored from snapshot — 60 entries"), std::string::npos) << restored;
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front().text, memoryText(17));

    seedMemories(keep.path(), { "a memory added between the starts" });
    auto stale = recallWithSwitchOn(keep.path(), memoryText(17)).first;
    EXPECT_NE(stale.find("HNSW snapshot stale (id set mismatch) — rebuilding"), std::string::npos) << stale;
    EXPECT_NE(stale.find("HNSW substrate built — 61 of 61 entries indexed"), std::string::npos) << stale;
}

} // namespace
} // namespace kiv::brain::test
