#pragma once

#include "KivMemory/MemoryFiles.h"

#include "KivBase/Channel.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivSQLite/Database.h"
#include "KivSQLite/StoreState.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::memory {

// Where the event stream gets its vectors. An embedder that cannot reach its
// service answers nothing; the events then wait for the backfill.
class StreamEmbedder {
public:
    virtual ~StreamEmbedder() = default;
    // The text's vector, or nothing. With a time limit, nothing also when no
    // vector arrived within it.
    virtual std::optional<std::vector<double>> embed(std::string_view text, std::optional<std::chrono::milliseconds> timeLimit) = 0;
    // One optional vector per text, in order; by default one request per text.
    virtual std::vector<std::optional<std::vector<double>>> batchEmbed(const std::vector<std::string>& texts);
};

struct StreamStoreOptions {
    // No embedder reads as an embedding service that is down.
    std::shared_ptr<StreamEmbedder> embedder;
    enum class Embedding {
        // initialize() starts a worker that embeds new messages and backfills.
        background,
        // Nothing embeds until the owner calls embedQueued() or backfillOnce().
        manual,
    };
    Embedding embedding { Embedding::background };
    // The events' clock; the system clock when empty.
    std::function<time::TimePoint()> now;
};

// The append-only log of everything that passed through the conversation
// surfaces, in "memory/stream.db", with the newest 2000 events held in
// memory and message events embedded for search by meaning. Without an open
// database every call answers as an empty store.
class StreamStore {
public:
    static constexpr std::size_t maxBufferSize = 2000;
    static constexpr int retentionDays = 30;
    static constexpr std::size_t minEmbedContentLength = 16;
    static constexpr std::size_t backfillBatchSize = 32;
    static constexpr int queryLimitCap = 500;
    static constexpr int similarityScanLimit = 1000;
    static constexpr std::chrono::milliseconds queryEmbedTimeLimit { 1500 };
    static constexpr std::chrono::seconds backfillPause { 2 };
    static constexpr std::chrono::seconds backfillIdlePause { 300 };

    enum class EventKind {
        message,
        toolCall,
        toolResult,
        memory,
        system,
        bridge,
        research,
        browserAction,
    };
    static constexpr EventKind allKinds[] = { EventKind::message, EventKind::toolCall, EventKind::toolResult, EventKind::memory,
        EventKind::system, EventKind::bridge, EventKind::research, EventKind::browserAction };

    struct StreamEvent {
        std::int64_t id { 0 };
        time::TimePoint timestamp {};
        EventKind kind { EventKind::message };
        std::string channelKey {};
        std::optional<std::string> userID {};
        std::string agentID {};
        std::string content {};
        std::map<std::string, std::string> metadata {};
        std::optional<std::int64_t> parentID {};
    };

    struct StreamSearchHit {
        std::int64_t id { 0 };
        time::TimePoint timestamp {};
        std::string channelKey {};
        std::optional<std::string> agentID {};
        std::string content {};
        double score { 0 };
    };

    struct FeedPage {
        std::vector<StreamSearchHit> events {};
        std::int64_t nextSeq { 0 };
    };

    struct PendingEmbedding {
        std::int64_t id { 0 };
        std::string text {};
    };

    // Makes the folder "memory" under the data directory; opens nothing.
    StreamStore(const std::string& dataDirectory, StreamStoreOptions options = {});
    ~StreamStore();
    StreamStore(const StreamStore&) = delete;
    StreamStore& operator=(const StreamStore&) = delete;

    const std::string& databasePath() const { return m_path; }
    // The file's state when it could not be opened or read at initialize().
    std::optional<sqlite::StoreState> storeState();

    // Opens and sets up the database, loads the recent buffer and starts the
    // embedding worker. Only the first call does anything.
    void initialize();

    // The new event's id, or the file's state when nothing was stored: a
    // file that is not open, held past the busy wait, full or damaged.
    [[nodiscard]] std::expected<std::int64_t, sqlite::StoreState> append(EventKind kind, std::string_view channelKey, std::string_view agentID, std::string_view content,
        const std::map<std::string, std::string>& metadata = {}, std::optional<std::int64_t> parentID = std::nullopt,
        const std::optional<std::string>& userID = std::nullopt);
    // Newest first, at most 500; every filter is optional (an empty kind list filters nothing).
    std::vector<StreamEvent> query(const std::optional<std::string>& channelKey, const std::vector<EventKind>& kinds,
        const std::optional<std::string>& userID, std::optional<time::TimePoint> since, int limit);
    // The channel's latest events, oldest first: from memory when it holds
    // enough, else message and tool events from the database.
    std::vector<StreamEvent> recentContext(std::string_view channelKey, std::size_t limit);
    std::int64_t count();
    std::map<std::string, std::int64_t> countByKind();
    // Embedded messages of the last days most like the query, best first;
    // equal scores newer first. Waits at most 1.5 s for the query's vector.
    std::vector<StreamSearchHit> searchSimilar(std::string_view query, std::size_t topK, double minScore, int recencyWindowDays);
    // The highest id ever assigned; deletions never lower it. Kept in memory
    // and moved by appends, so it is read without the file or the store's lock.
    std::int64_t latestSeq() const { return m_latestSeq.load(std::memory_order_relaxed); }
    // Message events above `seq`, in id order.
    FeedPage fetchEventsSince(std::int64_t seq, int limit);
    // Deletes events older than 30 days, except memory and system events.
    std::int64_t purgeOldEvents();
    // {"total_events", "buffered_events", "retention_days", "events_by_kind"}
    json::Value stats();

    // The embedding worker's steps. Embeds the messages appended since the
    // last call that still have no vector; answers how many got one.
    std::size_t embedQueued();
    // One backfill pass over the newest messages still without a vector;
    // answers how many got one.
    std::size_t backfillOnce();
    std::vector<PendingEmbedding> pendingEmbeddingCandidates(std::size_t limit);

    static std::string_view kindText(EventKind kind);
    static std::optional<EventKind> kindFromText(std::string_view text);

private:
    bool openDatabase();
    void exec(std::string_view sql);
    bool columnExists(std::string_view table, std::string_view column);
    void loadRecentBuffer();
    std::vector<StreamEvent> recentEventsOfChannel(std::string_view channelKey, std::size_t limit);
    void writeEmbedding(std::int64_t eventID, const std::vector<double>& embedding);
    bool stillWithoutEmbedding(std::int64_t eventID);
    std::vector<StreamEvent> queryLocked(const std::optional<std::string>& channelKey, const std::vector<EventKind>& kinds,
        const std::optional<std::string>& userID, std::optional<time::TimePoint> since, int limit);
    std::vector<StreamSearchHit> scanForSimilar(const std::vector<double>& queryEmbedding, std::size_t topK, double minScore, int recencyWindowDays);
    void runWorker(std::stop_token stop);
    time::TimePoint now() const;
    sqlite::StoreState refusedWrite(EventKind kind) const;
    sqlite::StoreState notOpenState() const;

    std::string m_path;
    StreamStoreOptions m_options;
    ReachingLock<std::mutex> m_mutex { MemoryFile::stream };
    sqlite::StateReading m_stateReading;
    std::unique_ptr<sqlite::Database> m_db;
    std::optional<sqlite::StoreState> m_state;
    bool m_initializeTried { false };
    std::deque<StreamEvent> m_recentBuffer; // oldest first
    Channel<PendingEmbedding> m_embedQueue;
    // Written under m_mutex, read without it.
    std::atomic<std::int64_t> m_latestSeq { 0 };
    std::jthread m_worker;
};

} // namespace kiv::memory
