#include "KivProcess/ChildProcess.h"

#include "KivProcess/ProcessExchange.h"
#include "KivProcess/SpawnRequest.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kiv::process {

namespace {

struct Pipe {
    base::FileDescriptor readEnd;
    base::FileDescriptor writeEnd;
};

Expected<Pipe> makePipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(systemError("pipe2", ""));
    return Pipe { base::FileDescriptor(ends[0]), base::FileDescriptor(ends[1]) };
}

class SpawnActions {
public:
    SpawnActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }
    void fail(int result)
    {
        if (result != 0)
            m_ok = false;
    }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok { false };
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }
    void fail(int result)
    {
        if (result != 0)
            m_ok = false;
    }

private:
    posix_spawnattr_t m_attributes;
    bool m_ok { false };
};

// The parent's ends of the child's standard streams, filled in as the file
// actions are laid out; the child's ends only need to live until the spawn.
struct StreamPlan {
    base::FileDescriptor parentInput;
    base::FileDescriptor parentOutput;
    base::FileDescriptor parentError;
    std::vector<base::FileDescriptor> childEnds;
};

Expected<void> planOutput(SpawnActions& actions, OutputMode mode, int target, int givenDescriptor,
    base::FileDescriptor& parentEnd, StreamPlan& plan)
{
    if (mode == OutputMode::Inherit)
        return {};
    if (mode == OutputMode::Descriptor) {
        actions.fail(::posix_spawn_file_actions_adddup2(actions.get(), givenDescriptor, target));
        return {};
    }
    if (mode == OutputMode::Null) {
        actions.fail(::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0));
        return {};
    }
    auto pipe = KIV_TRY(makePipe());
    actions.fail(::posix_spawn_file_actions_adddup2(actions.get(), pipe.writeEnd.get(), target));
    parentEnd = std::move(pipe.readEnd);
    plan.childEnds.push_back(std::move(pipe.writeEnd));
    return {};
}

Expected<void> planInput(SpawnActions& actions, const SpawnOptions& options, StreamPlan& plan)
{
    switch (options.input) {
    case InputMode::Inherit:
        return {};
    case InputMode::Null:
        actions.fail(::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
        return {};
    case InputMode::Descriptor:
        actions.fail(::posix_spawn_file_actions_adddup2(actions.get(), options.inputDescriptor, STDIN_FILENO));
        return {};
    case InputMode::Pipe: {
        auto pipe = KIV_TRY(makePipe());
        actions.fail(::posix_spawn_file_actions_adddup2(actions.get(), pipe.readEnd.get(), STDIN_FILENO));
        plan.parentInput = std::move(pipe.writeEnd);
        plan.childEnds.push_back(std::move(pipe.readEnd));
        return {};
    }
    }
    return {};
}

bool isUsableDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// posix_spawn reports a failed chdir and a failed exec with the same numbers,
// so name the working directory when it is the one at fault.
Error startError(const SpawnOptions& options, int errorNumber)
{
    std::string text = "could not start " + options.program + ": ";
    if (options.workingDirectory && !isUsableDirectory(*options.workingDirectory))
        text += "working directory " + *options.workingDirectory + ": ";
    return Error { text + std::strerror(errorNumber) };
}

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
        if (!value)
            return {};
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
    if (info.si_code == CLD_EXITED)
        return ExitStatus::exited(info.si_status);
    return ExitStatus::signaled(info.si_status);
}

} // namespace

Expected<ChildProcess> ChildProcess::spawn(const SpawnOptions& options)
{
    auto request = KIV_TRY(SpawnRequest::make(options));

    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return fail("could not start " + options.program + ": out of memory");

    StreamPlan plan;
    KIV_TRY(planInput(actions, options, plan));
    KIV_TRY(planOutput(actions, options.output, STDOUT_FILENO, options.outputDescriptor, plan.parentOutput, plan));
    KIV_TRY(planOutput(actions, options.error, STDERR_FILENO, options.outputDescriptor, plan.parentError, plan));
    // Descriptors the application opened without close-on-exec (by other
    // libraries) must not leak into the child.
    actions.fail(::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1));
    if (options.workingDirectory)
        actions.fail(::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str()));

    // The calling thread may block signals or the application may ignore
    // SIGPIPE; a program expects neither.
    sigset_t emptySet;
    sigemptyset(&emptySet);
    sigset_t defaultSet;
    sigfillset(&defaultSet);
    sigdelset(&defaultSet, SIGKILL);
    sigdelset(&defaultSet, SIGSTOP);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.group == ProcessGroup::Own)
        flags |= POSIX_SPAWN_SETPGROUP;
    attributes.fail(::posix_spawnattr_setsigmask(attributes.get(), &emptySet));
    attributes.fail(::posix_spawnattr_setsigdefault(attributes.get(), &defaultSet));
    attributes.fail(::posix_spawnattr_setpgroup(attributes.get(), 0));
    attributes.fail(::posix_spawnattr_setflags(attributes.get(), flags));
    if (!actions.ok() || !attributes.ok())
        return fail("could not start " + options.program + ": could not prepare the child's descriptors");

    pid_t pid = -1;
    auto spawnCall = options.pathSearch == PathSearch::Yes ? ::posix_spawnp : ::posix_spawn;
    int result = spawnCall(&pid, options.program.c_str(), actions.get(), attributes.get(), request.argv(),
        request.envp());
    if (result != 0)
        return std::unexpected(startError(options, result));

    // Without a pidfd the exit is still found by polling waitid.
    base::FileDescriptor exitWatch(openPidfd(pid));
    ChildProcess child(pid, options.group == ProcessGroup::Own, std::move(plan.parentInput),
        std::move(plan.parentOutput), std::move(plan.parentError), std::move(exitWatch));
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
    if (m_ownGroup)
        ::kill(-m_pid, signalNumber);
    ::kill(m_pid, signalNumber);
}

void ChildProcess::finishTermination(std::chrono::steady_clock::time_point deadline)
{
    while (!hasEnded()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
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
