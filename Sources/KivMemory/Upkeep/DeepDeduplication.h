#pragma once

#include "KivMemory/Upkeep/UpkeepServices.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::memory {

struct DeepDedupReport {
    std::int64_t deleted { 0 };
    std::int64_t merged { 0 };
    std::int64_t memoriesBefore { 0 };
    std::int64_t memoriesAfter { 0 };
    double durationMs { 0 };

    // "no-op", or "500→480 (15 deleted, 5 merged)".
    std::string summary() const;
};

enum class DedupRun {
    ifDue,
    forced,
};

// The thorough near-duplicate pass: within each category, an almost
// identical copy is deleted and a close one is merged into its keeper by the
// local repair model. Merged texts are written before anything is deleted,
// a keeper is never dropped by a later pair, and pinned memories are left
// alone. At most one run per twelve hours unless forced.
class DeepDeduplication {
public:
    static constexpr std::chrono::seconds kCooldown { 43200 };
    static constexpr std::size_t kCandidates = 20;
    static constexpr double kDeleteThreshold = 0.95;
    static constexpr double kMergeThreshold = 0.88;
    static constexpr std::size_t kPromptCharacters = 300;
    static constexpr std::size_t kShortestMergedText = 10;

    explicit DeepDeduplication(UpkeepServices services);

    DeepDedupReport run(DedupRun mode);
    // The repair model's merge of two texts, or nothing.
    std::optional<std::string> synthesizeMergedMemory(std::string_view textA, std::string_view textB);

private:
    time::TimePoint now() const;

    UpkeepServices m_services;
    ArmyLog m_log;

    std::mutex m_mutex;
    std::optional<time::TimePoint> m_lastRunTime;
};

std::string mergeMemoriesPrompt(std::string_view textA, std::string_view textB);

} // namespace kiv::memory
