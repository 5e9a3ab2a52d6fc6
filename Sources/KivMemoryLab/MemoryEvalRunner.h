#pragma once

#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/MemoryRetriever.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace kiv::memorylab {

// Runs a corpus against a retriever, one question at a time, and scores
// where each question's first expected fact came back and how long the
// retriever took: the one definition of the lab's metrics.
struct MemoryEvalRunner {
    std::int64_t topK { 0 };
    std::optional<std::string> label;
    // The steady clock read around each retrieval; the machine's own when unset.
    std::function<std::chrono::steady_clock::time_point()> clock {};

    MemoryEvalReport run(const MemoryEvalCorpus& corpus, MemoryRetriever& retriever) const;
    // As run, asking `stop` before each question: nothing once a stop is
    // asked for, so a large corpus never holds up a stop or a quit.
    std::optional<MemoryEvalReport> run(const MemoryEvalCorpus& corpus, MemoryRetriever& retriever, std::stop_token stop) const;
};

// The row of one question: the first expected id in `returned` (counted over
// the whole list) gives the reciprocal rank and the recalls.
MemoryEvalCaseResult scoredRow(const MemoryEvalCase& evalCase, std::vector<std::int64_t> returned, double durationMs);

} // namespace kiv::memorylab
