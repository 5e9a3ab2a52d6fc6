#pragma once

#include "KivSQLite/StoreState.h"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::sqlite {

// The program's store files outside the memory, each telling the state its
// open read: the one list the health reports and the store roads ask, so a
// file in a bad state is named with its cause and fix wherever it is read.
class StoreRegistry {
public:
    using Reading = std::function<std::optional<StoreState>()>;

    struct Problem {
        // The file as the person knows it ("foreman.db").
        std::string name;
        StoreState state;
        // What to do, naming the file's backup folder where a copy is the way back.
        std::string fix;
        // Another program holds it and it has not been opened yet.
        bool waiting() const { return state.waitingToOpen(); }
        // "waiting", "held" (another program holds the file of a store that
        // is open), "unwritable" (an open store's file reads but cannot be
        // written: a full disk) or "unreadable".
        std::string_view stateName() const;
        // "<name> cannot be read: <cause>", "<name> is not open yet: <cause>"
        // while it waits, "another program holds <name>" once it is open.
        std::string error() const;
        // The error and the fix, as a view shows it where the file's data would be.
        std::string line() const { return error() + "; " + fix; }
        // The problem of a file whose copies are kept in `backups`.
        static Problem of(std::string name, StoreState state, std::string_view backups)
        {
            auto fix = state.fix(backups);
            return { std::move(name), std::move(state), std::move(fix) };
        }
    };

    StoreRegistry() = default;
    ~StoreRegistry();
    StoreRegistry(const StoreRegistry&) = delete;
    StoreRegistry& operator=(const StoreRegistry&) = delete;

    // Registered while the program is made. `backups` is the folder the
    // file's copies are kept in, as the fix names it ("backups/foreman");
    // empty for a file Kiv builds again from what it reads elsewhere.
    void add(std::string name, std::string path, std::string backups, Reading reading);

    // Opens the store now, or, when another program holds its file, on a
    // thread of its own once that program lets go: the file reads as held
    // meanwhile and nothing else waits for it.
    void openOrWait(const std::string& name, std::function<void()> open);

    std::optional<Problem> problemOf(std::string_view name) const;
    // Every registered file's problem, in the order they were added.
    std::vector<Problem> problems() const;
    // Every file the program keeps outside the memory, by name.
    std::vector<std::string> names() const;
    // The registered files' backup folders as the fixes name them
    // ("backups/foreman"), each once, in the order they were added.
    std::vector<std::string> backupFolders() const;

private:
    struct Entry {
        std::string name;
        std::string path;
        std::string backups;
        Reading reading;
    };

    std::optional<Problem> problemOfEntry(const Entry& entry) const;
    void openOnceLetGo(std::string name, std::string path, std::function<void()> open, std::stop_token stop);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_held;
    std::vector<std::jthread> m_waiting;
};

// A store that opens through `openOrWait`, perhaps only once another program
// lets go of its file: its users keep the slot, never the store, so a later
// open reaches every one of them, and until then they get nothing but the
// state its last open found.
template <typename Store>
class StoreSlot {
public:
    // A slot already holding `store`, for users handed an open store.
    static std::shared_ptr<StoreSlot> holding(std::shared_ptr<Store> store)
    {
        auto slot = std::make_shared<StoreSlot>();
        slot->fill(std::move(store));
        return slot;
    }

    std::shared_ptr<Store> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_store;
    }
    // The state the last open found; nothing once the store is open.
    std::optional<StoreState> state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    void fill(std::shared_ptr<Store> store)
    {
        std::lock_guard lock(m_mutex);
        m_store = std::move(store);
        m_state.reset();
    }
    void failed(StoreState state)
    {
        std::lock_guard lock(m_mutex);
        m_state = std::move(state);
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Store> m_store;
    std::optional<StoreState> m_state;
};

// What a view read from a registered store, or the store's line in its place:
// the figures cannot be taken without asking whether they came.
template <typename T>
using StoreRead = std::expected<T, std::string>;

// Runs `read` unless the store named `name` is in a bad state, and asks again
// after it, since a store may open at its first read.
template <typename Read>
auto readFrom(const StoreRegistry& stores, std::string_view name, Read read) -> StoreRead<decltype(read())>
{
    if (auto problem = stores.problemOf(name))
        return std::unexpected(problem->line());
    auto value = read();
    if (auto problem = stores.problemOf(name))
        return std::unexpected(problem->line());
    return value;
}

} // namespace kiv::sqlite
