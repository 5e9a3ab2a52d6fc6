/*
 * Starts a coding-agent process for a foreman task and reports its end back to the foreman. A
 * launch spawns the child and gives it a watcher thread, which collects the output, judges the
 * result and records it. Claude is judged through its collected stream lines, the other agents by
 * exit status alone. Recording an end usually asks the foreman to dispatch again, which keeps
 * queued tasks moving. One mutex guards the watcher list, the stopped flag and the foreman
 * pointer; stopping first bars new launches, then ends and joins the watchers.
 */
#include "KivBrain/CodingAgents/Programs/ForemanChildLauncher.h"

#include "KivBase/Files.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/ShellExitCode.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <filesystem>

namespace kiv::brain {

namespace {

constexpr std::string_view stoppedMessage = "the program stopped while the coding agent ran";

std::string shortID(std::string_view id) { return std::string(id.substr(0, 8)); }

// The last `limit` bytes, starting on a whole UTF-8 character.
std::string tailOf(std::string_view text, std::size_t limit)
{
    if (text.size() > limit)
        text.remove_prefix(text.size() - limit);
    // The cut may land inside a character, so leftover continuation bytes are dropped. The last 3
    // bytes of "éé" are A9 C3 A9; the first goes and "é" remains, one byte under the limit.
    while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80)
        text.remove_prefix(1);
    return text::validUtf8(text);
}

// claude is asked for its stream-json lines, so that its end is read from
// its result line; the other agents tell only their exit status.
std::vector<std::string> argumentsFor(ZuraziruAgent agent, const std::string& description)
{
    if (agent == ZuraziruAgent::claudeCode)
        return { "-p", description, "--output-format", "stream-json", "--verbose" };
    return { "-p", description };
}

std::string failureText(const AgentFailure& failure) { return fmt::format("{} Next step: {}", failure.cause, failure.nextStep); }

// How a run that tells only its exit status ended.
std::optional<AgentFailure> exitFailure(const process::ExitStatus& status)
{
    // Tested before the exit code, because `code` holds the signal number here: signal 9 would
    // otherwise be told as exit code 9.
    if (status.kind == process::ExitStatus::Kind::Signaled)
        return AgentFailure { fmt::format("The agent was stopped by signal {} before it finished.", status.code), "Ask again to run the task anew.", {} };
    if (status.code != 0)
        return AgentFailure { fmt::format("The agent exited with code {}.", status.code),
            "Run the coding agent in a terminal to see why, then queue the task again.", {} };
    return std::nullopt;
}

} // namespace

ForemanChildLauncher::ForemanChildLauncher(std::shared_ptr<ZuraziruLauncher> lookup, Folders folders, BrainLog& log)
    : m_lookup(std::move(lookup))
    , m_folders(std::move(folders))
    , m_log(log)
{
}

// The watcher threads use this object's mutex, foreman pointer and log, so they have to be joined
// while those members still exist.
ForemanChildLauncher::~ForemanChildLauncher() { stop(); }

void ForemanChildLauncher::attach(std::weak_ptr<foreman::Foreman> foreman)
{
    std::lock_guard lock(m_mutex);
    m_foreman = std::move(foreman);
}

// The closure holds the launcher weakly, so storing it does not keep the launcher alive. Each call
// takes a shared pointer for its own length, and fails once the launcher is gone.
foreman::Launcher ForemanChildLauncher::closureOver(const std::shared_ptr<ForemanChildLauncher>& launcher)
{
    std::weak_ptr<ForemanChildLauncher> weak = launcher;
    return [weak](const foreman::Task& task) -> Expected<std::optional<std::int32_t>> {
        auto alive = weak.lock();
        if (!alive)
            return fail("the coding-agent launcher has stopped");
        return alive->launch(task);
    };
}

