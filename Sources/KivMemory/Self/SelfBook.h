#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Continuity/ContinuityFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// Each agent's first-person self image and values, with a capped, versioned
// history of what they replaced. Kept in "self-book.json"; four built-in
// agents start from fixed seeds. One caller at a time.
class SelfBook {
public:
    static constexpr std::string_view fileName = "self-book.json";
    static constexpr std::size_t historyCap = 20;

    struct HistoryEntry {
        std::int64_t version { 0 };
        std::string selfImage {};
        std::vector<std::string> values {};
        time::TimePoint createdAt {};
        std::string evidence {};
        friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
    };

    struct Snapshot {
        std::string selfImage {};
        std::vector<std::string> values {};
        std::int64_t version { 0 };
        time::TimePoint updatedAt {};
    };

    struct Seed {
        std::string selfImage {};
        std::vector<std::string> values {};
    };

    // Loads the file; a missing or undecodable one gives an empty book.
    static std::unique_ptr<SelfBook> open(const ContinuityOptions& options);

    // The stored book, or the seed at version 0 dated at the epoch.
    Snapshot snapshot(std::string_view agentId) const;
    // Newest first; empty without a stored book.
    std::vector<HistoryEntry> history(std::string_view agentId) const;
    // The prompt fragment; empty when the self image is empty.
    std::string preambleFragment(std::string_view agentId) const;

    // Sets a new self image (trimmed; blank ones are ignored) and values;
    // the replaced state goes to the history with `evidence`.
    void applyDiff(std::string_view agentId, std::string_view selfImage, const std::vector<std::string>& values, std::string_view evidence);
    // Restores a history entry's text under a new, higher version.
    void revertToVersion(std::string_view agentId, std::int64_t targetVersion, std::string_view reason);
    // Forgets the stored book (the seed applies again); always rewrites the file.
    void clear(std::string_view agentId);

    // The seed of a built-in agent (id compared lower-cased), else empty.
    static Seed seedFor(std::string_view agentId);

private:
    struct AgentBook {
        std::string selfImage {};
        std::vector<std::string> values {};
        std::int64_t version { 1 };
        time::TimePoint updatedAt {};
        std::vector<HistoryEntry> history; // oldest first
    };

    explicit SelfBook(const ContinuityOptions& options);
    void load();
    void save();
    void appendHistory(AgentBook& book, std::string evidence);

    ContinuityFile m_file;
    ContinuityClock m_now;
    mutable std::mutex m_mutex;
    std::map<std::string, AgentBook, std::less<>> m_agents;
};

} // namespace kiv::memory
