/*
 * Runs each case of a corpus through a retriever, times the call, scores the returned ids and
 * averages the scores into a report. scoredRow rates a single answer by the position of its first
 * expected id, and the run loop collects the rows in corpus order. A stop request discards the
 * run.
 */
#include "KivMemoryLab/MemoryEvalRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

namespace kiv::memorylab {

namespace {

// Milliseconds with three decimals.
double millisecondsBetween(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end)
{
    const double elapsed = std::chrono::duration<double, std::milli>(end - start).count();
    // 1.23456 ms becomes 1234.56, rounds to 1235 and is returned as 1.235.
    return std::round(elapsed * 1000.0) / 1000.0;
}

} // namespace

MemoryEvalCaseResult scoredRow(const MemoryEvalCase& evalCase, std::vector<std::int64_t> returned, double durationMs)
{
    MemoryEvalCaseResult row;
    row.caseId = evalCase.id;
    row.category = evalCase.category;
    row.durationMs = durationMs;
    // As a set, repeated expected ids count once. An empty set matches nothing, and the row keeps
    // its zero and false defaults.
    const std::unordered_set<std::int64_t> expected(evalCase.expectedFactIds.begin(), evalCase.expectedFactIds.end());
    // Only the first match counts. With {4, 9} expected and {7, 4, 9} returned, the position is 2:
    // mrr 0.5, recall1 false, recall5 true.
    auto hit = std::ranges::find_if(returned, [&](std::int64_t id) { return expected.contains(id); });
    if (hit != returned.end()) {
        const auto position = static_cast<double>(hit - returned.begin() + 1);
        row.mrr = 1.0 / position;
        row.recall1 = position == 1;
        row.recall5 = position <= 5;
    }
    // Moved only now, because the search and the position above read from `returned`.
    row.returnedIds = std::move(returned);
    return row;
}

MemoryEvalReport MemoryEvalRunner::run(const MemoryEvalCorpus& corpus, MemoryRetriever& retriever) const
{
    // A default stop_token can never be stopped, so the optional always holds a report here.
    return *run(corpus, retriever, std::stop_token());
}

std::optional<MemoryEvalReport> MemoryEvalRunner::run(const MemoryEvalCorpus& corpus, MemoryRetriever& retriever, std::stop_token stop) const
{
    MemoryEvalReport report;
    report.corpusName = corpus.name;
    report.corpusVersion = corpus.version;
    report.topK = topK;
    report.label = label;
    report.cases.reserve(corpus.cases.size());
    const auto now = clock ? clock : [] { return std::chrono::steady_clock::now(); };
    for (const auto& evalCase : corpus.cases) {
        // Asked between cases only: a retrieve call under way is not interrupted, and the rows
        // gathered so far are dropped.
        if (stop.stop_requested())
            return std::nullopt;
        const auto start = now();
        // The result is not cut to topK, so a hit beyond it still adds to the mrr.
        auto returned = retriever.retrieve(evalCase.query, topK);
        const double durationMs = millisecondsBetween(start, now());
        report.cases.push_back(scoredRow(evalCase, std::move(returned), durationMs));
    }
    // At least 1, so an empty corpus gives averages of 0 and not a division of zero by zero.
    const double divisor = static_cast<double>(std::max<std::size_t>(report.cases.size(), 1));
    for (const auto& row : report.cases) {
        report.aggregateRecall1 += row.recall1 ? 1.0 : 0.0;
        report.aggregateRecall5 += row.recall5 ? 1.0 : 0.0;
        report.aggregateMRR += row.mrr;
        report.aggregateLatencyMs += row.durationMs;
    }
    report.aggregateRecall1 /= divisor;
    report.aggregateRecall5 /= divisor;
    report.aggregateMRR /= divisor;
    report.aggregateLatencyMs /= divisor;
    // Read after the loop, once the retriever has answered every case; the timestamp likewise
    // marks the end of the run.
    report.skippedFixtures = retriever.skippedFixtures();
    report.timestamp = time::Clock::now();
    return report;
}

} // namespace kiv::memorylab
