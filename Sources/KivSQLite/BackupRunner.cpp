#include "KivSQLite/BackupRunner.h"

#include <filesystem>
#include "KivBase/ResourceShortage.h"
#include "KivSQLite/StoreError.h"
#include "KivSQLite/StoreState.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/stat.h>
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
    std::string label;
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
            candidates.push_back({ std::string(name), *time, BackupRunner::labelFromFileName(name).value_or("") });
    }
    return candidates;
}

std::vector<Clock::time_point> pinnedTimes(const std::string& directory)
{
    std::vector<Clock::time_point> times;
    const auto path = directory + "/" + BackupRunner::kPinnedName;
    if (!base::fileExists(path))
        return times;
    auto contents = base::readFile(path);
    if (!contents || !text::isValidUtf8(*contents))
        return times;
    for (auto line : text::split(*contents, '\n')) {
        if (auto time = BackupRunner::parseTime(text::trimmed(line, text::kASCIIWhitespace)))
            times.push_back(*time);
    }
    return times;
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

// A backup copy read as it lies: no journal or lock files are made beside it
// in the backup folder, and nothing in it is changed.
struct ReadOnlyCopy {
    sqlite3* db { nullptr };
    ~ReadOnlyCopy() { sqlite3_close_v2(db); }
};

std::string fileURI(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            constexpr const char* digits = "0123456789ABCDEF";
            uri += '%';
            uri += digits[static_cast<unsigned char>(c) >> 4];
            uri += digits[static_cast<unsigned char>(c) & 0xf];
        } else
            uri += c;
    }
    return uri + "?immutable=1";
}

// Tables a store fills on its own when its file is made or migrated: their
// rows are no one's data.
bool isBookkeeping(std::string_view table)
{
    return table.find("schema") != std::string_view::npos || table.find("migration") != std::string_view::npos;
}

std::string quotedName(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::vector<std::pair<std::string, bool>> tablesOf(sqlite3* db)
{
    std::vector<std::pair<std::string, bool>> tables;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, coalesce(sql, '') FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", -1, &statement, nullptr) != SQLITE_OK)
        return tables;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        std::string_view sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        tables.emplace_back(std::move(name), text::asciiLowercased(sql.substr(0, 20)).starts_with("create virtual"));
    }
    sqlite3_finalize(statement);
    return tables;
}

bool hasRow(sqlite3* db, std::string_view table)
{
    sqlite3_stmt* statement = nullptr;
    const auto sql = "SELECT 1 FROM " + quotedName(table) + " LIMIT 1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const bool row = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return row;
}

// A copy under a backup's name that holds fewer bytes than its header's page
// count needs: what a copy written straight to its name leaves when cut.
bool isCutShort(const std::string& path)
{
    std::error_code failed;
    const auto size = std::filesystem::file_size(path, failed);
    if (failed)
        return false;
    constexpr std::size_t kHeaderBytes = 100;
    if (size < kHeaderBytes)
        return true;
    std::string bytes(kHeaderBytes, '\0');
    std::ifstream file(path, std::ios::binary);
    if (!file.read(bytes.data(), static_cast<std::streamsize>(kHeaderBytes)))
        return false;
    if (!bytes.starts_with(std::string_view("SQLite format 3\0", 16)))
        return false;
    auto bigEndian = [&](std::size_t at, std::size_t count) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    const std::uint32_t pageSize = bigEndian(16, 2) == 1 ? 65536 : bigEndian(16, 2);
    const std::uint32_t pages = bigEndian(28, 4);
    // The page count is the file's only while the change counter it was
    // written with is the file's too.
    if (pages == 0 || bigEndian(24, 4) != bigEndian(92, 4))
        return false;
    return size < static_cast<std::uintmax_t>(pageSize) * pages;
}

bool isRunningProcess(std::string_view pid)
{
    pid_t number = 0;
    const auto [end, failed] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
    if (failed != std::errc() || end != pid.data() + pid.size() || number <= 0)
        return false;
    return ::kill(number, 0) == 0 || errno == EPERM;
}

// What a backup's finding is read from: the same file unchanged holds the same.
struct CopyIdentity {
    std::uintmax_t size { 0 };
    std::int64_t modified { 0 };
    std::uint64_t inode { 0 };
    friend bool operator==(const CopyIdentity&, const CopyIdentity&) = default;
};