// Prefers the allowed root. If that is empty, missing or not a directory, the task gets a folder
// of its own, open only to the owner (0700).
Expected<std::string> ForemanChildLauncher::workingDirectoryFor(const foreman::Task& task) const
{
    std::error_code error;
    if (!m_folders.allowedRoot.empty() && std::filesystem::is_directory(m_folders.allowedRoot, error))
        return m_folders.allowedRoot;
    auto own = fmt::format("{}/foreman/{}", m_folders.artifactRoot, task.id);
    KIV_TRY(base::createDirectories(own, 0700));
    return own;
}

void ForemanChildLauncher::tellNotStarted(const std::string& taskID, const std::string& cause)
{
    auto line = fmt::format("[Foreman] task {} not started: {}", shortID(taskID), cause);
    bool first = false;
    {
        std::lock_guard lock(m_toldMutex);
        // The set remembers each pair of task and cause, so a task retried for the same reason
        // warns once and later shows up only at debug level. A new cause warns again.
        first = m_toldNotStarted.insert(taskID + '\n' + cause).second;
    }
    if (first)
        m_log.emit(Severity::warn, line);
    else
        m_log.emitDebug([&line] { return line; });
}

Expected<std::optional<std::int32_t>> ForemanChildLauncher::launch(const foreman::Task& task)
{
    auto binary = m_lookup->resolveBinary(m_lookup->selectedAgent());
    if (!binary) {
        tellNotStarted(task.id, std::string(zuraziruBinaryNotFoundMessage));
        return fail(std::string(zuraziruBinaryNotFoundMessage));
    }
    auto directory = KIV_TRY(workingDirectoryFor(task));
    const auto agent = m_lookup->selectedAgent();
    // Has to follow the same test as argumentsFor(): a collector fed plain output would find no
    // result line and the run would count as failed.
    const bool streamJson = agent == ZuraziruAgent::claudeCode;
    process::SpawnOptions spawn;
    spawn.program = *binary;
    spawn.arguments = argumentsFor(agent, task.description);
    spawn.workingDirectory = directory;
    // Piped so that the error output can be handed to failureOfRun() when a stream-json run is
    // judged.
    spawn.error = process::OutputMode::Pipe;

    // Held from the stopped check until the watcher is in the list. stop() therefore either finds
    // the new watcher or makes this launch refuse; no child slips in between.
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return fail("the coding-agent launcher has stopped");
    joinFinishedLocked();
    auto child = process::ChildProcess::spawn(spawn);
    if (!child) {
        tellNotStarted(task.id, child.error().message);
        return std::unexpected(child.error());
    }
    // Read before the child is moved into the watcher thread.
    auto pid = static_cast<std::int32_t>(child->pid());
    m_log.emitFolded(Severity::info, "foreman tasks started", "Foreman",
        fmt::format("[Foreman] task {} started {} (pid {}) in {}", shortID(task.id), *binary, pid, directory));
    // The thread keeps a reference to its own entry. List entries keep their address when others
    // are added or removed, which a vector would not ensure.
    auto& watcher = m_watchers.emplace_back();
    watcher.thread = std::jthread([this, &watcher, child = std::move(*child), id = task.id, streamJson](std::stop_token stop) mutable {
        watch(std::move(child), std::move(id), streamJson, std::move(stop));
        // Set last. Recording may dispatch and so re-enter launch() on this very thread; its entry
        // is not yet done then, so the thread never tries to join itself.
        watcher.done = true;
    });
    return std::optional<std::int32_t>(pid);
}

