/*
 * Puts the whole upkeep together in one fixture, so a test can seed memories, script the model's
 * replies, run the upkeep and then look at rows, prompts and log lines. The constructor scripts
 * the server first and then builds the vector memory, the ports, the army and the upkeep, since
 * each step uses the ones before it. The embed endpoint and seed both take their vectors from
 * vectorOf, so a seeded row and the same text embedded later agree exactly.
 */
#pragma once

// The memory upkeep over the real vector memory: vectors.db in a temporary
// folder, embeddings, tags and completions from a fake local model server
// on a real socket. A text's vector is [1, 0, 0] unless it ends in a mark
// made by `sim`, which turns it to that cosine with [1, 0, 0]. The mark is
// punctuation only, so it adds no keyword.

#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivMemory/MemoryHealth.h"
#include "KivMemory/Upkeep/MemoryUpkeep.h"
#include "KivMemory/VectorMemory.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <cmath>

namespace kiv::memory::test {

// " ~" and the two digits of the cosine as the shifted digit keys.
inline std::string sim(int percent)
{
    // The position of a key is the digit it stands for: sim(85) gives " ~*%", and sim(5) gives "
    // ~)%". The percentage must be from 0 to 99, because 100 would index past the ten keys.
    static constexpr std::string_view keys = ")!@#$%^&*(";
    return std::string(" ~") + keys[static_cast<std::size_t>(percent / 10)] + keys[static_cast<std::size_t>(percent % 10)];
}

inline std::vector<double> vectorOf(const std::string& text)
{
    static constexpr std::string_view keys = ")!@#$%^&*(";
    auto at = text.rfind(" ~");
    // The mark counts only at the very end of the text: two characters for " ~" and two for the
    // digits.
    if (at == std::string::npos || at + 4 != text.size())
        return { 1, 0, 0 };
    double cosine = static_cast<double>(keys.find(text[at + 2]) * 10 + keys.find(text[at + 3])) / 100;
    // The second component brings the length to 1: for 0.85 it is the root of 1 - 0.7225, about
    // 0.527. Marked texts all lean to the same side, so two of them can be closer to each other
    // than to an unmarked text: 0.85 and 0.60 give 0.51 + 0.42 = 0.93.
    return { cosine, std::sqrt(1 - cosine * cosine), 0 };
}

// Collects log lines for a test to search. The mutex and the list are held by shared pointers, so
// copies of this object share one list.
struct Lines {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();

    ArmyLogSink sink() const
    {
        // The pointers are captured by value, so a sink that outlives this object still has a list
        // to write to. The level is not recorded.
        return [mutex = mutex, lines = lines](ArmyLogLevel, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(*mutex);
            KIV_GCC_STRING_CONCAT_BEGIN
            lines->push_back("[" + std::string(subsystem) + "] " + std::string(message));
            KIV_GCC_STRING_CONCAT_END
        };
    }

    bool contains(std::string_view text) const
    {
        std::lock_guard lock(*mutex);
        return std::ranges::any_of(*lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::string all() const
    {
        std::lock_guard lock(*mutex);
        std::string joined;
        for (const auto& line : *lines)
            joined += line + "\n";
        return joined;
    }
};

struct SeedRow {
    std::string text;
    std::string category { "fact" };
    double importance { 0.5 };
    bool pinned { false };
    double confidence { 0.8 };
    std::int64_t accessCount { 0 };
    // Taken from the real clock when the row is made, while the fixture's clock starts at a fixed
    // time. Set it wherever a row's age matters.
    time::TimePoint timestamp { time::Clock::now() };
    // Left empty, seed writes the row's own timestamp here.
    std::optional<time::TimePoint> lastAccessedAt {};
    std::vector<std::string> entities {};
};

class UpkeepFixture {
public:
    explicit UpkeepFixture(std::vector<std::string> models = { "nomic-embed-text:latest", "qwen2.5:7b" })
    {
        // No models: the server does not answer its model list.
        if (models.empty())
            ollama.reply("GET", "/api/tags", { 503, {}, "" });
        else
            serveTags(models);
        // A handler and not a fixed reply, since the vectors depend on the texts sent. The input
        // may be one string or a list. The answer is a list either way, in the order of the input.
        ollama.handle("POST", "/api/embed", [](const kiv::test::ReceivedRequest& request) {
            auto body = nlohmann::json::parse(request.body);
            auto embeddings = nlohmann::json::array();
            if (body["input"].is_array()) {
                for (const auto& text : body["input"])
                    embeddings.push_back(vectorOf(text.get<std::string>()));
            } else {
                embeddings.push_back(vectorOf(body["input"].get<std::string>()));
            }
            return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "embeddings", embeddings } }.dump() };
        });
        serveGenerate("");
        vectorMemory = VectorMemory::make({ dir.path(), dir.path() + "/Kiv", ollama.baseUrl() });
        vectorMemory->initialize();
        ports = std::make_unique<MemoryIndexPorts>(*vectorMemory->index);
        army = std::make_unique<ZuVUraz>(ZuVUraz::Services { *ports, resolver, query, health, defaults::UserDefaults(dir.path() + "/settings.json"),
            {}, {}, {}, {}, log.sink(), clock.function() });
        // Built last because services() dereferences both ports and army. The model name is passed
        // as a function and so is looked up at each call, which lets it follow a change of model.
        upkeep = std::make_unique<MemoryUpkeep>(MemoryUpkeep::Options {
            .services = services(),
            .tags = *vectorMemory->tags,
            .embeddingModelName = [this] { return vectorMemory->modelConfig->current().name; },
            .watcherInterval = std::chrono::hours(24),
        });
    }

