// The graph-index recall path over a real vectors.db and a real snapshot
// file; the local model server is down, so memories and queries are embedded
// on device.

#include "KivMemory/Index/MemoryGraphSearch.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::memory {
namespace {

// The expected log texts below spell out 200 and 201, so they have to change together with this
// number.
constexpr int kMemories = 200;

std::string memoryText(int i)
{
    static const char* topics[] = { "sailing", "violin", "sourdough", "chess", "orchids", "cycling", "pottery", "astronomy" };
    // The number keeps each text distinct, which matters because the index refuses duplicates. For
    // i = 42 the topic is number 42 % 8 = 2 and the day 294 % 31 = 15: "note 42 about sourdough
    // practice on day 15".
    return "note " + std::to_string(i) + " about " + topics[i % 8] + " practice on day " + std::to_string(i * 7 % 31);
}

// One process's view of the memory folder: a store, the index and its graph
// path, with the switch held by the test.
struct GraphProcess {
    // Must stay the first member: the initializers of the store and the retriever configuration
    // below read it.
    std::string dir;
    bool radazur { true };
    VectorStore store { VectorStore::pathUnder(dir) };
    LocalEmbedding embedding { LocalEmbedding::Options {} };
    MemoryRetrieverConfig retriever { { MemoryRetrieverConfig::pathIn(dir) } };
    std::unique_ptr<MemoryIndex> index;
    // Built with a raw pointer to the index, so it is declared after the index and destroyed
    // before it.
    std::unique_ptr<MemoryGraphSearch> graph;

    explicit GraphProcess(std::string directory)
        : dir(std::move(directory))
    {
        MemoryIndex::Options options;
        options.store = &store;
        options.encoder = MemoryEncoder::of(embedding);
        options.retrieverConfig = &retriever;
        options.refreshInterval = std::chrono::hours(1);
        // Both callbacks capture this, so the object must not move. They read the members at the
        // time of the call, which lets a test flip the switch between recalls and lets the graph
        // be created after the index that calls it.
        options.readRadazurFlag = [this] { return radazur; };
        options.graphSearch = [this](const GraphSearchRequest& request) { return graph->search(request); };
        index = std::make_unique<MemoryIndex>(std::move(options));
        graph = std::make_unique<MemoryGraphSearch>(
            MemoryGraphSearch::Options { index.get(), MemoryEncoder::of(embedding), vectorindex::HNSWSnapshotFile::pathIn(dir) });
        index->initialize();
    }

    std::vector<IndexSearchResult> recall(const std::string& query, int64_t topK = 5)
    {
        return index->search(query, topK, 0.0, std::nullopt, AgentRole::directUser);
    }

    // The log lines of one recall.
    std::string recallLogging(const std::string& query, std::vector<IndexSearchResult>* results = nullptr)
    {
        // GoogleTest allows one capture of stderr at a time, so no caller may already hold one.
        // Capturing just around the recall keeps the log lines of seeding out of the text.
        testing::internal::CaptureStderr();
        auto hits = recall(query);
        if (results)
            *results = std::move(hits);
        return testing::internal::GetCapturedStderr();
    }
};

void seedMemories(GraphProcess& process, int count)
{
    // A failed assertion leaves only this helper; the test that called it goes on.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(process.index->add(memoryText(i), "fact", "conversation", 0.5, time::Clock::now()).has_value()) << i;
}

TEST(MemoryGraphSearch, TheSwitchSendsRecallThroughTheGraphBuiltOnceAndSaved)
{
    kiv::test::TempDir dir;
    GraphProcess process(dir.path());
    seedMemories(process, kMemories);

    // The plain path runs first, while no graph exists yet, so isBuilt can show that it leaves the
    // graph alone.
    process.radazur = false;
    EXPECT_FALSE(process.recall(memoryText(42)).empty());
    EXPECT_FALSE(process.graph->isBuilt()) << "the plain path never prepares the graph";

    process.radazur = true;
    std::vector<IndexSearchResult> results;
    // The first recall with the switch on does the whole preparation: it builds the graph from the
    // resident entries and saves the snapshot.
    auto logged = process.recallLogging(memoryText(42), &results);
    EXPECT_NE(logged.find("HNSW substrate built — 200 of 200 entries indexed"), std::string::npos) << logged;
    EXPECT_NE(logged.find("HNSW snapshot saved ("), std::string::npos) << logged;
    EXPECT_TRUE(std::filesystem::exists(process.graph->snapshotPath()));
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().text, memoryText(42));
    EXPECT_EQ(results.front().rank, 1);
    EXPECT_LE(results.size(), 5u);
    EXPECT_TRUE(process.graph->isBuilt());
    // The graph holds one float vector for each seeded memory.
    EXPECT_EQ(process.graph->floatVectorCount(), static_cast<size_t>(kMemories));

