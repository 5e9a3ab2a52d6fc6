#pragma once

#include "KivMemoryLab/LabLayout.h"
#include "KivMemoryLab/LocalOllamaClient.h"
#include "KivMemoryLab/MemorySampling.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kiv::memorylab {

// Why a seeding run wrote nothing: the seeder's own reasons carry its domain
// and code (1 nothing to sample, 2 no model server, 3 no usable question);
// a failed write has code 0 and names the path.
struct SeedError {
    std::string domain;
    int code { 0 };
    std::string message;
};

template <typename T>
using SeedResult = std::expected<T, SeedError>;

inline constexpr std::string_view kEmptyIndexMessage = "memory index is empty — no facts to seed from";

// Freezes a sample of the live memory, with each memory's stored vector,
// into a fixture set the sandboxes search.
struct FixtureSeeder {
    static constexpr std::string_view kDomain = "FixtureSeeder";
    static constexpr std::string_view kDefaultPrefix = "snapshot";

    struct Options {
        std::int64_t count { 1 };
        // Absent: <fixtures>/<name or "snapshot">-<stamp>.json.
        std::optional<std::string> output {};
        std::string name {};
        std::string version {};
        SamplingStrategy samplingStrategy { SamplingStrategy::newest };
    };

    struct Result {
        std::int64_t fixtureCount { 0 };
        std::int64_t withEmbeddings { 0 };
        std::string outputPath;
    };

    static SeedResult<Result> seed(LabMemory memory, const LabLayout& layout, const Options& options);
};

// Writes a corpus from the user's own memories: a local model phrases one
// question per sampled fact, and the fact is that question's answer.
struct CorpusSeeder {
    static constexpr std::string_view kDomain = "CorpusSeeder";
    static constexpr std::string_view kDefaultPrefix = "corpus";
    static constexpr std::string_view kUnreachableMessage = "ollama unreachable — corpus seeder needs the local proposer model";
    static constexpr std::string_view kNoQuestionsMessage = "model returned no usable questions — corpus is empty";
    // A question longer than this many characters is cut.
    static constexpr std::size_t kMaxQuestionCharacters = 500;
    static const std::string& questionWriterPrompt();

    struct Options {
        std::int64_t count { 1 };
        std::string name {};
        std::string version {};
        // Absent: <corpora>/<name or "corpus">-<stamp>.json.
        std::optional<std::string> output {};
        std::string proposerModel {};
        SamplingStrategy samplingStrategy { SamplingStrategy::newest };
    };

    struct Result {
        std::string corpusPath;
        std::int64_t casesGenerated { 0 };
        std::int64_t factsSampled { 0 };
        std::string modelUsed;
    };

    static SeedResult<Result> seed(memory::MemorySyncFeed& feed, const LocalOllamaClient& client, const LabLayout& layout,
        const Options& options);

    // A model's answer as a question: outer blanks, a "Question:" prefix and
    // enclosing quotes gone, the first line only, control characters
    // removed, at most 500 characters; "" when two characters or fewer remain.
    static std::string cleanQuery(std::string_view answer);
};

} // namespace kiv::memorylab
