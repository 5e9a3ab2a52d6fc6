#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/ZuZ/FactStore.h"
#include "KivUserDefaults/UserDefaults.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class RoDIzuduzUverur;
class WorkerModelQuery;

// The model's review of the facts it was shown.
struct ReflectionResult {
    struct Contradiction {
        std::vector<std::int64_t> factIds;
        std::string issue;
    };
    struct Duplicate {
        std::vector<std::int64_t> factIds;
        std::string mergeTo;
    };
    struct Stale {
        std::int64_t factId { 0 };
        std::string reason;
    };
    struct OpenLoop {
        std::string description;
    };

    std::vector<Contradiction> contradictions;
    std::vector<Duplicate> duplicates;
    std::vector<Stale> stale;
    std::vector<OpenLoop> openLoops;
    std::string summary;

    // Every key and element field is required: a single bad element makes
    // the whole answer unusable.
    static std::optional<ReflectionResult> fromJson(const json::Value& value);
};

// A review answer, also when wrapped in code fences; nothing otherwise.
std::optional<ReflectionResult> parseReflectionAnswer(std::string_view text);

// Keeps the facts of the fact engine honest: the tide sweep decays, counts
// and evicts weak facts without a model; the dream reflection shows the
// newest facts to the local model and applies its review. Passes may
// interleave; only the record of the last ones is shared.
class MemoryReflection {
public:
    static constexpr std::string_view kLogSubsystem = "MemoryReflection";
    static constexpr std::string_view kLastDreamDateKey = "zuz.lastDreamDate";
    static constexpr std::string_view kModel = "llama3.2:3b";
    static constexpr double kLowConfidenceThreshold = 0.35;
    static constexpr std::int64_t kReviewedFacts = 50;
    static constexpr double kTemperature = 0.2;
    static constexpr int kMaxPredictedTokens = 1024;
    static constexpr std::int64_t kMaxReplyBytes = 10'485'760;
    static constexpr double kIdleTimeout = 60;
    static constexpr double kAbsoluteTimeout = 70;
    static constexpr double kStaleConfidenceDelta = -0.2;
    static constexpr int kOpenLoopPriority = 2;
    static constexpr std::size_t kMaxStoredCharacters = 2000;

    struct Services {
        // None answers as an engine that is not ready.
        RoDIzuduzUverur* engine { nullptr };
        const WorkerModelQuery& query;
        // Where the date of the last dream reflection is kept.
        defaults::UserDefaults settings;
        std::function<time::TimePoint()> now { [] { return time::Clock::now(); } };
        ArmyLogSink log {};
    };

    explicit MemoryReflection(Services services);

    std::string tideSweep();
    void dreamReflection();

    std::optional<time::TimePoint> lastDreamDate() const;
    std::int64_t lastDreamFactsReviewed() const;
    std::string lastTideSummary() const;

    static std::string reviewPrompt(const std::vector<ZuZReflectionFact>& facts);

private:
    bool storeIsUsable() const;
    std::optional<ReflectionResult> callOllamaReflection(const std::string& prompt) const;
    void applyReflectionResult(const ReflectionResult& result, const std::vector<ZuZReflectionFact>& reviewed) const;
    void finishDream(std::optional<std::int64_t> factsReviewed);

    Services m_services;
    ArmyLog m_log;
    mutable std::mutex m_mutex;
    std::optional<time::TimePoint> m_lastDreamDate;
    std::int64_t m_lastDreamFactsReviewed { 0 };
    std::string m_lastTideSummary { "Not yet run" };
};

} // namespace kiv::memory
