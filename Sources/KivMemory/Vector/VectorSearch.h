#pragma once

#include "KivMemory/Vector/MemoryRecords.h"
#include "KivMemory/Vector/BM25Index.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::memory {

// The memory index's two side indexes over its hot set: BM25 keywords over
// the texts and lower-cased entity names to memory ids. A plain value
// without locking; the memory index serialises access.
class VectorSearch {
public:
    static constexpr const char* kLogSubsystem = "ZuZ·Index";

    BM25Index bm25 { BM25Index::kDefaultK1, BM25Index::kDefaultB };
    // Keys whose last id was removed stay, with an empty set.
    std::unordered_map<std::string, std::unordered_set<int64_t>> entityIndex;

    void rebuildBM25(const std::vector<IndexEntry>& entries);
    void rebuildEntityIndex(const std::vector<IndexEntry>& entries);
    void addToEntityIndex(int64_t id, const std::vector<std::string>& entities);
    void removeFromEntityIndex(int64_t id, const std::vector<std::string>& entities);

    // The given entries tagged with the entity, most important first (stable),
    // at most topK, scored by importance.
    std::vector<IndexSearchResult> searchByEntity(std::string_view name, size_t topK, const std::vector<IndexEntry>& entries) const;

    // The query's words joined by single spaces, cut to maxLength characters;
    // for log lines only.
    static std::string normalizeQueryPreview(std::string_view query, size_t maxLength);
};

} // namespace kiv::memory
