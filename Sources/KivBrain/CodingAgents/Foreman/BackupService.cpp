/*
 * Copies an open SQLite database into files named by local time, records a day in a marker file,
 * and thins out old copies. The file name is what pruning goes by: timestampString writes it, and
 * pruneOld sorts on it and reads it back through parseTimestamp, so both must keep one format. No
 * state is held between calls. performBackup neither writes the marker nor prunes, so checking the
 * marker, copying, updating the marker and pruning are separate steps for the caller.
 */
#include "KivForeman/BackupService.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivForeman/ForemanError.h"
#include "KivText/Text.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace kiv::foreman {

namespace {

constexpr auto kWeek = std::chrono::hours(24 * 7);

struct DestinationCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

} // namespace

std::string BackupService::todayString(time::TimePoint now) { return time::localDayString(now); }

std::string BackupService::timestampString(time::TimePoint now)
{
    auto fields = time::localParts(now);
    // Both floors round down, so the difference is always 0 to 999 milliseconds.
    auto millis = std::chrono::floor<std::chrono::milliseconds>(now) - std::chrono::floor<std::chrono::seconds>(now);
    // Zero-padding gives each field a fixed width, so sorting names as text sorts them by local
    // time, which pruneOld relies on.
    return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}-{:03}", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
        fields.tm_min, fields.tm_sec, millis.count());
}

std::optional<time::TimePoint> BackupService::parseTimestamp(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0, consumed = 0;
    std::string copy(text);
    // %n stores how many characters were read but is not counted in the result, hence 7 and not 8.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d-%3d%n", &year, &month, &day, &hour, &minute, &second, &millis, &consumed) != 7)
        return std::nullopt;
    // Trailing text fails the first test. Missing padding fails the second:
    // "2025-3-7T14-05-09-123" is read to its end but has 21 characters, not 23.
    if (consumed != static_cast<int>(copy.size()) || copy.size() != 23)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Negative makes mktime work out whether daylight saving time applied at that local moment.
    fields.tm_isdst = -1;
    std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return time::Clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

Expected<std::string> BackupService::performBackup(sqlite::Database& source, const std::string& destDirectory, time::TimePoint now)
{
    KIV_TRY(base::createDirectories(destDirectory));
    std::string destination = destDirectory + "/" + timestampString(now) + "." + std::string(kExtension);

    sqlite3* raw = nullptr;
    int opened = sqlite3_open_v2(destination.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes ownership before the result is checked, because SQLite can hand back a handle even
    // when opening fails, and it must still be closed.
    std::unique_ptr<sqlite3, DestinationCloser> target(raw);
    if (opened != SQLITE_OK)
        return std::unexpected(foremanError(ForemanError::backupFailed, std::string("open dest: ") + (raw ? sqlite3_errmsg(raw) : "unknown")));
    sqlite3_busy_timeout(raw, sqlite::kDefaultBusyTimeoutMs);

    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.handle(), "main");
    if (backup == nullptr) {
        // The message belongs to the destination handle, so it is copied before reset closes that
        // handle.
        auto error = foremanError(ForemanError::backupFailed, std::string("backup_init: ") + sqlite3_errmsg(target.get()));
        target.reset();
        ::unlink(destination.c_str());
        return std::unexpected(std::move(error));
    }
    // -1 copies all remaining pages in one call.
    int stepped = sqlite3_backup_step(backup, -1);
    // Runs whatever the step returned, since it releases the backup object; the destination can be
    // closed properly only after that.
    int finished = sqlite3_backup_finish(backup);
    // Both results count: finish does not report a step that merely met a busy or locked database.
    if (stepped == SQLITE_DONE && finished == SQLITE_OK)
        return destination;
    target.reset();
    ::unlink(destination.c_str());
    return std::unexpected(foremanError(ForemanError::backupFailed, fmt::format("step={} finish={}", stepped, finished)));
}

Expected<void> BackupService::updateMarker(const std::string& markerPath, time::TimePoint now)
{
    KIV_TRY(base::createDirectories(base::parentDirectory(markerPath)));
    return base::writeFileAtomically(markerPath, todayString(now));
}

bool BackupService::markerIsToday(const std::string& markerPath, time::TimePoint now)
{
    if (!base::fileExists(markerPath))
        return false;
    auto contents = base::readFile(markerPath);
    if (!contents || !text::isValidUtf8(*contents))
        return false;
    return text::trimmedWhitespace(*contents) == todayString(now);
}

void BackupService::pruneOld(const std::string& backupsDirectory, time::TimePoint now)
{
    std::error_code error;
    std::filesystem::directory_iterator listing(backupsDirectory, error);
    if (error)
        return;
    std::vector<std::string> names;
    for (; listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        if (error)
            return;
        auto path = listing->path();
        if (path.has_stem() && path.extension() == fmt::format(".{}", kExtension))
            names.push_back(path.filename().string());
    }
    // Newest first, so the first match in a scan below is the newest match.
    std::sort(names.begin(), names.end(), std::greater<>());
    if (names.size() <= static_cast<std::size_t>(kNewestKept))
        return;

    std::vector<bool> keep(names.size(), false);
    std::fill_n(keep.begin(), kNewestKept, true);
    // With one copy a day for 40 days, the newest 14 are 0 to 13 days old. Week 1 picks the 7-day
    // copy, already kept, and weeks 2 to 4 add those of 14, 21 and 28 days, so 17 remain.
    for (int weeks = 1; weeks <= kWeeklyKeepers; ++weeks) {
        auto cutoff = now - weeks * kWeek;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string_view stem(names[i]);
            stem.remove_suffix(kExtension.size() + 1);
            // A name that does not parse can still be among the 14 newest, but never serves as a
            // weekly copy.
            auto taken = parseTimestamp(stem);
            if (taken && *taken <= cutoff) {
                keep[i] = true;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!keep[i])
            std::filesystem::remove(std::filesystem::path(backupsDirectory) / names[i], error);
    }
}

} // namespace kiv::foreman
