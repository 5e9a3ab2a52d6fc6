#pragma once

#include "KivMemory/MemoryFiles.h"

#include "KivMemory/ProgramWrites.h"
#include "KivSQLite/StoreState.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivSQLite/Database.h"

#include <atomic>
#include <expected>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::memory {

// A memory as the memory index writes it. Both write paths (plain adds and
// adds with entity tags) go through one insert, so sensitivity is always
// stored and a restricted memory stays restricted after a reload.
struct NewMemoryRow {
    std::string text;
    std::string category;
    std::string source;
    time::TimePoint timestamp {};
    double importance { 0.5 };
    std::vector<double> embedding;
    std::string textHash;
    std::string embeddingModel;
    MemorySensitivity sensitivity { MemorySensitivity::internal_ };
    // Absent: the column default, no entities.
    std::optional<std::vector<std::string>> entities;
};

// The SQLite layer of the semantic memory over memory/vectors.db: schema and
// its upgrade to version 2, and every statement the memory index runs. It
// holds no cache and no policy. A read that fails sets the file's state
// (storeState), which every road asks once its handler has read, so no
// failure is answered as an empty memory; every write answers its
// statement's result, so nobody is told a memory was kept, changed or
// deleted that was not.
// The file is opened at most once; a failed open is not retried, so the
// memory index over it stays not ready for the life of the process.
class VectorStore {
public:
    static constexpr int32_t currentSchemaVersion = 2;
    static constexpr const char* kLogSubsystem = "ZuZ·Index";
    static constexpr const char* kSQLiteLogSubsystem = "ZuZ·SQLite";
    static constexpr size_t kColdSearchMaxWords = 16;

    // <dataDirectory>/memory/vectors.db
    static std::string pathUnder(const std::string& dataDirectory);

    explicit VectorStore(std::string dbPath);
    ~VectorStore();
    VectorStore(const VectorStore&) = delete;
    VectorStore& operator=(const VectorStore&) = delete;

    // Opens, configures and upgrades the file on the first call; later calls
    // answer whether that first open succeeded.
    bool initialize();
    bool isOpen();
    // Why the file could not be read at its open, naming it; empty otherwise.
    std::string unreadable();
    // SQLite's word for why the file could not be read at its open.
    std::optional<std::string> unreadableCause();
    // The file's state when it could not be opened, or what a read or write
    // met since, for any cause.
    std::optional<sqlite::StoreState> storeState();
    const std::string& dbPath() const { return m_dbPath; }

    // Runs one statement without results; a failure is logged.
    void exec(std::string_view sql);
    // Adds one of the nine allow-listed columns to memories; an existing
    // column is tolerated silently.
    void addColumnIfNeeded(std::string_view name, std::string_view type);
    // Lower-cased, trimmed, SHA-256 of the UTF-8, as 64 lower-case hex digits.
    static std::string textHash(std::string_view text);

    struct HotSet {
        std::vector<IndexEntry> entries;
        int64_t totalCount { 0 };
    };
    // Pinned first, then by 0.3 × recalls − 0.7 × age in days; empty ids in
    // the filter are dropped and an empty filter admits every encoder.
    HotSet loadHotSetEntries(int64_t limit, const std::vector<std::string>& encoderFilter);
    // Vectors of the ids not in `existing`, of the filter's encoders only.
    std::unordered_map<int64_t, std::vector<double>> loadEmbeddings(const std::vector<int64_t>& ids,
        const std::unordered_set<int64_t>& existing, const std::vector<std::string>& encoderFilter);
    bool isDuplicate(std::string_view hash);
    // The id of the oldest memory with the hash; nothing when none has it.
    std::optional<int64_t> duplicateOf(std::string_view hash);
    // Rows holding any of the query's first sixteen distinct words (as the
    // keyword index reads them, stop words left out): those holding the
    // most of them first, then the most important.
    std::vector<IndexEntry> searchColdEntries(std::string_view query, const std::unordered_set<int64_t>& excludeIDs, int64_t limit);

    // The new row's id. A failure names the file and SQLite's cause; one that
    // met another connection's lock (after the busy timeout) says what to
    // close.
    AddResult insertEntry(const NewMemoryRow& row);

    void insertTombstone(std::string_view entryID, const std::optional<std::string>& reason);
    void insertTombstones(const std::vector<std::string>& entryIDs, std::string_view reason);

    struct EntriesPage {
        std::vector<IndexEntry> entries;
        int64_t nextSeq { 0 };
    };
    struct TombstonesPage {
        std::vector<std::string> entryIDs;
        int64_t nextSeq { 0 };
    };
    // The reason the health canary's removal gives its tombstone; the feed
    // never hands such a tombstone to a follower.
    static constexpr const char* kCanaryTombstoneReason = "health_canary";

    EntriesPage fetchEntriesSince(int64_t seq, int64_t limit);
    TombstonesPage fetchTombstonesSince(int64_t seq, int64_t limit);
    // Deletes tombstones stamped before the cutoff; the number deleted.
    int64_t purgeTombstonesBefore(time::TimePoint cutoff);
    // The largest id ever issued for memories or tombstones; 0 when none.
    // Kept in memory and moved by this store's own writes, so readers on a
    // network thread neither touch the file nor wait for a writer.
    int64_t latestMemorySeq() const { return m_latestMemorySeq.load(std::memory_order_relaxed); }
    int64_t latestTombstoneSeq() const { return m_latestTombstoneSeq.load(std::memory_order_relaxed); }
    // Reads both numbers from the file again, for writes that reached it
    // through another connection (an import).
    void refreshSequences();

