#include "KivBrain/CodingAgents/Fleet/HarnessWorker.h"

#include "KivBase/MainQueue.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Programs/AgentRunFiles.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/CodingAgents/Programs/TaskAgentTokens.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivConversation/CutReply.h"
#include "KivImmune/ImmuneBus.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::brain {

namespace {

constexpr std::string_view phoneCaller = "kiv-ios-zuraziru";
constexpr std::array<std::string_view, 2> continuingCallers { "workbench", phoneCaller };
// The callers whose runs post the forge's notices of what the agent thinks and writes.
constexpr std::array<std::string_view, 5> richCallers { "workbench", "auto-creation", "auto-attachment", "ios-zuraziru", phoneCaller };
constexpr std::size_t failedSummaryCharacters = 200;
constexpr std::size_t immuneMessageCharacters = 400;
constexpr std::size_t gitOutputLimit = 16 * 1024 * 1024;
constexpr int spawnFailedStatus = 127;
constexpr std::string_view dirtyBeforeLine = "[git] auto-commit skipped: working tree was dirty before task";
// Line breaks a commit subject ends at, besides LF, VT, FF and CR: NEL, LS, PS.
constexpr std::array<std::string_view, 3> unicodeLineBreaks { "\u0085", "\u2028", "\u2029" };

// Ready when it goes, whichever way the commit that holds it ends.
class CommitDone {
public:
    CommitDone() = default;
    CommitDone(const CommitDone&) = delete;
    CommitDone& operator=(const CommitDone&) = delete;
    ~CommitDone() { m_done.set_value(); }

    std::shared_future<void> future() { return m_done.get_future().share(); }

private:
    std::promise<void> m_done;
};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& list, std::string_view value)
{
    return std::ranges::find(list, value) != list.end();
}

std::string quotedList(const std::array<std::string_view, 5>& items)
{
    std::vector<std::string> quoted;
    for (auto item : items)
        quoted.push_back(fmt::format("\"{}\"", item));
    return fmt::format("[{}]", fmt::join(quoted, ", "));
}

std::string decoded(std::string bytes)
{
    return text::isValidUtf8(bytes) ? std::move(bytes) : std::string();
}

} // namespace

HarnessWorker::HarnessWorker(Services services)
    : m_services(std::move(services))
    , m_committer([this] {
        while (auto commit = m_backgroundCommits.pop())
            (*commit)();
    })
{
}

HarnessWorker::~HarnessWorker()
{
    stop();
    join();
    m_backgroundCommits.close();
    if (m_committer.joinable())
        m_committer.join();
}

bool HarnessWorker::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void HarnessWorker::start(std::optional<std::string> workingDirectory)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_running)
            return;
        m_running = true;
        m_workingDirectory = std::move(workingDirectory);
    }
    // A loop of an earlier run ends once its pass is over.
    join();
    m_services.queue->start();
    auto registered = m_services.balancer->registerInstance({
        .id = std::string(instanceID),
        .name = std::string(instanceName),
        .host = "127.0.0.1",
        .port = 0,
        .capabilities = { capabilities.begin(), capabilities.end() },
        .tmuxPane = std::nullopt,
    });
    if (!registered)
        m_services.log.emit(Severity::error, fmt::format("[Harness·Worker] registration failed — {}", registered.error().message));
    m_loop = std::jthread([this](std::stop_token stop) { pollLoop(stop); });
    m_services.log.emit(Severity::info, fmt::format("[Harness·Worker] Started — instance={} caps={}", instanceID, quotedList(capabilities)));
}

void HarnessWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_running = false;
    }
    m_loop.request_stop();
    m_wake.notify_all();
    m_services.balancer->unregister(instanceID);
    m_services.log.emit(Severity::info, "[Harness·Worker] Stopped");
}

void HarnessWorker::join()
{
    if (m_loop.joinable())
        m_loop.join();
}

void HarnessWorker::pollLoop(std::stop_token stop)
{
    while (!stop.stop_requested() && isRunning()) {
        m_services.balancer->heartbeat(instanceID);
        bool handled = pollAndExecuteOne();
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, stop, handled ? busyPollInterval : basePollInterval, [this] { return !m_running; });
    }
}

bool HarnessWorker::pollAndExecuteOne()
{
    if (!isRunning())
        return false;
    auto pending = m_services.queue->pendingTasks(instanceID);
    if (pending.empty())
        return false;
    auto claimed = m_services.queue->claim(pending.front().id, instanceID);
    if (!claimed)
        return false;
    runTask(*claimed);
    return true;
}

void HarnessWorker::waitForPreviousCommit()
{
    std::shared_future<void> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = m_previousCommit;
    }
    if (previous.valid())
        previous.wait();
}

