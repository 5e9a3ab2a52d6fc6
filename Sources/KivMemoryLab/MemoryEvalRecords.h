#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kiv::memorylab {

// One question of a corpus and the memories that answer it: any one of them
// returned counts as found.
struct MemoryEvalCase {
    std::string id;
    std::optional<std::string> category;
    std::string query;
    std::vector<std::int64_t> expectedFactIds;

    friend bool operator==(const MemoryEvalCase&, const MemoryEvalCase&) = default;
};

// A named, versioned question set; cases run and report in this order.
struct MemoryEvalCorpus {
    static constexpr std::size_t kMaxCases = 10'000;

    std::string name;
    std::string version;
    std::vector<MemoryEvalCase> cases;

    friend bool operator==(const MemoryEvalCorpus&, const MemoryEvalCorpus&) = default;

    // A corpus file: at most 64 MiB and 10,000 cases, every required key with
    // its type; nothing partial comes back. Asked often, `stop` ends the
    // load with an error.
    static Expected<MemoryEvalCorpus> load(const std::string& path, std::stop_token stop = {});
};

// One row of a report.
struct MemoryEvalCaseResult {
    std::string caseId;
    std::optional<std::string> category;
    // What the retriever returned, in its order and untruncated.
    std::vector<std::int64_t> returnedIds;
    bool recall1 { false };
    bool recall5 { false };
    double mrr { 0 };
    double durationMs { 0 };

    friend bool operator==(const MemoryEvalCaseResult&, const MemoryEvalCaseResult&) = default;
};

// One run of a corpus against a retriever.
struct MemoryEvalReport {
    std::string corpusName;
    std::string corpusVersion;
    time::TimePoint timestamp {};
    std::int64_t topK { 0 };
    std::vector<MemoryEvalCaseResult> cases;
    double aggregateRecall1 { 0 };
    double aggregateRecall5 { 0 };
    double aggregateMRR { 0 };
    double aggregateLatencyMs { 0 };
    std::optional<std::string> label;
    // Fixtures a sandbox retriever left out for a vector it could not score;
    // absent for the live retrievers.
    std::optional<std::int64_t> skippedFixtures;

    friend bool operator==(const MemoryEvalReport&, const MemoryEvalReport&) = default;
};

// The JSON forms, keyed by the field names; an unset optional is left out.
// Decoding requires every other key with its type and ignores unknown keys.
nlohmann::json toJson(const MemoryEvalCase& evalCase);
nlohmann::json toJson(const MemoryEvalCorpus& corpus);
nlohmann::json toJson(const MemoryEvalCaseResult& result);
// The timestamp as ISO-8601 UTC with milliseconds.
nlohmann::json toJson(const MemoryEvalReport& report);
Expected<MemoryEvalCase> caseFromJson(const nlohmann::json& value);
Expected<MemoryEvalCorpus> corpusFromJson(const nlohmann::json& value, std::stop_token stop = {});
Expected<MemoryEvalCaseResult> caseResultFromJson(const nlohmann::json& value);
Expected<MemoryEvalReport> reportFromJson(const nlohmann::json& value);

} // namespace kiv::memorylab
