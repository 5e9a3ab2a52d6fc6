#pragma once

#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/SandboxFixtures.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memorylab {

// One scored knob setting of a research run.
struct ResearchHistoryEntry {
    std::string label;
    SandboxKnobs knobs;
    double recall1 { 0 };
    double recall5 { 0 };
    double mrr { 0 };
    double latencyMs { 0 };

    static ResearchHistoryEntry of(std::string label, SandboxKnobs knobs, const MemoryEvalReport& report);

    friend bool operator==(const ResearchHistoryEntry&, const ResearchHistoryEntry&) = default;
};

struct ResearchConfig {
    std::string corpusPath;
    std::string fixturesPath;
    std::int64_t topK { 10 };
    std::int64_t maxIterations { 100 };
    double sleepSecondsBetween { 2.0 };
    std::string proposerModel;
    std::int64_t staleIterationCutoff { 50 };
};

enum class ResearchPhase {
    idle,
    running,
    paused,
    stopped,
    finished,
};

std::string_view nameOf(ResearchPhase phase);
std::optional<ResearchPhase> researchPhaseFrom(std::string_view text);

// The in-memory record of one run of the knob search: what it was asked,
// where it stands, what it measured and what it found. Never written to disk.
struct ResearchSession {
    Uuid id { Uuid::random() };
    ResearchPhase phase { ResearchPhase::idle };
    ResearchConfig config;
    time::TimePoint startedAt {};
    time::TimePoint lastUpdatedAt {};
    // The reference the gate starts from: the sandbox with the default knobs
    // over the run's own fixtures, so like is compared with like.
    std::optional<ResearchHistoryEntry> baseline;
    // The production retriever over the live index, kept for reference only.
    std::optional<ResearchHistoryEntry> productionBaseline;
    std::vector<ResearchHistoryEntry> history;
    std::optional<ResearchHistoryEntry> bestSoFar;
    std::int64_t staleStreak { 0 };
    std::int64_t iterationsRun { 0 };
    std::optional<std::string> lastError;
    std::optional<std::string> promotedReceiptPath;

    static constexpr std::size_t kRecentEntries = 5;

    ResearchSession(ResearchConfig config, time::TimePoint now);

    // The session as the research tools show it: an absent baseline, best,
    // receipt path or empty last error leaves its key out; `recent` holds
    // the last five history entries, oldest first.
    nlohmann::json summary() const;
    static nlohmann::json encodeEntry(const ResearchHistoryEntry& entry);
};

} // namespace kiv::memorylab
