#include "KivSQLite/BackupRunner.h"

#include <filesystem>
#include "KivSQLite/StoreError.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv::sqlite {

namespace {

using Clock = BackupRunner::Clock;

BackupError fileSystemError(Error error) { return BackupError { 0, std::move(error.message) }; }

struct DestinationCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DestinationHandle = std::unique_ptr<sqlite3, DestinationCloser>;

bool isBusyOrLocked(int result)
{
    int primary = result & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The same local time of day `days` calendar days earlier.
Clock::time_point daysEarlier(Clock::time_point moment, int days)
{
    return time::addingLocal(moment, { .days = -days }).value_or(moment - std::chrono::days(days));
}

struct Candidate {
    std::string name;
    Clock::time_point time;
};

BackupResult<std::vector<Candidate>> listCandidates(const std::string& directory)
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
    if (!listing)
        return std::unexpected(fileSystemError(systemError("opendir", directory)));
    std::vector<Candidate> candidates;
    while (dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.')
            continue;
        if (auto time = BackupRunner::timeFromFileName(name))
            candidates.push_back({ std::string(name), *time });
    }
    return candidates;
}

std::vector<bool> keepers(const std::vector<Candidate>& candidates, Clock::time_point now)
{
    std::vector<bool> keep(candidates.size(), false);
    // Newest candidate of each day, days newest first.
    std::map<Clock::time_point, size_t, std::greater<>> newestOfDay;
    for (size_t i = 0; i < candidates.size(); ++i) {
        auto day = time::startOfLocalDay(candidates[i].time);
        auto found = newestOfDay.find(day);
        if (found == newestOfDay.end() || candidates[found->second].time < candidates[i].time)
            newestOfDay[day] = i;
    }
    int days = 0;
    for (auto& [day, index] : newestOfDay) {
        if (days++ == BackupRunner::kDailyKeepers)
            break;
        keep[index] = true;
    }
    for (int offset : BackupRunner::kOlderKeeperDays) {
        auto target = daysEarlier(now, offset);
        std::optional<size_t> best;
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].time <= target && (!best || candidates[*best].time < candidates[i].time))
                best = i;
        }
        if (best)
            keep[*best] = true;
    }
    return keep;
}

} // namespace

