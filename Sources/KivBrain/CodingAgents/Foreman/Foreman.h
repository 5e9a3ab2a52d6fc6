#pragma once

#include "KivBase/Error.h"
#include "KivForeman/Task.h"
#include "KivForeman/TaskStore.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::foreman {

// Starts the worker for a task and answers its process id (or none) as
// soon as the worker has started. The task it gets is already in progress
// with its start time set, but not yet stored so.
using Launcher = std::function<Expected<std::optional<std::int32_t>>(const Task& task)>;

// What a foreman without a launcher answers on dispatch: no coding agent can
// be started.
inline constexpr std::string_view kNoLauncherMessage = "Zuraziru CLI binary not found on PATH (set the binary path in Settings → Zuraziru, or KIV_ZURAZIRU_BIN to override)";

// The brain's persistent priority queue of coding tasks for worker
// processes, in foreman.db. Creation opens and migrates the database, backs
// it up before any schema change and once a day, and prunes old backups.
// Calls are serialised; the launcher runs outside the store's lock, and
// dispatch runs never overlap, so no task starts twice.
class Foreman {
public:
    // `launcher` empty: every dispatch that finds a startable task fails with
    // kNoLauncherMessage and leaves the task queued.
    // A foreman.db that cannot serve leaves its state in `openState`.
    static Expected<std::unique_ptr<Foreman>> create(std::string databasePath, Launcher launcher, std::optional<sqlite::StoreState>* openState = nullptr);

    const std::string& databasePath() const { return m_databasePath; }
    std::string storageDirectory() const;
    std::string backupsDirectory() const;

    // Stores the task as given; fails on an id that exists.
    Expected<Task> enqueue(Task task);
    // Starts queued tasks, highest priority then oldest first, at most one
    // per module and none for a module with a task in progress; answers the
    // started tasks in order. A launcher failure ends the run and leaves
    // that task queued; tasks started before it stay started.
    Expected<std::vector<Task>> dispatch();

    // Records how a started task's worker ended: complete when its outcome
    // says it finished, else failed, with the status, the end of its output,
    // the failure's cause and now as the completion time. Waits for a dispatch
    // run in progress, so the record that run is storing is never written
    // over. A task that is not in progress is left as it is.
    struct WorkerExit {
        // What the worker's own output says of its end, judged by whoever
        // read it; an exit status alone does not say a run finished.
        enum class Outcome { failed, completed };
        Outcome outcome { Outcome::failed };
        std::int32_t exitCode { 0 };
        std::optional<std::string> stdoutTail {};
        std::optional<std::string> error {};
    };
    Expected<std::optional<Task>> finish(std::string_view id, WorkerExit exit);

    Expected<std::vector<Task>> currentlyWorking();
    Expected<std::vector<Task>> tasks(TaskStatus status);
    // Oldest first.
    Expected<std::vector<Task>> allTasks();
    Expected<std::optional<Task>> task(std::string_view id);

    // The state foreman.db is in now: the one its last statement met
    // (damaged, held, full, immutable) while that is still true.
    std::optional<sqlite::StoreState> storeState();

    Foreman(std::string databasePath, Launcher launcher, std::unique_ptr<TaskStore> store);

private:
    // The copy before a migration, at the start of a day and after the day's
    // first task, through the one backup runner of every store.
    Expected<void> takeBackup();
    Expected<void> takeBackupIfDue();
    void backUpAfterWrite();
    sqlite::BackupRunner backups() const;

    const std::string m_databasePath;
    const Launcher m_launcher;
    std::mutex m_dispatchMutex; // one dispatch run at a time
    std::mutex m_mutex; // the store
    std::unique_ptr<TaskStore> m_store;
    sqlite::StateReading m_stateReading;
};

} // namespace kiv::foreman
