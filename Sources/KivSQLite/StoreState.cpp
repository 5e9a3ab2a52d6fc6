/*
 * Finds out why a store file cannot be opened or written and what the person can do about it.
 * `openStore` opens the file, makes SQLite read it, checks that it is writable and samples its
 * pages; a failure on the way becomes a `StoreState` through `causeOf` and `reasonOf`.
 * `currentState` takes the same road for a failure met after the open. `folderState` and
 * `fileWriteRefusal` judge folders and plain files with the same helpers. The causes are tested in
 * a fixed order, the more telling ones first, so moving a test can change the advice given.
 */
#include "KivSQLite/StoreState.h"

#include "KivBase/Error.h"
#include "KivBase/ResourceShortage.h"
#include "KivSQLite/StoreError.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace kiv::sqlite {

namespace {

bool isMarkedImmutable(const std::string& path)
{
#if defined(__linux__)
    // O_NONBLOCK keeps the open from hanging when the path is a named pipe. A path that cannot be
    // opened counts as unmarked, which also covers log files that do not exist.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    int flags = 0;
    // The append-only mark counts too, since SQLite rewrites pages in place. A file system that
    // does not know this request makes the call fail, and the answer is then no mark.
    const bool marked = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(descriptor);
    return marked;
#else
    (void)path;
    return false;
#endif
}

// The file or a log SQLite keeps beside it bears a mark that refuses every
// write: a write to either fails, whichever of them it reaches first.
bool isImmutable(const std::string& path)
{
    for (const char* beside : { "", "-wal", "-journal", "-shm" }) {
        if (isMarkedImmutable(path + beside))
            return true;
    }
    return false;
}

// The nearest folder on the way to `path` that a plain file stands in place
// of, when one does: nothing can be made under it, whoever runs the program.
std::optional<std::filesystem::path> blockedFolder(const std::string& path)
{
    std::error_code failed;
    // The walk goes upward from the parent. For "data/backups/x/a.db" where "backups" is a plain
    // file, "data/backups/x" is reported as not found and skipped, and "data/backups" is then
    // returned.
    for (auto folder = std::filesystem::path(path).parent_path(); !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        const auto status = std::filesystem::status(folder, failed);
        if (status.type() == std::filesystem::file_type::not_found)
            continue;
        // A folder that exists ends the search: whatever lies above it must be folders as well.
        if (status.type() == std::filesystem::file_type::directory)
            return std::nullopt;
        // A failed lookup, such as one refused for lack of permission, proves nothing about the
        // entry, so the walk goes on to its parent.
        if (!failed)
            return folder;
    }
    return std::nullopt;
}

// The nearest path on the way to `path`, itself included, that exists and
// can be looked at: one inside a folder Kiv may not enter is not known to
// exist, and the folder is where the way stops.
std::filesystem::path nearestExisting(const std::filesystem::path& path)
{
    auto unseen = [](const std::filesystem::path& at) {
        std::error_code failed;
        const auto type = std::filesystem::symlink_status(at, failed).type();
        return type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none;
    };
    // With only "/data" present, "/data/backups/foreman" leads to "/data". The link itself is
    // looked at, so a dangling symbolic link counts as existing. A relative path of which no part
    // exists ends up empty.
    auto at = path;
    while (!at.empty() && at != at.root_path() && unseen(at))
        at = at.parent_path();
    return at;
}

bool onReadOnlyFileSystem(const std::string& path)
{
    struct statvfs mounted {};
    // The nearest existing path stands in for a file not made yet, as `statvfs` needs something
    // that exists. A failed call counts as not read-only.
    return ::statvfs(nearestExisting(path).c_str(), &mounted) == 0 && (mounted.f_flag & ST_RDONLY) != 0;
}

// The file, or the folder it would be made in, keeps this user out.
bool keepsUserOut(const std::string& path)
{
    std::error_code failed;
    // Only EACCES is taken as the user being kept out; other refusals, EROFS among them, belong to
    // other causes. `errno` is read right after `access`, before another call can change it.
    if (std::filesystem::exists(path, failed))
        return ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
    const auto folder = std::filesystem::path(path).parent_path().string();
    // Making a new file takes both write and search permission on its folder. A bare file name has
    // no parent part and is not judged.
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) != 0 && errno == EACCES;
}

