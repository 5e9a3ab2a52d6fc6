#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivSQLite/Database.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::foreman {

// The foreman's database copies: files named by the local moment of the
// copy ("2025-03-07T14-05-09-123.sqlite") beside a ".last-backup" marker
// holding the local day of the last copy.
struct BackupService {
    static constexpr int kNewestKept = 14;
    static constexpr int kWeeklyKeepers = 4;
    static constexpr std::string_view kExtension = "sqlite";
    static constexpr std::string_view kMarkerName = ".last-backup";

    // "yyyy-MM-dd", local time.
    static std::string todayString(time::TimePoint now);
    // "yyyy-MM-dd'T'HH-mm-ss-SSS", local time.
    static std::string timestampString(time::TimePoint now);
    static std::optional<time::TimePoint> parseTimestamp(std::string_view text);

    // Copies the database open on `source` into a new file in
    // `destDirectory` with SQLite's online backup; answers the file's path.
    // A copy that fails is removed rather than left to pass for a backup.
    static Expected<std::string> performBackup(sqlite::Database& source, const std::string& destDirectory, time::TimePoint now);

    // Replaces the marker's content with the day of `now`, atomically.
    static Expected<void> updateMarker(const std::string& markerPath, time::TimePoint now);

    // Whether the marker names the day of `now`. A missing, unreadable or
    // non-UTF-8 marker does not.
    static bool markerIsToday(const std::string& markerPath, time::TimePoint now);

    // Deletes surplus copies: keeps the 14 newest by name plus, for 1 to 4
    // weeks, the newest copy at least that old. Other files are never
    // touched; failures are ignored.
    static void pruneOld(const std::string& backupsDirectory, time::TimePoint now);
};

} // namespace kiv::foreman
