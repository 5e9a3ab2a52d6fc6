#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kiv::memorylab {

// One frozen memory: its id, its text and the vector its encoder stored.
struct SandboxFixture {
    std::int64_t id { 0 };
    std::string text;
    std::optional<std::vector<double>> embedding;

    friend bool operator==(const SandboxFixture&, const SandboxFixture&) = default;
};

// A frozen snapshot of memories the sandboxes search instead of the live index.
struct SandboxFixtureSet {
    static constexpr std::size_t kMaxFixtures = 5'000;

    std::string name;
    std::string version;
    std::vector<SandboxFixture> fixtures;

    friend bool operator==(const SandboxFixtureSet&, const SandboxFixtureSet&) = default;

    // A fixture file: at most 64 MiB and 5,000 fixtures; nothing partial.
    // Asked often, `stop` ends the load with an error.
    static Expected<SandboxFixtureSet> load(const std::string& path, std::stop_token stop = {});
};

nlohmann::json toJson(const SandboxFixture& fixture);
nlohmann::json toJson(const SandboxFixtureSet& set);
Expected<SandboxFixture> fixtureFromJson(const nlohmann::json& value);
Expected<SandboxFixtureSet> fixtureSetFromJson(const nlohmann::json& value, std::stop_token stop = {});

// The four knobs of the brute-force sandbox: the live retriever's record, so
// a knob object written as one reads as the other.
using SandboxKnobs = memory::MemoryRetrieverKnobs;
nlohmann::json toJson(const SandboxKnobs& knobs);
Expected<SandboxKnobs> sandboxKnobsFromJson(const nlohmann::json& value);

// Embeds a question; nothing when no encoder answers.
using QueryEmbedder = std::function<std::optional<std::vector<double>>(std::string_view text)>;

// The sandboxes' words: the lower-cased runs of letters, marks and numbers of
// any script, in order with repeats. A run of one character is dropped unless
// it is a letter of a script other than Latin (a CJK word is often one
// character).
std::vector<std::string> tokenize(std::string_view text);

// An identifier and its score; ranked lists hold these best first.
struct ScoredID {
    std::int64_t id { 0 };
    double score { 0 };

    friend bool operator==(const ScoredID&, const ScoredID&) = default;
};

// A fixture's distinct words, worked out once per sandbox.
struct FixtureWords {
    std::int64_t id { 0 };
    std::unordered_set<std::string> words;
};
std::vector<FixtureWords> wordsOf(const std::vector<SandboxFixture>& fixtures);

// Each fixture with a word of the question, scored by the share of the
// question's words (repeats counted each time) its text holds; best first,
// equal scores in fixture order, at most `limit`.
std::vector<ScoredID> keywordScoredIDs(const std::vector<FixtureWords>& fixtures, std::string_view query, std::int64_t limit);

// The ids of a scored list, in its order.
std::vector<std::int64_t> idsOf(const std::vector<ScoredID>& scored);

// The ids of the first `topK` entries of a fused score map, best first;
// equal scores come out by ascending id.
std::vector<std::int64_t> bestFused(const std::vector<ScoredID>& fused, std::int64_t topK);

// Reciprocal-rank fusion: each list's entry at rank r adds weight / (k + r).
std::vector<std::int64_t> rrfFuse(const std::vector<std::int64_t>& vector, const std::vector<std::int64_t>& keyword, double rrfK,
    double vectorWeight, double keywordWeight, std::int64_t topK);

// topK × multiplier, at least topK, saturating instead of overflowing.
std::int64_t fetchCount(std::int64_t topK, std::int64_t multiplier);

// Whether every component is a finite number.
bool isFiniteVector(const std::vector<double>& values);

// The vectors a sandbox can score: finite and of the length most fixtures
// have (the first such length on a tie). Fixtures without a vector are not
// counted as skipped; they are found by words only.
struct UsableVectors {
    std::size_t dimension { 0 };
    // One per fixture, in fixture order: whether its vector is scored.
    std::vector<bool> usable;
    std::int64_t skipped { 0 };

    static UsableVectors of(const std::vector<SandboxFixture>& fixtures);
};

} // namespace kiv::memorylab
