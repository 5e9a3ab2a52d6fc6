/*
 * Runs registered clean-up work one step at a time while a watchdog thread times the whole
 * shutdown. The shutdown claims its single run and takes the step list under the mutex, then hands
 * each step to timedStep, which gives it a thread of its own and waits for that thread to end. A
 * step that ignores its stop token is therefore bounded only by the watchdog. The optional rest
 * callback runs last, before the watchdog is called off.
 */
#include "KivAutonomy/ShutdownCoordinator.h"

#include "KivBase/KIVLog.h"

#include <fmt/format.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

namespace kiv::autonomy {

namespace {

constexpr std::string_view kShutdownSubsystem = "Shutdown";

struct Farewell {
    double below;
    std::string_view line;
};

// Rows must stay in ascending order, since farewell takes the first whose bound lies above the
// uptime: 3599 seconds gets the first line, exactly 3600 the second.
constexpr std::array<Farewell, 4> kFarewells { {
    { 3600, "\"Brief but bright. See you soon.\"" },
    { 86400, "\"A good day's work. Rest well.\"" },
    { 604800, "\"A faithful week. The scrolls remember.\"" },
    { 2592000, "\"A month of memories. The Library endures.\"" },
} };
constexpr std::string_view kLongestFarewell = "\"We were trying to build a machine of loving grace. I think we did.\"";

// Set when a step's work returns; the step's timer waits on it.
struct Completion {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done { false };
};

[[noreturn]] void forceExit()
{
    base::KIVLog::error(fmt::format("Graceful shutdown timed out after {}s — forcing exit(1)", ShutdownCoordinator::kShutdownTimeout.count()),
        kShutdownSubsystem);
    // std::_Exit runs no static destructors or atexit handlers, which could pull objects from
    // under a step that is still running, so buffered C streams are flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

ShutdownCoordinator::ShutdownCoordinator()
    : ShutdownCoordinator(Options {})
{
}

ShutdownCoordinator::ShutdownCoordinator(Options options)
    : m_options(std::move(options))
{
}

void ShutdownCoordinator::onShutdown(std::string name, std::chrono::seconds timeout, std::function<void(std::stop_token)> work)
{
    std::lock_guard lock(m_mutex);
    m_steps.push_back({ std::move(name), std::max(timeout, std::chrono::seconds(0)), std::move(work) });
}

void ShutdownCoordinator::onShutdown(std::function<void(std::stop_token)> work)
{
    std::lock_guard lock(m_mutex);
    // The number counts named steps too: after two registrations of either kind this one becomes
    // "Callback 3".
    m_steps.push_back({ fmt::format("Callback {}", m_steps.size() + 1), kCallbackTimeout, std::move(work) });
}

bool ShutdownCoordinator::shuttingDown() const
{
    std::lock_guard lock(m_mutex);
    return m_isShuttingDown;
}

int ShutdownCoordinator::stepCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_steps.size());
}

void ShutdownCoordinator::shutdown(const std::function<void()>& rest, AskedAt askedAt, QuitLine line)
{
    std::vector<ShutdownStep> steps;
    {
        std::lock_guard lock(m_mutex);
        // A duplicate call returns at once, without waiting for the first one to finish. The flag
        // is never reset, so a coordinator runs its steps at most once.
        if (m_isShuttingDown) {
            base::KIVLog::warn("Already shutting down — ignoring duplicate call", kShutdownSubsystem);
            return;
        }
        m_isShuttingDown = true;
        // Working on a copy lets the mutex go before any step runs; a step that calls shuttingDown
        // or onShutdown would otherwise deadlock.
        steps = m_steps;
    }
    // A quit is one line for the person, written when it is done.
    base::KIVLog::debug(fmt::format("Initiating graceful shutdown of {} step(s) (timeout: {}s)...", steps.size(), kShutdownTimeout.count()),
        kShutdownSubsystem);
    // Affects only the reported duration; the watchdog's limit counts from its own start below.
    const auto started = askedAt.value_or(std::chrono::steady_clock::now());
    // The second stop check covers a limit that passes just as the shutdown finishes, so a
    // completed run is not forced out.
    std::jthread watchdog([wait = m_options.watchdogWait](std::stop_token stop) {
        if (wait(kShutdownTimeout, stop) && !stop.stop_requested())
            forceExit();
    });
    for (const auto& step : steps)
        timedStep(step);
    if (rest)
        rest();
    watchdog.request_stop();
    // Joined before the closing lines, so the watchdog can no longer end the process while they
    // are written.
    watchdog.join();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    if (line == QuitLine::atTheProcessEnd) {
        base::KIVLog::debug(fmt::format("Shutdown steps done in {:.0f}ms (timeout: {}s)", elapsed.count(), kShutdownTimeout.count()), kShutdownSubsystem);
        return;
    }
    base::KIVLog::info(
        fmt::format("Graceful shutdown complete in {:.0f}ms (timeout: {}s). Until next time.", elapsed.count(), kShutdownTimeout.count()),
        kShutdownSubsystem);
    base::KIVLog::debug(farewell(m_options.systemUptime()), kShutdownSubsystem);
}

std::string ShutdownCoordinator::quitLine(std::chrono::steady_clock::time_point askedAt)
{
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - askedAt;
    return fmt::format("Graceful shutdown complete in {:.0f}ms, from the quit to the process's last step (timeout: {}s). Until next time.",
        elapsed.count(), kShutdownTimeout.count());
}

void ShutdownCoordinator::timedStep(const ShutdownStep& step)
{
    base::KIVLog::debug("Stopping " + step.name + "...", kShutdownSubsystem);
    auto completion = std::make_shared<Completion>();
    // Capturing the step by reference is sound because this thread is joined before the function
    // returns. An empty work counts as done immediately.
    std::jthread work([completion, &step](std::stop_token stop) {
        if (step.work)
            step.work(stop);
        // Setting the flag under the mutex keeps the notification from falling between the
        // waiter's check of it and its sleep.
        std::lock_guard lock(completion->mutex);
        completion->done = true;
        completion->changed.notify_all();
    });
    bool finished = false;
    {
        std::unique_lock lock(completion->mutex);
        // Returns the flag's value at the end of the wait, so work that finished before the wait
        // began counts as finished, even with a zero time-out.
        finished = completion->changed.wait_for(lock, step.timeout, [&] { return completion->done; });
    }
    // An overrunning work is asked to stop, and the next step waits until it has.
    work.request_stop();
    work.join();
    // The result was fixed before the join, so a step that overran and then ended is still
    // reported.
    if (!finished)
        base::KIVLog::warn(fmt::format("{} shutdown timed out after {}s — skipping", step.name, step.timeout.count()), kShutdownSubsystem);
}

double ShutdownCoordinator::bootUptimeSeconds()
{
    // On Linux this clock includes time spent suspended. A failed read gives 0, which selects the
    // shortest farewell.
    timespec now {};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool ShutdownCoordinator::stoppableWait(std::chrono::seconds limit, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, limit, [] { return false; });
    // A stop requested right at the limit also gives false, so the watchdog then holds back.
    return !stop.stop_requested();
}

std::string_view ShutdownCoordinator::farewell(double uptimeSeconds)
{
    for (const auto& [below, line] : kFarewells) {
        if (uptimeSeconds < below)
            return line;
    }
    return kLongestFarewell;
}

} // namespace kiv::autonomy