// The state of a file SQLite opened read-only although it was asked to write.
StoreCause readOnlyCause(const std::string& path)
{
    // The mount is asked first because it holds for every file on it: no change to the file's mark
    // or mode would make it writable. `readOnly` is what is left when nothing explains the
    // refusal.
    if (onReadOnlyFileSystem(path))
        return StoreCause::readOnlyFileSystem;
    if (isImmutable(path))
        return StoreCause::immutable;
    if (keepsUserOut(path))
        return StoreCause::permission;
    return StoreCause::readOnly;
}

// Combines three sources in order of how much they tell: a code that settles the matter alone,
// then the system's errno, then a look at the path itself. The remaining codes are broad and come
// last, so SQLITE_CANTOPEN on a directory is reported as `directory` and not as `cannotOpen`.
StoreCause causeOf(const std::string& path, int code, int systemErrno)
{
    const int primary = code & 0xff;
    if (auto named = causeOfCode(code))
        return *named;
    // Out of handles is this program's own state, whatever the file is.
    if (isResourceShortage(systemErrno))
        return StoreCause::tooManyOpenFiles;
    if (systemErrno == ENOSPC)
        return StoreCause::diskFull;
    if (systemErrno == EDQUOT)
        return StoreCause::quotaExceeded;
    if (systemErrno == EROFS)
        return StoreCause::readOnlyFileSystem;
    std::error_code failed;
    // From here on the file system is looked at as it is now, which may differ from the moment the
    // call failed.
    if (std::filesystem::is_directory(path, failed))
        return StoreCause::directory;
    if (blockedFolder(path))
        return StoreCause::folderBlocked;
    if (isImmutable(path))
        return StoreCause::immutable;
    // An EPERM is not counted here: it can come from something other than owner and mode, and is
    // sorted out below.
    if (primary == SQLITE_PERM || primary == SQLITE_AUTH || systemErrno == EACCES || keepsUserOut(path))
        return StoreCause::permission;
    if (primary == SQLITE_READONLY)
        return readOnlyCause(path);
    // A write the system refused comes back from SQLite as an I/O error:
    // its errno, not the code, tells it from a failing disk.
    if (primary == SQLITE_IOERR && systemErrno == EPERM)
        return StoreCause::notPermitted;
    // The EPERM test has to stand before this one. A failed write gives SQLITE_IOERR_WRITE, 778,
    // and 778 & 0xff is 10, SQLITE_IOERR; without that test a forbidden write would be blamed on
    // the disk.
    if (primary == SQLITE_IOERR)
        return StoreCause::ioError;
    return StoreCause::cannotOpen;
}

// The blocked folder by its own name, as the person finds it in the data folder.
std::string blockedFolderName(const std::string& path)
{
    auto folder = blockedFolder(path);
    // The path is looked at afresh, and the block may be gone since the cause was found; the
    // parent folder's name then serves instead.
    return folder ? folder->filename().string() : std::filesystem::path(path).parent_path().filename().string();
}

