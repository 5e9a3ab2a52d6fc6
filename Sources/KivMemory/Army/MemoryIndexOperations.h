#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Vector/AgentRole.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivSQLite/StoreState.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::memory {

// What the memory workers need of the semantic memory index. The index
// implements it; every operation reports failure as the index does (no id,
// no hits, a count of 0) and never throws.
class MemoryIndexOperations {
public:
    virtual ~MemoryIndexOperations() = default;

    // Opens the store and loads the hot set; logs its own outcome.
    virtual void initialize() = 0;
    // The number of stored memories; 0 when it cannot be had.
    virtual std::int64_t count() = 0;
    // The same, or the state of the file that keeps it from being known: a
    // file that cannot be read is never taken for an empty one.
    virtual std::expected<std::int64_t, sqlite::StoreState> storedCount() = 0;

    // The new memory's id, or nothing when it was not stored (blank text,
    // duplicate, failed embedding or insert).
    virtual std::optional<std::int64_t> add(std::string_view text, std::string_view category, std::string_view source,
        double importance, time::TimePoint timestamp)
        = 0;
    virtual std::optional<std::int64_t> addWithEntities(std::string_view text, std::string_view category,
        std::string_view source, double importance, const std::vector<std::string>& entities, time::TimePoint timestamp)
        = 0;

    // At most `topK` hits scoring at least `minScore`, best first, of the
    // given categories (all when absent) that `role` may read.
    virtual std::vector<IndexSearchResult> search(std::string_view query, int topK, double minScore,
        const std::optional<std::vector<std::string>>& categories, AgentRole role)
        = 0;

    // Each change answers as the index's writes do: the memories the file
    // changed, or why it refused; a worker passes a refusal on.
    [[nodiscard]] virtual WriteResult updateConfidence(std::int64_t id, double confidence) = 0;
    // Records the old text as a version and stores `newText`.
    [[nodiscard]] virtual WriteResult updateWithVersion(std::int64_t id, std::string_view newText, std::string_view reason) = 0;
    // Importance down to 0.1, confidence to 0.2, text marked outdated.
    [[nodiscard]] virtual WriteResult softDeprecate(std::int64_t id) = 0;

    // ---- Upkeep ----
    // What the repair, deduplication, watcher and health check need besides.
    // The defaults answer as a missing index answers: nothing loaded, nothing
    // changed.

    // The resident memories, loaded first when they are not yet.
    virtual std::vector<IndexEntry> loadedEntries() { return {}; }
    // The stored vectors of those ids that have one.
    virtual std::unordered_map<std::int64_t, std::vector<double>> embeddingsForIDs(const std::vector<std::int64_t>&) { return {}; }
    [[nodiscard]] virtual WriteResult remove(std::int64_t id) { return removeBatch({ id }); }
    [[nodiscard]] virtual WriteResult removeBatch(const std::vector<std::int64_t>&) { return 0; }
    // The health canary's removal, which peers are never told of.
    [[nodiscard]] virtual WriteResult removeHealthCanary(std::int64_t) { return 0; }
    // Resident memories below the importance, pinned ones excepted.
    [[nodiscard]] virtual WriteResult purgeBelow(double) { return 0; }
    [[nodiscard]] virtual WriteResult updateImportance(std::int64_t, double) { return 0; }
    // Rewrites the text and its vector.
    [[nodiscard]] virtual WriteResult updateText(std::int64_t, std::string_view) { return 0; }
    [[nodiscard]] virtual WriteResult updateEntities(std::int64_t, const std::vector<std::string>&) { return 0; }
    // Stored memories per category.
    virtual std::map<std::string, std::int64_t> categoryCounts() { return {}; }
    // The entity names of the resident memories, sorted.
    virtual std::vector<std::string> entityNames() { return {}; }
};

} // namespace kiv::memory