BackupResult<void> BackupWriter::dump(Database& source, const std::string& destination, BusySourcePolicy policy)
{
    if (auto created = base::createDirectories(base::parentDirectory(destination)); !created)
        return std::unexpected(fileSystemError(created.error()));
    if (::unlink(destination.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(fileSystemError(systemError("unlink", destination)));

    sqlite3* raw = nullptr;
    int opened = sqlite3_open_v2(destination.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    DestinationHandle target(raw);
    if (opened != SQLITE_OK)
        return std::unexpected(BackupError { opened, std::string("backup dest open: ") + (raw ? sqlite3_errmsg(raw) : "sqlite3_open_v2 failed") });
    sqlite3_busy_timeout(raw, kDefaultBusyTimeoutMs);

    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.handle(), "main");
    if (backup == nullptr)
        return std::unexpected(BackupError { sqlite3_errcode(target.get()), std::string("sqlite3_backup_init: ") + sqlite3_errmsg(target.get()) });

    int result = sqlite3_backup_step(backup, -1);
    for (int retry = 0; policy == BusySourcePolicy::retry && isBusyOrLocked(result) && retry < kBusyRetries; ++retry) {
        std::this_thread::sleep_for(kBusyRetryPause);
        result = sqlite3_backup_step(backup, -1);
    }
    sqlite3_backup_finish(backup);
    if (result == SQLITE_DONE)
        return {};
    std::string message = std::string("sqlite3_backup_step: ") + sqlite3_errstr(result);
    target.reset();
    ::unlink(destination.c_str());
    return std::unexpected(BackupError { result & 0xff, std::move(message) });
}

BackupRunner::BackupRunner(Options options)
    : m_options(std::move(options))
{
}

std::string BackupRunner::markerPath() const { return m_options.backupsDirectory + "/" + kMarkerName; }

BackupResult<bool> BackupRunner::runIfDue(Database& source, Clock::time_point now) const
{
    auto marker = readMarker();
    if (marker && time::onSameLocalDay(*marker, now))
        return false;
    if (auto taken = take(source, now); !taken)
        return std::unexpected(taken.error());
    return true;
}

std::string BackupRunner::writeMarkerPath() const { return m_options.backupsDirectory + "/" + kWriteMarkerName; }

BackupResult<bool> BackupRunner::runAfterWrite(Database& source, Clock::time_point now) const
{
    auto marker = readMarker();
    auto writeMarker = readTimeFile(writeMarkerPath());
    if (marker && time::onSameLocalDay(*marker, now) && writeMarker && time::onSameLocalDay(*writeMarker, now))
        return false;
    if (auto taken = take(source, now); !taken)
        return std::unexpected(taken.error());
    if (auto written = base::writeFileAtomically(writeMarkerPath(), formatTime(now)); !written)
        return std::unexpected(fileSystemError(written.error()));
    return true;
}

BackupResult<void> BackupRunner::take(Database& source, Clock::time_point at) const
{
    if (auto created = base::createDirectories(m_options.backupsDirectory); !created)
        return std::unexpected(fileSystemError(created.error()));
    auto destination = m_options.backupsDirectory + "/" + fileName(at);
    if (auto dumped = BackupWriter::dump(source, destination, m_options.busyPolicy); !dumped)
        return dumped;
    if (auto copied = copyCompanions(at); !copied) {
        removeCopiesOf(at);
        return copied;
    }
    if (auto written = base::writeFileAtomically(markerPath(), formatTime(at)); !written)
        return std::unexpected(fileSystemError(written.error()));
    return prune(at);
}

BackupResult<void> BackupRunner::copyCompanions(Clock::time_point at) const
{
    for (const auto& companion : m_options.companions) {
        // A missing companion, or a directory where it should be, holds no
        // rows to copy; its own store names its state.
        std::error_code failed;
        if (!std::filesystem::is_regular_file(companion.path, failed))
            continue;
        // A connection of its own, so the store that owns the file keeps its
        // connection to its own thread; the online backup reads a consistent
        // snapshot while that store goes on writing.
        auto opened = Database::openReportingFailure(companion.path, { .mode = OpenMode::readOnly, .journal = JournalMode::keepDefault });
        if (!opened)
            return std::unexpected(BackupError { opened.error().resultCode, opened.error().message });
        auto destination = m_options.backupsDirectory + "/" + companionFileName(at, companion.label);
        // A damaged companion cannot be copied; the backup still holds the
        // others, and its older copies are what a restore of it uses.
        if (auto dumped = BackupWriter::dump(**opened, destination, m_options.busyPolicy); !dumped && !isDamagedFileCode(dumped.error().sqliteCode))
            return std::unexpected(BackupError { dumped.error().sqliteCode, companion.path + ": " + dumped.error().message });
    }
    return {};
}

void BackupRunner::removeCopiesOf(Clock::time_point at) const
{
    const auto& directory = m_options.backupsDirectory;
    ::unlink((directory + "/" + fileName(at)).c_str());
    for (const auto& companion : m_options.companions)
        ::unlink((directory + "/" + companionFileName(at, companion.label)).c_str());
}

std::optional<Clock::time_point> BackupRunner::readMarker() const { return readTimeFile(markerPath()); }

std::optional<Clock::time_point> BackupRunner::readTimeFile(const std::string& path)
{
    if (!base::fileExists(path))
        return std::nullopt;
    auto contents = base::readFile(path);
    if (!contents || !text::isValidUtf8(*contents))
        return std::nullopt;
    return parseTime(text::trimmed(*contents, text::kASCIIWhitespace));
}

BackupResult<void> BackupRunner::prune(Clock::time_point now) const
{
    const auto& directory = m_options.backupsDirectory;
    if (!base::fileExists(directory))
        return {};
    auto candidates = listCandidates(directory);
    if (!candidates)
        return std::unexpected(candidates.error());
    auto keep = keepers(*candidates, now);
    // A backup's companions share its time and go or stay with it.
    std::set<Clock::time_point> keptTimes;
    for (size_t i = 0; i < candidates->size(); ++i) {
        if (keep[i])
            keptTimes.insert((*candidates)[i].time);
    }
    for (size_t i = 0; i < candidates->size(); ++i) {
        if (keptTimes.contains((*candidates)[i].time))
            continue;
        auto path = directory + "/" + (*candidates)[i].name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(fileSystemError(systemError("unlink", path)));
    }
    return {};
}

std::string BackupRunner::formatTime(Clock::time_point moment)
{
    return time::iso8601(moment);
}

std::optional<Clock::time_point> BackupRunner::parseTime(std::string_view text)
{
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    return std::chrono::time_point_cast<Clock::duration>(*parsed);
}

std::string BackupRunner::fileName(Clock::time_point moment)
{
    auto text = formatTime(moment);
    std::replace(text.begin(), text.end(), ':', '-');
    return text + kFileExtension;
}

std::string BackupRunner::companionFileName(Clock::time_point moment, std::string_view label)
{
    auto name = fileName(moment);
    name.insert(name.size() - std::string_view(kFileExtension).size(), "." + std::string(label));
    return name;
}

std::optional<Clock::time_point> BackupRunner::timeFromFileName(std::string_view name)
{
    std::string_view extension = kFileExtension;
    if (name.size() <= extension.size() || !name.ends_with(extension))
        return std::nullopt;
    std::string stem(name.substr(0, name.size() - extension.size()));
    if (auto dot = stem.find('.'); dot != std::string::npos) {
        std::string_view label = std::string_view(stem).substr(dot + 1);
        if (label.empty() || !std::ranges::all_of(label, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
            return std::nullopt;
        stem.resize(dot);
    }
    auto t = stem.find('T');
    if (t == std::string::npos)
        return std::nullopt;
    std::replace(stem.begin() + static_cast<std::ptrdiff_t>(t), stem.end(), '-', ':');
    return parseTime(stem);
}

} // namespace kiv::sqlite