std::string reasonOf(StoreCause cause, const std::string& path, const std::string& sqliteMessage)
{
    switch (cause) {
    case StoreCause::directory:
        return "it is a directory, not a database file";
    case StoreCause::folderBlocked:
        return "a file named \"" + blockedFolderName(path) + "\" stands where its folder should be";
    case StoreCause::permission:
        return "its owner or mode does not let Kiv read and write it";
    case StoreCause::readOnly:
        return "it can only be read, not written";
    case StoreCause::readOnlyFileSystem:
        return "the data folder is on a file system mounted read-only";
    case StoreCause::immutable:
        return "it is marked immutable, so it cannot be written";
    case StoreCause::notPermitted:
        return "the system does not permit Kiv to write it (operation not permitted)";
    case StoreCause::quotaExceeded:
        return "the disk quota of the user Kiv runs as is used up";
    // For these causes the message passed in is the reason itself, so it must already read as one.
    case StoreCause::notADatabase:
    case StoreCause::damaged:
        return sqliteMessage;
    case StoreCause::ioError:
        return "the disk failed to read it (" + sqliteMessage + ")";
    case StoreCause::diskFull:
        return "the disk is full";
    case StoreCause::held:
        return "another program holds it";
    case StoreCause::tooManyOpenFiles:
        return "Kiv has run out of open files";
    case StoreCause::unreadableFile:
    case StoreCause::folderMoved:
        return sqliteMessage;
    case StoreCause::cannotOpen:
        // `cannotOpen` shares the return below the switch, which quotes SQLite's message because
        // no better explanation was found.
        break;
    }
    return "SQLite cannot open it (" + sqliteMessage + ")";
}

// The first line of what quick_check found that names a place in the file.
std::string firstFinding(std::string_view text)
{
    std::string line;
    size_t start = 0;
    // The bound is inclusive so that empty text still gets one pass. At the last line `end`
    // becomes the size, `start` goes one past it and the loop ends.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        line = std::string(text.substr(start, end - start));
        // Headings such as "*** in database main ***" name no place and are passed over. If the
        // text is a single heading without a line break, `line` still holds it and it is returned.
        if (!line.empty() && !line.starts_with("***"))
            break;
        start = end + 1;
    }
    constexpr size_t kFindingLimit = 200;
    // The finding becomes part of a one-line reason, so it is cut at 200 bytes.
    if (line.size() > kFindingLimit)
        line.resize(kFindingLimit);
    return line;
}

} // namespace

// Answers only for codes that settle the cause without errno or a look at the file; `causeOf` and
// `writeCause` both start here. Extended codes are reduced first: SQLITE_BUSY_RECOVERY is 261, and
// 261 & 0xff is 5, SQLITE_BUSY.
std::optional<StoreCause> causeOfCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreCause::held;
    case SQLITE_NOTADB:
        return StoreCause::notADatabase;
    case SQLITE_CORRUPT:
        return StoreCause::damaged;
    case SQLITE_FULL:
        return StoreCause::diskFull;
    default:
        return std::nullopt;
    }
}

std::optional<StoreState> currentState(const std::optional<StoreState>& atOpen, const Database* database)
{
    // A state found at the open wins over anything met later, and without a database there is
    // nothing more to ask.
    if (atOpen || !database)
        return atOpen;
    auto met = database->recheckedFailure();
    if (!met)
        return std::nullopt;
    // Another program's lock is its state only while it lasts.
    if (causeOfCode(met->resultCode) == StoreCause::held && !isWriteLockedElsewhere(database->path()))
        return std::nullopt;
    // The cause is worked out now, from the file as it stands, not when the failure was met.
    auto state = readStoreState(database->path(), met->resultCode, met->systemErrno, std::move(met->sqliteMessage));
    // The flag changes the advice in `fix`: an open store writes again by itself once the obstacle
    // is gone, so no restart is asked for.
    state.metWhileOpen = true;
    return state;
}