std::optional<CopyIdentity> identityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return CopyIdentity { static_cast<std::uintmax_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(status.st_ino) };
}

// holdsData of a copy, read once while the copy stays the same file.
bool copyHoldsData(const std::string& path)
{
    static std::mutex mutex;
    static std::map<std::string, std::pair<CopyIdentity, bool>> found;
    auto identity = identityOf(path);
    if (!identity)
        return false;
    {
        std::lock_guard lock(mutex);
        if (auto known = found.find(path); known != found.end() && known->second.first == *identity)
            return known->second.second;
    }
    const bool holds = BackupRunner::holdsData(path);
    std::lock_guard lock(mutex);
    found[path] = { *identity, holds };
    return holds;
}

// Whether this is the first backup this run asks of `folder`.
bool firstAskOfRun(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> asked;
    std::lock_guard lock(mutex);
    return asked.insert(folder).second;
}

} // namespace

std::string BackupWriter::partialName(const std::string& destination)
{
    return destination + kPartialMarker + std::to_string(::getpid());
}

BackupResult<void> BackupWriter::dump(Database& source, const std::string& destination, BusySourcePolicy policy)
{
    if (auto created = base::createDirectories(base::parentDirectory(destination)); !created)
        return std::unexpected(fileSystemError(created.error()));
    // The copy is made under a name no restore reads and takes its final
    // name only once its pages passed the check: a copy cut short (a kill,
    // a full disk) never stands under a backup's name.
    const auto partial = partialName(destination);
    auto discard = [&partial] {
        ::unlink(partial.c_str());
        ::unlink((partial + "-journal").c_str());
    };
    discard();

    sqlite3* raw = nullptr;
    int opened = sqlite3_open_v2(partial.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    DestinationHandle target(raw);
    // SQLite says only "unable to open database file" when Kiv held every
    // descriptor it may: that is told as itself, no fault of the folder.
    if (opened != SQLITE_OK && raw && isResourceShortage(sqlite3_system_errno(raw)))
        return std::unexpected(BackupError { opened, "backup dest open: " + resourceShortageText("the backup file " + destination) });
    if (opened != SQLITE_OK) {
        auto message = std::string("backup dest open: ") + (raw ? sqlite3_errmsg(raw) : "sqlite3_open_v2 failed");
        target.reset();
        discard();
        return std::unexpected(BackupError { opened, std::move(message) });
    }
    sqlite3_busy_timeout(raw, kDefaultBusyTimeoutMs);

    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.handle(), "main");
    if (backup == nullptr) {
        BackupError failed { sqlite3_errcode(target.get()), std::string("sqlite3_backup_init: ") + sqlite3_errmsg(target.get()) };
        target.reset();
        discard();
        return std::unexpected(std::move(failed));
    }

    int result = sqlite3_backup_step(backup, -1);
    for (int retry = 0; policy == BusySourcePolicy::retry && isBusyOrLocked(result) && retry < kBusyRetries; ++retry) {
        std::this_thread::sleep_for(kBusyRetryPause);
        result = sqlite3_backup_step(backup, -1);
    }
    sqlite3_backup_finish(backup);
    // The online backup copies pages as they lie: a page of the source that
    // is damaged is damaged in the copy, which must never stand for a sound one.
    if (result == SQLITE_DONE) {
        auto check = checkPages(target.get(), kCopyCheckBudget);
        target.reset();
        if (check.outcome == PageCheck::Outcome::damaged) {
            discard();
            return std::unexpected(BackupError { SQLITE_CORRUPT, "the copy is damaged, so the file is not backed up: database disk image is malformed (" + check.finding + ")" });
        }
        if (::rename(partial.c_str(), destination.c_str()) != 0) {
            auto failed = fileSystemError(systemError("rename", destination));
            discard();
            return std::unexpected(std::move(failed));
        }
        return {};
    }
    std::string message = std::string("sqlite3_backup_step: ") + sqlite3_errstr(result);
    target.reset();
    discard();
    return std::unexpected(BackupError { result & 0xff, std::move(message) });
}

BackupRunner::BackupRunner(Options options)
    : m_options(std::move(options))
{
    static std::mutex sweptMutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(sweptMutex);
        if (!swept.insert(m_options.backupsDirectory).second)
            return;
    }
    removeCutCopies(m_options.backupsDirectory);
}

