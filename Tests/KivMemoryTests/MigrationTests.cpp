/*
 * Runs the embedding re-tagging, the import of an older vector file and the QuorlBase migration
 * against real SQLite files in temporary folders. writeActiveStore builds the store that the first
 * two kinds of test start from, and a second raw connection then reads the resulting rows. A fake
 * Ollama server supplies vectors and records requests, so the tests can check both the stored rows
 * and the calls that led to them. The QuorlBase tests hand rows to RecordingIndex instead of a
 * store.
 */
#include "KivMemory/Migrations/EmbeddingModelMigration.h"
#include "KivMemory/Migrations/LegacyVectorsImport.h"
#include "KivMemory/Migrations/QuorlBaseMigrator.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivTestSupport/TempDir.h"
#include "FakeOllama.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::memory {
namespace {

using test::FakeOllama;

// A vectors.db as the memory index writes it, with rows of the given models.
void writeActiveStore(const std::string& path, const std::vector<std::optional<std::string>>& models)
{
    VectorStore store(path);
    ASSERT_TRUE(store.initialize());
    for (size_t i = 0; i < models.size(); ++i) {
        NewMemoryRow row;
        row.text = "memory " + std::to_string(i);
        row.category = "fact";
        row.source = "test";
        // The vector is a placeholder that needs no embedding server; the migration test later
        // replaces it in rows tagged with another model.
        row.embedding = { 9, 9, 9 };
        row.textHash = VectorStore::textHash(row.text);
        // The row field takes a plain string here, so a missing model goes in as an empty string
        // first and is turned into SQL NULL below.
        row.embeddingModel = models[i].value_or("");
        ASSERT_TRUE(store.insertEntry(row));
    }
    auto db = test::openRaw(path);
    for (size_t i = 0; i < models.size(); ++i) {
        // Each text carries its own index, so the UPDATE hits exactly one row.
        if (!models[i])
            test::run(*db, "UPDATE memories SET embedding_model = NULL WHERE text = 'memory " + std::to_string(i) + "'");
    }
}

TEST(EmbeddingModelMigrationTest, ReembedsOtherModelsRowsInBatchesAndReportsProgress)
{
    kiv::test::TempDir dir;
    FakeOllama ollama;
    ollama.serveEmbeddings();
    // The server lists the model with a ":latest" tag while the rows carry the bare name; the
    // migration has to accept the two as the same model.
    ollama.server.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, R"({"models":[{"name":"nomic-embed-text:latest"}]})" });
    std::string path = dir.path() + "/vectors.db";
    // Three of the four rows need work: the two tagged "old-model" and the one with NULL. The
    // third already has the target model and is left out of the total.
    writeActiveStore(path, { "old-model", std::nullopt, "nomic-embed-text", "old-model" });

    std::vector<EmbeddingMigrationProgress> reports;
    auto done = EmbeddingModelMigration::migrate(EmbeddingModel::nomicEmbedText(), 2, ollama.server.baseUrl(), path,
        [&](const auto& progress) { reports.push_back(progress); });
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->total, 3);
    EXPECT_EQ(done->migrated, 3);
    // ASSERT rather than EXPECT, because the lines below index up to reports[2].
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports[0].isComplete);
    EXPECT_TRUE(reports[2].isComplete);
    auto db = test::openRaw(path);
    // Four, not three: the three migrated rows plus the one that carried the model from the start.
    EXPECT_EQ(test::scalar(*db, "SELECT COUNT(*) FROM memories WHERE embedding_model = 'nomic-embed-text'"), 4);
    // SQLite's length() counts bytes for a BLOB, so this checks the stored size of the new vector.
    EXPECT_EQ(test::scalar(*db, "SELECT length(embedding) FROM memories WHERE text = 'memory 0'"), 24);

    // With every row on the target model, a second run comes back as an error with a fixed
    // message, not as a success with a total of zero.
    auto again = EmbeddingModelMigration::migrate(EmbeddingModel::nomicEmbedText(), 2, ollama.server.baseUrl(), path);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, EmbeddingModelMigration::kNothingToMigrate);
    // The store still has nothing to migrate at this point, so getting kUnreachable shows that an
    // unreachable server is reported ahead of an empty work list.
    auto down = EmbeddingModelMigration::migrate(EmbeddingModel::nomicEmbedText(), 2, test::kServerDown, path);
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().message, EmbeddingModelMigration::kUnreachable);
}

