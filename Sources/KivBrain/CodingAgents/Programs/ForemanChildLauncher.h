#pragma once

#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivForeman/Foreman.h"
#include "KivProcess/ChildProcess.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kiv::brain {

class BrainLog;

// Starts the selected coding agent on a dispatched foreman task ("-p" and the
// task's description; claude with its stream-json output) and owns the child:
// when it exits, the task is stored complete or failed as its outcome says
// (claude's result line; the exit status of an agent that tells nothing
// else), with the cause and the end of what it said, and the
// foreman dispatches again, so a module is never busy for ever and no zombie
// is left. The child runs in the first allowed root when that exists, else in
// a folder of its own under the artifact root, never in the program's
// working directory, and never with permission-bypass arguments.
class ForemanChildLauncher {
public:
    static constexpr std::size_t stdoutTailBytes = 4096;

    struct Folders {
        // The first allowed root of the coding agent.
        std::string allowedRoot;
        // Where a task gets its own folder when the root does not exist.
        std::string artifactRoot;
    };

    ForemanChildLauncher(std::shared_ptr<ZuraziruLauncher> lookup, Folders folders, BrainLog& log);
    // Ends every child still running and waits for its watcher.
    ~ForemanChildLauncher();
    ForemanChildLauncher(const ForemanChildLauncher&) = delete;
    ForemanChildLauncher& operator=(const ForemanChildLauncher&) = delete;

    // The foreman whose tasks the children work on; without one an exit is
    // only logged.
    void attach(std::weak_ptr<foreman::Foreman> foreman);

    // The closure the foreman is made with; it may outlive nothing: it holds
    // this launcher only weakly.
    static foreman::Launcher closureOver(const std::shared_ptr<ForemanChildLauncher>& launcher);

    Expected<std::optional<std::int32_t>> launch(const foreman::Task& task);

    // Ends the children (SIGTERM, SIGKILL 5 s later) and joins the watchers.
    void stop();

private:
    // The thread is declared last so it is joined before the flag it sets goes.
    struct Watcher {
        std::atomic<bool> done { false };
        std::jthread thread;
    };

    Expected<std::string> workingDirectoryFor(const foreman::Task& task) const;
    using Outcome = foreman::Foreman::WorkerExit::Outcome;

    void watch(process::ChildProcess child, std::string taskID, bool streamJson, std::stop_token stop);
    void record(const std::string& taskID, foreman::Foreman::WorkerExit exit, bool dispatchAgain);
    void joinFinishedLocked();
    // A task that cannot start is tried at every dispatch: its line is
    // written once for each cause, and the repeats are traces.
    void tellNotStarted(const std::string& taskID, const std::string& cause);

    std::shared_ptr<ZuraziruLauncher> m_lookup;
    Folders m_folders;
    BrainLog& m_log;
    std::mutex m_mutex;
    std::weak_ptr<foreman::Foreman> m_foreman;
    std::list<Watcher> m_watchers;
    bool m_stopped { false };
    std::mutex m_toldMutex;
    std::set<std::string> m_toldNotStarted;
};

} // namespace kiv::brain
