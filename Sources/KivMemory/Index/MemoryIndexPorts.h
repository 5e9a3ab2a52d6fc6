/*
 * Declares one adapter that implements three interfaces over a single borrowed MemoryIndex, so
 * their callers share the same hot set and store. Its methods take the argument types each
 * interface asks for and hand the work to the index.
 */
#pragma once

#include "KivMemory/Army/MemoryIndexOperations.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Migrations/QuorlBaseMigrator.h"
#include "KivMemory/ZuZ/ZuZMemoryIndex.h"

namespace kiv::memory {

// The memory index as its users see it: the memory tools, the librarian
// army and the earlier product's import each ask it through their own
// narrow interface. Reads load the hot set first, since the index's own
// searches never load it.
class MemoryIndexPorts final : public ZuZMemoryIndex, public MemoryIndexOperations, public MemoryIndexWriter {
public:
    // The index is borrowed and must outlive this object.
    explicit MemoryIndexPorts(MemoryIndex& index);

    void initialize() override;
    std::int64_t count() override;
    // Unlike count, this can return the store's state in place of a number, so a caller can tell a
    // store that gave no count from an empty one.
    std::expected<std::int64_t, sqlite::StoreState> storedCount() override;
    std::optional<std::int64_t> add(std::string_view text, std::string_view category, std::string_view source, double importance,
        time::TimePoint timestamp) override;
    // Differs from the overload above only in its string types. Called on this class with string
    // literals the two are ambiguous, so pass views or strings.
    std::optional<int64_t> add(const std::string& text, const std::string& category, const std::string& source, double importance,
        time::TimePoint timestamp) override;
    std::optional<std::int64_t> addWithEntities(std::string_view text, std::string_view category, std::string_view source,
        double importance, const std::vector<std::string>& entities, time::TimePoint timestamp) override;
    // Returns the refusal and its reason where addWithEntities gives only nullopt.
    AddResult addWithEntitiesReporting(const std::string& text, const std::string& category, const std::string& source, double importance,
        const std::vector<std::string>& entities, time::TimePoint timestamp) override;
    std::vector<IndexSearchResult> search(std::string_view query, int topK, double minScore,
        const std::optional<std::vector<std::string>>& categories, AgentRole role) override;
    std::vector<IndexSearchResult> hybridSearch(const std::string& query, int64_t topK, AgentRole role) override;
    std::string unreadable() override;
    // A copy of the whole hot set, which may be smaller than the store.
    std::vector<IndexEntry> loadedEntries() override;
    WriteResult updateConfidence(std::int64_t id, double confidence) override;
    WriteResult updateWithVersion(std::int64_t id, std::string_view newText, std::string_view reason) override;
    WriteResult softDeprecate(std::int64_t id) override;
    WriteResult removeBatch(const std::vector<int64_t>& ids) override;
    // Both ends of the time range are included, and results come by importance, highest first.
    std::vector<IndexSearchResult> temporalSearch(time::TimePoint from, time::TimePoint to, int64_t topK,
        const std::optional<std::vector<std::string>>& categories) override;
    // IDs for which no vector is found are absent from the map.
    std::unordered_map<std::int64_t, std::vector<double>> embeddingsForIDs(const std::vector<std::int64_t>& ids) override;
    WriteResult remove(std::int64_t id) override;
    WriteResult removeHealthCanary(std::int64_t id) override;
    WriteResult purgeBelow(double importance) override;
    WriteResult updateImportance(std::int64_t id, double importance) override;
    WriteResult updateText(std::int64_t id, std::string_view newText) override;
    WriteResult updateEntities(std::int64_t id, const std::vector<std::string>& entities) override;
    std::map<std::string, std::int64_t> categoryCounts() override;
    std::vector<std::string> entityNames() override;

private:
    // Not owned.
    MemoryIndex& m_index;
};

} // namespace kiv::memory
