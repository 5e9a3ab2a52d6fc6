/*
 * Supplies the building blocks for duplicate search: grouping entries by category, proposing pairs
 * by keyword and scoring a pair by its vectors. The keyword step narrows the choice cheaply, and
 * the ids it collects tell the caller which vectors to fetch before scoring. The functions keep no
 * state between calls.
 */
#include "KivMemory/Upkeep/DuplicateCandidates.h"

#include "KivMemory/Vector/BM25Index.h"

#include <cmath>
#include <map>

namespace kiv::memory {

CandidatePairs keywordCandidatePairs(const std::vector<IndexEntry>& group, std::size_t topK,
    const std::unordered_set<std::int64_t>& avoid, PairScope scope)
{
    std::vector<BM25Index::Entry> documents;
    documents.reserve(group.size());
    // Leads from a hit's id back to its entry. The pointers refer into group, which stays
    // unchanged during the call.
    std::unordered_map<std::int64_t, const IndexEntry*> byID;
    for (const auto& entry : group) {
        documents.push_back({ entry.id, entry.text });
        byID.emplace(entry.id, &entry);
    }
    BM25Index keywords;
    keywords.build(documents);

    CandidatePairs found;
    std::unordered_set<std::int64_t> involved;
    for (const auto& a : group) {
        if (avoid.contains(a.id))
            continue;
        for (const auto& hit : keywords.search(a.text, topK)) {
            // Drops the hit on the memory itself and lets a pair arise only from its lower id: 3
            // and 8 can give (3, 8), never (8, 3) as well.
            if (hit.id <= a.id || avoid.contains(hit.id))
                continue;
            auto b = byID.find(hit.id);
            if (b == byID.end())
                continue;
            if (scope == PairScope::otherCategoriesOnly && b->second->category == a.category)
                continue;
            found.pairs.emplace_back(a, *b->second);
            for (auto id : { a.id, hit.id }) {
                // Lists each id once, in order of first use: the pairs (3, 8) and (3, 9) give 3,
                // 8, 9.
                if (involved.insert(id).second)
                    found.involvedIDs.push_back(id);
            }
        }
    }
    return found;
}

std::optional<double> pairSimilarity(const std::unordered_map<std::int64_t, std::vector<double>>& vectors, std::int64_t a,
    std::int64_t b)
{
    auto first = vectors.find(a);
    auto second = vectors.find(b);
    if (first == vectors.end() || second == vectors.end() || first->second.size() != second->second.size())
        return std::nullopt;
    double dot = 0;
    double normA = 0;
    double normB = 0;
    for (std::size_t i = 0; i < first->second.size(); ++i) {
        dot += first->second[i] * second->second[i];
        normA += first->second[i] * first->second[i];
        normB += second->second[i] * second->second[i];
    }
    double norms = std::sqrt(normA) * std::sqrt(normB);
    // Guards the division; it also catches two empty vectors, whose sums stay 0.
    if (norms == 0)
        return std::nullopt;
    // For example, (1, 0) and (1, 1) give 1 / 1.414, about 0.71.
    return dot / norms;
}

std::vector<std::vector<IndexEntry>> groupByCategory(const std::vector<IndexEntry>& entries)
{
    // The ordered map makes the groups come out by category name, so the same entries give the
    // same order on each call.
    std::map<std::string, std::vector<IndexEntry>> groups;
    for (const auto& entry : entries)
        groups[entry.category].push_back(entry);
    std::vector<std::vector<IndexEntry>> grouped;
    grouped.reserve(groups.size());
    for (auto& [category, members] : groups)
        grouped.push_back(std::move(members));
    return grouped;
}

} // namespace kiv::memory