void HarnessWorker::runTask(const CCTask& task)
{
    // One task after another in a shared repository: the last one's commit
    // holds only its own files, and this one's tree is as that commit left it.
    waitForPreviousCommit();
    std::optional<std::string> folder = task.workingDirectory && !task.workingDirectory->empty() ? task.workingDirectory : std::nullopt;
    if (!folder) {
        std::lock_guard lock(m_mutex);
        folder = m_workingDirectory;
    }
    bool cleanBefore = folder && gitWorkingTreeIsClean(*folder);
    auto started = std::chrono::steady_clock::now();

    // The agent's token names this task to the MCP endpoint, so whatever the
    // agent queues there inherits this task's origin and limits.
    auto lease = m_services.agentTokens->issue(callerOf(task));
    std::optional<AgentRunFiles> files;
    if (auto taskFolder = m_services.taskFolder(task.id)) {
        files = AgentRunFiles::prepare(*taskFolder, task.origin, m_services.gatewayPort(), lease.token());
        for (const auto& problem : files->problems)
            m_services.log.emit(Severity::warn, fmt::format("[Harness·Worker] agent files of {}: {}", text::shortID(task.id), problem));
    }

    auto caller = steeringCaller(task);
    ClaudeCodeRunRequest request {
        .prompt = task.prompt,
        .workingDirectory = folder,
        .continueSession = isOneOf(continuingCallers, caller),
        .timeoutSeconds = perTaskTimeoutSeconds,
        // A task that came over the network never runs unattended, nor does
        // one a task with limits queued.
        .skipPermissions = runsUnattended(task),
        .mcpConfigPath = files && files->mcp ? std::optional(files->mcp->path().string()) : std::nullopt,
        .richStream = isOneOf(richCallers, caller),
        .settingsPath = files ? files->settingsPath : std::nullopt,
        .streamHandler =
            [hub = m_services.streamHub, queue = m_services.queue, id = task.id](const std::string& line) {
                hub->publish(id, line);
                queue->markAlive(id);
            },
        .pidHandler = [queue = m_services.queue, id = task.id](std::int32_t pid) { queue->registerProcess(id, pid); },
    };
    auto outcome = m_services.runAgent(request);
    // The token leaves with the run.
    files.reset();
    lease = {};
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();

    outcome.match(
        [&](const std::string& answer) {
            if (caller == phoneCaller)
                completePhoneTask(task, answer, elapsed, cleanBefore, folder);
            else
                completeTask(task, answer, elapsed, cleanBefore, folder);
        },
        [&](const AgentFailure& failure) { failTask(task, failure, elapsed); },
        // The engine's run always ends; a note of one under way is no answer.
        [&](const HarnessOutcome::UnderWay& underWay) { failTask(task, { underWay.note, underWay.nextStep, {} }, elapsed); });
}

void HarnessWorker::failTask(const CCTask& task, const AgentFailure& failure, std::int64_t elapsed)
{
    auto id = text::shortID(task.id);
    auto result = agentfailure::text(failure.cause, failure.nextStep, failure.partial);
    m_services.queue->fail(task.id, result, fmt::format("FAILED: {}", text::characterPrefix(failure.cause, failedSummaryCharacters)));
    m_services.log.emit(Severity::error,
        fmt::format("[Harness·Worker] FAIL {} in {}s — failed: {}", id, elapsed, text::characterPrefix(failure.cause, failedSummaryCharacters)));
    if (m_services.immuneBus)
        m_services.immuneBus->publish(immune::ImmuneSource::build, immune::ImmuneSeverity::error, "cc_build_failed",
            text::characterPrefix(failure.cause, immuneMessageCharacters),
            { { "site", "HarnessWorker:145" }, { "task_id", id }, { "caller_agent_id", task.callerAgentID },
                { "elapsed_s", std::to_string(elapsed) } });
    // The phone's prompt stays in its chat, with what the run said marked as cut.
    if (task.callerAgentID == phoneCaller)
        mirrorPhoneExchange(task, conversation::markedAsCut(failure.partial));
}

// The prompt and its result go to the desktop together, so no reply stands
// after lines stored while the task ran.
void HarnessWorker::mirrorPhoneExchange(const CCTask& task, std::optional<std::string> result)
{
    if (!m_services.mirrorExchange)
        return;
    MirroredExchange exchange { .question = { std::nullopt, task.prompt } };
    if (result && !result->empty())
        exchange.reply = MirroredLine { std::nullopt, std::move(*result) };
    m_services.mainQueue->post([mirror = m_services.mirrorExchange, exchange = std::move(exchange)] { mirror(exchange); });
}

void HarnessWorker::logDone(const CCTask& task, std::int64_t elapsed, const std::string& result)
{
    m_services.log.emit(Severity::info,
        fmt::format("[Harness·Worker] OK   {} in {}s ({} chars)", text::shortID(task.id), elapsed, text::characterCount(result)));
}

void HarnessWorker::completePhoneTask(const CCTask& task, std::string result, std::int64_t elapsed, bool cleanBefore,
    const std::optional<std::string>& folder)
{
    if (cleanBefore && folder) {
        if (auto status = autoCommitIfDirty(*folder, task.prompt)) {
            result.append("\n\n[Zuraziru] ").append(*status);
            m_services.streamHub->publish(task.id, fmt::format("[git] {}", *status));
        }
    }
    m_services.queue->complete(task.id, result, fmt::format("DONE in {}s", elapsed));
    logDone(task, elapsed, result);
    mirrorPhoneExchange(task, result);
}

