#pragma once

#include "KivSQLite/Database.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::sqlite {

// Why a backup failed. `sqliteCode` is SQLite's result code when SQLite
// refused; 0 when the file system did (folder, marker, listing, removal).
// Each store wraps this into its own error type.
struct BackupError {
    int sqliteCode { 0 };
    std::string message;

    friend bool operator==(const BackupError&, const BackupError&) = default;
};

template <typename T>
using BackupResult = std::expected<T, BackupError>;

// What a copy does when the source is busy or locked by another connection.
enum class BusySourcePolicy {
    // Step again, 0.1 s apart, up to kBusyRetries more times.
    retry,
    failAtOnce,
};

// Copies a whole open database into a file with SQLite's online backup.
struct BackupWriter {
    static constexpr int kBusyRetries = 10;
    static constexpr std::chrono::milliseconds kBusyRetryPause { 100 };
    // Time the check of a copy's pages may take; a copy is read on the
    // backup's own thread, so it may take longer than a store's open.
    static constexpr std::chrono::milliseconds kCopyCheckBudget { 10000 };

    // Names a copy still being made: "<destination>.partial-<pid>".
    static constexpr const char* kPartialMarker = ".partial-";

    // Replaces any file at `destination`, once the whole copy passed its
    // page check under partialName: a copy that does not complete, or whose
    // pages a check finds damaged, leaves no file behind, and a kill while
    // it is made leaves no file under the destination's name. The failure of
    // a damaged one carries SQLITE_CORRUPT.
    static BackupResult<void> dump(Database& source, const std::string& destination, BusySourcePolicy policy);
    static std::string partialName(const std::string& destination);
};

// Dated whole-database copies in a folder of their own: one on the first
// write of each calendar day (in the local time zone) and one before any
// schema migration, thinned after every copy to the newest copy of each of
// the 14 most recent backup days plus the newest copy at least 7, 14, 21 and
// 28 days old. Whatever the days, the newest copy of each file that holds
// data and every backup pinned for a restore stay: a copy of an empty or a
// freshly made file never pushes out the last one a restore can use. The
// runner keeps no state in memory; the folder and its markers are the
// record. Stores parameterise it with their own folder and busy policy.
class BackupRunner {
public:
    using Clock = std::chrono::system_clock;

    static constexpr int kDailyKeepers = 14;
    static constexpr int kOlderKeeperDays[] = { 7, 14, 21, 28 };
    static constexpr const char* kMarkerName = ".last-backup";
    // Names the time of the backup taken by the day's first write.
    static constexpr const char* kWriteMarkerName = ".first-write-backup";
    static constexpr const char* kFileExtension = ".sqlite";
    // Holds why the last backup failed, until one succeeds.
    static constexpr const char* kFailureMarkerName = ".backup-failed";
    // The time of the last backup that failed: a failed day tries again
    // after kFailedBackupRetry, not at every write.
    static constexpr const char* kFailedTryName = ".last-failed-backup";
    static constexpr std::chrono::minutes kFailedBackupRetry { 60 };
    // The times of backups a restore was pointed at, one a line; never pruned.
    static constexpr const char* kPinnedName = ".kept-for-restore";

    // Another database file copied with each of the store's backups, so one
    // backup holds every file a restore needs.
    struct Companion {
        // Names the copy: "<time>.<label>.sqlite", lower-case letters and '_'.
        std::string label;
        std::string path;
    };

    struct Options {
        // The backup folder; the marker lies inside it.
        std::string backupsDirectory;
        BusySourcePolicy busyPolicy { BusySourcePolicy::failAtOnce };
        // Copied after the store's own file from a connection of their own;
        // one that does not exist yet is skipped. A backup is kept, and
        // pruned, with its companions as one.
        std::vector<Companion> companions {};
    };

    // Sweeps the folder of cut copies (removeCutCopies), once a run.
    explicit BackupRunner(Options options);

    const std::string& backupsDirectory() const { return m_options.backupsDirectory; }
    std::string markerPath() const;