// Runs SQLite's quick_check within a time budget. A finding gives `damaged`, running out of time
// without one gives `unfinished`, and otherwise the outcome keeps its default.
PageCheck checkPages(sqlite3* db, std::chrono::milliseconds budget)
{
    const auto deadline = std::chrono::steady_clock::now() + budget;
    // SQLite calls this during the check, and a nonzero answer interrupts the statement. It has no
    // captures so that it converts to the plain function pointer SQLite takes; the deadline comes
    // in through the pointer.
    auto overDue = [](void* end) { return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(end) ? 1 : 0; };
    auto until = deadline;
    constexpr int kProgressSteps = 1000;
    // The clock is read about once per 1000 virtual machine steps, so the check can run somewhat
    // past its budget.
    sqlite3_progress_handler(db, kProgressSteps, overDue, &until);
    sqlite3_stmt* statement = nullptr;
    PageCheck check;
    int result = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
    std::string found;
    // The first row decides. After it `result` is SQLITE_ROW, no longer SQLITE_OK, so the loop
    // ends with either "ok" or the first finding in hand.
    while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const std::string_view row = text ? text : "";
        if (row != "ok" && found.empty())
            found = firstFinding(row);
    }
    const int primary = result & 0xff;
    // SQLITE_INTERRUPT is left out because it marks the end of the time budget and says nothing
    // about the file. Other errors have their message kept as the finding.
    if (primary != SQLITE_ROW && primary != SQLITE_DONE && primary != SQLITE_OK && primary != SQLITE_INTERRUPT && found.empty())
        found = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    // The handler must go before the function returns, since it points at the local `until`.
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (!found.empty()) {
        check.outcome = PageCheck::Outcome::damaged;
        check.finding = found;
        return check;
    }
    if (primary == SQLITE_INTERRUPT)
        check.outcome = PageCheck::Outcome::unfinished;
    return check;
}

// A cause not listed here counts as stopping reads too, so a new one has to be added if the data
// stays readable under it.
bool StoreState::stopsOnlyWrites() const
{
    switch (cause) {
    case StoreCause::diskFull:
    case StoreCause::readOnly:
    case StoreCause::readOnlyFileSystem:
    case StoreCause::immutable:
    case StoreCause::folderMoved:
    case StoreCause::notPermitted:
    case StoreCause::quotaExceeded:
        return true;
    default:
        return false;
    }
}

// These are the causes that put the content itself in doubt, so that a copy or a rebuild is the
// way back. The others concern access to the file.
bool StoreState::needsBackup() const
{
    return cause == StoreCause::notADatabase || cause == StoreCause::damaged || cause == StoreCause::ioError;
}

std::string StoreState::fix(std::string_view backups) const
{
    const std::string folder(backups);
    // A file kept without copies is one Kiv builds again from what it reads elsewhere.
    const bool rebuilt = folder.empty();
    // Handling rebuilt files here means the backup advice further down never names an empty
    // folder.
    if (rebuilt && needsBackup())
        return cause == StoreCause::ioError ? "check the disk, then delete the file and start Kiv again: Kiv builds it again"
                                            : "delete the file and start Kiv again: Kiv builds it again";
    switch (cause) {
    case StoreCause::directory:
        if (rebuilt)
            return "move the directory out of the data folder and start Kiv again";
        return "move the directory out of the data folder and start Kiv again, or put a backup from " + folder + " in its place";
    case StoreCause::folderBlocked:
        // The name is looked up again from `file`, so a state must carry its path for this advice
        // to name the right obstacle.
        return "move the file \"" + blockedFolderName(file) + "\" out of the way and start Kiv again";
    case StoreCause::permission:
        return "give the file back to the user Kiv runs as (chown, then chmod 600) and start Kiv again";
    case StoreCause::readOnly:
        return "make the file writable (chmod 600) and start Kiv again";
    case StoreCause::readOnlyFileSystem:
        return "mount the file system for writing (or move the data folder to one that is) and start Kiv again";
    case StoreCause::immutable:
        // A store that is open tries the write again within seconds.
        return metWhileOpen ? "clear the mark (chattr -i) on the file and its -wal or -journal; Kiv writes again once it is cleared"
                            : "clear the mark (chattr -i) and start Kiv again";
    case StoreCause::notPermitted:
        return metWhileOpen ? "clear what keeps the file or its -wal or -journal from being written (chattr -i -a); Kiv writes again once it is cleared"
                            : "clear what keeps the file from being written (chattr -i -a) and start Kiv again";
    case StoreCause::quotaExceeded:
        return metWhileOpen ? "free space within the user's disk quota (or raise it); Kiv writes again once there is room"
                            : "free space within the user's disk quota (or raise it) and start Kiv again";
    case StoreCause::notADatabase:
    case StoreCause::damaged:
        return "quit Kiv, then restore it from a backup in " + folder;
    case StoreCause::ioError:
        return "check the disk, quit Kiv, then restore it from a backup in " + folder;
    case StoreCause::diskFull:
        // A store that is open tries the write again within seconds.
        return metWhileOpen ? "free space on the disk; Kiv writes again once there is room" : "free space on the disk and start Kiv again";
    case StoreCause::held:
        return "close it there and try again";
    case StoreCause::tooManyOpenFiles:
        return "quit Kiv and start it again";
    case StoreCause::unreadableFile:
        return "move the file out of its folder (or put back a copy of it) and start Kiv again; a built-in agent is written afresh";
    case StoreCause::folderMoved:
        // For this cause `file` is printed as the place of the data folder.
        return "put the data folder back at " + file + " and start Kiv again";
    case StoreCause::cannotOpen:
        break;
    }
    return "check that the data folder can be written and start Kiv again";
}

