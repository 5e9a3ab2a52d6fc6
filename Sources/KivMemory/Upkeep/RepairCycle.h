#pragma once

#include "KivMemory/Upkeep/UpkeepServices.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// The housekeeping pass over the semantic memory: purge garbage, remove
// near-duplicates, compress week-old episodes into facts, let unrecalled
// memories fade, and trim a store grown past 5000 memories. It throttles
// itself (six hours from the end of one cycle to the start of the next, never
// two at once), so any caller may ask at any time. Pinned memories are never
// purged, deduplicated or compressed.
class RepairCycle {
public:
    static constexpr std::chrono::seconds kCooldown { 21600 };
    static constexpr std::int64_t kSizeGuardCount = 5000;
    static constexpr double kSizeGuardImportance = 0.1;
    static constexpr std::size_t kSameCategoryCandidates = 20;
    static constexpr double kSameCategoryThreshold = 0.92;
    static constexpr std::size_t kCrossCategoryCandidates = 10;
    static constexpr double kCrossCategoryThreshold = 0.95;

    static constexpr std::chrono::seconds kEpisodeAge { 604800 };
    static constexpr std::size_t kMinOldEpisodes = 3;
    static constexpr std::size_t kMinEpisodesPerDay = 2;
    static constexpr std::size_t kMaxEpisodesPerDay = 20;
    static constexpr std::size_t kEpisodePromptCharacters = 3000;
    static constexpr double kDefaultFactImportance = 0.7;
    static constexpr double kCompressedFactConfidence = 0.4;
    static constexpr std::string_view kCompressionSource = "repairer-compression";

    // The cooldown runs from the moment the cycle object is made.
    explicit RepairCycle(UpkeepServices services);

    // One full cycle, blocking, unless one is running or the last is too
    // recent.
    void run();
    time::TimePoint lastRepairTime() const;
    bool isRunning() const;

    // The steps, each on the list the cycle read once.
    std::int64_t purgeGarbageMemories(const std::vector<IndexEntry>& entries);
    std::int64_t deduplicateMemories(const std::vector<IndexEntry>& entries);
    std::int64_t compressOldEpisodes(const std::vector<IndexEntry>& entries);
    void decayOldMemories(const std::vector<IndexEntry>& entries);

private:
    time::TimePoint now() const;
    std::int64_t compressDay(const std::string& day, const std::vector<IndexEntry>& batch);

    UpkeepServices m_services;
    ArmyLog m_log;

    mutable std::mutex m_mutex;
    bool m_isRunning { false };
    time::TimePoint m_lastRepairTime;
};

// The prompt that asks the repair model to condense one day's episodes.
std::string compressEpisodesPrompt(std::size_t count, std::string_view day, std::string_view combined);

// The category's rank when two categories hold the same memory.
int categoryPriority(std::string_view category);

} // namespace kiv::memory
