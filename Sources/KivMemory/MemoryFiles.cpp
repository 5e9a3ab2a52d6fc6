/*
 * Turns the state of the memory's database files into problems a person can act on, and records
 * per thread which files a piece of work touched. Nested ReachedFiles scopes form a stack through
 * a thread-local pointer, and note() marks a file in the open scopes of the calling thread.
 * MemoryFileHealth takes such a set and asks the readings registered with watch() for the first
 * problem that matters. A file noted as held answers from that note until noteOpened() clears it,
 * without its reading being asked.
 */
#include "KivMemory/MemoryFiles.h"

#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreError.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace kiv::memory {

namespace {

// The backup folder as the person finds it in the data folder
// ("backups/memory"): an answer shows no folder of the computer, and the
// folder's last name alone would read as the data folder's "memory".
std::string shownFolder(const std::string& backupsDirectory)
{
    // "/data/backups/memory" gives "backups/memory". The path must not end in a separator, or its
    // last name is empty and the result is "memory/".
    const std::filesystem::path folder(backupsDirectory);
    return (folder.parent_path().filename() / folder.filename()).string();
}

thread_local ReachedFiles* innermostReach = nullptr;

} // namespace

// Scopes must end in the reverse order of their creation and on the same thread, since the
// destructor simply puts the outer pointer back.
ReachedFiles::ReachedFiles()
    : m_outer(innermostReach)
{
    innermostReach = this;
}

ReachedFiles::~ReachedFiles()
{
    innermostReach = m_outer;
}

// Later notes pass this scope by but still reach the scopes around it.
MemoryFiles ReachedFiles::stop()
{
    m_stopped = true;
    return m_files;
}

// Emptying the pointer cuts the chain: notes made meanwhile reach no earlier scope, and a scope
// opened meanwhile gets no outer one.
ReachedFiles::Aside::Aside()
    : m_saved(std::exchange(innermostReach, nullptr))
{
}

ReachedFiles::Aside::~Aside()
{
    innermostReach = m_saved;
}

void ReachedFiles::note(MemoryFile file)
{
    for (auto* scope = innermostReach; scope; scope = scope->m_outer) {
        if (!scope->m_stopped)
            scope->m_files = scope->m_files | file;
    }
}

MemoryFileProblem unreadableFile(const std::string& path, std::string_view cause, const std::string& backupsDirectory, std::string_view backupLabel)
{
    return { MemoryFileProblem::State::unreadable, path, path + " cannot be read: " + std::string(cause),
        sqlite::BackupRunner::restoreFix(backupsDirectory, backupLabel, shownFolder(backupsDirectory), path), std::string(cause) };
}

// A held file is waiting if it has yet to open and held if it was already open. Damage leads to
// the restore advice; for the remaining causes, whether reads go on decides between unwritable and
// unreadable.
MemoryFileProblem storeProblem(const sqlite::StoreState& state, const std::string& backupsDirectory, std::string_view backupLabel)
{
    if (state.cause == sqlite::StoreCause::held)
        return state.waitingToOpen() ? heldFile(state.file) : heldWhileOpen(state.file);
    if (state.cause == sqlite::StoreCause::notADatabase || state.cause == sqlite::StoreCause::damaged)
        return unreadableFile(state.file, state.reason, backupsDirectory, backupLabel);
    const auto kind = state.readsGoOn() ? MemoryFileProblem::State::unwritable : MemoryFileProblem::State::unreadable;
    const auto folder = shownFolder(backupsDirectory);
    auto fix = state.cause == sqlite::StoreCause::ioError ? "check the disk, " + sqlite::BackupRunner::restoreFix(backupsDirectory, backupLabel, folder, state.file)
                                                          : state.fix(folder);
    return { kind, state.file, state.error(), std::move(fix), state.reason };
}

MemoryFileProblem heldFile(const std::string& path)
{
    constexpr std::string_view cause = "another program holds it";
    return { MemoryFileProblem::State::waiting, path, path + " is not open yet: " + std::string(cause), "close it there and try again", std::string(cause) };
}

MemoryFileProblem heldWhileOpen(const std::string& path)
{
    const auto cause = sqlite::writeRefusalAdvice(sqlite::WriteCause::held, path, "");
    const auto fix = sqlite::writeCauseFix(sqlite::WriteCause::held, "");
    return { MemoryFileProblem::State::held, path, cause, fix, "another program holds it" };
}

// Differs from storeProblem only for a held file, which is reported as held even when the store is
// still waiting to open.
MemoryFileProblem refusedWrite(const sqlite::StoreState& state, const std::string& backupsDirectory, std::string_view backupLabel)
{
    if (state.cause != sqlite::StoreCause::held)
        return storeProblem(state, backupsDirectory, backupLabel);
    return { MemoryFileProblem::State::held, state.file, state.file + " cannot be written: " + state.reason, state.fix(""), state.reason };
}

void MemoryFileHealth::watch(MemoryFile file, Reading reading) { m_readings.emplace_back(file, std::move(reading)); }

std::optional<MemoryFileProblem> MemoryFileHealth::problemOf(MemoryFile file, const Reading& reading) const
{
    {
        std::lock_guard lock(m_mutex);
        auto held = std::ranges::find(m_held, file, &std::pair<MemoryFile, MemoryFileProblem>::first);
        if (held != m_held.end())
            return held->second;
    }
    // Runs after the lock is released, so a slow reading does not block noteHeld() or
    // noteOpened().
    return reading();
}

std::optional<MemoryFileProblem> MemoryFileHealth::problemWith(MemoryFiles files, Use use) const
{
    for (const auto& [file, reading] : m_readings) {
        if (!files.contains(file))
            continue;
        auto problem = problemOf(file, reading);
        // An unwritable file does not stop a read, so the search moves on to the next file in
        // watch order.
        if (problem && !(use == Use::reads && problem->state == MemoryFileProblem::State::unwritable))
            return problem;
    }
    return std::nullopt;
}

std::vector<MemoryFileProblem> MemoryFileHealth::problems() const
{
    std::vector<MemoryFileProblem> found;
    for (const auto& [file, reading] : m_readings) {
        if (auto problem = problemOf(file, reading))
            found.push_back(std::move(*problem));
    }
    return found;
}

void MemoryFileHealth::noteHeld(MemoryFile file, const std::string& path)
{
    std::lock_guard lock(m_mutex);
    // Keeps one entry per file, so a repeated note replaces the path and a single noteOpened()
    // clears it.
    std::erase_if(m_held, [file](const auto& held) { return held.first == file; });
    m_held.emplace_back(file, heldFile(path));
}

void MemoryFileHealth::noteOpened(MemoryFile file)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_held, [file](const auto& held) { return held.first == file; });
}

} // namespace kiv::memory
