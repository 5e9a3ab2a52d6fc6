/*
 * Checks document search against a scripted model server and a real SQLite file in a temporary
 * folder. Chunk texts and document names are handed to the store in memory, while the vectors come
 * from memory/documents.db, and a search joins the two by chunk id. The ranking test builds its
 * store before that file exists, so the vectors have to be read at search time and not in the
 * constructor.
 */
#include "KivMemory/Documents/DocumentStore.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/TempDir.h"
#include "FakeOllama.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

using test::FakeOllama;

// documents.db as an ingester leaves it: chunk ids and their vectors.
void writeChunkVectors(const std::string& dataDirectory, const std::vector<std::pair<int64_t, std::string>>& rows)
{
    auto db = sqlite::Database::open(dataDirectory + "/memory/documents.db");
    ASSERT_TRUE(db);
    // There is no IF NOT EXISTS, so this helper can run only once per folder.
    ASSERT_TRUE((*db)->execute("CREATE TABLE document_chunks (id INTEGER PRIMARY KEY, embedding BLOB)"));
    for (const auto& [id, blob] : rows) {
        auto statement = (*db)->prepare("INSERT INTO document_chunks (id, embedding) VALUES (?, ?)");
        ASSERT_TRUE(statement);
        statement->bind(1, id).bindBlob(2, blob);
        ASSERT_TRUE(statement->run());
    }
}

struct DocumentStoreTest : testing::Test {
    kiv::test::TempDir dir;
    FakeOllama ollama;

    DocumentStore store(std::string baseURL)
    {
        // Chunk 3 points at document 99, which is not in the list, so its name and path have to be
        // filled in by the store. Chunks 4 and 5 belong to a known document but are given vectors
        // of the wrong length.
        std::vector<DocChunk> chunks { { 1, 10, "first", 0, {} }, { 2, 10, "second", 1, {} }, { 3, 99, "orphan", 0, {} },
            { 4, 10, "other encoder", 2, {} }, { 5, 10, "short blob", 3, {} } };
        std::vector<DocMeta> documents { { 10, "/docs/a.md", "a.md", "md", 4, {} } };
        return DocumentStore({ dir.path(), dir.path() + "/Kiv", std::move(baseURL), std::move(chunks), std::move(documents) });
    }
};

TEST_F(DocumentStoreTest, RanksChunksByCosineKeepingListOrderOnTies)
{
    ollama.serveEmbeddings();
    auto documents = store(ollama.server.baseUrl());
    // The query "abc" embeds as [3, 1, 2].
    writeChunkVectors(dir.path(), { { 1, encodeEmbedding({ 3, 1, 2 }) }, { 2, encodeEmbedding({ 3, 1, 2 }) }, { 3, encodeEmbedding({ 3, 1, 1 }) },
                                      { 4, encodeEmbedding({ 1 }) }, { 5, std::string(4, '\0') } });

    // Chunks 1 and 2 equal the query and tie at 1, so list order decides. Chunk 3 scores 12 /
    // sqrt(14 * 11), about 0.967, and comes third.
    auto results = documents.search("abc", 3, 0.4);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].text, "first");
    EXPECT_EQ(results[1].text, "second");
    EXPECT_EQ(results[0].documentName, "a.md");
    EXPECT_EQ(results[0].documentPath, "/docs/a.md");
    EXPECT_NEAR(results[0].score, 1.0, 1e-12);
    EXPECT_EQ(results[2].documentName, "unknown");
    EXPECT_EQ(results[2].documentPath, "");

    // A vector of another length scores 0 and is kept only at a floor of 0.
    EXPECT_EQ(documents.search("abc", 10, 0.0).size(), 4u);
    EXPECT_EQ(documents.search("abc", 10, 0.01).size(), 3u);
}

TEST_F(DocumentStoreTest, LongQueriesAreCutAndAServerDownGivesNothing)
{
    ollama.serveEmbeddings();
    auto documents = store(ollama.server.baseUrl());
    // No documents.db exists yet and the request still goes out, so the query is embedded before
    // it matters whether there is anything to compare.
    documents.search(std::string(3000, 'q'), 3, 0.4);
    auto sent = nlohmann::json::parse(ollama.requestsTo("/api/embed").back().body);
    EXPECT_EQ(sent["input"].get<std::string>().size(), 2048u);
    EXPECT_EQ(sent["model"], "nomic-embed-text");

    writeChunkVectors(dir.path(), { { 1, encodeEmbedding({ 3, 1, 2 }) } });
    // Chunk 1 has a vector and the floor is 0, so only the failed query embedding can empty the
    // result.
    auto down = store(test::kServerDown);
    EXPECT_TRUE(down.search("abc", 3, 0).empty());
    // The vectors were not read, so a later reachable search still loads them.
    EXPECT_EQ(down.dbPath(), dir.path() + "/memory/documents.db");
}

} // namespace
} // namespace kiv::memory
