/*
 * Shared by the canvas tests: a fixed date to count from, a harness that stands in for the clock
 * and the log, and a maker of simple entries. The harness hands its callbacks to the code under
 * test, so a test changes `now` or reads `lines` directly while a store is open.
 */
#pragma once

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"
#include "KivCanvas/CanvasPersistence.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::canvas::test {

using namespace std::chrono_literals;
using kiv::test::TempDir;

// 2026-03-01T00:00:00Z plus `offset`.
inline time::TimePoint march1(std::chrono::system_clock::duration offset = {})
{
    return std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + offset;
}

// Collects the canvas's log lines and reads a settable clock, in UTC days.
struct CanvasHarness {
    std::vector<std::string> lines;
    time::TimePoint now { march1(9h + 30min + 5s + 250ms) };

    CanvasPersistence::Options options()
    {
        // Both lambdas hold this harness by address, so it must outlive whatever uses the options
        // and must not be moved meanwhile.
        return { [this] { return now; }, CanvasCalendar::fixedOffset(0min), [this](std::string_view line) { lines.emplace_back(line); } };
    }

    bool logged(std::string_view text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

inline CanvasHistoryEntry entryAt(time::TimePoint timestamp, std::string title = "Sketch")
{
    CanvasHistoryEntry entry;
    entry.title = std::move(title);
    // The content is derived from the title, so entries with different titles also differ in
    // content.
    entry.content = "<p>" + entry.title + "</p>";
    entry.timestamp = timestamp;
    return entry;
}

} // namespace kiv::canvas::test
