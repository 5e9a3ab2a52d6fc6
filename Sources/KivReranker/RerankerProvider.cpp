/*
 * Returns candidates in the order they came, for the identity reranker and as the other rerankers'
 * fallback.
 */
#include "KivReranker/RerankerProvider.h"

#include <algorithm>

namespace kiv::reranker {

std::vector<std::int64_t> inputOrder(const std::vector<RerankCandidate>& candidates, int topK)
{
    std::vector<std::int64_t> ids;
    // Without the clamp, a topK of -1 would cast to a huge size_t and return every candidate.
    auto count = std::min<std::size_t>(candidates.size(), static_cast<std::size_t>(std::max(topK, 0)));
    for (std::size_t index = 0; index < count; ++index)
        ids.push_back(candidates[index].id);
    return ids;
}

std::vector<std::int64_t> IdentityReranker::rerank(const std::string&, const std::vector<RerankCandidate>& candidates, int topK)
{
    return inputOrder(candidates, topK);
}

} // namespace kiv::reranker