    int64_t countFromDB();
    // Every memory in the file stamped after `since`, not only the resident ones.
    int64_t countAddedSince(time::TimePoint since);
    std::map<std::string, int64_t> categoryCountsFromDB();
    int64_t entityCountFromDB();

    // Deleting a memory deletes its earlier versions with it (they reference
    // the row), all ids in one transaction; false leaves the file unchanged.
    [[nodiscard]] bool purgeFromDB(const std::vector<int64_t>& ids);
    [[nodiscard]] bool removeBatchFromDB(const std::vector<int64_t>& ids);
    // The same deletion with one tombstone per id ("fact:<id>", `reason`),
    // written in the same transaction, so a tombstone exists exactly when its
    // memory is gone.
    [[nodiscard]] bool removeWithTombstones(const std::vector<int64_t>& ids, std::string_view reason);
    // The same, answering how many memories were actually deleted (ids that
    // name no row still get their tombstone), or why the file is unchanged.
    [[nodiscard]] WriteResult removeCountingWithTombstones(const std::vector<int64_t>& ids, std::string_view reason);
    // The same deletion run to its last step under the file's write lock and
    // rolled back: how many memories it would delete now, or the very refusal
    // it would meet. The file is left as it was.
    [[nodiscard]] WriteResult rehearseRemove(const std::vector<int64_t>& ids, std::string_view reason);

    // Whether a row has the id; a file that cannot be read is a failure.
    [[nodiscard]] std::expected<bool, AddRefusal> containsEntry(int64_t id);

    // Each change answers how many rows it reached (0: no row has the id) or
    // why the file refused it, naming the file and, for another program's
    // lock, what to close.
    [[nodiscard]] WriteResult updateImportanceInDB(int64_t id, double importance);
    [[nodiscard]] WriteResult updateConfidenceInDB(int64_t id, double confidence);
    // The text a rewrite replaces, kept as a version in the same transaction.
    struct PreviousVersion {
        std::string text;
        double importance { 0 };
        time::TimePoint changedAt {};
        std::string reason;
    };
    // New text with its hash, vector and encoder, and the version it
    // replaces when one is given, as one transaction.
    [[nodiscard]] WriteResult updateTextInDB(int64_t id, std::string_view text, std::string_view hash, const std::vector<double>& embedding,
        std::string_view embeddingModel, const std::optional<PreviousVersion>& previous = std::nullopt);
    [[nodiscard]] WriteResult unpinInDB(int64_t id);
    // Importance 0.1, confidence 0.2 and the "[outdated] " prefix, added once.
    [[nodiscard]] WriteResult softDeprecateInDB(int64_t id);

    [[nodiscard]] WriteResult pinInDB(int64_t id, std::string_view by);
    [[nodiscard]] WriteResult updateVersionText(int64_t id, std::string_view newText, std::string_view hash);
    [[nodiscard]] WriteResult updateEntitiesInDB(int64_t id, std::string_view entitiesJSON);
    [[nodiscard]] WriteResult persistAccessTracking(const std::vector<int64_t>& ids, time::TimePoint timestamp);
    [[nodiscard]] WriteResult persistImportanceUpdates(const std::unordered_map<int64_t, double>& importances);

    // Called after each write of the person's memories reached the file,
    // outside the store's lock: the daily backup of the memory files follows
    // them. The program's own writes (the seeds, the health canary and its
    // removal) do not call it. Set before the store is shared.
    void onMemoryWritten(std::function<void()> hook) { m_afterWrite = std::move(hook); }

private:
    // SQLite's last failure on the connection as the refusal of `action`
    // ("deleting memory 12"), naming the file.
    AddRefusal writeFailure(std::string_view action) const;
    AddRefusal notOpen() const;
    AddResult insertLocked(const NewMemoryRow& row);
    void memoryWritten(WriteOrigin origin = WriteOrigin::person) const;
    bool open();
    void configure();
    bool needsUpgrade();
    void createBaseSchema();
    void upgradeSchema();
    void execLocked(std::string_view sql);
    void addColumnLocked(std::string_view name, std::string_view type);
    int64_t scalarLocked(std::string_view sql);
    void refreshSequencesLocked();
    enum class Ending { commit, rollBack };
    WriteResult deleteLocked(const std::vector<int64_t>& ids, const std::optional<std::string_view>& tombstoneReason, std::string_view logPrefix,
        Ending ending = Ending::commit);
    WriteResult runLocked(std::string_view sql, std::string_view action, const std::function<void(sqlite::Statement&)>& bindValues);
    // Runs a write under the store's lock, then the write hook when it
    // changed a row.
    WriteResult lockedWrite(const std::function<WriteResult()>& write, WriteOrigin origin = WriteOrigin::person);
    WriteResult changeMemory(int64_t id, std::string_view sql, const std::function<void(sqlite::Statement&)>& bindValues);
    std::vector<IndexEntry> readEntries(sqlite::Statement& statement, bool logSkipped);

    ReachingLock<std::mutex> m_mutex { MemoryFile::vectors };
    sqlite::StateReading m_stateReading;
    std::string m_dbPath;
    std::unique_ptr<sqlite::Database> m_db;
    bool m_openAttempted { false };
    std::function<void()> m_afterWrite;
    std::string m_unreadable;
    std::optional<sqlite::StoreState> m_state;
    // Written under m_mutex, read without it.
    std::atomic<int64_t> m_latestMemorySeq { 0 };
    std::atomic<int64_t> m_latestTombstoneSeq { 0 };
};

} // namespace kiv::memory
