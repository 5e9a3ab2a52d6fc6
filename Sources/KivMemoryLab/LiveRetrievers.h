#pragma once

#include "KivMemoryLab/MemoryRetriever.h"

#include <memory>

namespace kiv::memory {
class MemoryGraphSearch;
class MemoryIndex;
}
namespace kiv::reranker {
class RerankerProvider;
}

namespace kiv::memorylab {

// The assistant's own recall path, whatever the index's settings make it at
// the call: no score floor, no category filter, as the user asking directly.
class DefaultMemoryRetriever final : public MemoryRetriever {
public:
    explicit DefaultMemoryRetriever(memory::MemoryIndex& index);
    std::vector<std::int64_t> retrieve(std::string_view query, std::int64_t topK) override;

private:
    memory::MemoryIndex& m_index;
};

// The index's graph search path with the given beam width, without a reranker.
class RadazurMemoryRetriever final : public MemoryRetriever {
public:
    static constexpr std::int64_t kCandidateCount = 30;

    RadazurMemoryRetriever(memory::MemoryGraphSearch& graph, int efSearch);
    std::vector<std::int64_t> retrieve(std::string_view query, std::int64_t topK) override;

private:
    memory::MemoryGraphSearch& m_graph;
    int m_efSearch;
};

// The graph search path whose first `candidateCount` fused candidates a
// reranking model reorders; the reranker serves every call of this retriever.
class RadazurRerankedMemoryRetriever final : public MemoryRetriever {
public:
    RadazurRerankedMemoryRetriever(memory::MemoryGraphSearch& graph, int efSearch, std::int64_t candidateCount,
        std::shared_ptr<reranker::RerankerProvider> reranker);
    std::vector<std::int64_t> retrieve(std::string_view query, std::int64_t topK) override;

private:
    memory::MemoryGraphSearch& m_graph;
    int m_efSearch;
    std::int64_t m_candidateCount;
    std::shared_ptr<reranker::RerankerProvider> m_reranker;
};

} // namespace kiv::memorylab