    UpkeepServices services() { return { *ports, resolver, query, *army, log.sink(), clock.function() }; }

    void serveTags(const std::vector<std::string>& names)
    {
        auto list = nlohmann::json::array();
        for (const auto& name : names)
            list.push_back({ { "name", name } });
        ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", list } }.dump() });
    }

    void serveGenerate(const std::string& response)
    {
        ollama.reply("POST", "/api/generate",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", response }, { "done", true } }.dump() });
    }

    // Picks the completion requests out of everything the server received. A request without a
    // prompt gives an empty string, so the number of prompts still equals the number of requests.
    std::vector<std::string> prompts() const
    {
        std::vector<std::string> sent;
        for (const auto& request : ollama.requests()) {
            if (request.target == "/api/generate")
                sent.push_back(nlohmann::json::parse(request.body).value("prompt", ""));
        }
        return sent;
    }

    // Rows written straight into vectors.db, then the hot set reloaded.
    std::vector<std::int64_t> seed(const std::vector<SeedRow>& rows)
    {
        auto db = openRaw(vectorMemory->store->dbPath());
        std::vector<std::int64_t> ids;
        EXPECT_TRUE(db->execute("BEGIN"));
        // Thirteen columns but eleven placeholders: the source and the embedding model are written
        // into the statement. The bind numbers below count the placeholders, not the columns.
        auto insert = db->prepare("INSERT INTO memories (text, category, source, timestamp, importance, embedding, text_hash, "
                                  "embedding_model, pinned, confidence, access_count, last_accessed_at, entities) "
                                  "VALUES (?, ?, 'conversation', ?, ?, ?, ?, 'nomic-embed-text', ?, ?, ?, ?, ?)");
        EXPECT_TRUE(insert.has_value());
        for (const auto& row : rows) {
            // The statement is used again for each row, and SQLite refuses new bindings on one
            // that has run until it is reset.
            insert->reset();
            insert->bind(1, row.text)
                .bind(2, row.category)
                .bind(3, time::iso8601(row.timestamp))
                .bind(4, row.importance)
                .bindBlob(5, encodeEmbedding(vectorOf(row.text)))
                .bind(6, VectorStore::textHash(row.text))
                .bind(7, std::int64_t { row.pinned ? 1 : 0 })
                .bind(8, row.confidence)
                .bind(9, row.accessCount)
                .bind(10, time::iso8601(row.lastAccessedAt.value_or(row.timestamp)))
                .bind(11, nlohmann::json(row.entities).dump());
            EXPECT_TRUE(insert->run());
            // The ids come back in the order of the rows given, so a test can pair them by
            // position.
            ids.push_back(db->lastInsertRowId());
        }
        EXPECT_TRUE(db->execute("COMMIT"));
        // Comes after the commit, because the index reads on another connection and would not see
        // the rows before it.
        vectorMemory->index->reload();
        return ids;
    }

    // Looks in the loaded entries, not in the database. A row that exists only on disk gives no
    // result here; use rows for that.
    std::optional<IndexEntry> entry(std::int64_t id)
    {
        for (auto& entry : ports->loadedEntries()) {
            if (entry.id == id)
                return entry;
        }
        return std::nullopt;
    }

    // Opens a new connection for each call and returns a single number, so the query should select
    // one value.
    std::int64_t rows(const std::string& sql) { return scalar(*openRaw(vectorMemory->store->dbPath()), sql); }

    kiv::test::TempDir dir;
    kiv::test::TestHttpServer ollama;
    ManualClock clock { "2026-03-01T12:00:00Z" };
    Lines log;
    std::unique_ptr<VectorMemory> vectorMemory;
    std::unique_ptr<MemoryIndexPorts> ports;
    // vectorMemory is still null when this member is made. The callback reads it only when called,
    // and by then the constructor has filled it.
    WorkerModelResolver resolver { [this] { return vectorMemory->tags->modelNames(); } };
    llm::LLMBridgeRegistry bridge;
    // Keeps the address of bridge and needs the server's address, so both have to be declared
    // above it.
    WorkerModelQuery query { { ollama.baseUrl(), &bridge, {}, log.sink() } };
    MemoryHealth health;
    std::unique_ptr<ZuVUraz> army;
    // Declared last and so destroyed first, while the army, the ports and the vector memory it
    // uses still exist.
    std::unique_ptr<MemoryUpkeep> upkeep;
};

} // namespace kiv::memory::test
