#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::reranker {

struct RerankCandidate {
    std::int64_t id { 0 };
    std::string text;
};

// Puts the candidates of an earlier retrieval stage into a better order.
// Never fails its caller: when the outside service cannot answer, the first
// topK candidates come back in their input order.
class RerankerProvider {
public:
    virtual ~RerankerProvider() = default;
    // At most topK ids, all drawn from the candidates, in the reranker's order.
    virtual std::vector<std::int64_t> rerank(const std::string& query, const std::vector<RerankCandidate>& candidates, int topK) = 0;
};

// The ids of the first topK candidates.
std::vector<std::int64_t> inputOrder(const std::vector<RerankCandidate>& candidates, int topK);

class IdentityReranker final : public RerankerProvider {
public:
    std::vector<std::int64_t> rerank(const std::string& query, const std::vector<RerankCandidate>& candidates, int topK) override;
};

} // namespace kiv::reranker
