/*
 * Builds a history entry from an evaluation report, turns run phases into text and back, and
 * renders a session as JSON. nameOf is the one source of phase names: summary prints it and
 * researchPhaseFrom compares against it, so the phase in a summary reads back as the same phase.
 * summary sends the baselines, the best and the recent entries through encodeEntry, which gives
 * them one shape.
 */
#include "KivMemoryLab/ResearchSession.h"

#include <array>

namespace kiv::memorylab {

namespace {

// Must hold each enumerator of ResearchPhase, because researchPhaseFrom searches nothing else: a
// phase missing here would have a name that does not read back.
constexpr std::array<ResearchPhase, 5> allPhases { ResearchPhase::idle, ResearchPhase::running, ResearchPhase::paused,
    ResearchPhase::stopped, ResearchPhase::finished };

} // namespace

ResearchHistoryEntry ResearchHistoryEntry::of(std::string label, SandboxKnobs knobs, const MemoryEvalReport& report)
{
    // The values fill the struct by position and the four measurements are all doubles, so
    // reordering the fields would still compile but mix up the figures.
    return { std::move(label), knobs, report.aggregateRecall1, report.aggregateRecall5, report.aggregateMRR, report.aggregateLatencyMs };
}

std::string_view nameOf(ResearchPhase phase)
{
    switch (phase) {
    case ResearchPhase::idle:
        return "idle";
    case ResearchPhase::running:
        return "running";
    case ResearchPhase::paused:
        return "paused";
    case ResearchPhase::stopped:
        return "stopped";
    case ResearchPhase::finished:
        break;
    }
    return "finished";
}

std::optional<ResearchPhase> researchPhaseFrom(std::string_view text)
{
    for (auto phase : allPhases) {
        if (nameOf(phase) == text)
            return phase;
    }
    return std::nullopt;
}

ResearchSession::ResearchSession(ResearchConfig sessionConfig, time::TimePoint now)
    : config(std::move(sessionConfig))
    , startedAt(now)
    , lastUpdatedAt(now)
{
}

nlohmann::json ResearchSession::encodeEntry(const ResearchHistoryEntry& entry)
{
    return {
        { "label", entry.label },
        { "knobs", toJson(entry.knobs) },
        { "recall1", entry.recall1 },
        { "recall5", entry.recall5 },
        { "mrr", entry.mrr },
        { "latencyMs", entry.latencyMs },
    };
}

nlohmann::json ResearchSession::summary() const
{
    nlohmann::json object {
        { "id", id.text() },
        { "phase", std::string(nameOf(phase)) },
        { "iterationsRun", iterationsRun },
        { "maxIterations", config.maxIterations },
        { "staleStreak", staleStreak },
        { "startedAt", time::iso8601(startedAt) },
        { "lastUpdatedAt", time::iso8601(lastUpdatedAt) },
        { "corpusPath", config.corpusPath },
        { "fixturesPath", config.fixturesPath },
        { "proposerModel", config.proposerModel },
        { "historyCount", history.size() },
    };
    if (baseline)
        object["baseline"] = encodeEntry(*baseline);
    if (productionBaseline)
        object["productionBaseline"] = encodeEntry(*productionBaseline);
    if (bestSoFar)
        object["best"] = encodeEntry(*bestSoFar);
    if (lastError && !lastError->empty())
        object["lastError"] = *lastError;
    if (promotedReceiptPath)
        object["promotedReceiptPath"] = *promotedReceiptPath;
    auto recent = nlohmann::json::array();
    // The comparison comes first because size() is unsigned and 3 - 5 would wrap to a huge index.
    // With 7 entries, first is 2 and entries 2 to 6 are shown.
    auto first = history.size() > kRecentEntries ? history.size() - kRecentEntries : 0;
    for (auto at = first; at < history.size(); ++at)
        recent.push_back(encodeEntry(history[at]));
    object["recent"] = std::move(recent);
    return object;
}

} // namespace kiv::memorylab
