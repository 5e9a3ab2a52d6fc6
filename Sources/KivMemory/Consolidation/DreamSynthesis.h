#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class MemoryIndex;
class StreamStore;
class WorkerModelQuery;

// One idea of a dream, in the lead persona's own first person.
struct DreamInsight {
    std::string text;
    double importance { 0.7 };
    // "leap" or "solve".
    std::string source;

    friend bool operator==(const DreamInsight&, const DreamInsight&) = default;
};

struct DreamReport {
    std::vector<DreamInsight> connections;
    std::vector<DreamInsight> goals;
    std::vector<DreamInsight> stagedInsights;
    std::vector<DreamInsight> critiques;
    double duration { 0 };
    // Why a pass that asked its model heard nothing back; none when every
    // model call answered.
    std::optional<std::string> failure;

    std::vector<DreamInsight> allInsights() const;
    std::size_t totalInsights() const;
};

// The dreaming voice of the lead persona: leaps between unrelated corners of
// the user's memories and solves for the last week's work, with whatever the
// user kept from earlier dreams shown as "already yours" and its near-copies
// dropped. Holds no state of its own, so runs may overlap.
class DreamSynthesis {
public:
    static constexpr std::string_view kLogSubsystem = "Dream";
    static constexpr std::string_view kModel = "qwen2.5:32b";
    static constexpr std::size_t kMinLeapEntries = 30;
    static constexpr std::string_view kReflectionCategory = "reflection";
    static constexpr std::size_t kMinLeapCategories = 3;
    static constexpr std::size_t kSampledCategories = 3;
    static constexpr std::size_t kSamplesPerCategory = 3;
    static constexpr double kLeapTemperature = 0.8;
    static constexpr std::chrono::seconds kSolveWindow { 604'800 };
    static constexpr std::int64_t kRecentFetched = 40;
    static constexpr std::size_t kMinRecent = 10;
    static constexpr std::size_t kRecentShown = 30;
    static constexpr std::size_t kMemoryBlockCharacters = 4000;
    static constexpr int kToolEventsRead = 50;
    static constexpr std::size_t kToolCountsShown = 15;
    static constexpr std::size_t kEntityNamesShown = 15;
    static constexpr double kSolveTemperature = 0.4;
    static constexpr std::size_t kAcceptedFetched = 10;
    static constexpr std::size_t kAcceptedShown = 8;
    static constexpr int kMaxPredictedTokens = 1024;
    static constexpr std::int64_t kMaxReplyBytes = 10'485'760;
    static constexpr double kIdleTimeout = 120;
    static constexpr double kAbsoluteTimeout = 130;
    static constexpr std::size_t kMinInsightCharacters = 10;
    static constexpr std::size_t kMaxInsightsPerReply = 20;
    static constexpr std::size_t kMaxInsightCharacters = 2000;
    static constexpr double kMinImportance = 0.5;
    static constexpr double kMaxImportance = 0.95;
    static constexpr double kDefaultImportance = 0.7;
    static constexpr std::size_t kMinTokenCharacters = 4;
    static constexpr double kMaxOverlap = 0.7;
    static constexpr std::size_t kMinStoredCharacters = 15;
    static constexpr double kDuplicateScore = 0.85;

    struct Services {
        MemoryIndex& index;
        // None reads as a stream without tool calls.
        StreamStore* stream { nullptr };
        const WorkerModelQuery& query;
        // How the prompts name the user.
        std::string userName;
        // A uniformly chosen number below the bound (which is at least 1);
        // the machine's random generator when empty.
        std::function<std::size_t(std::size_t bound)> randomBelow {};
        std::function<time::TimePoint()> now { [] { return time::Clock::now(); } };
        ArmyLogSink log {};
    };

    explicit DreamSynthesis(Services services);

    DreamReport dream() const;
    // Stores each insight as a "reflection" memory unless it is short or
    // already stored.
    void indexInsights(const DreamReport& report) const;

    static std::vector<DreamInsight> parseDreamInsights(std::string_view reply, std::string_view source);
    // The lower-cased runs of letters and digits of at least four characters.
    static std::set<std::string> normalizeTokens(std::string_view text);
    static std::vector<DreamInsight> filterOutAcceptedProposals(std::vector<DreamInsight> insights, const std::vector<std::string>& alreadyAccepted);

private:
    // An error when the pass asked its model and no answer came.
    Expected<std::vector<DreamInsight>> crossPollinate() const;
    Expected<std::vector<DreamInsight>> synthesizeGoals() const;
    std::vector<std::string> fetchAcceptedDreamProposals(const std::vector<std::string_view>& sourcePrefixes, std::size_t limit) const;
    std::optional<std::string> callOllama(const std::string& prompt, float temperature) const;
    std::string toolCounts(time::TimePoint since) const;
    template <typename Item>
    void shuffle(std::vector<Item>& items) const;

    Services m_services;
    ArmyLog m_log;
};

} // namespace kiv::memory
