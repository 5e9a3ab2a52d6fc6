/*
 * Keeps coding tasks in a database and moves each from queued to in progress to complete or
 * failed. create opens the store, migrates it and sees to the day's backup before handing out the
 * object; enqueue then adds tasks, dispatch starts them through the launcher, and finish records
 * how they ended. One mutex guards the store and a second covers a whole dispatch run. Where both
 * are needed, the dispatch mutex is taken first, and keeping that order prevents a deadlock.
 */
#include "KivForeman/Foreman.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivForeman/ForemanError.h"
#include "KivForeman/Migrations.h"

#include <set>

namespace kiv::foreman {

// Only takes over its parts; opening, migrating and backing up happen in create.
Foreman::Foreman(std::string databasePath, Launcher launcher, std::unique_ptr<TaskStore> store)
    : m_databasePath(std::move(databasePath))
    , m_launcher(std::move(launcher))
    , m_store(std::move(store))
{
}


std::string Foreman::storageDirectory() const { return base::parentDirectory(m_databasePath); }

// A database at /data/foreman.db has its copies in /data/backups/foreman.
std::string Foreman::backupsDirectory() const { return storageDirectory() + "/backups/foreman"; }

sqlite::BackupRunner Foreman::backups() const
{
    return sqlite::BackupRunner({ .backupsDirectory = backupsDirectory(), .busyPolicy = sqlite::BusySourcePolicy::retry });
}

Expected<void> Foreman::takeBackup()
{
    if (auto taken = backups().takeBeforeMigration(m_store->database(), time::Clock::now()); !taken)
        return std::unexpected(foremanError(ForemanError::backupFailed, taken.error().message));
    return {};
}

Expected<void> Foreman::takeBackupIfDue()
{
    if (auto taken = backups().runIfDue(m_store->database(), time::Clock::now()); !taken)
        return std::unexpected(foremanError(ForemanError::backupFailed, taken.error().message));
    return {};
}

// Called with the store's lock held. A failure is noted in the backup
// folder, which health reads, until a later backup succeeds.
void Foreman::backUpAfterWrite()
{
    if (auto taken = backups().runAfterWrite(m_store->database(), time::Clock::now()); !taken)
        base::KIVLog::error("the day's backup of foreman.db failed: " + taken.error().message, "Foreman");
}

Expected<std::unique_ptr<Foreman>> Foreman::create(std::string databasePath, Launcher launcher, std::optional<sqlite::StoreState>* openState)
{
    std::string storage = base::parentDirectory(databasePath);
    KIV_TRY(base::createDirectories(storage));
    auto opened = TaskStore::create(databasePath);
    if (!opened) {
        // Written only on this path, so after a successful open the caller's value is unchanged.
        if (openState)
            *openState = opened.error();
        return std::unexpected(foremanError(ForemanError::openFailed, opened.error().error()));
    }
    auto store = std::move(*opened);
    auto foreman = std::make_unique<Foreman>(std::move(databasePath), std::move(launcher), std::move(store));

    // The backup goes in as a callback, so the migration code decides when to take it. No lock is
    // needed here because nobody else has the object yet.
    bool migrated = KIV_TRY(Migrations::run(foreman->m_store->database(), [&] { return foreman->takeBackup(); }));
    // The copy before the first migration counts as the day's backup. A
    // daily copy that fails stops no task: health names it until one succeeds.
    if (!migrated)
        if (auto taken = foreman->takeBackupIfDue(); !taken)
            base::KIVLog::error("the day's backup of foreman.db failed: " + taken.error().message, "Foreman");
    return foreman;
}

std::optional<sqlite::StoreState> Foreman::storeState()
{
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(std::nullopt, &m_store->database()); });
}

Expected<Task> Foreman::enqueue(Task task)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(m_store->insert(task));
    // Returns nothing, so a failed backup never turns a stored task into a failed enqueue.
    backUpAfterWrite();
    return task;
}

Expected<std::vector<Task>> Foreman::dispatch()
{
    // Held while the launcher runs, so a launcher must not call dispatch or finish on the same
    // thread. enqueue and the readers need only the store's mutex and stay usable meanwhile.
    std::lock_guard runLock(m_dispatchMutex);
    std::vector<Task> queued;
    std::set<std::string> busyModules;
    {
        std::lock_guard lock(m_mutex);
        auto working = KIV_TRY(m_store->tasks(TaskStatus::inProgress));
        for (const auto& task : working)
            busyModules.insert(task.module);
        queued = KIV_TRY(m_store->tasks(TaskStatus::queued));
    }

    std::vector<Task> started;
    for (auto& task : queued) {
        // insert reports false for a module already in the set, whether from a running task or one
        // started in this run. With queued tasks for net, net and ui, the first and third start
        // and the second stays queued.
        if (!busyModules.insert(task.module).second)
            continue;
        // Changes only the local copy. The stored row stays queued until the update below, so a
        // launcher error leaves it ready for a later run.
        task.status = TaskStatus::inProgress;
        task.startedAt = time::Clock::now();
        // Checked inside the loop, so a run with nothing to start succeeds even without a
        // launcher.
        if (!m_launcher)
            return fail(std::string(kNoLauncherMessage));
        task.ccPID = KIV_TRY(m_launcher(task));
        {
            std::lock_guard lock(m_mutex);
            KIV_TRY(m_store->update(task));
        }
        started.push_back(std::move(task));
    }
    return started;
}

Expected<std::optional<Task>> Foreman::finish(std::string_view id, WorkerExit exit)
{
    // A worker may exit before dispatch has stored it as in progress. Without this wait, finish
    // would find the task still queued and do nothing, and dispatch would then mark an ended task
    // as running.
    std::lock_guard runLock(m_dispatchMutex);
    std::lock_guard lock(m_mutex);
    auto found = KIV_TRY(m_store->task(id));
    // An unknown id and a task already finished both give an empty result, not an error, so a
    // repeated call cannot overwrite the first outcome.
    if (!found || found->status != TaskStatus::inProgress)
        return std::optional<Task>();
    found->status = exit.outcome == WorkerExit::Outcome::completed ? TaskStatus::complete : TaskStatus::failed;
    found->completedAt = time::Clock::now();
    found->exitCode = exit.exitCode;
    found->stdoutTail = std::move(exit.stdoutTail);
    found->error = std::move(exit.error);
    KIV_TRY(m_store->update(*found));
    return found;
}

// Takes no lock itself: tasks locks the same mutex, which cannot be locked twice by one thread.
Expected<std::vector<Task>> Foreman::currentlyWorking() { return tasks(TaskStatus::inProgress); }

Expected<std::vector<Task>> Foreman::tasks(TaskStatus status)
{
    std::lock_guard lock(m_mutex);
    return m_store->tasks(status);
}

Expected<std::vector<Task>> Foreman::allTasks()
{
    // Held until readAll returns, since the statement is still reading from the shared connection.
    std::lock_guard lock(m_mutex);
    auto statement = KIV_TRY(m_store->prepare(std::string(TaskStore::kSelectColumns) + "FROM tasks ORDER BY created_at ASC;"));
    return m_store->readAll(statement);
}

Expected<std::optional<Task>> Foreman::task(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    return m_store->task(id);
}

} // namespace kiv::foreman
