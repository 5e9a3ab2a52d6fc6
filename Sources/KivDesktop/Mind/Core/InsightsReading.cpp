/*
 * Turns the raw memory figures into the texts and icon name of the insights card. It is a pure
 * conversion: the caller passes in the current time, and nothing is fetched or kept. The main
 * decision is whether the army has ever run, since that governs the counters, the icon, the
 * headline and the summary together.
 */
#include "KivMindCore/InsightsReading.h"

#include "KivMindCore/AgoText.h"

namespace kiv::mind {

namespace {

std::string render(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : std::string("—"); }

// An absent counter is as good as zero here, though `render` shows the two differently, as a dash
// and as "0".
bool zeroOrAbsent(const std::optional<std::int64_t>& value) { return !value || *value == 0; }

} // namespace

std::string InsightsReading::age(const std::string& lastRun, time::TimePoint now)
{
    if (lastRun == "never")
        return lastRun;
    // A text that does not parse is shown unchanged, so the card still says something about the
    // last run.
    auto moment = time::parseIso8601(lastRun);
    if (!moment)
        return lastRun;
    return agoText(*moment, now);
}

InsightsReading InsightsReading::of(const MemoryFigures& figures, time::TimePoint now)
{
    InsightsReading reading;
    reading.duplicatesRemoved = render(figures.duplicatesRemoved);
    reading.memoriesCompressed = render(figures.memoriesCompressed);
    reading.repairCycles = render(figures.repairCycles);
    reading.conversationCount = render(figures.conversationCount);
    const bool running = figures.armyRunning.value_or(false);
    const auto lastRepair = figures.lastRepairRun.value_or("never");
    const auto lastLibrarian = figures.lastLibrarianRun.value_or("never");
    const bool allZero = zeroOrAbsent(figures.duplicatesRemoved) && zeroOrAbsent(figures.memoriesCompressed)
        && zeroOrAbsent(figures.repairCycles) && zeroOrAbsent(figures.conversationCount);
    // All conditions must hold. With both runs "never" but `repairCycles` at 3, the army counts as
    // having run: the counters stay visible and the summary reads "never" twice.
    reading.hasNeverRun = !running && lastRepair == "never" && lastLibrarian == "never" && allZero;
    // Before the first sweep the counters mean nothing yet.
    if (reading.hasNeverRun)
        reading.duplicatesRemoved = reading.memoriesCompressed = reading.repairCycles = reading.conversationCount = "—";
    // The never-run case is tested first and already implies that the army is not running, so the
    // order here and in the headline matches.
    reading.statusIcon = reading.hasNeverRun ? "moon.zzz" : running ? "waveform.path" : "moon.stars";
    if (!reading.hasNeverRun)
        reading.lastRunSummary = "Last librarian: " + age(lastLibrarian, now) + "   ·   Last repair: " + age(lastRepair, now);
    reading.headline = reading.hasNeverRun ? "Idle — no sweep yet" : running ? "Army active" : "Army resting";
    return reading;
}

} // namespace kiv::mind