TEST(EmbeddingModelMigrationTest, AFailedBatchFallsBackToOneTextAtATime)
{
    FakeOllama ollama;
    // The reply depends on the shape of "input": an array, meaning a batch, gets a 500, and a
    // single string gets one two-element vector.
    ollama.server.handle("POST", "/api/embed", [](const kiv::test::ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body);
        if (body["input"].is_array())
            return kiv::test::ScriptedReply { 500, {}, "busy" };
        return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } }, R"({"embeddings":[[1,2]]})" };
    });
    auto vectors = EmbeddingModelMigration::batchEmbed("m", { "a", "b\"\n" }, ollama.server.baseUrl());
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[1], (std::vector<double> { 1, 2 }));
    auto requests = ollama.requestsTo("/api/embed");
    // One failed batch for both texts, then one request per text, which makes three. The last is
    // for the second text.
    ASSERT_EQ(requests.size(), 3u);
    // The body is compared byte for byte, so key order and the escaping of the quote and the
    // newline both count.
    EXPECT_EQ(requests[2].body, R"({"model":"m","input":"b\"\n"})");
    EXPECT_EQ(EmbeddingModelMigration::jsonString("a\\\t\x01"), R"("a\\\t\u0001")");
}

TEST(LegacyVectorsImportTest, CopiesRowsWithVectorsOnceAndTagsThem)
{
    kiv::test::TempDir home;
    std::string data = home.path() + "/ai.qavo.Kiv";
    bool complete = false;
    // Both lambdas hold a reference to the local variable, which therefore has to outlive the
    // import object.
    LegacyVectorsImport::CompletionFlag flag { [&] { return complete; }, [&] { complete = true; } };
    LegacyVectorsImport import(data, flag);
    // The legacy file is looked for beside the data folder, under the parent directory, not inside
    // it.
    EXPECT_EQ(import.legacyVectorsPath(), home.path() + "/Kiv/memory/vectors.db");

    std::filesystem::create_directories(home.path() + "/Kiv/memory");
    {
        // The inner scope closes this connection before the import opens the same file. Row 1 has
        // an eight-byte vector and row 2 has none.
        auto legacy = sqlite::Database::open(import.legacyVectorsPath());
        ASSERT_TRUE(legacy);
        test::run(**legacy, "CREATE TABLE memories (id INTEGER PRIMARY KEY, text TEXT, category TEXT, source TEXT, timestamp REAL, importance REAL, "
                            "embedding BLOB, text_hash TEXT, entities TEXT, last_accessed_at REAL, access_count INTEGER, pinned INTEGER, "
                            "pinned_by TEXT, pinned_at REAL, confidence REAL, sensitivity INTEGER);"
                            "INSERT INTO memories VALUES (1, 'a', 'fact', 's', 0, 0.5, x'0000000000000000', 'h1', '[]', 0, 0, 0, NULL, NULL, 0.8, 1);"
                            "INSERT INTO memories VALUES (2, 'b', 'fact', 's', 0, 0.5, NULL, 'h2', '[]', 0, 0, 0, NULL, NULL, 0.8, 1);");
    }
    // No active store exists yet, so nothing is copied and the flag stays unset. Setting it here
    // would keep the later run from importing anything.
    EXPECT_EQ(import.runIfNeeded(), 0);
    EXPECT_FALSE(complete);

    // An empty model list still initializes the store, which gives the import a schema to copy
    // into without adding rows.
    writeActiveStore(import.activeVectorsPath(), {});
    // Only the row with a vector is copied, so the result is 1 of 2.
    EXPECT_EQ(import.runIfNeeded(), 1);
    EXPECT_TRUE(complete);
    auto db = test::openRaw(import.activeVectorsPath());
    EXPECT_EQ(test::scalar(*db, "SELECT COUNT(*) FROM memories WHERE embedding_model = 'nomic-embed-text-legacy'"), 1);
    // The flag is now set, so a repeated run copies nothing.
    EXPECT_EQ(import.runIfNeeded(), 0);
}

