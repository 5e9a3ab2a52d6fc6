#pragma once

#include "KivSQLite/StoreState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// The memory's database files, as the roads that read them name them.
enum class MemoryFile : std::uint8_t {
    vectors = 1 << 0,     // memory/vectors.db: the memories
    facts = 1 << 1,       // zuz.db: facts, people, patterns, open loops, signals
    entityGraph = 1 << 2, // memory/entity_graph.db
    records = 1 << 3,     // memory.db: the record rows
    mentions = 1 << 4,    // memory/mentions.db: the mention graph
    stream = 1 << 5,      // memory/stream.db: the event stream (episodes)
};

// A set of memory files.
class MemoryFiles {
public:
    constexpr MemoryFiles() = default;
    constexpr MemoryFiles(MemoryFile file)
        : m_bits(static_cast<std::uint8_t>(file))
    {
    }
    constexpr MemoryFiles operator|(MemoryFiles other) const { return fromBits(m_bits | other.m_bits); }
    constexpr bool contains(MemoryFile file) const { return (m_bits & static_cast<std::uint8_t>(file)) != 0; }
    constexpr bool empty() const { return m_bits == 0; }
    friend constexpr bool operator==(const MemoryFiles&, const MemoryFiles&) = default;

    constexpr std::uint8_t bits() const { return m_bits; }
    static constexpr MemoryFiles fromBits(std::uint8_t bits)
    {
        MemoryFiles files;
        files.m_bits = bits;
        return files;
    }

private:
    std::uint8_t m_bits { 0 };
};

constexpr MemoryFiles operator|(MemoryFile a, MemoryFile b) { return MemoryFiles(a) | MemoryFiles(b); }

// The memory files this thread reached while one lives: a road runs its
// handler inside one, so what the road reads is what its handler reached,
// not a list kept beside it. Scopes nest; each records what was reached
// while it lived.
class ReachedFiles {
public:
    ReachedFiles();
    ~ReachedFiles();
    ReachedFiles(const ReachedFiles&) = delete;
    ReachedFiles& operator=(const ReachedFiles&) = delete;

    // The files reached so far; a scope that has stopped notes nothing more.
    MemoryFiles stop();

    // What a store says each time it is used.
    static void note(MemoryFile file);

    // While one lives, what this thread reaches is no road's: the program's
    // own upkeep after a write (the day's backup) is not what the road reads.
    class Aside {
    public:
        Aside();
        ~Aside();
        Aside(const Aside&) = delete;
        Aside& operator=(const Aside&) = delete;

    private:
        ReachedFiles* m_saved;
    };

private:
    MemoryFiles m_files;
    ReachedFiles* m_outer { nullptr };
    bool m_stopped { false };
};

// The files one road's handler reached on its earlier calls: while one of
// them cannot serve, the road answers so before its handler runs again, so
// no write or model work starts against it. Safe across threads.
class ReachedBefore {
public:
    MemoryFiles files() const { return MemoryFiles::fromBits(m_bits.load(std::memory_order_relaxed)); }
    // Adds `files`, answering those this road had not reached before.
    MemoryFiles add(MemoryFiles files)
    {
        const auto earlier = m_bits.fetch_or(files.bits(), std::memory_order_relaxed);
        return MemoryFiles::fromBits(static_cast<std::uint8_t>(files.bits() & ~earlier));
    }

private:
    std::atomic<std::uint8_t> m_bits { 0 };
};

// A store's lock that notes its file as reached each time it is taken, so
// every use of the store, through whatever call, is seen.
template <typename Mutex>
class ReachingLock {
public:
    explicit ReachingLock(MemoryFile file)
        : m_file(file)
    {
    }
    void lock()
    {
        ReachedFiles::note(m_file);
        m_mutex.lock();
    }
    bool try_lock()
    {
        ReachedFiles::note(m_file);
        return m_mutex.try_lock();
    }
    void unlock() { m_mutex.unlock(); }
    void lock_shared()
        requires requires(Mutex& m) { m.lock_shared(); }
    {
        ReachedFiles::note(m_file);
        m_mutex.lock_shared();
    }
    bool try_lock_shared()
        requires requires(Mutex& m) { m.try_lock_shared(); }
    {
        ReachedFiles::note(m_file);
        return m_mutex.try_lock_shared();
    }
    void unlock_shared()
        requires requires(Mutex& m) { m.unlock_shared(); }
    {
        m_mutex.unlock_shared();
    }

private:
    MemoryFile m_file;
    Mutex m_mutex;
};