void HarnessWorker::completeTask(const CCTask& task, const std::string& result, std::int64_t elapsed, bool cleanBefore,
    const std::optional<std::string>& folder)
{
    m_services.queue->complete(task.id, result, fmt::format("DONE in {}s", elapsed));
    logDone(task, elapsed, result);
    if (folder)
        commitInBackground(task, cleanBefore, *folder);
}

void HarnessWorker::commitInBackground(const CCTask& task, bool cleanBefore, const std::string& folder)
{
    auto done = std::make_shared<CommitDone>();
    {
        std::lock_guard lock(m_mutex);
        m_previousCommit = done->future();
    }
    auto commit = [hub = m_services.streamHub, id = task.id, prompt = task.prompt, cleanBefore, folder, done] {
        if (!cleanBefore) {
            hub->publish(id, dirtyBeforeLine);
            return;
        }
        if (auto status = autoCommitIfDirty(folder, prompt))
            hub->publish(id, fmt::format("[git] {}", *status));
    };
    if (m_services.afterTaskRecord)
        m_services.afterTaskRecord(std::move(commit));
    else
        m_backgroundCommits.push(std::move(commit));
}

GitResult HarnessWorker::runGit(const std::string& folder, const std::vector<std::string>& arguments)
{
    process::SpawnOptions spawn;
    spawn.program = std::string(gitProgram);
    spawn.arguments.emplace_back("git");
    spawn.arguments.insert(spawn.arguments.end(), arguments.begin(), arguments.end());
    spawn.workingDirectory = folder;
    process::RunOptions run;
    run.outputLimit = gitOutputLimit;
    auto result = process::run(spawn, run);
    if (!result)
        return { spawnFailedStatus, {}, fmt::format("spawn failed: {}", result.error().message) };
    auto status = result->status.kind == process::ExitStatus::Kind::Exited ? result->status.code : 128 + result->status.code;
    return { status, decoded(std::move(result->standardOutput)), decoded(std::move(result->standardError)) };
}

bool HarnessWorker::gitWorkingTreeIsClean(const std::string& folder)
{
    if (runGit(folder, { "rev-parse", "--git-dir" }).status != 0)
        return false;
    return text::trimmedWhitespace(runGit(folder, { "status", "--porcelain", "--untracked-files=all" }).standardOutput).empty();
}

std::string HarnessWorker::commitSubject(std::string_view prompt)
{
    std::optional<std::string_view> first;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        if (!first && end > start)
            first = prompt.substr(start, end - start);
    };
    for (std::size_t at = 0; at < prompt.size() && !first;) {
        std::size_t width = 0;
        if (std::string_view("\n\v\f\r").find(prompt[at]) != std::string_view::npos)
            width = 1;
        for (auto lineBreak : unicodeLineBreaks)
            if (prompt.substr(at).starts_with(lineBreak))
                width = lineBreak.size();
        if (width == 0) {
            ++at;
            continue;
        }
        take(at);
        at += width;
        start = at;
    }
    take(prompt.size());
    if (!first)
        return "no description";
    std::string subject(text::trimmed(*first, text::kSpacesAndTabs));
    if (text::characterCount(subject) <= commitSubjectCharacters)
        return subject;
    return fmt::format("{}…", text::characterPrefix(subject, commitSubjectCharacters));
}

std::optional<std::string> HarnessWorker::autoCommitIfDirty(const std::string& folder, std::string_view prompt)
{
    auto subject = commitSubject(prompt);
    if (runGit(folder, { "rev-parse", "--git-dir" }).status != 0)
        return std::nullopt;
    bool trackedChanged = runGit(folder, { "diff", "--quiet", "HEAD" }).status != 0;
    bool stagedChanged = runGit(folder, { "diff", "--cached", "--quiet" }).status != 0;
    bool untracked = !text::trimmedWhitespace(runGit(folder, { "ls-files", "--others", "--exclude-standard" }).standardOutput).empty();
    if (!trackedChanged && !stagedChanged && !untracked)
        return "no changes to commit";
    if (auto added = runGit(folder, { "add", "-A" }); added.status != 0)
        return fmt::format("git auto-commit failed (add exit {})", added.status);
    if (auto committed = runGit(folder, { "commit", "-m", fmt::format("via CC Mode: {}", subject) }); committed.status != 0)
        return fmt::format("git auto-commit failed (commit exit {})", committed.status);
    auto sha = text::trimmedWhitespace(runGit(folder, { "rev-parse", "--short", "HEAD" }).standardOutput);
    return sha.empty() ? std::string("auto-commit (sha unknown)") : fmt::format("auto-commit {}", sha);
}

} // namespace kiv::brain