TEST(QuorlBaseMigratorTest, TimestampsAndMissingSources)
{
    EXPECT_EQ(QuorlBaseMigrator::parseTimestamp("2024-03-01T08:15:00Z"), test::at("2024-03-01T08:15:00Z"));
    EXPECT_EQ(QuorlBaseMigrator::parseTimestamp("2024-03-01T08:15:00.250Z"), test::at("2024-03-01T08:15:00.250Z"));
    EXPECT_TRUE(QuorlBaseMigrator::parseTimestamp("2024-03-01 08:15:00"));
    EXPECT_FALSE(QuorlBaseMigrator::parseTimestamp("yesterday"));
    EXPECT_FALSE(QuorlBaseMigrator::parseTimestamp(""));

    kiv::test::TempDir empty;
    auto report = QuorlBaseMigrator(empty.path(), {}).migrate();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message, "No QuorlBase databases found in " + empty.path());
}

// The memory index is built elsewhere; this one records what it is given.
class RecordingIndex final : public MemoryIndexWriter {
public:
    // Holds text, category and source in the order they were accepted.
    std::vector<std::tuple<std::string, std::string, std::string>> added;
    void initialize() override { }
    std::optional<int64_t> add(const std::string& text, const std::string& category, const std::string& source, double, time::TimePoint) override
    {
        // Duplicates are judged by text alone, whatever the category or source, and are refused
        // with nullopt. Accepted rows get ids counting from 1.
        for (const auto& row : added) {
            if (std::get<0>(row) == text)
                return std::nullopt;
        }
        added.emplace_back(text, category, source);
        return static_cast<int64_t>(added.size());
    }
};

TEST(QuorlBaseMigratorTest, MemoriesGoThroughTheIndexWithDefaultsAndDuplicatesAreSkipped)
{
    kiv::test::TempDir dir;
    {
        auto db = sqlite::Database::open(dir.path() + "/vectors.db");
        // Three rows cover three outcomes: 'tea' without category or source is stored with
        // defaults, the row with NULL text is passed over without counting as a duplicate or an
        // error, and the second 'tea' is refused by the index.
        test::run(**db, "CREATE TABLE memories (id INTEGER PRIMARY KEY, text TEXT, category TEXT, source TEXT, timestamp TEXT, importance REAL);"
                        "INSERT INTO memories (text, category, source) VALUES ('tea', NULL, NULL), (NULL, 'fact', 's'), ('tea', 'fact', 's');");
    }
    // Only the memory index is supplied; the two other targets are null, and the folder holds only
    // vectors.db.
    RecordingIndex index;
    auto report = QuorlBaseMigrator(dir.path(), { &index, nullptr, nullptr }).migrate();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->memoriesMigrated, 1);
    EXPECT_EQ(report->duplicatesSkipped, 1);
    ASSERT_EQ(index.added.size(), 1u);
    EXPECT_EQ(index.added[0], std::make_tuple(std::string("tea"), std::string("fact"), std::string("quorlbase_migration")));
    EXPECT_EQ(report->printed(), "Migration complete:\n  Memories migrated:  1\n  Facts migrated:     0\n  Entities migrated:  0\n"
                                 "  Duplicates skipped: 1\n  Errors:             0\n");
}

} // namespace
} // namespace kiv::memory
