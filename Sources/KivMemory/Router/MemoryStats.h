#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

class MemoryIndex;

// What the memory took in over the last days, against the same number of
// days before: computed afresh from the loaded memories on every call.
class MemoryStats {
public:
    static constexpr std::size_t kTopEntities = 10;
    static constexpr std::size_t kReportedEntities = 5;
    static constexpr std::size_t kReportedShifts = 3;
    static constexpr double kReportedShiftPoints = 5.0;
    // Longer windows are counted as this many days, so the arithmetic of
    // any window stays inside the clock's range.
    static constexpr std::int64_t kMaxWindowDays = 36'500;

    struct CategorySlice {
        std::string category;
        std::int64_t count { 0 };
        double percentage { 0 };
    };

    struct CategoryShift {
        std::string category;
        std::int64_t currentCount { 0 };
        std::int64_t previousCount { 0 };
        double currentPercentage { 0 };
        double previousPercentage { 0 };
        double pctPointDelta { 0 };
    };

    struct EntityFrequency {
        std::string entity;
        std::int64_t count { 0 };
    };

    struct Snapshot {
        std::int64_t windowDays { 0 };
        std::int64_t totalEntries { 0 };
        std::int64_t entriesInWindow { 0 };
        std::int64_t entriesPriorWindow { 0 };
        double growthRate { 0 };
        std::vector<CategorySlice> categoryBreakdown;
        std::vector<CategoryShift> categoryShifts;
        std::vector<EntityFrequency> topEntities;
        std::optional<int> busiestHour;
        double avgImportance { 0 };
        std::int64_t pinnedCount { 0 };
        std::string computedAt;

        json::Value toJson() const;
        static Expected<Snapshot> fromJson(const json::Value& value);
    };

    explicit MemoryStats(MemoryIndex& index, std::function<time::TimePoint()> now = {});

    Snapshot snapshot(std::int64_t windowDays) const;
    // The Markdown report, opening "# Your week in memory".
    static std::string renderMarkdown(const Snapshot& snapshot);
    // "midnight", "3 AM", "noon", "5 PM".
    static std::string formatHour(int hour);

private:
    MemoryIndex& m_index;
    std::function<time::TimePoint()> m_now;
};

} // namespace kiv::memory
