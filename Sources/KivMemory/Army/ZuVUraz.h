#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Army/LibrarianExtraction.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivUserDefaults/UserDefaults.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class MemoryHealth;
class MemoryIndexOperations;
class WorkerModelQuery;
class WorkerModelResolver;

// Counters only grow; they start fresh at every launch.
struct ArmyStats {
    std::int64_t memoriesExtracted { 0 };
    std::int64_t searchesPerformed { 0 };
    std::int64_t repairCycles { 0 };
    std::int64_t duplicatesRemoved { 0 };
    std::int64_t memoriesCompressed { 0 };
    std::int64_t deepDedupRuns { 0 };
    std::optional<time::TimePoint> lastLibrarianRun;
    std::optional<time::TimePoint> lastSearcherRun;
    std::optional<time::TimePoint> lastRepairRun;
    std::optional<time::TimePoint> lastWatcherRun;
    std::optional<time::TimePoint> lastDeepDedupRun;
};

// The seven memories written into an empty library.
struct FoundationalMemory {
    std::string_view text;
    std::string_view category;
    double importance;
    std::vector<std::string> entities;
};
std::span<const FoundationalMemory> foundationalMemories();

// The memory workers of one program on one object: the librarian turns an
// exchange into stored memories, the searcher formats recalled ones for a
// prompt. State changes are serialised by one mutex that is never held across
// a model call or an index operation, so work of several exchanges may
// interleave.
class ZuVUraz {
public:
    static constexpr std::string_view kLogSubsystem = "ZuZ";
    static constexpr std::string_view kLibrarianSubsystem = "ZuZ·Librarian";
    static constexpr std::string_view kSearcherSubsystem = "ZuZ·Searcher";
    static constexpr std::string_view kIndexedSinceReflectionKey = "kiv.zuz.memoriesIndexedSinceReflection";
    static constexpr std::string_view kLastReflectAtKey = "kiv.mind.lastReflectAt";
    static constexpr std::int64_t kReflectionThreshold = 50;
    static constexpr std::int64_t kRepairEveryExchanges = 20;
    static constexpr std::string_view kSuggestedExtractionModel = "mistral-small:24b";

    struct Services {
        MemoryIndexOperations& memoryIndex;
        WorkerModelResolver& resolver;
        const WorkerModelQuery& query;
        MemoryHealth& health;
        // The standard settings, for the persisted reflection counter.
        defaults::UserDefaults settings;
        // The installed local model names, for the extraction retry.
        std::function<std::optional<std::vector<std::string>>()> installedModelNames {};
        // Optional slots; an empty one is a service that is not there.
        std::function<void(const std::vector<CoMentionLink>&)> linkEntities {};
        std::function<void()> startReflection {};
        std::function<void()> startRepairCycle {};
        ArmyLogSink log {};
        std::function<time::TimePoint()> now {};
    };

    explicit ZuVUraz(Services services);

    // Opens the index, seeds an empty library and logs the library's mood.
    // Only the first call does anything.
    void start();

    // The statistics under the eleven keys the memory routes serve.
    json::Value getStats() const;
    std::int64_t memoriesIndexedSinceReflection() const;

    // The recalled-memory block for a prompt, or the empty text.
    std::string searcherRetrieve(std::string_view userMessage, const json::Value* conversationHistory);

    // One finished exchange into stored memories.
    void librarianProcess(std::string_view userMessage, std::string_view assistantResponse, std::string_view model,
        const std::vector<std::string>& activeSkillIDs, const std::set<std::string, std::less<>>& executedToolNames);
    std::vector<ExtractedMemory> extractMemories(std::string_view userMessage, std::string_view assistantResponse,
        std::span<const std::string> activeSkillIDs);
    std::optional<std::string> summarizeEpisode(std::string_view userMessage, std::string_view assistantResponse);
    std::vector<ExtractedMemory> detectContradictions(std::vector<ExtractedMemory> memories);

    // The upkeep's marks in the statistics.
    void recordRepairCycle(std::int64_t duplicatesRemoved, std::int64_t memoriesCompressed, time::TimePoint finishedAt);
    void recordDeepDedupRun(time::TimePoint finishedAt);
    void recordWatcherRun(time::TimePoint at);
    ArmyStats stats() const;

private:
    time::TimePoint now() const;
    void seedFoundationalMemories();
    void migrateExistingMemories();
    std::optional<std::string> askExtractionModels(const std::string& resolved, const std::string& prompt, std::string& answeredBy);
    std::int64_t indexMemories(const std::vector<ExtractedMemory>& memories);
    std::int64_t storeEpisode(std::string_view userMessage, std::string_view assistantResponse);
    // A change the file refused is logged with its cause; the run goes on.
    void logRefusedWrite(const WriteResult& written, std::int64_t id) const;
    void finishRun(std::int64_t stored, std::chrono::steady_clock::time_point startedAt, std::int64_t conversationNumber);

    Services m_services;
    ArmyLog m_log;

    mutable std::mutex m_mutex;
    bool m_isRunning { false };
    std::int64_t m_conversationCount { 0 };
    std::int64_t m_memoriesIndexedSinceReflection { 0 };
    ArmyStats m_stats;
};

// "Library holds <count> memories — <mood>" for a library of `count` memories.
std::string libraryMoodLine(std::int64_t count);

} // namespace kiv::memory
