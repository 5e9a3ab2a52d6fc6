/*
 * Adapts the memory index and its graph search to the retriever interface, so each can be asked
 * the same question and answer with a plain list of ids. The two graph retrievers build their
 * requests through one helper and differ in the candidate count and in whether a reranker is
 * passed.
 */
#include "KivMemoryLab/LiveRetrievers.h"

#include "KivMemory/Index/MemoryGraphSearch.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivReranker/RerankerProvider.h"

namespace kiv::memorylab {

namespace {

// The ids in the index's order: no deduplication, sorting or cut.
std::vector<std::int64_t> idsOf(const std::vector<memory::IndexSearchResult>& results)
{
    std::vector<std::int64_t> ids;
    ids.reserve(results.size());
    for (const auto& result : results)
        ids.push_back(result.id);
    return ids;
}

// Both graph retrievers use this, so role and importance floor stay equal between them and a
// comparison of their results reflects only beam width, candidates and reranker.
memory::GraphSearchRequest graphRequest(std::string_view query, std::int64_t topK, int efSearch, std::int64_t candidateCount)
{
    return { .query = std::string(query),
        .topK = topK,
        .ef = efSearch,
        .rerankerCandidateCount = candidateCount,
        .agentRole = memory::AgentRole::directUser,
        .importanceFloor = 0.0 };
}

} // namespace

// The index is held by reference and must outlive the retriever.
DefaultMemoryRetriever::DefaultMemoryRetriever(memory::MemoryIndex& index)
    : m_index(index)
{
}

std::vector<std::int64_t> DefaultMemoryRetriever::retrieve(std::string_view query, std::int64_t topK)
{
    return idsOf(m_index.search(query, topK, 0.0, std::nullopt, memory::AgentRole::directUser));
}

RadazurMemoryRetriever::RadazurMemoryRetriever(memory::MemoryGraphSearch& graph, int efSearch)
    : m_graph(graph)
    , m_efSearch(efSearch)
{
}

std::vector<std::int64_t> RadazurMemoryRetriever::retrieve(std::string_view query, std::int64_t topK)
{
    // The null pointer stands for no reranker; the fixed candidate count is still sent with the
    // request.
    return idsOf(m_graph.search(graphRequest(query, topK, m_efSearch, kCandidateCount), nullptr));
}

// The reranker is shared and kept alive by this object, while the graph is only referenced and
// must outlive it.
RadazurRerankedMemoryRetriever::RadazurRerankedMemoryRetriever(memory::MemoryGraphSearch& graph, int efSearch, std::int64_t candidateCount,
    std::shared_ptr<reranker::RerankerProvider> reranker)
    : m_graph(graph)
    , m_efSearch(efSearch)
    , m_candidateCount(candidateCount)
    , m_reranker(std::move(reranker))
{
}

std::vector<std::int64_t> RadazurRerankedMemoryRetriever::retrieve(std::string_view query, std::int64_t topK)
{
    return idsOf(m_graph.search(graphRequest(query, topK, m_efSearch, m_candidateCount), m_reranker.get()));
}

} // namespace kiv::memorylab
