#include "KivBrain/CodingAgents/Programs/ForemanChildLauncher.h"

#include "KivBase/Files.h"
#include "KivBrain/BrainLog.h"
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
    while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80)
        text.remove_prefix(1);
    return text::validUtf8(text);
}

} // namespace

ForemanChildLauncher::ForemanChildLauncher(std::shared_ptr<ZuraziruLauncher> lookup, Folders folders, BrainLog& log)
    : m_lookup(std::move(lookup))
    , m_folders(std::move(folders))
    , m_log(log)
{
}

ForemanChildLauncher::~ForemanChildLauncher() { stop(); }

void ForemanChildLauncher::attach(std::weak_ptr<foreman::Foreman> foreman)
{
    std::lock_guard lock(m_mutex);
    m_foreman = std::move(foreman);
}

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

Expected<std::string> ForemanChildLauncher::workingDirectoryFor(const foreman::Task& task) const
{
    std::error_code error;
    if (!m_folders.allowedRoot.empty() && std::filesystem::is_directory(m_folders.allowedRoot, error))
        return m_folders.allowedRoot;
    auto own = fmt::format("{}/foreman/{}", m_folders.artifactRoot, task.id);
    KIV_TRY(base::createDirectories(own, 0700));
    return own;
}

Expected<std::optional<std::int32_t>> ForemanChildLauncher::launch(const foreman::Task& task)
{
    auto binary = m_lookup->resolveBinary(m_lookup->selectedAgent());
    if (!binary) {
        m_log.emit(Severity::warn, fmt::format("[Foreman] task {} not started: {}", shortID(task.id), zuraziruBinaryNotFoundMessage));
        return fail(std::string(zuraziruBinaryNotFoundMessage));
    }
    auto directory = KIV_TRY(workingDirectoryFor(task));
    process::SpawnOptions spawn;
    spawn.program = *binary;
    spawn.arguments = { "-p", task.description };
    spawn.workingDirectory = directory;
    spawn.error = process::OutputMode::Null;

    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return fail("the coding-agent launcher has stopped");
    joinFinishedLocked();
    auto child = process::ChildProcess::spawn(spawn);
    if (!child) {
        m_log.emit(Severity::warn, fmt::format("[Foreman] task {} not started: {}", shortID(task.id), child.error().message));
        return std::unexpected(child.error());
    }
    auto pid = static_cast<std::int32_t>(child->pid());
    m_log.emit(Severity::info, fmt::format("[Foreman] task {} started {} (pid {}) in {}", shortID(task.id), *binary, pid, directory));
    auto& watcher = m_watchers.emplace_back();
    watcher.thread = std::jthread([this, &watcher, child = std::move(*child), id = task.id](std::stop_token stop) mutable {
        watch(std::move(child), std::move(id), std::move(stop));
        watcher.done = true;
    });
    return std::optional<std::int32_t>(pid);
}

void ForemanChildLauncher::watch(process::ChildProcess child, std::string taskID, std::stop_token stop)
{
    process::RunOptions options;
    options.outputLimit = stdoutTailBytes;
    options.tailLimit = stdoutTailBytes;
    options.stopToken = std::move(stop);
    auto result = child.collect(options);
    if (!result) {
        record(taskID, { .exitCode = -1, .error = result.error().message }, true);
        return;
    }
    if (result->stopped) {
        record(taskID, { .exitCode = -1, .stdoutTail = tailOf(result->standardOutput, stdoutTailBytes), .error = std::string(stoppedMessage) },
            false);
        return;
    }
    record(taskID, { .exitCode = shellExitCode(result->status), .stdoutTail = tailOf(result->standardOutput, stdoutTailBytes) }, true);
}

void ForemanChildLauncher::record(const std::string& taskID, foreman::Foreman::WorkerExit exit, bool dispatchAgain)
{
    std::shared_ptr<foreman::Foreman> foreman;
    {
        std::lock_guard lock(m_mutex);
        foreman = m_foreman.lock();
    }
    auto code = exit.exitCode;
    // Stored before it is told, so whoever reads the line finds the outcome.
    if (foreman) {
        if (auto stored = foreman->finish(taskID, std::move(exit)); !stored)
            m_log.emit(Severity::warn, fmt::format("[Foreman] task {} outcome not stored: {}", shortID(taskID), stored.error().message));
    }
    m_log.emit(code == 0 ? Severity::info : Severity::warn, fmt::format("[Foreman] task {} agent exited with {}", shortID(taskID), code));
    if (!foreman || !dispatchAgain)
        return;
    if (auto next = foreman->dispatch(); !next)
        m_log.emit(Severity::warn, fmt::format("[Foreman] dispatch after task {} failed: {}", shortID(taskID), next.error().message));
}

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
        watchers.splice(watchers.end(), m_watchers);
    }
    for (auto& watcher : watchers)
        watcher.thread.request_stop();
    // Dropping the list joins every watcher, outside the lock they may need.
}

} // namespace kiv::brain