std::string BackupRunner::markerPath() const { return m_options.backupsDirectory + "/" + kMarkerName; }

BackupResult<bool> BackupRunner::runIfDue(Database* source, Clock::time_point now) const
{
    auto marker = readMarker();
    const bool first = firstAskOfRun(m_options.backupsDirectory);
    // A start is where a file put back in its place shows: the run's first
    // ask tries again whatever failed before, so a failure whose cause has
    // passed is told no longer.
    const bool retryFailure = first && lastFailure(m_options.backupsDirectory);
    if (((marker && time::onSameLocalDay(*marker, now)) && !retryFailure) || (failedLately(now) && !first))
        return false;
    if (auto taken = take(source, now); !taken)
        return std::unexpected(taken.error());
    return true;
}

std::string BackupRunner::writeMarkerPath() const { return m_options.backupsDirectory + "/" + kWriteMarkerName; }

BackupResult<bool> BackupRunner::runAfterWrite(Database* source, Clock::time_point now) const
{
    auto marker = readMarker();
    auto writeMarker = readTimeFile(writeMarkerPath());
    const bool first = firstAskOfRun(m_options.backupsDirectory);
    if ((marker && time::onSameLocalDay(*marker, now) && writeMarker && time::onSameLocalDay(*writeMarker, now)) || (failedLately(now) && !first))
        return false;
    if (auto taken = take(source, now); !taken)
        return std::unexpected(taken.error());
    if (auto written = base::writeFileAtomically(writeMarkerPath(), formatTime(now)); !written)
        return std::unexpected(fileSystemError(written.error()));
    return true;
}

BackupResult<void> BackupRunner::take(Database* source, Clock::time_point at) const
{
    // Names have whole seconds: a backup within the second of the newest
    // one goes after it instead of over it, which may be the only copy
    // holding data (a file set aside and made afresh at once), and stays the
    // newest. A copy dated further ahead (a clock set back) is no reason to
    // misdate this one.
    at = std::chrono::time_point_cast<std::chrono::seconds>(at);
    if (auto newest = newestBackupTime(); newest && *newest >= at && *newest - at < std::chrono::minutes(1))
        at = std::chrono::time_point_cast<std::chrono::seconds>(*newest) + std::chrono::seconds(1);
    auto outcome = copyAll(source, at);
    noteOutcome(outcome, at);
    return outcome;
}

BackupResult<void> BackupRunner::takeBeforeMigration(Database& source, Clock::time_point at) const
{
    if (folderState(m_options.backupsDirectory))
        return {};
    return take(source, at);
}

std::optional<Clock::time_point> BackupRunner::newestBackupTime() const
{
    if (!base::fileExists(m_options.backupsDirectory))
        return std::nullopt;
    auto candidates = listCandidates(m_options.backupsDirectory);
    if (!candidates || candidates->empty())
        return std::nullopt;
    return std::ranges::max(*candidates, {}, &Candidate::time).time;
}

void BackupRunner::noteOutcome(const BackupResult<void>& outcome, Clock::time_point at) const
{
    const auto marker = m_options.backupsDirectory + "/" + kFailureMarkerName;
    const auto tried = m_options.backupsDirectory + "/" + kFailedTryName;
    if (outcome) {
        ::unlink(marker.c_str());
        ::unlink(tried.c_str());
        return;
    }
    (void)base::writeFileAtomically(marker, outcome.error().message);
    (void)base::writeFileAtomically(tried, formatTime(at));
}

bool BackupRunner::failedLately(Clock::time_point now) const
{
    auto tried = readTimeFile(m_options.backupsDirectory + "/" + kFailedTryName);
    return tried && *tried <= now && now - *tried < kFailedBackupRetry;
}

std::optional<std::string> BackupRunner::lastFailure(const std::string& backupsDirectory)
{
    const auto marker = backupsDirectory + "/" + kFailureMarkerName;
    if (!base::fileExists(marker))
        return std::nullopt;
    auto contents = base::readFile(marker);
    if (!contents || !text::isValidUtf8(*contents))
        return std::string("the last backup failed");
    return std::string(text::trimmed(*contents, text::kASCIIWhitespace));
}

