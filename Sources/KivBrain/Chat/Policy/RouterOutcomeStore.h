#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::brain::chat {

// Which model served which kind of query, on which tier, and how it went.
struct RouterOutcome {
    std::string model;
    // The kind of query; weights are computed per key.
    std::string complexityKey;
    // "local" and "cloud" are counted by today's statistics.
    std::string tier;
    bool success { false };
    std::optional<std::int64_t> latencyMs;
    // Set by the store when the outcome is recorded.
    std::chrono::system_clock::time_point timestamp;

    bool operator==(const RouterOutcome&) const = default;
};

struct ModelWeight {
    double successRate { 1.0 };
    std::int64_t sampleCount { 0 };

    // A model with no outcomes.
    static ModelWeight unknown() { return { 1.0, 0 }; }

    // How far to move the model in a preference list: 0 below `minSamples`,
    // else -1 for a reliable model (0.8 or more), +3 for an unreliable one
    // (below 0.6) and 0 in between.
    int positionBias(std::int64_t minSamples) const;

    bool operator==(const ModelWeight&) const = default;
};

struct RouterTodayStats {
    std::int64_t localCount { 0 };
    std::int64_t cloudCount { 0 };
    // Milliseconds, over the outcomes that have a latency; 0 when none has.
    double avgLatencyLocal { 0 };
    double avgLatencyCloud { 0 };

    bool operator==(const RouterTodayStats&) const = default;
};

// A bounded history of routing outcomes kept as one JSON file. Usable from
// any thread. Every `writeEvery` records the whole list is written in the
// background; `flush` writes at once. Outcomes recorded since the last write
// are not written when the store goes away, but a write already triggered is
// finished before the destructor returns.
class RouterOutcomeStore {
public:
    enum class LogLevel {
        info,
        error,
    };
    using Logger = std::function<void(LogLevel, const std::string&)>;

    struct Configuration {
        // Without a file nothing is read or written.
        std::optional<std::string> storageFile;
        // Both are raised to at least 1.
        std::int64_t maxOutcomes { 1 };
        std::int64_t writeEvery { 1 };
        Logger logger;
    };

    // Loads the file; a missing, unreadable or malformed one leaves the
    // history empty and says nothing.
    explicit RouterOutcomeStore(Configuration configuration);
    ~RouterOutcomeStore();
    RouterOutcomeStore(const RouterOutcomeStore&) = delete;
    RouterOutcomeStore& operator=(const RouterOutcomeStore&) = delete;

    const Configuration& configuration() const { return m_configuration; }

    // Stamps the outcome with the current time.
    void record(std::string model, std::string complexityKey, std::string tier, bool success, std::optional<std::int64_t> latencyMs);
    // Writes the current list on the calling thread.
    void flush();

    // One weight per model seen under the key.
    std::map<std::string, ModelWeight> allWeights(std::string_view complexityKey) const;
    ModelWeight weight(std::string_view model, std::string_view complexityKey) const;
    // The last `limit` outcomes, oldest first.
    std::vector<RouterOutcome> recentDecisions(std::int64_t limit) const;
    // Outcomes since the start of the current local day.
    RouterTodayStats todayStats() const;

private:
    struct Snapshot {
        std::uint64_t sequence { 0 };
        std::vector<RouterOutcome> outcomes;
    };

    void load();
    Snapshot takeSnapshotLocked();
    void write(const Snapshot& snapshot);
    void runWriter(std::stop_token stop);

    const Configuration m_configuration;

    mutable std::mutex m_mutex;
    std::vector<RouterOutcome> m_outcomes;
    std::int64_t m_pendingCount { 0 };
    std::uint64_t m_snapshotSequence { 0 };

    // Writes run one at a time, and a snapshot older than the one on disk is
    // never written over it.
    std::mutex m_writeMutex;
    std::uint64_t m_writtenSequence { 0 };

    std::mutex m_queueMutex;
    std::condition_variable_any m_queueChanged;
    std::optional<Snapshot> m_queuedWrite;
    // Last member: stopped and joined before the state it uses goes away.
    std::jthread m_writer;
};

} // namespace kiv::brain::chat
