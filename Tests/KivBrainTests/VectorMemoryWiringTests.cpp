// The vector memory as the running brain opens it: vectors.db in the data
// folder, the start-up lines, and the encoder chosen against the local model
// server.

#include "KivMemory/VectorMemory.h"
#include "KivSQLite/Database.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

size_t countOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

int64_t scalar(const std::string& path, const std::string& sql)
{
    auto db = sqlite::Database::open(path, { sqlite::OpenMode::readOnly, sqlite::JournalMode::keepDefault });
    EXPECT_TRUE(db.has_value());
    auto statement = (*db)->prepare(sql);
    EXPECT_TRUE(statement.has_value());
    EXPECT_EQ(statement->step().value_or(sqlite::Statement::Step::done), sqlite::Statement::Step::row);
    return statement->columnInt64(0);
}

TEST(VectorMemoryWiring, StartingOpensVectorsDbAndFallsBackWhileTheModelServerIsDown)
{
    auto running = std::make_unique<RunningBrain>();
    ASSERT_TRUE(running->waitForLog("✓ MemoryIndex: 0 memories loaded"));
    auto& vectors = *running->brain->context().memory->vectorMemory;
    EXPECT_EQ(vectors.embedding->activeEncoderID(), "apple:nl-en-512");
    auto output = running->log.output();

    EXPECT_EQ(countOf(output, "[Brain.INFO] [ZuZ·Index] Schema migrated to version 2\n"), 1u) << output;
    EXPECT_EQ(countOf(output, "[Brain.INFO] [ZuZ·Index] Embedding encoder: fallback (apple:nl-en-512) — Ollama unreachable, using the built-in hashed word and character n-gram encoder\n"),
        1u)
        << output;
    EXPECT_LT(output.find("Loaded "), output.find("✓ MemoryIndex: 0 memories loaded")) << "memory opens after the agents load";

    auto path = running->data.file("memory/vectors.db");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(scalar(path, "PRAGMA user_version"), 2);
    EXPECT_EQ(scalar(path, "SELECT COUNT(*) FROM pragma_table_info('memories')"), 17);
    EXPECT_EQ(vectors.retrieverConfig->current(), memory::MemoryRetrieverKnobs::defaults());
    ASSERT_TRUE(vectors.retrieverConfig->promote({ 30, 1, 1, 2 }, "manifest.json"));
    EXPECT_TRUE(std::filesystem::exists(running->data.file("Kiv/memory-retriever-config.json"))) << "the brain's settings stay in its own folder";
}

TEST(VectorMemoryWiring, WithTheModelServerUpItsEmbeddingModelEncodes)
{
    RunningBrain running({ .localModels = { "nomic-embed-text:latest", "llama3.2:3b" } });
    ASSERT_TRUE(running.waitForLog("✓ MemoryIndex: 0 memories loaded"));
    auto& vectors = *running.brain->context().memory->vectorMemory;
    EXPECT_EQ(vectors.embedding->activeEncoderID(), "nomic-embed-text");
    EXPECT_EQ(vectors.embedding->retrievalEncoderIDs(), std::vector<std::string> { "nomic-embed-text" });
}

TEST(VectorMemoryWiring, MemoriesAlreadyStoredAreCountedAtStart)
{
    kiv::test::TempDir keep;
    {
        memory::VectorStore store(memory::VectorStore::pathUnder(keep.path()));
        ASSERT_TRUE(store.initialize());
        for (std::string text : { "first", "second" }) {
            memory::NewMemoryRow row;
            row.text = text;
            row.embedding = { 1.0 };
            row.textHash = memory::VectorStore::textHash(text);
            row.embeddingModel = "nomic-embed-text";
            ASSERT_TRUE(store.insertEntry(row));
        }
    }
    RunningBrain running({ .adjust = [&](BrainOptions& options) { options.directory = keep.path(); } });
    EXPECT_TRUE(running.waitForLog("✓ MemoryIndex: 2 memories loaded"));
}

} // namespace
} // namespace kiv::brain::test
