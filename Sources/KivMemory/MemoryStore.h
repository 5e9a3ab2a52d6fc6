#pragma once

#include "KivMemory/MemoryFiles.h"

#include "KivSQLite/StoreState.h"

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivMemory/MemoryEvents.h"
#include "KivMemory/MemorySQLite.h"
#include "KivMemory/StorePaths.h"
#include "KivMemory/ZuZError.h"
#include "KivSQLite/BackupRunner.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// Seconds since 1970-01-01 00:00 UTC.
using Timestamp = double;

// One free-text memory record.
struct Memory {
    Uuid id;
    std::string content;
    Timestamp createdAt { 0 };
    std::optional<std::string> sourceAgent;
    std::vector<std::string> tags;

    friend bool operator==(const Memory&, const Memory&) = default;
};

struct AppliedMigration {
    int64_t version { 0 };
    Timestamp appliedAt { 0 };

    friend bool operator==(const AppliedMigration&, const AppliedMigration&) = default;
};

// The whole store as one record: schema version, history by ascending
// version, records newest first.
struct MemoryExport {
    int64_t schemaVersion { 0 };
    std::vector<AppliedMigration> migrationHistory;
    std::vector<Memory> memories;
};

// Simple memory records in memory.db, with a versioned schema and a daily
// backup taken by the first write of each calendar day (of a record here,
// or of a memory, fact or entity in a companion), which copies the
// companion files (the stores the memories and facts live in) too. Calls run
// one at a time.
class MemoryStore {
public:
    struct Options {
        MemoryEventSink events;
        // The clock for backups, migration times and the backup day.
        std::function<time::TimePoint()> now;
        // The other memory files each backup copies beside memory.db.
        std::vector<sqlite::BackupRunner::Companion> backupCompanions;
    };

    // Opens or creates memory.db under `directory` (the program's data
    // directory when none is given) and brings its schema up to date.
    static ZuZResult<std::unique_ptr<MemoryStore>> create(const std::string& directory, Options options = {});

    ~MemoryStore();
    MemoryStore(const MemoryStore&) = delete;
    MemoryStore& operator=(const MemoryStore&) = delete;

    // Inserts or replaces the record, then takes the day's backup when due
    // (as after any write of the person), so the backup holds it.
    ZuZResult<void> write(const Memory& memory);
    // Takes the day's backup of memory.db and its companions when the last
    // one is from an earlier day (or there is none); answers whether one was
    // taken. The program calls it at start. An unreadable memory.db is left
    // out of the copy and stops none of the others.
    ZuZResult<bool> backUpIfDue();
    // The same after a write of a memory, fact or entity reached its file,
    // which also takes one when no backup was taken after the day's first
    // write, so the day's backup holds that write wherever it went.
    ZuZResult<bool> backUpAfterWrite();
    ZuZResult<std::optional<Memory>> read(const Uuid& id);
    // Records whose content or tags contain `query` (letter case ignored),
    // newest first; `%` and `_` in the query mean themselves.
    ZuZResult<std::vector<Memory>> search(std::string_view query, int64_t limit);
    ZuZResult<std::vector<Memory>> all();
    ZuZResult<int64_t> count();
    ZuZResult<std::vector<Memory>> recentWrites(int64_t limit);
    // Removing an unknown id succeeds. Takes no backup.
    ZuZResult<void> remove(const Uuid& id);
    ZuZResult<MemoryExport> exportSnapshot();

    const StorePaths& paths() const { return m_paths; }
    // Why memory.db could not be opened or read at its open (a directory in
    // its place, a damaged file, one it may not write...); every call then
    // answers that, naming the file.
    std::optional<sqlite::StoreState> storeState() const;
    std::optional<std::string> unreadableCause() const;

    static std::string encodeTags(const std::vector<std::string>& tags);
    static std::vector<std::string> decodeTags(std::string_view text);

private:
    struct Passkey {
    };

public:
    MemoryStore(Passkey, StorePaths paths, MemorySQLite layer, std::unique_ptr<sqlite::Database> db, sqlite::BackupRunner runner, std::function<time::TimePoint()> now);

private:
    ZuZResult<void> readable() const;
    ZuZResult<std::vector<Memory>> readRows(sqlite::Statement& statement);
    ZuZResult<std::vector<Memory>> queryNewestFirst(std::string_view sql, auto&& bindValues);

    ReachingLock<std::mutex> m_mutex { MemoryFile::records };
    StorePaths m_paths;
    MemorySQLite m_layer;
    std::unique_ptr<sqlite::Database> m_db;
    sqlite::BackupRunner m_backupRunner;
    std::function<time::TimePoint()> m_now;
    std::optional<sqlite::StoreState> m_state;
};

} // namespace kiv::memory
