/*
 * Gives new vectors to the memories whose model name is missing or differs from the target, by
 * asking an Ollama server. migrate checks the server, reads the ids and texts of the rows
 * concerned, then works through them in batches. batchEmbed sends one request per batch and falls
 * back to singleEmbed for each text when that fails. The vector and the model name are written by
 * the same UPDATE, so embedding_model records the progress: a row that failed keeps its old value
 * and is selected again by the next run.
 */
#include "KivMemory/Migrations/EmbeddingModelMigration.h"

#include "KivMemory/Vector/MemoryRecords.h"
#include "KivMemory/Vector/OllamaEmbedding.h"
#include "KivNet/SafeFetch.h"
#include "KivSQLite/Database.h"
#include "KivText/Text.h"
#include "KivBase/KIVLog.h"

#include <chrono>
#include <cstdio>

namespace kiv::memory {
namespace {

using base::KIVLog;
namespace safefetch = net::safefetch;

const net::FetchSession& session()
{
    // Built on first use and shared by the liveness check and both kinds of embed request.
    static const net::FetchSession shared;
    return shared;
}

bool ollamaIsAlive(const std::string& baseURL)
{
    auto reply = safefetch::dataAllowingNonSuccess(baseURL + "/api/tags", "GET", std::nullopt, {}, std::nullopt, safefetch::defaultMaxBytes,
        EmbeddingModelMigration::kLivenessTimeout, EmbeddingModelMigration::kLivenessTimeout, session());
    // A reply may carry an error status, so having one is not enough: the status must be 200.
    return reply && reply->statusCode() == 200;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string formatted(double seconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
    return buffer;
}

struct RowToMigrate {
    int64_t id;
    std::string text;
};

} // namespace

json::Value EmbeddingMigrationProgress::toJSON() const
{
    return { { "total", total }, { "migrated", migrated }, { "failed", failed }, { "elapsedSeconds", elapsedSeconds }, { "targetModel", targetModel },
        { "batchSize", batchSize }, { "isComplete", isComplete } };
}

std::string EmbeddingModelMigration::jsonString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::optional<std::vector<double>> EmbeddingModelMigration::singleEmbed(const std::string& model, const std::string& text, const std::string& baseURL)
{
    std::string body = "{\"model\":" + jsonString(model) + ",\"input\":" + jsonString(text) + "}";
    auto reply = safefetch::dataAllowingNonSuccess(baseURL + "/api/embed", "POST", body, { { "Content-Type", "application/json" } }, std::nullopt,
        kReplyMaxBytes, kSingleTimeout, kSingleTimeout, session());
    auto answer = reply ? std::move(*reply).body() : std::unexpected(net::NonSuccessAnswer {});
    if (!answer)
        return std::nullopt;
    auto vectors = embeddingsOfEmbedReply(*answer);
    // An empty list must be caught here, since front() below needs at least one vector.
    if (!vectors || vectors->empty())
        return std::nullopt;
    return vectors->front();
}

std::vector<std::optional<std::vector<double>>> EmbeddingModelMigration::batchEmbed(const std::string& model, const std::vector<std::string>& texts,
    const std::string& baseURL)
{
    if (texts.empty())
        return {};
    // The fallback keeps one entry per text, empty where that text failed, so a text the server
    // rejects costs its own vector and not the whole batch.
    auto oneByOne = [&] {
        std::vector<std::optional<std::vector<double>>> vectors;
        for (const auto& text : texts)
            vectors.push_back(singleEmbed(model, text, baseURL));
        return vectors;
    };
    std::string body = "{\"model\":" + jsonString(model) + ",\"input\":" + json::dump(json::Value(texts)) + "}";
    // With 10 seconds as the floor and 2 per text, 3 texts get 10 seconds and 32 texts get 64.
    double timeout = std::max(kBatchMinimumTimeout, kBatchSecondsPerText * static_cast<double>(texts.size()));
    auto reply = safefetch::dataAllowingNonSuccess(baseURL + "/api/embed", "POST", body, { { "Content-Type", "application/json" } }, std::nullopt,
        kReplyMaxBytes, timeout, timeout, session());
    auto answer = reply ? std::move(*reply).body() : std::unexpected(net::NonSuccessAnswer {});
    if (!answer)
        return oneByOne();
    auto vectors = embeddingsOfEmbedReply(*answer);
    if (!vectors)
        return oneByOne();
    // The list is as long as the server's answer, which can differ from the number of texts;
    // migrate therefore checks the position before it takes a vector.
    std::vector<std::optional<std::vector<double>>> result(vectors->begin(), vectors->end());
    return result;
}

Expected<EmbeddingMigrationProgress> EmbeddingModelMigration::migrate(const EmbeddingModel& targetModel, int64_t batchSize,
    const std::string& ollamaBaseURL, const std::string& dbPath, const Progress& progress, const Liveness& serverAnswers)
{
    auto start = std::chrono::steady_clock::now();
    // A batch size of 0 would keep the loop below from advancing, so anything under 1 becomes 1.
    batchSize = std::max<int64_t>(batchSize, 1);
    // Asked before the database is opened, because that open creates a missing file.
    if (!(serverAnswers ? serverAnswers() : ollamaIsAlive(ollamaBaseURL)))
        return fail(kUnreachable);
    auto opened = sqlite::Database::openReportingFailure(dbPath, { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::writeAheadLog, 5000 });
    if (!opened)
        return fail("Failed to open " + dbPath + ": " + opened.error().sqliteMessage);
    auto& db = **opened;
    (void)db.execute("PRAGMA synchronous=NORMAL");

    // The rows are collected before the first update, so no select is still walking the table
    // while the loop changes the column it filters on.
    std::vector<RowToMigrate> rows;
    {
        // The IS NULL test is needed: in SQL, NULL != 'name' is not true, so rows without a model
        // would be missed.
        auto select = db.prepare("SELECT id, text FROM memories WHERE embedding_model IS NULL OR embedding_model != ? ORDER BY id ASC");
        if (!select)
            return fail("SQLite prepare failed: " + db.lastErrorMessage());
        select->bind(1, targetModel.name);
        while (true) {
            auto step = select->step();
            if (!step || *step != sqlite::Statement::Step::row)
                break;
            // A row without text has nothing to embed; it is left as it is and is not part of the
            // total.
            if (!select->isNull(1))
                rows.push_back({ select->columnInt64(0), select->columnText(1) });
        }
    }
    if (rows.empty())
        return fail(kNothingToMigrate);
    KIVLog::debug(std::to_string(rows.size()) + " rows to re-embed against " + targetModel.name, kLogSubsystem);

    EmbeddingMigrationProgress state { static_cast<int64_t>(rows.size()), 0, 0, 0, targetModel.name, batchSize, false };
    for (size_t first = 0; first < rows.size(); first += static_cast<size_t>(batchSize)) {
        // The last batch may be short: 70 rows in batches of 32 give 0 to 31, 32 to 63 and 64 to
        // 69.
        size_t end = std::min(rows.size(), first + static_cast<size_t>(batchSize));
        std::vector<std::string> texts;
        // Cuts just the text that is sent, not the stored one; a limit of 0 or less means no cut.
        for (size_t i = first; i < end; ++i)
            texts.push_back(targetModel.maxInputChars > 0 ? text::characterPrefix(rows[i].text, static_cast<size_t>(targetModel.maxInputChars)) : rows[i].text);
        auto vectors = batchEmbed(targetModel.name, texts, ollamaBaseURL);
        for (size_t i = first; i < end; ++i) {
            size_t position = i - first;
            bool stored = false;
            // A missing position, an empty entry and a vector without numbers count as failures,
            // and the row keeps its old vector.
            if (position < vectors.size() && vectors[position] && !vectors[position]->empty()) {
                auto update = db.prepare("UPDATE memories SET embedding = ?, embedding_model = ? WHERE id = ?");
                // The encoded blob is a temporary that lives to the end of this full expression,
                // so it still exists when run() executes; splitting the chain would change that.
                stored = update && update->bindBlob(1, encodeEmbedding(*vectors[position])).bind(2, targetModel.name).bind(3, rows[i].id).run();
            }
            // A row raises exactly one of the two counters, so after the last batch migrated plus
            // failed equals total.
            ++(stored ? state.migrated : state.failed);
        }
        state.elapsedSeconds = secondsSince(start);
        if (progress)
            progress(state);
    }
    state.elapsedSeconds = secondsSince(start);
    // Complete means that the loop reached the last row, not that each row got a vector; failed
    // tells the difference. The callback gets one more call with this set.
    state.isComplete = true;
    if (progress)
        progress(state);
    KIVLog::debug("Migration complete: " + std::to_string(state.migrated) + "/" + std::to_string(state.total) + " re-embedded, "
            + std::to_string(state.failed) + " failed in " + formatted(state.elapsedSeconds) + "s",
        kLogSubsystem);
    return state;
}

} // namespace kiv::memory
