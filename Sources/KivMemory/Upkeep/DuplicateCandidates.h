#pragma once

#include "KivMemory/Vector/MemoryRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::memory {

// Which keyword hits may pair with a memory.
enum class PairScope {
    anyCategory,
    otherCategoriesOnly,
};

// Near-duplicate candidates found by keyword: each pair joins an older
// memory `a` with a newer `b` that is among a's top keyword hits.
struct CandidatePairs {
    std::vector<std::pair<IndexEntry, IndexEntry>> pairs;
    std::vector<std::int64_t> involvedIDs;
};

// Pairs within `group`, skipping every id in `avoid`. A fresh keyword index
// is built over the group for the search.
CandidatePairs keywordCandidatePairs(const std::vector<IndexEntry>& group, std::size_t topK,
    const std::unordered_set<std::int64_t>& avoid, PairScope scope = PairScope::anyCategory);

// The cosine similarity of two stored vectors, or nothing when either is
// missing, their lengths differ or a norm is 0.
std::optional<double> pairSimilarity(const std::unordered_map<std::int64_t, std::vector<double>>& vectors, std::int64_t a,
    std::int64_t b);

// The entries grouped by exact category, each group in list order.
std::vector<std::vector<IndexEntry>> groupByCategory(const std::vector<IndexEntry>& entries);

} // namespace kiv::memory
