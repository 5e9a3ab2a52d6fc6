#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivHttp/HttpClient.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::memory {

class MemoryIndex;
class RoDIzuduzUverur;

// A short first-person portrait of the user, written by the local chat
// model from the memory's highest-signal memories, the behaviour patterns
// and the open commitments, with what it is still unsure about. A portrait
// (the fallback text too) is served from a cache for `cacheTTL` seconds.
class MemoryIntrospection {
public:
    static constexpr std::size_t kListedTextCharacters = 220;
    static constexpr std::chrono::seconds kRequestTimeout { 30 };
    static constexpr std::size_t kMaxReplyBytes = 5'242'880;
    static constexpr std::string_view kUncertaintiesMarker = "UNCERTAINTIES:";
    static constexpr std::string_view kFallbackSynthesis
        = "I don't have a synthesis yet. Either Reflect hasn't accumulated enough source material, or my own LLM call timed out. I'd ask "
          "you to chat with me a bit more so I can build a richer model — and try again in a minute.";
    static constexpr std::string_view kEmptyCorpusLine
        = "(No observations available. The corpus is empty or every entry was filtered by sensitivity.)";

    struct Options {
        std::int64_t maxFacts { 40 };
        std::int64_t maxPatterns { 10 };
        std::int64_t maxOpenLoops { 8 };
        std::string model { "llama3.2:3b" };
        std::string ollamaBaseURL { "http://127.0.0.1:11434" };
        double cacheTTL { 300 };
    };

    struct Result {
        std::string synthesis;
        std::vector<std::string> uncertainties;
        std::map<std::string, double> topTopics;
        std::int64_t factsConsidered { 0 };
        std::int64_t patternsConsidered { 0 };
        std::int64_t openLoopsConsidered { 0 };
        double elapsedSeconds { 0 };
        std::string model;
        std::string synthesizedAt;

        json::Value toJson() const;
        static Expected<Result> fromJson(const json::Value& value);
    };

    // `facts` may be null: no patterns and no open loops then.
    MemoryIntrospection(MemoryIndex& index, RoDIzuduzUverur* facts, std::function<time::TimePoint()> now = {});

    Result synthesize(const Options& options, bool forceFresh);
    void invalidate();

    // The pieces of a synthesis, each a pure step.
    static std::vector<IndexEntry> highSignalEntries(std::vector<IndexEntry> entries, std::int64_t limit);
    static std::string buildPrompt(const std::vector<IndexEntry>& entries, const std::vector<json::Value>& patterns,
        const std::vector<json::Value>& openLoops, const Options& options);
    static std::pair<std::string, std::vector<std::string>> parseResponse(std::string_view answer);
    static std::map<std::string, double> computeTopTopics(const std::vector<IndexEntry>& entries, const std::vector<json::Value>& openLoops);

private:
    std::pair<std::string, std::vector<std::string>> callLLM(const std::string& prompt, const Options& options) const;
    time::TimePoint now() const;

    MemoryIndex& m_index;
    RoDIzuduzUverur* m_facts;
    std::function<time::TimePoint()> m_now;
    http::HttpClient m_client;

    std::mutex m_mutex;
    std::optional<std::pair<Result, time::TimePoint>> m_cached;
};

} // namespace kiv::memory