    // Takes a backup when the marker does not name the calendar day of `now`.
    // Answers whether one was taken. A null `source` is a store whose own
    // file cannot be read: its companions are copied all the same.
    BackupResult<bool> runIfDue(Database* source, Clock::time_point now = Clock::now()) const;
    BackupResult<bool> runIfDue(Database& source, Clock::time_point now = Clock::now()) const { return runIfDue(&source, now); }
    // The same after a write of the person reached a store, which takes a
    // backup too when none was taken after the day's first such write: a
    // backup taken at start predates that write. Answers whether one was
    // taken. The program's own writes (seeds, checks, migrations) do not
    // call it, so they never stand for the person's first write.
    BackupResult<bool> runAfterWrite(Database* source, Clock::time_point now = Clock::now()) const;
    BackupResult<bool> runAfterWrite(Database& source, Clock::time_point now = Clock::now()) const { return runAfterWrite(&source, now); }
    // Copies `source` and the companions under the name of `at`, rewrites
    // the marker, prunes. A file that cannot be copied is left out (a
    // damaged one silently: it is named unreadable where it is read) while
    // the others are kept; the failure is answered and noted in the folder
    // until a later backup succeeds.
    BackupResult<void> take(Database* source, Clock::time_point at) const;
    BackupResult<void> take(Database& source, Clock::time_point at) const { return take(&source, at); }
    // The backup before a schema migration: a backup folder that cannot be
    // made or written (named in health by its folder state) stops the
    // backups, not the store, so the migration goes on without the copy.
    BackupResult<void> takeBeforeMigration(Database& source, Clock::time_point at) const;
    // Why the last backup in the folder failed, when none has succeeded since.
    static std::optional<std::string> lastFailure(const std::string& backupsDirectory);
    // Keeps the backup of `at` through every prune.
    BackupResult<void> pin(Clock::time_point at) const;
    // The newest copy in `backupsDirectory` of the file a backup labels
    // `label` ("" for the store's own file) that holds data: a row in a table
    // of its own, beyond its schema's bookkeeping. Its file name, or nothing.
    // The one chooser of the copy a restore is pointed at: every store's
    // advice names a copy through it. A copy's finding is kept while its
    // file stays the same, so asking again reads no copy twice.
    static std::optional<std::string> newestCopyHoldingData(const std::string& backupsDirectory, std::string_view label);
    // What the person does to bring back `file` from its copies: quit Kiv
    // first (a copy laid under the running program is written over), then
    // "quit Kiv, then copy <shownFolder>/<copy> over <file's name>, delete
    // its -wal and -shm beside it and start Kiv again", naming the copy
    // newestCopyHoldingData chooses; with none, the folder.
    static std::string restoreFix(const std::string& backupsDirectory, std::string_view label, std::string_view shownFolder, const std::string& file);
    // What a backup cut short left in `backupsDirectory`: a copy under its
    // temporary name of a process no longer running, a journal beside a copy
    // or with none, and a copy under a backup's name shorter than its own
    // header says (cut before copies took their name only once checked).
    // Removed by the first runner of each folder in a run. Answers how many
    // files went.
    static std::size_t removeCutCopies(const std::string& backupsDirectory);
    // Whether the database at `path` holds such a row; a file that cannot be
    // read, or whose pages are damaged, holds none.
    static bool holdsData(const std::string& path);
    // The time the marker names. A missing marker, one that is not UTF-8 text
    // or one whose text does not parse all count as no marker, so a damaged
    // marker costs one extra backup instead of blocking the store's writes.
    std::optional<Clock::time_point> readMarker() const;
    BackupResult<void> prune(Clock::time_point now) const;

    // "2025-01-31T14:05:09Z": UTC, whole seconds.
    static std::string formatTime(Clock::time_point moment);
    static std::optional<Clock::time_point> parseTime(std::string_view text);
    // "2025-01-31T14-05-09Z.sqlite"
    static std::string fileName(Clock::time_point moment);
    // "2025-01-31T14-05-09Z.vectors.sqlite"
    static std::string companionFileName(Clock::time_point moment, std::string_view label);
    // The time a backup file's name gives, a companion's included, or nothing
    // for any other file.
    static std::optional<Clock::time_point> timeFromFileName(std::string_view name);
    // The label a backup file's name gives ("vectors"), "" for the store's
    // own copy, or nothing for any other file.
    static std::optional<std::string> labelFromFileName(std::string_view name);

private:
    std::string writeMarkerPath() const;
    static std::optional<Clock::time_point> readTimeFile(const std::string& path);
    BackupResult<void> copyAll(Database* source, Clock::time_point at) const;
    // Answers whether any was copied; a companion that could not be copied
    // (damaged, or gone since an earlier backup held it) is added to `failures`.
    bool copyCompanions(Clock::time_point at, std::vector<BackupError>& failures) const;
    // Whether an earlier backup in the folder holds a copy of the companion.
    bool hasCopyOf(std::string_view label) const;
    void noteOutcome(const BackupResult<void>& outcome, Clock::time_point at) const;
    // A backup failed less than kFailedBackupRetry before `now`.
    bool failedLately(Clock::time_point now) const;
    std::optional<Clock::time_point> newestBackupTime() const;

    Options m_options;
};

} // namespace kiv::sqlite
