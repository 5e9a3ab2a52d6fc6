#pragma once

#include "KivSQLite/Database.h"

#include <chrono>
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

    // Replaces any file at `destination`. A copy that does not complete
    // leaves no partial file behind.
    static BackupResult<void> dump(Database& source, const std::string& destination, BusySourcePolicy policy);
};

// Dated whole-database copies in a folder of their own: one on the first
// write of each calendar day (in the local time zone) and one before any
// schema migration, thinned after every copy to the newest copy of each of
// the 14 most recent backup days plus the newest copy at least 7, 14, 21 and
// 28 days old. The runner keeps no state in memory; the folder and its
// ".last-backup" marker are the record. Stores parameterise it with their own
// folder and busy policy.
class BackupRunner {
public:
    using Clock = std::chrono::system_clock;

    static constexpr int kDailyKeepers = 14;
    static constexpr int kOlderKeeperDays[] = { 7, 14, 21, 28 };
    static constexpr const char* kMarkerName = ".last-backup";
    // Names the time of the backup taken by the day's first write.
    static constexpr const char* kWriteMarkerName = ".first-write-backup";
    static constexpr const char* kFileExtension = ".sqlite";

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

    explicit BackupRunner(Options options);

    const std::string& backupsDirectory() const { return m_options.backupsDirectory; }
    std::string markerPath() const;

    // Takes a backup when the marker does not name the calendar day of `now`.
    // Answers whether one was taken.
    BackupResult<bool> runIfDue(Database& source, Clock::time_point now = Clock::now()) const;
    // The same after a write reached a store, which takes a backup too when
    // none was taken after the day's first write: a backup taken at start
    // predates that write. Answers whether one was taken.
    BackupResult<bool> runAfterWrite(Database& source, Clock::time_point now = Clock::now()) const;
    // Copies `source` and the companions under the name of `at`, rewrites
    // the marker, prunes. A copy that fails leaves none of that time behind.
    BackupResult<void> take(Database& source, Clock::time_point at) const;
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

private:
    std::string writeMarkerPath() const;
    static std::optional<Clock::time_point> readTimeFile(const std::string& path);
    BackupResult<void> copyCompanions(Clock::time_point at) const;
    void removeCopiesOf(Clock::time_point at) const;

    Options m_options;
};

} // namespace kiv::sqlite
