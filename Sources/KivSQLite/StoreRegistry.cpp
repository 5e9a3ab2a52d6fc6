/*
 * Keeps the list of store files and answers what is wrong with one or all of them. A file locked
 * by another program is noted in `m_held` and polled on a thread of its own, which opens it once
 * the lock is gone and then takes the name off. `m_mutex` is released while a store is opened, so
 * questions are answered meanwhile. An entry has to be added before `openOrWait` can find its
 * path.
 */
#include "KivSQLite/StoreRegistry.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace kiv::sqlite {

std::string_view StoreRegistry::Problem::stateName() const
{
    // Waiting is asked first because a file not opened yet can also have the cause `held`, which
    // would otherwise answer for it.
    if (waiting())
        return "waiting";
    if (state.cause == StoreCause::held)
        return "held";
    return state.readsGoOn() ? "unwritable" : "unreadable";
}

std::string StoreRegistry::Problem::error() const
{
    if (state.cause == StoreCause::held && !waiting())
        return "another program holds " + name;
    return name + (waiting() ? " is not open yet: " : " " + std::string(state.failing()) + ": ") + state.reason;
}

StoreRegistry::~StoreRegistry()
{
    // The waiting threads stop before the entries they read go.
    for (auto& waiting : m_waiting)
        waiting.request_stop();
    // Clearing joins the threads. All were asked to stop before, so they wind down together; one
    // already inside `open` is waited for.
    m_waiting.clear();
}

void StoreRegistry::add(std::string name, std::string path, std::string backups, Reading reading)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({ std::move(name), std::move(path), std::move(backups), std::move(reading) });
}

void StoreRegistry::openOrWait(const std::string& name, std::function<void()> open)
{
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        auto entry = std::ranges::find(m_entries, name, &Entry::name);
        if (entry != m_entries.end())
            path = entry->path;
    }
    // An unregistered name leaves `path` empty and is opened at once, without a lock check.
    if (path.empty() || !isWriteLockedElsewhere(path)) {
        open();
        return;
    }
    std::lock_guard lock(m_mutex);
    m_held.push_back(name);
    m_waiting.emplace_back([this, name, path, open = std::move(open)](std::stop_token stop) { openOnceLetGo(name, path, open, stop); });
}

void StoreRegistry::openOnceLetGo(std::string name, std::string path, std::function<void()> open, std::stop_token stop)
{
    constexpr auto lockPoll = std::chrono::milliseconds(250);
    std::mutex waiting;
    std::condition_variable_any stopped;
    while (isWriteLockedElsewhere(path)) {
        // The predicate stays false, so the wait ends after 250 ms or as soon as a stop is
        // requested; a plain sleep would hold up the destructor.
        std::unique_lock lock(waiting);
        (void)stopped.wait_for(lock, stop, lockPoll, [] { return false; });
        if (stop.stop_requested())
            return;
    }
    // The name leaves `m_held` only after `open` returns, so the file keeps reading as held until
    // the attempt is over.
    open();
    std::lock_guard lock(m_mutex);
    std::erase(m_held, name);
}

std::optional<StoreRegistry::Problem> StoreRegistry::problemOfEntry(const Entry& entry) const
{
    if (std::ranges::find(m_held, entry.name) != m_held.end()) {
        StoreState held { StoreCause::held, entry.path, "another program holds it", "database is locked" };
        auto fix = held.fix(entry.backups);
        return Problem { entry.name, std::move(held), std::move(fix) };
    }
    // This runs with `m_mutex` held, which is not recursive, so a reading must not call back into
    // the registry.
    auto state = entry.reading ? entry.reading() : std::nullopt;
    if (!state)
        return std::nullopt;
    return Problem::of(entry.name, std::move(*state), entry.backups);
}

std::optional<StoreRegistry::Problem> StoreRegistry::problemOf(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    auto entry = std::ranges::find(m_entries, name, &Entry::name);
    if (entry == m_entries.end())
        return std::nullopt;
    return problemOfEntry(*entry);
}

std::vector<StoreRegistry::Problem> StoreRegistry::problems() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Problem> found;
    for (const auto& entry : m_entries)
        if (auto problem = problemOfEntry(entry))
            found.push_back(std::move(*problem));
    return found;
}

std::vector<std::string> StoreRegistry::names() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> listed;
    for (const auto& entry : m_entries)
        listed.push_back(entry.name);
    return listed;
}

} // namespace kiv::sqlite

namespace kiv::sqlite {

std::vector<std::string> StoreRegistry::backupFolders() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> folders;
    for (const auto& entry : m_entries)
        if (!entry.backups.empty() && std::ranges::find(folders, entry.backups) == folders.end())
            folders.push_back(entry.backups);
    return folders;
}

} // namespace kiv::sqlite
