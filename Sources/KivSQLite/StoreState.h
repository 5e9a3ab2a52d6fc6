#pragma once

#include "KivSQLite/Database.h"

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::sqlite {

// Why a store's file cannot serve, read once from SQLite's result and the
// file itself, for every store the program keeps.
enum class StoreCause {
    directory,        // a directory stands where the file should be
    folderBlocked,    // a plain file stands where the file's folder should be
    permission,       // its owner or mode keeps the program out
    readOnly,         // it opens, but only for reading
    readOnlyFileSystem, // the file system it lies on is mounted read-only
    immutable,        // the file system marks it (or its log) immutable or append-only
    notPermitted,     // the system refused a write to it or its log (EPERM) for no mark it still bears
    quotaExceeded,    // the disk quota of the user Kiv runs as is used up
    notADatabase,     // its bytes are no SQLite database
    damaged,          // SQLite found it malformed
    ioError,          // the disk failed to read or write it
    diskFull,         // the disk has no room
    held,             // another program holds its lock
    tooManyOpenFiles, // this program is out of file handles: no other program is to blame
    unreadableFile,   // a file Kiv keeps outside SQLite (an agent's JSON) that cannot be read
    folderMoved,      // the data folder was moved or deleted while Kiv runs
    cannotOpen,       // SQLite cannot open it for a reason none of the above names
};

// The name the data folder's own entry has among the stores' states.
inline constexpr std::string_view kDataFolderName = "data folder";

// A store's file in a bad state: the file, the cause and what the person does.
struct StoreState {
    StoreCause cause { StoreCause::cannotOpen };
    std::string file;
    // The cause as the person reads it ("it is a directory, not a database file").
    std::string reason;
    // SQLite's own words, for the log.
    std::string sqliteMessage;
    // Met by a statement of a store that is open, not by its open: a file
    // held now is held, not waiting to be opened.
    bool metWhileOpen { false };

    // True when only a copy can bring the data back (damaged, not a database,
    // an I/O error): the fix names a backup.
    bool needsBackup() const;
    // What to do about it, naming `backups` where a copy is the way back;
    // with no folder (a file Kiv builds again), deleting it is.
    std::string fix(std::string_view backups) const;
    // A cause that stops writes while what the file holds still reads: a
    // full disk, a file (or its file system) only to be read, an immutable
    // mark.
    bool stopsOnlyWrites() const;
    // A store that is open and meets a cause that stops only writes: its
    // reads go on, and only its writes are refused.
    bool readsGoOn() const { return metWhileOpen && stopsOnlyWrites(); }
    // "cannot be written" for a cause that stops only writes, else "cannot be read".
    std::string_view failing() const { return stopsOnlyWrites() ? "cannot be written" : "cannot be read"; }
    // "<file> cannot be read: <reason>", "<file> cannot be written: the disk is full"
    std::string error() const { return file + " " + std::string(failing()) + ": " + reason; }
    // Another program holds the file of a store that has not opened it yet.
    bool waitingToOpen() const { return cause == StoreCause::held && !metWhileOpen; }

    friend bool operator==(const StoreState&, const StoreState&) = default;
};

// A folder a store keeps beside its file (its backups, recovered/) that
// cannot be made or written: the store serves, only what goes into the
// folder stops.
struct FolderState {
    StoreCause cause { StoreCause::cannotOpen };
    std::string folder;
    // "a file named \"memory\" stands where the folder should be"
    std::string reason;
    std::string fix;

    friend bool operator==(const FolderState&, const FolderState&) = default;
};

// What goes into a folder, as its fix names the next try.
enum class FolderUse {
    backups, // the store's copies: the next backup makes or fills it
    files,   // files Kiv writes when asked (tasks, agents): the person tries again
};

// The state of `folder` when it cannot be made or written (a plain file in
// its place or on its way, an owner or mode that keeps this user out, a file
// system mounted read-only); nothing when it can.
std::optional<FolderState> folderState(const std::string& folder, FolderUse use = FolderUse::backups);

// Why a file Kiv keeps outside SQLite (tasks.json, an agent's JSON, a coding
// task's prompt) was not written, read from the file and its folder now, as
// the person acts on it: "<name> cannot be written: <reason>; <fix>". A full
// disk, a folder Kiv may not enter or that a plain file stands in place of,
// a file marked immutable or not Kiv's, and a read-only file system are each
// named; any other failure keeps the system's own words.
std::string fileWriteRefusal(std::string_view name, const std::string& path, std::string_view failure);

// Reads SQLite's result code (and the file, and the failed call's errno)
// into the state. `code` may be an extended code.
StoreState readStoreState(const std::string& path, int code, int systemErrno, std::string sqliteMessage);

// The cause SQLite's result code alone names (held, damaged, not a
// database, a full disk), before the file is looked at: the one table of
// codes that opens, reads and writes all read.
std::optional<StoreCause> causeOfCode(int code);

// The state a store is in now: the one its open found, else the one the
// connection's last statement met (a damaged page read an hour later, a
// full disk, another program's lock while it still holds the file). A null
// connection is one never opened.
std::optional<StoreState> currentState(const std::optional<StoreState>& atOpen, const Database* database);

// A store's state read under the store's own lock. Under a NoLockWait that
// lock is not waited for while another thread holds it (its statement may
// be waiting out another program's lock): the state read before is answered.
class StateReading {
public:
    template <typename Mutex, typename Read>
    std::optional<StoreState> read(Mutex& storeLock, Read read)
    {
        std::unique_lock lock(storeLock, std::defer_lock);
        if (NoLockWait::active() && !lock.try_lock()) {
            std::lock_guard last(m_mutex);
            return m_last;
        }
        if (!lock.owns_lock())
            lock.lock();
        auto state = read();
        std::lock_guard last(m_mutex);
        m_last = state;
        return state;
    }

private:
    std::mutex m_mutex;
    std::optional<StoreState> m_last;
};

// What reading every page of a file found (PRAGMA quick_check).
struct PageCheck {
    enum class Outcome { sound, damaged, unfinished };
    Outcome outcome { Outcome::sound };
    // SQLite's first finding on a damaged file, on one line.
    std::string finding;
};

// Time a check of a store's pages may take at its open; a larger file is
// trusted as far as the check got, and its later reads still meet its damage.
inline constexpr std::chrono::milliseconds kOpenCheckBudget { 1500 };

// Reads every page of the open connection's main file within `budget`.
PageCheck checkPages(sqlite3* db, std::chrono::milliseconds budget);

// Opens a store's file, reads its schema and then every page (within
// kOpenCheckBudget), since SQLite reads a page only when a statement needs
// it and a damaged page past the first would read as rows that are not there: a directory, a file the program may not use,
// one it may only read where it needs to write, random bytes, a damaged
// file, a held one and a full disk all come back as the state that says so.
std::expected<std::unique_ptr<Database>, StoreState> openStore(const std::string& path, OpenOptions options = {});

} // namespace kiv::sqlite
