/*
 * Answers a text query with the document chunks whose vectors lie closest to it. The embedding
 * server turns the query into a vector, which is compared with each chunk's stored vector, and the
 * best matches are joined with their document's name and path. Chunk vectors are read from the
 * database on the first search that gets a query vector, and kept in memory afterwards. m_mutex
 * guards them during loading and ranking.
 */
#include "KivMemory/Documents/DocumentStore.h"

#include "KivBase/Json.h"
#include "KivMemory/Index/SearchArithmetic.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivSQLite/Database.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

namespace kiv::memory {
namespace {

// A model file that is missing or does not read falls back to the default model.
EmbeddingModel activeModel(const std::string& supportDirectory)
{
    auto model = EmbeddingModel::readFile(EmbeddingModelConfig::pathIn(supportDirectory));
    return model ? *model : EmbeddingModel::defaultModel();
}

} // namespace

DocumentStore::DocumentStore(Options options)
    : m_dbPath(options.dataDirectory + "/memory/documents.db")
    , m_ollamaBaseURL(std::move(options.ollamaBaseURL))
    , m_model(activeModel(options.supportDirectory))
    , m_chunks(std::move(options.chunks))
    , m_documents(std::move(options.documents))
{
    std::error_code ignored;
    // A failure here is ignored; loading the embeddings checks for the database file itself.
    std::filesystem::create_directories(options.dataDirectory + "/memory", ignored);
}

std::optional<std::vector<double>> DocumentStore::embedQuery(const std::string& query) const
{
    json::Value body { { "model", m_model.name }, { "input", text::characterPrefix(query, kQueryMaxCharacters) } };
    auto reply = net::safefetch::json(m_ollamaBaseURL + "/api/embed", "POST", json::dump(body), { { "Content-Type", "application/json" } },
        std::nullopt, kReplyMaxBytes, kIdleTimeout, kAbsoluteTimeout, m_session);
    if (!reply || !reply->is_object())
        return std::nullopt;
    auto outer = reply->find("embeddings");
    // The reply holds a list of vectors, and the first is taken because one text was sent: [[0.1,
    // 0.2]] gives 0.1 and 0.2.
    if (outer == reply->end() || !outer->is_array() || outer->empty() || !outer->front().is_array())
        return std::nullopt;
    std::vector<double> vector;
    for (const auto& value : outer->front()) {
        // Skipping a bad value would shift the ones after it, so the whole vector is refused.
        if (!value.is_number())
            return std::nullopt;
        vector.push_back(value.get<double>());
    }
    return vector;
}

// The caller must hold m_mutex, since this fills the chunks in place.
void DocumentStore::loadEmbeddingsLocked()
{
    if (m_embeddingsLoaded)
        return;
    // Set before the work, so a failed load is not tried again; chunks left without a vector are
    // passed over in search().
    m_embeddingsLoaded = true;
    std::unordered_map<int64_t, size_t> positions;
    for (size_t i = 0; i < m_chunks.size(); ++i)
        positions[m_chunks[i].id] = i;
    if (positions.empty() || !std::filesystem::exists(m_dbPath))
        return;
    auto db = sqlite::Database::open(m_dbPath, { .mode = sqlite::OpenMode::readOnly, .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 5000 });
    if (!db)
        return;
    auto statement = (*db)->prepare("SELECT id, embedding FROM document_chunks");
    if (!statement)
        return;
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        auto found = positions.find(statement->columnInt64(0));
        if (found == positions.end() || statement->isNull(1))
            continue;
        m_chunks[found->second].embedding = decodeEmbedding(statement->columnBlob(1));
    }
}

std::vector<DocumentSearchResult> DocumentStore::search(const std::string& query, int64_t topK, double minScore)
{
    // The request runs unlocked so several searches may wait on it at once.
    auto queryVector = embedQuery(query);
    if (!queryVector)
        return {};
    std::lock_guard lock(m_mutex);
    loadEmbeddingsLocked();
    std::vector<std::pair<const DocChunk*, double>> kept;
    for (const auto& chunk : m_chunks) {
        if (chunk.embedding.empty())
            continue;
        double score = cosine(chunk.embedding, *queryVector);
        if (score >= minScore)
            kept.emplace_back(&chunk, score);
    }
    // Stable, so chunks with equal scores keep their order in m_chunks.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::unordered_map<int64_t, const DocMeta*> documents;
    for (const auto& document : m_documents)
        documents.emplace(document.id, &document);
    std::vector<DocumentSearchResult> results;
    for (const auto& [chunk, score] : kept) {
        // Compared as signed numbers, so a topK of zero or less gives no results.
        if (static_cast<int64_t>(results.size()) >= topK)
            break;
        auto document = documents.find(chunk->docID);
        bool known = document != documents.end();
        // A chunk whose document is not listed is still returned, named unknown and with an empty
        // path.
        results.push_back({ chunk->text, known ? document->second->name : "unknown", known ? document->second->path : "", chunk->chunkIndex, score });
    }
    return results;
}

} // namespace kiv::memory
