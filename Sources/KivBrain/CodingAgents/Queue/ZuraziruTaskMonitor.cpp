// The process monitor of the task queue and the sweep of task folders that
// an earlier run left unfinished.

#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"

#include "KivBase/Files.h"
#include "KivBrain/BrainLog.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv::brain {

namespace {

// Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid)
{
    // Gives -1 with errno set when the process cannot be opened; registerProcess turns that into a
    // null pidfd.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace

// Call it after claim(), which replaces the tracking entry with one that has no pid. For a task
// already tracked, try_emplace keeps the entry and its claimedAt, and only the process and the
// sign of life are renewed.
void ZuraziruTaskQueue::registerProcess(std::string_view taskID, pid_t pid)
{
    // Opened before anything else: from here on the descriptor names this
    // process, even once its id is reused.
    auto descriptor = std::make_shared<base::FileDescriptor>(openPidfd(pid));
    {
        std::lock_guard lock(m_mutex);
        auto now = m_scheduler->now();
        auto [entry, made] = m_claimedTracking.try_emplace(std::string(taskID), ClaimedTaskInfo { .pid = std::nullopt, .pidfd = nullptr, .claimedAt = now, .lastSignOfLife = now });
        entry->second.pid = pid;
        // A null pidfd beside a set pid makes probe() answer gone, so the next monitorTick fails
        // the task.
        entry->second.pidfd = descriptor->get() >= 0 ? descriptor : nullptr;
        entry->second.lastSignOfLife = now;
        startMonitorIfNeededLocked();
    }
    m_log.emit(Severity::info, fmt::format("[Zuraziru/Monitor] Registered pid {} for task {}", pid, text::shortID(taskID)));
}

// Works only on the descriptor, never on the pid, so a reused id cannot be mistaken for the task's
// process. It does not block, which lets monitorTick call it under the lock.
ZuraziruTaskQueue::Probe ZuraziruTaskQueue::probe(const ClaimedTaskInfo& info)
{
    // A process that could not be opened at registration was gone already.
    if (!info.pidfd)
        return Probe::gone;
    // The pidfd turns readable once the process has ended, reaped or not.
    pollfd watch { .fd = info.pidfd->get(), .events = POLLIN, .revents = 0 };
    if (::poll(&watch, 1, 0) > 0)
        return Probe::gone;
    // Signal 0 delivers nothing and only checks that the process exists. EPERM still proves that
    // it does: it is there, but may not be signalled.
    if (pidfdSendSignal(info.pidfd->get(), 0) == 0 || errno == EPERM)
        return Probe::alive;
    return Probe::gone;
}

// The result is ignored because the process may end between a probe and the signal; the descriptor
// then leads nowhere else.
void ZuraziruTaskQueue::sendSignal(const ClaimedTaskInfo& info, int signal)
{
    if (info.pidfd)
        (void)pidfdSendSignal(info.pidfd->get(), signal);
}

// Judges the tracked tasks in one pass under the lock and acts on the verdicts after releasing it,
// since fail() takes the lock itself. passTime is read once, so the tasks are measured against the
// same moment.
void ZuraziruTaskQueue::monitorTick()
{
    struct Verdict {
        std::string taskID;
        std::string error;
    };
    std::vector<Verdict> failures;
    std::vector<std::pair<std::string, ClaimedTaskInfo>> wedged;
    auto passTime = m_scheduler->now();
    {
        std::lock_guard lock(m_mutex);
        // A copy, because the loop erases from m_claimedTracking, which would invalidate the
        // iterator of a loop over the map itself. The copied entries share the descriptors and
        // keep them open.
        auto watched = m_claimedTracking;
        for (const auto& [taskID, info] : watched) {
            auto found = m_tasks.find(taskID);
            if (found == m_tasks.end() || found->second.state != TaskState::claimed) {
                m_claimedTracking.erase(taskID);
                continue;
            }
            auto silence = passTime - info.lastSignOfLife;
            // With a pid there are two ways to fail: a process that is gone fails the task at
            // once, while one that is alive but silent too long goes to wedged and gets a grace
            // period first.
            if (info.pid) {
                if (probe(info) == Probe::gone) {
                    m_log.emit(Severity::error,
                        fmt::format("[Zuraziru/Monitor] Task {} — CC subprocess pid {} died unexpectedly (kill(pid,0)=ESRCH). Failing task.",
                            text::shortID(taskID), *info.pid));
                    failures.push_back({ taskID, fmt::format("CC subprocess (pid {}) died unexpectedly", *info.pid) });
                } else if (silence > wedgedSilenceWindowPidTracked) {
                    wedged.emplace_back(taskID, info);
                }
                continue;
            }
            // Without a pid there is nothing to probe, so silence is the only evidence. markAlive,
            // instanceHeartbeat and a pendingTasks call that counts as a sign of life reset it.
            if (silence > wedgedSilenceWindowExternal) {
                auto seconds = wholeSeconds(silence);
                m_log.emit(Severity::error,
                    fmt::format("[Zuraziru/Monitor] Task {} — external bridge silent for {}s. Failing task (no PID to kill).", text::shortID(taskID),
                        seconds));
                failures.push_back({ taskID, fmt::format("External Zuraziru bridge silent for {}s — task abandoned", seconds) });
            }
        }
    }
    for (const auto& [taskID, error] : failures)
        fail(taskID, error);
    for (auto& [taskID, info] : wedged) {
        auto seconds = wholeSeconds(passTime - info.lastSignOfLife);
        m_log.emit(Severity::error,
            fmt::format("[Zuraziru/Monitor] Task {} — pid {} silent for {}s. SIGTERM → 5s → SIGKILL.", text::shortID(taskID), *info.pid, seconds));
        // The entry is copied into the scheduled call, so its descriptor stays open through the
        // grace period even if the task leaves the tracking table meanwhile.
        sendSignal(info, SIGTERM);
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        // The grace runs on the scheduler: other calls go on meanwhile.
        scheduleLocked(std::chrono::duration_cast<Scheduler::Delay>(killGrace), [this, taskID, info, seconds](std::uint64_t call) {
            ScheduledCall own;
            {
                std::lock_guard lock(m_mutex);
                releaseCall(call, own);
                // After stop() the second step is skipped: no SIGKILL follows and the task is not
                // failed here.
                if (m_stopped)
                    return;
            }
            finishKill(taskID, info, seconds);
        });
    }
}

// silentSeconds was measured before SIGTERM, so the error text leaves out the grace period.
void ZuraziruTaskQueue::finishKill(const std::string& taskID, const ClaimedTaskInfo& info, std::int64_t silentSeconds)
{
    {
        std::lock_guard lock(m_mutex);
        // A result that came in during the grace stands.
        auto found = m_tasks.find(taskID);
        if (found == m_tasks.end() || found->second.state != TaskState::claimed)
            return;
    }
    // A process that obeyed SIGTERM needs no SIGKILL, but its task still fails, as no result came
    // in.
    if (probe(info) == Probe::alive)
        sendSignal(info, SIGKILL);
    fail(taskID, fmt::format("CC subprocess wedged — killed after {}s silence", silentSeconds));
}

// Takes the files in a folder as the task's state: prompt.txt with neither result.txt nor
// error.txt means nobody finished it. Run it before this run has folders of its own, or a live
// task would look the same. Returns how many folders were marked.
std::size_t reapZombiesFromDisk(const std::string& artifactRoot, BrainLog& log)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (artifactRoot.empty() || !fs::is_directory(artifactRoot, error))
        return 0;
    // Listed once, before this run makes a folder of its own.
    std::vector<fs::path> folders;
    fs::directory_iterator listing(artifactRoot, error);
    if (error)
        return 0;
    for (const auto& entry : listing) {
        if (entry.path().filename().string().starts_with("."))
            continue;
        // An entry whose type cannot be read counts as no directory and is passed over.
        std::error_code typeError;
        if (entry.is_directory(typeError))
            folders.push_back(entry.path());
    }
    std::size_t marked = 0;
    for (const auto& folder : folders) {
        auto has = [&folder](std::string_view name) {
            std::error_code ignored;
            return fs::exists(folder / name, ignored);
        };
        if (!has("prompt.txt") || has("result.txt") || has("error.txt"))
            continue;
        auto errorFile = (folder / "error.txt").string();
        if (auto written = base::writeFileAtomically(errorFile, ZuraziruTaskQueue::abandonedText); !written) {
            log.emit(Severity::warn, fmt::format("[Zuraziru/Monitor] Zombie reap could not write {}: {}", errorFile, written.error().message));
            // The folder still has no error.txt, so the next start tries it again.
            continue;
        }
        ++marked;
    }
    if (marked > 0)
        log.emit(Severity::info, fmt::format("[Zuraziru/Monitor] Boot-time zombie reap: marked {} abandoned task dir(s) as failed.", marked));
    return marked;
}

} // namespace kiv::brain
