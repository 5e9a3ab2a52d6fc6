#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Vector/EmbeddingModel.h"
#include "KivNet/SafeFetch.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::memory {

struct DocChunk {
    int64_t id { 0 };
    int64_t docID { 0 };
    std::string text;
    int64_t chunkIndex { 0 };
    // Empty until loaded from documents.db.
    std::vector<double> embedding;
};

struct DocMeta {
    int64_t id { 0 };
    std::string path;
    std::string name;
    std::string fileType;
    int64_t chunkCount { 0 };
    time::TimePoint ingestedAt {};
};

struct DocumentSearchResult {
    std::string text;
    std::string documentName;
    std::string documentPath;
    int64_t chunkIndex { 0 };
    double score { 0 };
};

// Finds document passages close in meaning to a text: the query is embedded
// by the local Ollama server and the passages ranked by cosine similarity.
// The passages and their documents are handed in by whoever ingests them;
// their vectors are read from memory/documents.db once, at the first search
// whose query could be embedded.
class DocumentStore {
public:
    static constexpr size_t kQueryMaxCharacters = 2048;
    static constexpr int64_t kReplyMaxBytes = 5'242'880;
    static constexpr double kIdleTimeout = 15;
    static constexpr double kAbsoluteTimeout = 25;

    struct Options {
        std::string dataDirectory;
        // The "Kiv" folder holding embedding-model-config.json.
        std::string supportDirectory;
        std::string ollamaBaseURL { "http://127.0.0.1:11434" };
        std::vector<DocChunk> chunks {};
        std::vector<DocMeta> documents {};
    };

    explicit DocumentStore(Options options);

    // Best first; every problem gives an empty list.
    std::vector<DocumentSearchResult> search(const std::string& query, int64_t topK, double minScore);

    const std::string& dbPath() const { return m_dbPath; }
    const EmbeddingModel& embeddingModel() const { return m_model; }

private:
    std::optional<std::vector<double>> embedQuery(const std::string& query) const;
    void loadEmbeddingsLocked();

    std::mutex m_mutex;
    std::string m_dbPath;
    std::string m_ollamaBaseURL;
    EmbeddingModel m_model;
    net::FetchSession m_session;
    std::vector<DocChunk> m_chunks;
    std::vector<DocMeta> m_documents;
    bool m_embeddingsLoaded { false };
};

} // namespace kiv::memory
