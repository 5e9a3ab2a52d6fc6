#pragma once

#include "KivBase/Channel.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"
#include "KivBrain/DesktopModeBridge.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::immune {
class ImmuneBus;
}

namespace kiv::brain {

class BrainLog;
class TaskAgentTokens;
class ZuraziruLoadBalancer;
class ZuraziruStreamHub;
class ZuraziruTaskQueue;
struct ClaudeCodeRunRequest;

// The outcome of one git command.
struct GitResult {
    std::int32_t status { 0 };
    std::string standardOutput;
    std::string standardError;
};

// Makes this program one coding-agent instance: it registers with the load
// balancer, polls the queue, runs one claimed task at a time through the
// coding-agent engine, hands the outcome to the queue and the task's output
// stream, reports a failed run on the immune bus, and commits what a run
// changed in a working tree that was clean before it.
class HarnessWorker {
public:
    static constexpr std::string_view instanceID = "kiv-local-coder";
    static constexpr std::string_view instanceName = "Kiv local coder";
    static constexpr std::array<std::string_view, 5> capabilities { "general", "git", "build", "edit", "test" };
    static constexpr std::chrono::milliseconds basePollInterval { 1000 };
    static constexpr std::chrono::milliseconds busyPollInterval { 200 };
    // Handed to the engine for every task: no fixed limit.
    static constexpr int perTaskTimeoutSeconds = 0;
    static constexpr std::string_view gitProgram = "/usr/bin/env";
    static constexpr std::size_t commitSubjectCharacters = 60;

    struct Services {
        std::shared_ptr<ZuraziruTaskQueue> queue;
        std::shared_ptr<ZuraziruLoadBalancer> balancer;
        std::shared_ptr<ZuraziruStreamHub> streamHub;
        // The coding-agent engine's run.
        std::function<HarnessOutcome(const ClaudeCodeRunRequest&)> runAgent;
        // The task's artifact folder, where the run's own agent files go.
        std::function<std::optional<std::string>(std::string_view taskID)> taskFolder;
        // The gateway's port the agent's MCP client uses.
        std::function<std::uint16_t()> gatewayPort;
        // Where each run's agent gets the token it shows the MCP endpoint,
        // which tells the endpoint whose agent is calling.
        std::shared_ptr<TaskAgentTokens> agentTokens;
        immune::ImmuneBus* immuneBus { nullptr };
        BrainLog& log;
        std::shared_ptr<MainQueue> mainQueue;
        // Shows a phone task's prompt and result as one exchange of the
        // desktop's chat; called on the main thread.
        std::function<void(const MirroredExchange& exchange)> mirrorExchange;
        // Runs a task's commit once the task's record holds what the run
        // changed (the custody snapshots the tree after it completes); absent,
        // the commit runs on the worker's own committer.
        std::function<void(std::function<void()> commit)> afterTaskRecord {};
    };

    explicit HarnessWorker(Services services);
    // Stops and waits for the loop and the background commits.
    ~HarnessWorker();
    HarnessWorker(const HarnessWorker&) = delete;
    HarnessWorker& operator=(const HarnessWorker&) = delete;

    // Registers and starts the poll loop; nothing when already running.
    void start(std::optional<std::string> workingDirectory = std::nullopt);
    // Unregisters and lets the loop end after the pass under way; returns
    // at once. Nothing when not running.
    void stop();
    // Waits for the poll loop to end.
    void join();
    bool isRunning() const;

    // One poll pass: true when a task was claimed and handled.
    bool pollAndExecuteOne();

    // "/usr/bin/env git <arguments>" in the folder, both outputs captured.
    static GitResult runGit(const std::string& folder, const std::vector<std::string>& arguments);
    static bool gitWorkingTreeIsClean(const std::string& folder);
    // A status text ("auto-commit <sha>", "no changes to commit", ...) or
    // nothing when the folder is not in a git working tree.
    static std::optional<std::string> autoCommitIfDirty(const std::string& folder, std::string_view prompt);
    static std::string commitSubject(std::string_view prompt);

private:
    void pollLoop(std::stop_token stop);
    void runTask(const CCTask& task);
    void failTask(const CCTask& task, const AgentFailure& failure, std::int64_t elapsed);
    void mirrorPhoneExchange(const CCTask& task, std::optional<std::string> result);
    void completePhoneTask(const CCTask& task, std::string result, std::int64_t elapsed, bool cleanBefore,
        const std::optional<std::string>& folder);
    void completeTask(const CCTask& task, const std::string& result, std::int64_t elapsed, bool cleanBefore,
        const std::optional<std::string>& folder);
    void commitInBackground(const CCTask& task, bool cleanBefore, const std::string& folder);
    void waitForPreviousCommit();
    void logDone(const CCTask& task, std::int64_t elapsed, const std::string& result);

    Services m_services;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_running { false };
    std::optional<std::string> m_workingDirectory;
    // The other callers' commits, after their task was handed back.
    Channel<std::function<void()>> m_backgroundCommits;
    // Ready once the last task's commit ran, or was dropped: the next task
    // starts only then, so a commit never takes the next task's files.
    std::shared_future<void> m_previousCommit;
    std::jthread m_committer;
    // Last, so the loop ends before the state it reads goes away.
    std::jthread m_loop;
};

} // namespace kiv::brain