    // Later recalls reuse the graph; a removed memory leaves the results with
    // the hot set even though its node stays in the graph.
    ASSERT_TRUE(process.index->remove(results.front().id));
    logged = process.recallLogging(memoryText(42), &results);
    // Neither a "built" nor a "restored" line appears, so the removal did not make the graph
    // prepare itself again.
    EXPECT_EQ(logged.find("HNSW substrate"), std::string::npos) << logged;
    for (const auto& hit : results)
        EXPECT_NE(hit.text, memoryText(42));
}

TEST(MemoryGraphSearch, ALaterProcessRestoresTheSnapshotOnlyForTheSameIds)
{
    kiv::test::TempDir dir;
    int64_t expectedTop = 0;
    {
        // The switch is on by default, so the recall in this block builds the graph and saves the
        // snapshot. The end of the block closes the first process's store before the next one
        // opens the folder.
        GraphProcess first(dir.path());
        seedMemories(first, kMemories);
        auto results = first.recall(memoryText(7));
        ASSERT_FALSE(results.empty());
        expectedTop = results.front().id;
    }
    {
        GraphProcess same(dir.path());
        std::vector<IndexSearchResult> results;
        auto logged = same.recallLogging(memoryText(7), &results);
        // Nothing was added or removed in between, so the ids in the snapshot match those of the
        // hot set and the file is accepted.
        EXPECT_NE(logged.find("HNSW substrate restored from snapshot — 200 entries"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("HNSW snapshot saved"), std::string::npos) << "a restored graph is not written again";
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.front().id, expectedTop);

        // Dropped in memory only: the unchanged hot set restores again.
        same.graph->invalidate();
        logged = same.recallLogging(memoryText(7));
        EXPECT_NE(logged.find("HNSW substrate restored from snapshot"), std::string::npos) << logged;
        // Added after the last recall, so the snapshot on disk still names 200 ids while the store
        // now holds 201.
        ASSERT_TRUE(same.index->add("a fresh memory about kayaking", "fact", "conversation", 0.5, time::Clock::now()).has_value());
    }
    {
        GraphProcess grown(dir.path());
        std::vector<IndexSearchResult> results;
        // The first recall of this process compares the ids, rejects the snapshot and builds from
        // all 201 entries; the new memory is then found through the fresh graph.
        auto logged = grown.recallLogging("a fresh memory about kayaking", &results);
        EXPECT_NE(logged.find("HNSW snapshot stale (id set mismatch) — rebuilding"), std::string::npos) << logged;
        EXPECT_NE(logged.find("HNSW substrate built — 201 of 201 entries indexed"), std::string::npos) << logged;
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.front().text, "a fresh memory about kayaking");

        // Deleting the file as well forces a fresh build, silently.
        grown.graph->invalidate();
        // Dropping the graph from memory alone would restore it from the snapshot just saved, so
        // the file has to go too.
        grown.graph->invalidatePersistence();
        logged = grown.recallLogging(memoryText(3));
        // With no file there is no id set to compare, so the stale message must be absent.
        EXPECT_EQ(logged.find("HNSW snapshot stale"), std::string::npos) << logged;
        EXPECT_NE(logged.find("HNSW substrate built — 201 of 201"), std::string::npos) << logged;
    }
}

TEST(MemoryGraphSearch, EmptyWhenThereIsNothingToSearch)
{
    kiv::test::TempDir dir;
    GraphProcess process(dir.path());
    EXPECT_TRUE(process.recall("anything at all").empty()) << "an empty hot set";
    seedMemories(process, 3);
    // Drops whatever the recall on the empty set left behind, so the searches below prepare the
    // graph from the three memories.
    process.graph->invalidate();
    // These calls go straight to the graph search, past the index and its switch.
    EXPECT_TRUE(process.graph->search({ "", 5 }).empty());
    auto results = process.graph->search({ memoryText(1), 0 });
    EXPECT_TRUE(results.empty()) << "topK 0";
    // A topK whose candidate count overflows is capped, not wrapped.
    results = process.graph->search({ memoryText(1), INT64_MAX });
    // With only three memories, the largest possible topK returns all three, best match first.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.front().text, memoryText(1));
}

TEST(RadazurSubstrateSwitch, ReadsAbsentAsOffAndWritesTheSetting)
{
    kiv::test::TempDir dir;
    defaults::UserDefaults settings(dir.path() + "/ai.qavo.Kiv.json");
    RadazurSubstrateSwitch radazur(settings);
    // The reader is made once and asked again after each change, so it has to look the setting up
    // at every call. A key that was never written reads as off.
    auto reader = RadazurSubstrateSwitch::readerOf(settings);
    EXPECT_FALSE(radazur.enabled());
    EXPECT_FALSE(reader());
    testing::internal::CaptureStderr();
    radazur.set(true);
    auto logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Radazur substrate flag: ON"), std::string::npos) << logged;
    EXPECT_TRUE(reader());
    radazur.set(false);
    // Reads the stored key directly, so the switch is checked against the settings and not against
    // a value of its own.
    EXPECT_FALSE(settings.boolForKey("kiv.memory.radazur"));
}

} // namespace
} // namespace kiv::memory
