#pragma once

#include "KivMemory/Vector/AgentRole.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

// What the memory tools need of the semantic memory index. The index
// implements it; until one is wired in, `UnavailableMemoryIndex` answers as
// an index that is not ready does.
class ZuZMemoryIndex {
public:
    virtual ~ZuZMemoryIndex() = default;

    // Fused keyword and vector recall, filtered by what the role may read.
    virtual std::vector<IndexSearchResult> hybridSearch(const std::string& query, int64_t topK, AgentRole role) = 0;
    // The resident memories, after the index has loaded them.
    virtual std::vector<IndexEntry> loadedEntries() = 0;
    // The new memory's id, or why the index declined the text or could not
    // store it.
    virtual AddResult addWithEntitiesReporting(const std::string& text, const std::string& category, const std::string& source,
        double importance, const std::vector<std::string>& entities, time::TimePoint timestamp) = 0;
    // The memories the file changed, or why it refused.
    [[nodiscard]] virtual WriteResult updateConfidence(int64_t id, double confidence) = 0;
    [[nodiscard]] virtual WriteResult removeBatch(const std::vector<int64_t>& ids) = 0;
    // Resident memories stamped within [from, to], most important first.
    virtual std::vector<IndexSearchResult> temporalSearch(time::TimePoint from, time::TimePoint to, int64_t topK,
        const std::optional<std::vector<std::string>>& categories) = 0;
    // Why the memory file cannot be read, naming it and the backup; empty
    // while it can. A file that cannot be read is no empty memory.
    virtual std::string unreadable() { return {}; }
};

class UnavailableMemoryIndex final : public ZuZMemoryIndex {
    static std::unexpected<AddRefusal> unavailable() { return std::unexpected(AddRefusal { AddRefusal::Reason::notReady, "the memory is not available." }); }

public:
    std::vector<IndexSearchResult> hybridSearch(const std::string&, int64_t, AgentRole) override { return {}; }
    std::vector<IndexEntry> loadedEntries() override { return {}; }
    AddResult addWithEntitiesReporting(const std::string&, const std::string&, const std::string&, double, const std::vector<std::string>&,
        time::TimePoint) override
    {
        return unavailable();
    }
    WriteResult updateConfidence(int64_t, double) override { return unavailable(); }
    WriteResult removeBatch(const std::vector<int64_t>&) override { return unavailable(); }
    std::vector<IndexSearchResult> temporalSearch(time::TimePoint, time::TimePoint, int64_t,
        const std::optional<std::vector<std::string>>&) override
    {
        return {};
    }
};

} // namespace kiv::memory