// Judges the folder, or the nearest existing place on its way, since missing folders can be made
// from there. With "/data" writable and "/data/backups" absent there is no problem to report.
// `use` changes only the closing words of the advice.
std::optional<FolderState> folderState(const std::string& folder, FolderUse use)
{
    namespace fs = std::filesystem;
    const bool backups = use == FolderUse::backups;
    const fs::path wanted(folder);
    const auto existing = nearestExisting(wanted);
    if (existing.empty())
        return std::nullopt;
    std::error_code failed;
    // `nearestExisting` stops at a plain file because lookups beneath it report not found.
    // Comparing with `wanted` tells whether the file stands in for the folder itself or for one
    // above it.
    if (!fs::is_directory(existing, failed)) {
        const auto blocking = existing.filename().string();
        return FolderState { StoreCause::folderBlocked, folder, "a file named \"" + blocking + "\" stands where " + (existing == wanted ? "the folder" : "a folder on its way") + " should be",
            "move the file \"" + blocking + "\" out of the way" + (backups ? "; the next backup makes the folder" : " and try again") };
    }
    if (::access(existing.c_str(), W_OK | X_OK) == 0)
        return std::nullopt;
    // `errno` still belongs to the `access` call above, so it has to be tested before
    // `onReadOnlyFileSystem` makes system calls of its own.
    if (errno == EROFS || onReadOnlyFileSystem(existing.string()))
        return FolderState { StoreCause::readOnlyFileSystem, folder, "the data folder is on a file system mounted read-only",
            "mount the file system for writing (or move the data folder to one that is) and start Kiv again" };
    const auto shown = existing.filename().string();
    // No owner or mode keeps anyone out of a folder marked immutable, root
    // included: only clearing the mark lets Kiv write there.
    if (isMarkedImmutable(existing.string()))
        return FolderState { StoreCause::immutable, folder, "the folder \"" + shown + "\" is marked immutable, so nothing can be written in it",
            "clear the mark (chattr -i) on the folder \"" + shown + "\"" + (backups ? "; the next backup goes into it" : " and try again") };
    // What is left after a read-only mount and the mark are ruled out is put down to owner or
    // mode.
    return FolderState { StoreCause::permission, folder, "the folder \"" + shown + "\" is not Kiv's to write (its owner or mode keeps Kiv out)",
        "give the folder \"" + shown + "\" back to the user Kiv runs as (chown, then chmod 700)" + (backups ? "; the next backup goes into it" : " and try again") };
}

