/*
 * Gives the worker tests doubles that are scripted first and questioned afterwards: a log
 * recorder, a memory index without a database, and an HTTP server that speaks the model server's
 * JSON. A test sets the answers, passes the doubles to the code under test, then checks what they
 * recorded. The recorder takes a lock because lines may arrive from another thread; the index has
 * no lock, so its vectors are to be read once the work has finished.
 */
#pragma once

#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::memory::test {

// Collects every line the workers write, as "[subsystem] message" or, for a
// plain trace, the message alone.
struct RecordedLog {
    // Shared ownership keeps the list and its lock alive for as long as some sink exists, even
    // after the RecordedLog is gone. Copies of a RecordedLog therefore write to the same list.
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

    ArmyLogSink sink() const
    {
        return [lines = lines, mutex = mutex](ArmyLogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(*mutex);
            if (level == ArmyLogLevel::plain)
                lines->emplace_back(message);
            else {
                KIV_GCC_STRING_CONCAT_BEGIN
                lines->push_back("[" + std::string(subsystem) + "] " + std::string(message));
                KIV_GCC_STRING_CONCAT_END
            }
        };
    }

    std::vector<std::string> all() const
    {
        // The copy is taken under the lock, so a caller can walk the result while workers go on
        // writing.
        std::lock_guard lock(*mutex);
        return *lines;
    }

    std::size_t countContaining(std::string_view text) const
    {
        // Searches a snapshot, with no lock held during the search. It counts lines, not
        // occurrences: a line holding the text twice adds one.
        auto copy = all();
        return static_cast<std::size_t>(std::ranges::count_if(copy, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    bool contains(std::string_view text) const { return countContaining(text) > 0; }
};

// The memory index as the workers see it, held in memory: the real index is
// another module's, and these tests need only its answers. Search answers
// the scripted hits.
class InMemoryIndex final : public MemoryIndexOperations {
public:
    struct Stored {
        std::int64_t id;
        std::string text;
        std::string category;
        std::string source;
        double importance;
        std::vector<std::string> entities;
    };

    std::vector<Stored> stored;
    std::vector<IndexSearchResult> scriptedHits;
    std::vector<std::string> searchedQueries;
    std::vector<std::pair<int, double>> searchParameters;
    std::vector<std::pair<std::int64_t, double>> confidences;
    std::vector<std::pair<std::int64_t, std::string>> versions;
    std::vector<std::int64_t> deprecated;
    int initializeCalls { 0 };
    // Added to the stored size in count(), so a test can make the index look filled without adding
    // entries: 0 stored with an extra 10 answers 10.
    std::int64_t extraCount { 0 };
    // The state a file that cannot be read answers in place of its count.
    std::optional<sqlite::StoreState> fileState;
    bool refuseAdds { false };

    void initialize() override { ++initializeCalls; }
    std::int64_t count() override { return static_cast<std::int64_t>(stored.size()) + extraCount; }
    std::expected<std::int64_t, sqlite::StoreState> storedCount() override
    {
        // Only storedCount() reports this state; count() goes on answering the number.
        if (fileState)
            return std::unexpected(*fileState);
        return count();
    }

    std::optional<std::int64_t> add(std::string_view text, std::string_view category, std::string_view source, double importance,
        time::TimePoint) override
    {
        return insert(text, category, source, importance, {});
    }

    std::optional<std::int64_t> addWithEntities(std::string_view text, std::string_view category, std::string_view source,
        double importance, const std::vector<std::string>& entities, time::TimePoint) override
    {
        return insert(text, category, source, importance, entities);
    }

    // The query, topK and minScore are recorded but not applied: the scripted hits come back whole
    // and in their order, even those scored below minScore. The two unnamed arguments are ignored.
    std::vector<IndexSearchResult> search(std::string_view query, int topK, double minScore,
        const std::optional<std::vector<std::string>>&, AgentRole) override
    {
        searchedQueries.emplace_back(query);
        searchParameters.emplace_back(topK, minScore);
        return scriptedHits;
    }

    // The three writes below only record the call and answer 1, even for an id that was never
    // added. The entries in stored keep their old text and importance.
    WriteResult updateConfidence(std::int64_t id, double confidence) override
    {
        confidences.emplace_back(id, confidence);
        return 1;
    }
    WriteResult updateWithVersion(std::int64_t id, std::string_view newText, std::string_view) override
    {
        versions.emplace_back(id, newText);
        return 1;
    }
    WriteResult softDeprecate(std::int64_t id) override
    {
        deprecated.push_back(id);
        return 1;
    }

private:
    std::optional<std::int64_t> insert(std::string_view text, std::string_view category, std::string_view source, double importance,
        const std::vector<std::string>& entities)
    {
        // A refused add leaves stored, and so count(), unchanged.
        if (refuseAdds)
            return std::nullopt;
        // Ids run 1, 2, 3 from the size of the list, without extraCount. They stay unique only
        // while nothing is erased from stored.
        std::int64_t id = static_cast<std::int64_t>(stored.size()) + 1;
        stored.push_back({ id, std::string(text), std::string(category), std::string(source), importance, entities });
        return id;
    }
};

// The local model server's generate and tags endpoints on a real socket.
struct FakeModelServer {
    kiv::test::TestHttpServer server;

    void serveTags(const std::vector<std::string>& names)
    {
        // Starting from an explicit array makes an empty name list answer [] where a default json
        // value would be null.
        auto models = nlohmann::json::array();
        for (const auto& name : names)
            models.push_back({ { "name", name } });
        server.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", models } }.dump() });
    }

    // Every generate request answers `response`.
    void serveGenerate(const std::string& response)
    {
        // The response travels as a JSON string, so an answer that is itself JSON is escaped here
        // and has to be parsed a second time by its reader.
        server.reply("POST", "/api/generate",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", response }, { "done", true } }.dump() });
    }

    // The handler is asked at each request, so the answer can change between calls or be held back
    // until the test lets it go.
    void serveGenerate(kiv::test::ReplyHandler handler) { server.handle("POST", "/api/generate", std::move(handler)); }

    // Every chat request answers `content` as the assistant's message.
    void serveChat(const std::string& content)
    {
        server.reply("POST", "/api/chat",
            { 200, { { "Content-Type", "application/json" } },
                nlohmann::json { { "message", { { "role", "assistant" }, { "content", content } } }, { "done", true } }.dump() });
    }

    std::vector<nlohmann::json> generateBodies() const { return bodiesOf("/api/generate"); }
    std::vector<nlohmann::json> chatBodies() const { return bodiesOf("/api/chat"); }

    std::vector<nlohmann::json> bodiesOf(std::string_view target) const
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : server.requests()) {
            // The target must match exactly. A body that is not JSON makes parse throw, which
            // fails the test that asked.
            if (request.target == target)
                bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }
};

// For use inside a handler. Unlike serveGenerate, it sends no "done" field.
inline kiv::test::ScriptedReply generateReply(const std::string& response)
{
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", response } }.dump() };
}

// A base URL where nothing listens.
inline constexpr const char* kServerDown = "http://127.0.0.1:1";

} // namespace kiv::memory::test