void ForemanChildLauncher::watch(process::ChildProcess child, std::string taskID, bool streamJson, std::stop_token stop)
{
    std::optional<RichForgeStreamCollector> lines;
    if (streamJson)
        lines.emplace(ForgeNoticeSink {});
    process::RunOptions options;
    options.outputLimit = stdoutTailBytes;
    options.tailLimit = stdoutTailBytes;
    options.stopToken = std::move(stop);
    // The collector sees the lines as they arrive, so the verdict does not depend on the output
    // tail kept in the result.
    if (lines)
        options.onOutputLine = [&lines](std::string_view line) { lines->ingest(line, {}); };
    auto result = child.collect(options);
    if (!result) {
        record(taskID, { .exitCode = -1, .error = result.error().message }, true);
        return;
    }
    const auto& status = result->status;
    const std::int32_t exitCode = shellExitCode(status);
    // Checked before the exit status, so that a child ended by stop() is not blamed for its own
    // signal. No dispatch follows, as launch() refuses by then.
    if (result->stopped) {
        record(taskID, { .exitCode = -1, .stdoutTail = tailOf(result->standardOutput, stdoutTailBytes), .error = std::string(stoppedMessage) },
            false);
        return;
    }
    if (!lines) {
        auto failure = exitFailure(status);
        record(taskID,
            { .outcome = failure ? Outcome::failed : Outcome::completed, .exitCode = exitCode,
                .stdoutTail = tailOf(result->standardOutput, stdoutTailBytes), .error = failure ? std::optional(failureText(*failure)) : std::nullopt },
            true);
        return;
    }
    // A stream-json run finished only when its result line says so, whatever
    // its exit status; its words are kept, never its raw lines.
    const auto end = lines->end();
    ProcessResult run { .standardOutput = result->standardOutput, .standardError = result->standardError, .exitCode = exitCode };
    if (status.kind == process::ExitStatus::Kind::Signaled)
        run.signal = status.code;
    auto failure = ClaudeCodeEngine::failureOfRun(run, end, 0);
    // The result line's text counts only if that line came and reports no error. For a child
    // killed midway, what it had said so far is kept.
    const auto said = end.seen && !end.isError ? end.text : lines->saidSoFar();
    record(taskID,
        { .outcome = failure ? Outcome::failed : Outcome::completed, .exitCode = exitCode, .stdoutTail = tailOf(said, stdoutTailBytes),
            .error = failure ? std::optional(failureText(*failure)) : std::nullopt },
        true);
}

void ForemanChildLauncher::record(const std::string& taskID, foreman::Foreman::WorkerExit exit, bool dispatchAgain)
{
    std::shared_ptr<foreman::Foreman> foreman;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock but used after its release, because dispatch() may lead back to
        // launch(), which takes the same mutex.
        foreman = m_foreman.lock();
    }
    // The code, the outcome and the message are read out first, since `exit` is moved into
    // finish() below.
    auto code = exit.exitCode;
    const bool completed = exit.outcome == Outcome::completed;
    auto told = completed ? std::string("completed") : exit.error.value_or("failed");
    // Stored before it is told, so whoever reads the line finds the outcome.
    if (foreman) {
        if (auto stored = foreman->finish(taskID, std::move(exit)); !stored)
            m_log.emit(Severity::warn, fmt::format("[Foreman] task {} outcome not stored: {}", shortID(taskID), stored.error().message));
    }
    m_log.emit(completed ? Severity::info : Severity::warn, fmt::format("[Foreman] task {} agent exited with {}: {}", shortID(taskID), code, told));
    if (!foreman || !dispatchAgain)
        return;
    if (auto next = foreman->dispatch(); !next)
        m_log.emit(Severity::warn, fmt::format("[Foreman] dispatch after task {} failed: {}", shortID(taskID), next.error().message));
}

// The caller holds m_mutex. Removing an entry joins its thread, which is brief here: a watcher
// marked done has finished recording and no longer needs the lock.
void ForemanChildLauncher::joinFinishedLocked()
{
    m_watchers.remove_if([](Watcher& watcher) { return watcher.done.load(); });
}

void ForemanChildLauncher::stop()
{
    std::list<Watcher> watchers;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Splicing moves the entries without relocating them, so the references held by running
        // threads stay valid. A second call, such as the destructor's, finds an empty list.
        watchers.splice(watchers.end(), m_watchers);
    }
    // All watchers are asked to stop before the first is joined, so they wind down together and
    // not one after another.
    for (auto& watcher : watchers)
        watcher.thread.request_stop();
    // Dropping the list joins every watcher, outside the lock they may need.
}

} // namespace kiv::brain
