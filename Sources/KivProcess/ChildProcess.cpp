/*
 * Owns a started program from its spawn to its reaping. Spawning takes the pid and pipe ends from
 * startChild(), adds a pidfd and resource limits, and wraps them in one value. The waiting methods
 * share a stored status, set when the process is reaped; until then the kernel keeps the pid
 * reserved, so signals go out only while that status is empty. Moving a value hands over the duty
 * to end and reap the child, and the destructor carries it out if nobody has waited.
 */
#include "KivProcess/ChildProcess.h"

#include "KivProcess/ProcessExchange.h"
#include "KivProcess/ChildStart.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kiv::process {

namespace {

// Called through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// posix_spawn sets no limits, so they are laid on the child as soon as it
// runs: while the dynamic loader is still mapping its libraries, before the
// program has read an argument or allocated for one.
Expected<void> applyLimits(pid_t pid, const SpawnOptions& options)
{
    auto apply = [&](decltype(RLIMIT_CPU) resource, const std::optional<std::uint64_t>& value, std::string_view name) -> Expected<void> {
        // An unset value leaves the limit the child inherited.
        if (!value)
            return {};
        // Soft and hard limit get the same number, so a program without privileges cannot raise
        // the soft one again.
        const rlimit limit { static_cast<rlim_t>(*value), static_cast<rlim_t>(*value) };
        if (::prlimit(pid, resource, &limit, nullptr) != 0)
            return std::unexpected(systemError("prlimit", std::string(name) + " of " + options.program));
        return {};
    };
    KIV_TRY(apply(RLIMIT_CPU, options.limits.cpuSeconds, "RLIMIT_CPU"));
    KIV_TRY(apply(RLIMIT_FSIZE, options.limits.fileSizeBytes, "RLIMIT_FSIZE"));
    KIV_TRY(apply(RLIMIT_NOFILE, options.limits.openFiles, "RLIMIT_NOFILE"));
    return {};
}

ExitStatus statusFrom(const siginfo_t& info)
{
    // si_status is the exit code after a normal exit and the signal number after a death by
    // signal. The waits ask for WEXITED alone, so stops and continues do not arrive here.
    if (info.si_code == CLD_EXITED)
        return ExitStatus::exited(info.si_status);
    return ExitStatus::signaled(info.si_status);
}

} // namespace

Expected<ChildProcess> ChildProcess::spawn(const SpawnOptions& options)
{
    return spawnWith(options, nullptr);
}

Expected<ChildProcess> ChildProcess::spawnWith(const SpawnOptions& options, const ChildConfinement* confinement)
{
    auto started = KIV_TRY(startChild(options, confinement));
    const pid_t pid = started.pid;
    // Without a pidfd the exit is still found by polling waitid.
    base::FileDescriptor exitWatch(openPidfd(pid));
    ChildProcess child(pid, options.group == ProcessGroup::Own, std::move(started.input), std::move(started.output),
        std::move(started.error), std::move(exitWatch));
    // A child that could not be limited is ended (by its destructor) rather than left to run unbounded.
    KIV_TRY(applyLimits(pid, options));
    return child;
}

ChildProcess::ChildProcess(pid_t pid, bool ownGroup, base::FileDescriptor input, base::FileDescriptor output,
    base::FileDescriptor error, base::FileDescriptor exitWatch)
    : m_pid(pid)
    , m_ownGroup(ownGroup)
    , m_startedAt(std::chrono::steady_clock::now())
    , m_input(std::move(input))
    , m_output(std::move(output))
    , m_error(std::move(error))
    , m_exitWatch(std::move(exitWatch))
{
}