// Why a memory file cannot serve now: still waiting to be opened (another
// program held it at start), held (another program holds the file of a store
// that is open) or unreadable (damaged, or not a database).
struct MemoryFileProblem {
    // unwritable: the file reads, but cannot be written (a full disk).
    enum class State { waiting, held, unwritable, unreadable };
    State state { State::unreadable };
    std::string path;
    // "<path> cannot be read: file is not a database"
    std::string error;
    // What the person does: "restore it from the backup <file>", "close it
    // there and try again".
    std::string fix;
    // Why, without the file's name: "file is not a database", "another
    // program holds it".
    std::string cause;

    std::string_view stateName() const
    {
        switch (state) {
        case State::waiting:
            return "waiting";
        case State::held:
            return "held";
        case State::unwritable:
            return "unwritable";
        case State::unreadable:
            break;
        }
        return "unreadable";
    }
    // error and fix as one sentence, for the roads that carry one text.
    std::string text() const { return error.ends_with("; " + fix) ? error : error + "; " + fix; }
};

// The problem of a file SQLite found damaged or not a database at its open,
// naming the newest backup that holds data (BackupRunner::restoreFix), or
// the folder when none does. `backupLabel` names the file's copies in the backup folder
// ("vectors" for "<time>.vectors.sqlite"; empty for memory.db's own).
MemoryFileProblem unreadableFile(const std::string& path, std::string_view cause, const std::string& backupsDirectory, std::string_view backupLabel);

// The problem of a store's file in any bad state: a damaged one (or one the
// disk failed to read) names the newest backup as unreadableFile does; any
// other state names its own fix, a held file waits.
MemoryFileProblem storeProblem(const sqlite::StoreState& state, const std::string& backupsDirectory, std::string_view backupLabel);

// The problem of a file another program holds while it waits to be opened.
MemoryFileProblem heldFile(const std::string& path);

// The problem of a file another program holds while its store is open:
// "another program holds <path>; close it there and try again".
MemoryFileProblem heldWhileOpen(const std::string& path);

// The problem of a store's file that refused a write in `state`: one held
// while the program runs cannot be written until that program lets go; any
// other state reads as storeProblem says.
MemoryFileProblem refusedWrite(const sqlite::StoreState& state, const std::string& backupsDirectory, std::string_view backupLabel);

// The one reading of the memory files' health that every road asks: each
// store tells its own condition here, and a route, tool or health report
// that reads a file answers its problem instead of an empty result.
class MemoryFileHealth {
public:
    using Reading = std::function<std::optional<MemoryFileProblem>()>;

    // Registered while the brain is made, before the health is shared.
    void watch(MemoryFile file, Reading reading);

    // What a caller does with the files: a cause that stops only writes
    // (a full disk) is no problem for a caller that only reads.
    enum class Use { reads, writes };

    // The first problem of the files in `files`; nothing when all serve.
    std::optional<MemoryFileProblem> problemWith(MemoryFiles files, Use use = Use::writes) const;
    // Every file's problem, in the order the files were watched.
    std::vector<MemoryFileProblem> problems() const;

    // While a file is held at start, its opener says so here.
    void noteHeld(MemoryFile file, const std::string& path);
    void noteOpened(MemoryFile file);

private:
    std::optional<MemoryFileProblem> problemOf(MemoryFile file, const Reading& reading) const;

    std::vector<std::pair<MemoryFile, Reading>> m_readings;
    mutable std::mutex m_mutex;
    std::vector<std::pair<MemoryFile, MemoryFileProblem>> m_held;
};

} // namespace kiv::memory