namespace {

// Less room than this on the file's disk is a full disk for a file's write:
// the write that failed needed more than was left.
constexpr unsigned long long kRoomForAFile = 1024 * 1024;

bool diskIsFull(const std::string& path)
{
    struct statvfs mounted {};
    if (::statvfs(nearestExisting(path).c_str(), &mounted) != 0)
        return false;
    // `f_bavail` counts the blocks open to ordinary users, without the reserve kept for root. With
    // blocks of 4096 bytes, 200 free ones give 819200 bytes, below the limit of 1048576, so the
    // disk is full; 256 give exactly the limit and are not. The cast widens the count before it is
    // multiplied.
    return static_cast<unsigned long long>(mounted.f_bavail) * mounted.f_frsize < kRoomForAFile;
}

struct WriteRefusal {
    std::string reason;
    std::string fix;
};

// Looks for an obstacle at the file itself and answers nothing when none is found. The mark is
// asked before the permissions because changing owner or mode cannot help while it is set.
std::optional<WriteRefusal> fileRefusal(const std::string& path)
{
    std::error_code failed;
    if (std::filesystem::is_directory(path, failed))
        return WriteRefusal { "it is a directory, not a file", "move the directory out of the data folder and try again" };
    if (isImmutable(path))
        return WriteRefusal { "it is marked immutable, so it cannot be written", "clear the mark (chattr -i) and try again" };
    if (diskIsFull(path))
        return WriteRefusal { "the disk is full", writeCauseFix(WriteCause::diskFull, {}) };
    if (keepsUserOut(path))
        return WriteRefusal { "its owner or mode does not let Kiv read and write it", "give the file back to the user Kiv runs as (chown, then chmod 600) and try again" };
    return std::nullopt;
}

} // namespace

std::string fileWriteRefusal(std::string_view name, const std::string& path, std::string_view failure)
{
    const std::string said = std::string(name) + " cannot be written: ";
    // The folder comes before the file, because a file cannot be replaced or made while its folder
    // refuses. A path without a folder part gives an empty name, for which `folderState` reports
    // nothing.
    if (auto folder = folderState(std::filesystem::path(path).parent_path().string(), FolderUse::files))
        return said + folder->reason + "; " + folder->fix;
    if (auto file = fileRefusal(path))
        return said + file->reason + "; " + file->fix;
    // The caller's own words are used only when neither look explains the failure, so `failure`
    // should read as a reason after the colon.
    return said + std::string(failure) + "; " + writeCauseFix(WriteCause::other, {});
}

StoreState readStoreState(const std::string& path, int code, int systemErrno, std::string sqliteMessage)
{
    const auto cause = causeOf(path, code, systemErrno);
    // The reason is built before the message is moved into the result, as several reasons quote
    // it.
    auto reason = reasonOf(cause, path, sqliteMessage);
    return { cause, path, std::move(reason), std::move(sqliteMessage) };
}

std::expected<std::unique_ptr<Database>, StoreState> openStore(const std::string& path, OpenOptions options)
{
    auto opened = Database::openReportingFailure(path, options);
    if (!opened)
        return std::unexpected(readStoreState(path, opened.error().resultCode, opened.error().systemErrno, opened.error().sqliteMessage));
    auto& database = **opened;
    // SQLite does not read the file's content when it opens it. This query makes it do so, which
    // brings out a file that is not a database, or a lock, here instead of at the store's first
    // real statement.
    auto schema = database.prepare("SELECT COUNT(*) FROM sqlite_master");
    if (!schema || !schema->step())
        return std::unexpected(readStoreState(path, database.lastErrorCode(), sqlite3_system_errno(database.handle()), database.lastErrorMessage()));
    // SQLite can fall back to a read-only connection without failing when it may not write. Asking
    // here turns that into a refused open, unless the caller wanted to read only.
    if (options.mode != OpenMode::readOnly && sqlite3_db_readonly(database.handle(), "main") == 1) {
        const auto cause = readOnlyCause(path);
        // No call has failed at this point, so the message SQLite gives for a refused write is
        // supplied by hand.
        return std::unexpected(StoreState { cause, path, reasonOf(cause, path, "attempt to write a readonly database"), "attempt to write a readonly database" });
    }
    // Only `damaged` refuses the store. A check that ran out of time lets it open, so a large file
    // does not hold up the start.
    if (auto check = checkPages(database.handle(), kOpenCheckBudget); check.outcome == PageCheck::Outcome::damaged) {
        const std::string said = "database disk image is malformed (" + check.finding + ")";
        return std::unexpected(StoreState { StoreCause::damaged, path, said, said });
    }
    return std::move(*opened);
}

} // namespace kiv::sqlite
