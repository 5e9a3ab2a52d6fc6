#pragma once

#include "KivBase/Time.h"
#include "KivMindCore/ReZUdaziVuzuva.h"

#include <optional>
#include <string>

namespace kiv::mind {

// What the insights card shows of the librarian army's counters.
struct InsightsReading {
    std::string duplicatesRemoved { "—" };
    std::string memoriesCompressed { "—" };
    std::string repairCycles { "—" };
    std::string conversationCount { "—" };
    std::optional<std::string> lastRunSummary {};
    std::string statusIcon { "chart.line.uptrend.xyaxis" };
    std::string headline { "Loading…" };
    bool hasNeverRun { false };
    friend bool operator==(const InsightsReading&, const InsightsReading&) = default;

    // Before anything was read: "Loading…" and four dashes.
    static InsightsReading unread() { return {}; }
    static InsightsReading of(const MemoryFigures& figures, time::TimePoint now);
    // "never", an unreadable text as it stands, or "12s ago", "5m ago", "3h ago", "2d ago".
    static std::string age(const std::string& lastRun, time::TimePoint now);
};

} // namespace kiv::mind