// The source is left with pid -1 and no status: its destructor does nothing, it sends no signals,
// and wait() on it answers SIGKILL at once.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_ownGroup(other.m_ownGroup)
    , m_status(std::exchange(other.m_status, std::nullopt))
    , m_startedAt(other.m_startedAt)
    , m_input(std::move(other.m_input))
    , m_output(std::move(other.m_output))
    , m_error(std::move(other.m_error))
    , m_exitWatch(std::move(other.m_exitWatch))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this == &other)
        return *this;
    // The child held so far is ended and reaped before its pid is overwritten, or nobody would be
    // left to reap it. This can block for the destructor's grace of 1000 ms.
    release();
    m_pid = std::exchange(other.m_pid, -1);
    m_ownGroup = other.m_ownGroup;
    m_status = std::exchange(other.m_status, std::nullopt);
    m_startedAt = other.m_startedAt;
    m_input = std::move(other.m_input);
    m_output = std::move(other.m_output);
    m_error = std::move(other.m_error);
    m_exitWatch = std::move(other.m_exitWatch);
    return *this;
}

ChildProcess::~ChildProcess()
{
    release();
}

void ChildProcess::release()
{
    if (m_pid > 0 && !reaped())
        terminate(kDestructorGrace);
}

bool ChildProcess::hasEnded() const
{
    if (reaped())
        return true;
    // WNOWAIT leaves an ended child unreaped. While the child runs, the call succeeds with si_pid
    // 0. An error such as ECHILD counts as ended, so that finishTermination() does not wait for a
    // process that cannot be waited for.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return true;
    }
    return info.si_pid != 0;
}

std::optional<ExitStatus> ChildProcess::tryWait()
{
    if (reaped() || m_pid <= 0)
        return m_status;
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG) != 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    if (info.si_pid == 0)
        return std::nullopt;
    // The pid may be reused from here on; the stored status is what keeps signal() from reaching a
    // stranger.
    m_status = statusFrom(info);
    return m_status;
}

ExitStatus ChildProcess::wait()
{
    if (reaped() || m_pid <= 0)
        return m_status.value_or(ExitStatus::signaled(SIGKILL));
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED) != 0) {
        if (errno != EINTR) {
            // Only possible when someone else reaped our child (a SIGCHLD set
            // to SIG_IGN); there is no status left to report.
            m_status = ExitStatus::signaled(SIGKILL);
            return *m_status;
        }
    }
    m_status = statusFrom(info);
    return *m_status;
}

void ChildProcess::requestTermination() const
{
    signal(SIGTERM);
}

void ChildProcess::signal(int signalNumber) const
{
    if (m_pid <= 0 || reaped())
        return;
    // A negative pid addresses the whole group. The child is then signalled by pid too, which
    // reaches it even if it has moved to another group.
    if (m_ownGroup)
        ::kill(-m_pid, signalNumber);
    ::kill(m_pid, signalNumber);
}

void ChildProcess::finishTermination(std::chrono::steady_clock::time_point deadline)
{
    // hasEnded() decides, not the result of the poll, so an interrupted or early wake-up just goes
    // round again with the time that is left.
    while (!hasEnded()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Rounding up keeps a remainder of 0.4 ms from becoming a zero time-out, which would spin
        // until the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (m_exitWatch.valid()) {
            pollfd watch { m_exitWatch.get(), POLLIN, 0 };
            ::poll(&watch, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, kExitPollInterval));
        }
    }
    // Also ends what the child started in its group and left behind.
    signal(SIGKILL);
    // Reaping comes last: once a status is stored, signal() does nothing and the group would miss
    // its SIGKILL.
    wait();
}

ExitStatus ChildProcess::terminate(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return m_status.value_or(ExitStatus::signaled(SIGKILL));
    if (reaped())
        return *m_status;
    signal(SIGTERM);
    finishTermination(std::chrono::steady_clock::now() + grace);
    // Set by now, because finishTermination() ends in wait(), which stores a status even when
    // waitid fails.
    return *m_status;
}

Expected<RunResult> ChildProcess::collect(const RunOptions& options)
{
    ProcessExchange exchange(*this, options);
    return exchange.run();
}

Expected<RunResult> run(const SpawnOptions& spawnOptions, const RunOptions& runOptions)
{
    auto child = KIV_TRY(ChildProcess::spawn(spawnOptions));
    return child.collect(runOptions);
}

} // namespace kiv::process