BackupResult<void> BackupRunner::pin(Clock::time_point at) const
{
    const auto path = m_options.backupsDirectory + "/" + kPinnedName;
    std::string pinned;
    if (base::fileExists(path)) {
        auto contents = base::readFile(path);
        if (contents && text::isValidUtf8(*contents))
            pinned = *contents;
    }
    const auto line = formatTime(at);
    if (pinned.find(line) != std::string::npos)
        return {};
    if (!pinned.empty() && pinned.back() != '\n')
        pinned += '\n';
    if (auto written = base::writeFileAtomically(path, pinned + line + "\n"); !written)
        return std::unexpected(fileSystemError(written.error()));
    return {};
}

bool BackupRunner::holdsData(const std::string& path)
{
    ReadOnlyCopy copy;
    if (sqlite3_open_v2(fileURI(path).c_str(), &copy.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        return false;
    // A damaged copy is no copy a restore can use, whatever rows it seems to hold.
    if (checkPages(copy.db, BackupWriter::kCopyCheckBudget).outcome == PageCheck::Outcome::damaged)
        return false;
    const auto tables = tablesOf(copy.db);
    std::vector<std::string> virtualTables;
    for (const auto& [name, isVirtual] : tables) {
        if (isVirtual)
            virtualTables.push_back(name);
    }
    // A full-text index's own tables hold rows (its settings) in an empty
    // file; the rows it indexes are in the tables it indexes.
    const auto belongsToVirtual = [&](std::string_view name) {
        return std::ranges::any_of(virtualTables, [name](const std::string& table) { return name == table || name.starts_with(table + "_"); });
    };
    return std::ranges::any_of(tables, [&](const auto& table) {
        return !isBookkeeping(table.first) && !belongsToVirtual(table.first) && hasRow(copy.db, table.first);
    });
}

std::optional<std::string> BackupRunner::newestCopyHoldingData(const std::string& backupsDirectory, std::string_view label)
{
    if (!base::fileExists(backupsDirectory))
        return std::nullopt;
    auto candidates = listCandidates(backupsDirectory);
    if (!candidates)
        return std::nullopt;
    std::erase_if(*candidates, [label](const Candidate& candidate) { return candidate.label != label; });
    std::ranges::sort(*candidates, std::greater<> {}, &Candidate::time);
    for (const auto& candidate : *candidates) {
        // A journal beside a copy is a copy cut while it was written: SQLite
        // would roll it back to what it held before, which is not the copy.
        const auto path = backupsDirectory + "/" + candidate.name;
        if (!base::fileExists(path + "-journal") && copyHoldsData(path))
            return candidate.name;
    }
    return std::nullopt;
}

std::string BackupRunner::restoreFix(const std::string& backupsDirectory, std::string_view label, std::string_view shownFolder, const std::string& file)
{
    const std::string folder(shownFolder);
    auto copy = newestCopyHoldingData(backupsDirectory, label);
    if (!copy)
        return "quit Kiv, then restore it from a backup in " + folder;
    const auto name = std::filesystem::path(file).filename().string();
    return "quit Kiv, then copy " + folder + "/" + *copy + " over " + name + ", delete " + name + "-wal and " + name + "-shm beside it and start Kiv again";
}

std::size_t BackupRunner::removeCutCopies(const std::string& backupsDirectory)
{
    std::error_code failed;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator walk(backupsDirectory, failed), end; !failed && walk != end; walk.increment(failed))
        names.push_back(walk->path().filename().string());
    const std::set<std::string> present(names.begin(), names.end());
    std::set<std::string> cut;
    constexpr std::string_view journal = "-journal";
    const std::string_view partial = BackupWriter::kPartialMarker;
    for (const auto& name : names) {
        std::string_view stem = name;
        if (stem.ends_with(journal))
            stem.remove_suffix(journal.size());
        if (auto at = stem.rfind(partial); at != std::string_view::npos) {
            // A copy being made by a program still running is no cut copy.
            if (!isRunningProcess(stem.substr(at + partial.size())))
                cut.insert(name);
            continue;
        }
        if (name.ends_with(journal)) {
            // A journal beside a copy under its final name: that copy was cut
            // while it was written.
            cut.insert(name);
            if (present.contains(std::string(stem)) && timeFromFileName(stem))
                cut.insert(std::string(stem));
            continue;
        }
        if (timeFromFileName(name) && isCutShort(backupsDirectory + "/" + name))
            cut.insert(name);
    }
    std::size_t removed = 0;
    for (const auto& name : cut) {
        if (::unlink((backupsDirectory + "/" + name).c_str()) == 0)
            ++removed;
    }
    return removed;
}

BackupResult<void> BackupRunner::copyAll(Database* source, Clock::time_point at) const
{
    if (auto folder = folderState(m_options.backupsDirectory))
        return std::unexpected(BackupError { 0, folder->folder + " cannot be made or written: " + folder->reason });
    if (auto created = base::createDirectories(m_options.backupsDirectory); !created)
        return std::unexpected(fileSystemError(created.error()));
    // Each file is copied on its own: one that cannot be copied is left out
    // of this backup and named in its failure, and stops none of the others.
    std::vector<BackupError> failures;
    bool copiedAny = false;
    if (source) {
        auto destination = m_options.backupsDirectory + "/" + fileName(at);
        if (auto dumped = BackupWriter::dump(*source, destination, m_options.busyPolicy); !dumped)
            failures.push_back({ dumped.error().sqliteCode, source->path() + ": " + dumped.error().message });
        else
            copiedAny = true;
    }
    copiedAny = copyCompanions(at, failures) || copiedAny;
    // The day counts as backed up only when every file went in: a day that
    // left one out is tried again, and its copies stay until it is whole.
    if (copiedAny && failures.empty()) {
        if (auto written = base::writeFileAtomically(markerPath(), formatTime(at)); !written)
            return std::unexpected(fileSystemError(written.error()));
        if (auto pruned = prune(at); !pruned)
            return pruned;
    }
    if (failures.empty())
        return {};
    BackupError failed = failures.front();
    for (size_t i = 1; i < failures.size(); ++i)
        failed.message += "; " + failures[i].message;
    return std::unexpected(std::move(failed));
}

bool BackupRunner::copyCompanions(Clock::time_point at, std::vector<BackupError>& failures) const
{
    bool copiedAny = false;
    for (const auto& companion : m_options.companions) {
        // A companion never there, or a directory where it should be, holds
        // no rows to copy; its own store names its state. One an earlier
        // backup holds is gone from under the store: this backup lacks it.
        std::error_code failed;
        if (!std::filesystem::is_regular_file(companion.path, failed)) {
            if (!std::filesystem::exists(companion.path, failed) && hasCopyOf(companion.label))
                failures.push_back({ 0, companion.path + " is gone, so this backup holds no copy of it; its last copy stays in " + m_options.backupsDirectory });
            continue;
        }
        // A connection of its own, so the store that owns the file keeps its
        // connection to its own thread; the online backup reads a consistent
        // snapshot while that store goes on writing.
        auto opened = Database::openReportingFailure(companion.path, { .mode = OpenMode::readOnly, .journal = JournalMode::keepDefault });
        if (!opened) {
            failures.push_back({ opened.error().resultCode, opened.error().message });
            continue;
        }
        auto destination = m_options.backupsDirectory + "/" + companionFileName(at, companion.label);
        // A damaged companion is not copied, and the backup says so: its
        // older copies are what a restore of it uses.
        auto dumped = BackupWriter::dump(**opened, destination, m_options.busyPolicy);
        if (dumped)
            copiedAny = true;
        else
            failures.push_back({ dumped.error().sqliteCode, companion.path + ": " + dumped.error().message });
    }
    return copiedAny;
}

bool BackupRunner::hasCopyOf(std::string_view label) const
{
    auto candidates = listCandidates(m_options.backupsDirectory);
    return candidates && std::ranges::any_of(*candidates, [label](const Candidate& candidate) { return candidate.label == label; });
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
    std::set<std::string> labels;
    for (size_t i = 0; i < candidates->size(); ++i) {
        if (keep[i])
            keptTimes.insert((*candidates)[i].time);
        labels.insert((*candidates)[i].label);
    }
    for (const auto& label : labels) {
        if (auto newest = newestCopyHoldingData(directory, label))
            keptTimes.insert(*timeFromFileName(*newest));
    }
    for (auto pinned : pinnedTimes(directory))
        keptTimes.insert(pinned);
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

std::optional<std::string> BackupRunner::labelFromFileName(std::string_view name)
{
    if (!timeFromFileName(name))
        return std::nullopt;
    auto stem = name.substr(0, name.size() - std::string_view(kFileExtension).size());
    auto dot = stem.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(stem.substr(dot + 1));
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
