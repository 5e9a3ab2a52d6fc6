/*
 * Starts a program with its standard streams wired up and returns its pid with the parent's pipe
 * ends. The stream choices are laid out as a list of steps, which either posix_spawn carries out
 * or a forked child runs by hand. The fork is used when the child must confine itself or die with
 * its parent. That child reports a failure through a close-on-exec pipe, so end of file there
 * tells the parent that the exec went through. Whatever needs memory is built before the fork, and
 * the plan must outlive the start.
 */
#include "KivProcess/ChildStart.h"

#include "KivProcess/ChildConfinement.h"
#include "KivProcess/SpawnRequest.h"

#include "KivBase/Environment.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kiv::process {

namespace {

// What the child does to its descriptors before the program runs, in order.
// One plan serves both ways of starting a child.
struct ChildStep {
    enum class Kind { duplicate, openFile };
    Kind kind { Kind::duplicate };
    // A duplicate step uses source, an openFile step uses path and flags; target is the child's
    // descriptor number in both.
    int source { -1 };
    int target { -1 };
    const char* path { nullptr };
    int flags { 0 };
};

// The parent's ends of the child's standard streams, filled in as the steps
// are laid out; the child's ends only need to live until the start.
struct StreamPlan {
    std::vector<ChildStep> steps;
    base::FileDescriptor parentInput;
    base::FileDescriptor parentOutput;
    base::FileDescriptor parentError;
    // Steps name their sources by bare number, so these must stay open until the start. They close
    // with the plan; a write end left open in the parent would keep its own reads from ever seeing
    // the end of the output.
    std::vector<base::FileDescriptor> childEnds;
};

struct Pipe {
    base::FileDescriptor readEnd;
    base::FileDescriptor writeEnd;
};

Expected<Pipe> makePipe()
{
    int ends[2];
    // Close-on-exec is set at creation, because a program started meanwhile by another thread
    // could otherwise inherit an end and hold the pipe open for as long as it runs.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(systemError("pipe2", ""));
    return Pipe { base::FileDescriptor(ends[0]), base::FileDescriptor(ends[1]) };
}

Expected<void> planOutput(OutputMode mode, int target, int givenDescriptor, base::FileDescriptor& parentEnd, StreamPlan& plan)
{
    // Without a step the child simply keeps the parent's stream.
    if (mode == OutputMode::Inherit)
        return {};
    if (mode == OutputMode::Descriptor) {
        plan.steps.push_back({ .kind = ChildStep::Kind::duplicate, .source = givenDescriptor, .target = target });
        return {};
    }
    if (mode == OutputMode::Null) {
        plan.steps.push_back({ .kind = ChildStep::Kind::openFile, .target = target, .path = "/dev/null", .flags = O_WRONLY });
        return {};
    }
    // What is left gets a pipe. If its write end is 8 and the target is 1, the step duplicates 8
    // onto 1, and the caller keeps the read end.
    auto pipe = KIV_TRY(makePipe());
    plan.steps.push_back({ .kind = ChildStep::Kind::duplicate, .source = pipe.writeEnd.get(), .target = target });
    parentEnd = std::move(pipe.readEnd);
    plan.childEnds.push_back(std::move(pipe.writeEnd));
    return {};
}

Expected<void> planInput(const SpawnOptions& options, StreamPlan& plan)
{
    switch (options.input) {
    case InputMode::Inherit:
        return {};
    case InputMode::Null:
        plan.steps.push_back({ .kind = ChildStep::Kind::openFile, .target = STDIN_FILENO, .path = "/dev/null", .flags = O_RDONLY });
        return {};
    case InputMode::Descriptor:
        plan.steps.push_back({ .kind = ChildStep::Kind::duplicate, .source = options.inputDescriptor, .target = STDIN_FILENO });
        return {};
    case InputMode::Pipe: {
        // The ends are swapped compared with planOutput(): the child reads, and the parent ends
        // the input by closing its write end.
        auto pipe = KIV_TRY(makePipe());
        plan.steps.push_back({ .kind = ChildStep::Kind::duplicate, .source = pipe.readEnd.get(), .target = STDIN_FILENO });
        plan.parentInput = std::move(pipe.writeEnd);
        plan.childEnds.push_back(std::move(pipe.readEnd));
        return {};
    }
    }
    return {};
}

Expected<StreamPlan> planStreams(const SpawnOptions& options)
{
    StreamPlan plan;
    KIV_TRY(planInput(options, plan));
    KIV_TRY(planOutput(options.output, STDOUT_FILENO, options.outputDescriptor, plan.parentOutput, plan));
    KIV_TRY(planOutput(options.error, STDERR_FILENO, options.outputDescriptor, plan.parentError, plan));
    return plan;
}

bool isUsableDirectory(const std::string& path)
{
    struct stat info {};
    // Entering a directory takes search permission, which is what X_OK asks about here.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// posix_spawn reports a failed chdir and a failed exec with the same numbers,
// so name the working directory when it is the one at fault.
Error startError(const SpawnOptions& options, int errorNumber)
{
    // For program "tool" and a missing directory /work the text becomes "could not start tool:
    // working directory /work: No such file or directory". The directory is examined only now,
    // after the failure.
    std::string text = "could not start " + options.program + ": ";
    if (options.workingDirectory && !isUsableDirectory(*options.workingDirectory))
        text += "working directory " + *options.workingDirectory + ": ";
    return Error { text + std::strerror(errorNumber) };
}

// Gathers the results of many calls into one flag: fail() takes a returned error number, 0 leaves
// the flag as it was, and ok() can be asked once after the last call.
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

// Keeps the same running flag as SpawnActions, here for the signal mask, the signal defaults and
// the process group.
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

Expected<pid_t> spawnedByPosix(const SpawnOptions& options, const StreamPlan& plan, SpawnRequest& request)
{
    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return fail("could not start " + options.program + ": out of memory");
    // The child performs file actions in the order they were added. Streams come first, while
    // their sources are still open, then everything from 3 up is closed, then the directory
    // changes.
    for (const auto& step : plan.steps) {
        if (step.kind == ChildStep::Kind::duplicate)
            actions.fail(::posix_spawn_file_actions_adddup2(actions.get(), step.source, step.target));
        else
            actions.fail(::posix_spawn_file_actions_addopen(actions.get(), step.target, step.path, step.flags, 0));
    }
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
    // An attribute set below takes effect only if its flag is given here, so the group call is
    // harmless when the child shares its parent's group.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.group == ProcessGroup::Own)
        flags |= POSIX_SPAWN_SETPGROUP;
    attributes.fail(::posix_spawnattr_setsigmask(attributes.get(), &emptySet));
    attributes.fail(::posix_spawnattr_setsigdefault(attributes.get(), &defaultSet));
    // Group 0 asks for a new group whose id is the child's own pid, which ChildProcess::signal()
    // later addresses as the negative pid.
    attributes.fail(::posix_spawnattr_setpgroup(attributes.get(), 0));
    attributes.fail(::posix_spawnattr_setflags(attributes.get(), flags));
    if (!actions.ok() || !attributes.ok())
        return fail("could not start " + options.program + ": could not prepare the child's descriptors");

    pid_t pid = -1;
    auto spawnCall = options.pathSearch == PathSearch::Yes ? ::posix_spawnp : ::posix_spawn;
    int result = spawnCall(&pid, options.program.c_str(), actions.get(), attributes.get(), request.argv(), request.envp());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (result != 0)
        return std::unexpected(startError(options, result));
    return pid;
}

// Where the child tries to run the program: the path itself, or each folder
// of PATH in turn as posix_spawnp looks, made in the parent so the child
// allocates nothing.
std::vector<std::string> programCandidates(const SpawnOptions& options)
{
    // A name with a slash is a path already and is not searched for.
    if (options.pathSearch == PathSearch::No || options.program.find('/') != std::string::npos)
        return { options.program };
    const auto searched = base::searchPathVariable();
    const std::string all = searched && !searched->empty() ? *searched : std::string("/bin:/usr/bin");
    std::string_view folders = all;
    std::vector<std::string> candidates;
    // An empty entry means the current directory. For "tool", the variable "/usr/bin::/bin" gives
    // "/usr/bin/tool", "./tool" and "/bin/tool". The result holds at least one entry.
    while (true) {
        auto colon = folders.find(':');
        auto folder = folders.substr(0, colon);
        candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + options.program);
        if (colon == std::string_view::npos)
            return candidates;
        folders.remove_prefix(colon + 1);
    }
}

// How far a forked child came before it failed, with the failure's number.
struct ChildFailure {
    enum class Stage : int { exec, confinement };
    Stage stage { Stage::exec };
    int errorNumber { 0 };
};

[[noreturn]] void childFails(int report, ChildFailure::Stage stage, int errorNumber)
{
    // The record is small enough for a pipe write to be atomic, so the parent gets all of it or
    // nothing. _exit then skips exit handlers and the flushing of stdio buffers copied from the
    // parent.
    const ChildFailure failure { stage, errorNumber };
    [[maybe_unused]] auto written = ::write(report, &failure, sizeof failure);
    ::_exit(127);
}

int applyStep(const ChildStep& step)
{
    if (step.kind == ChildStep::Kind::duplicate) {
        // dup2 onto itself keeps close-on-exec; posix_spawn clears it.
        if (step.source == step.target)
            return ::fcntl(step.target, F_SETFD, 0) == 0 ? 0 : errno;
        return ::dup2(step.source, step.target) >= 0 ? 0 : errno;
    }
    int opened = ::open(step.path, step.flags | O_CLOEXEC);
    if (opened < 0)
        return errno;
    // open returns the lowest free number, so it can land on the target itself if that was closed;
    // then only close-on-exec has to be cleared.
    if (opened == step.target)
        return ::fcntl(opened, F_SETFD, 0) == 0 ? 0 : errno;
    // The error is taken before close, which could overwrite errno.
    int result = ::dup2(opened, step.target) >= 0 ? 0 : errno;
    ::close(opened);
    return result;
}

// Every descriptor above the standard three is closed at the exec, the
// failure report's own pipe included, which stays usable until then.
int closeOthersAtExec()
{
    // The range is only marked, not closed, so the steps' sources and the report pipe keep working
    // up to the exec.
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return 0;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return errno;
    // Used when close_range or its flag is not available. Numbers that are not open make fcntl
    // fail, which does not matter: with a limit of 1024 it tries 3 to 1023.
    for (rlim_t descriptor = STDERR_FILENO + 1; descriptor < limit.rlim_cur; ++descriptor)
        ::fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
    return 0;
}

// Runs in the forked child, which must allocate nothing and take no lock:
// another thread of the parent may have held one at the fork.
[[noreturn]] void becomeTheProgram(const SpawnOptions& options, const StreamPlan& plan, const std::vector<std::string>& candidates,
    char* const* argv, char* const* envp, const ChildConfinement* confinement, pid_t parent, int report)
{
    using Stage = ChildFailure::Stage;
    // Signals are still blocked from SignalsHeld. Handlers must go back to default before the mask
    // is lifted below, or the application's handlers could run in this child.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP)
            ::sigaction(number, &standard, nullptr);
    }
    // The parent waits on the report pipe until the exec, so the group exists before anyone can
    // signal it.
    if (options.group == ProcessGroup::Own && ::setpgid(0, 0) != 0)
        childFails(report, Stage::exec, errno);
    if (options.parentDeath == ParentDeath::EndChild) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            childFails(report, Stage::exec, errno);
        // The parent died between the fork and the watch: nobody will reap
        // or end this child.
        if (::getppid() != parent)
            ::_exit(127);
    }
    for (const auto& step : plan.steps) {
        if (int failed = applyStep(step))
            childFails(report, Stage::exec, failed);
    }
    if (int failed = closeOthersAtExec())
        childFails(report, Stage::exec, failed);
    // Done before the exec, so a relative program path or search folder is resolved from the new
    // directory, as on the posix_spawn path.
    if (options.workingDirectory && ::chdir(options.workingDirectory->c_str()) != 0)
        childFails(report, Stage::exec, errno);
    // Laid on after the steps, so opening /dev/null is not subject to it, while the exec below is.
    if (confinement) {
        if (int failed = confinement->applyToThisProcess())
            childFails(report, Stage::confinement, failed);
    }
    // The mask survives an exec, so without this the program would start with every signal
    // blocked.
    sigset_t emptySet;
    sigemptyset(&emptySet);
    ::sigprocmask(SIG_SETMASK, &emptySet, nullptr);
    int failure = ENOENT;
    bool refused = false;
    for (const auto& candidate : candidates) {
        ::execve(candidate.c_str(), argv, envp);
        failure = errno;
        refused = refused || failure == EACCES;
        // A missing or refused candidate lets the search go on; another error means a file was
        // found that cannot be run, and it is reported as it is.
        if (failure != ENOENT && failure != ENOTDIR && failure != EACCES)
            break;
    }
    // A refusal outweighs a later miss: EACCES in the first folder and ENOENT in the second report
    // EACCES.
    const bool notFound = failure == ENOENT || failure == ENOTDIR;
    childFails(report, Stage::exec, refused && notFound ? EACCES : failure);
}

// Blocks every signal on the calling thread while it lives, so no handler
// of the application runs in a child before it has set them to default.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t everything;
        sigfillset(&everything);
        ::pthread_sigmask(SIG_SETMASK, &everything, &m_previous);
    }
    // Runs in the parent only, since the child never leaves becomeTheProgram() and sets its own
    // mask there.
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

Expected<pid_t> forkedChild(const SpawnOptions& options, const StreamPlan& plan, SpawnRequest& request, const ChildConfinement* confinement)
{
    // Candidates, argument and environment vectors and the parent's pid are all fetched before the
    // fork, because the child may not allocate.
    const auto candidates = programCandidates(options);
    auto report = KIV_TRY(makePipe());
    char* const* argv = request.argv();
    char* const* envp = request.envp();
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    {
        SignalsHeld held;
        pid = ::fork();
        if (pid == 0)
            becomeTheProgram(options, plan, candidates, argv, envp, confinement, parent, report.writeEnd.get());
    }
    // errno is still the one from fork, as pthread_sigmask returns its error instead of setting
    // errno.
    if (pid < 0)
        return std::unexpected(startError(options, errno));
    // The parent's copy must be closed before the read, or the pipe would never reach end of file
    // after a successful exec.
    report.writeEnd.reset();
    ChildFailure failure {};
    ssize_t got = -1;
    do
        got = ::read(report.readEnd.get(), &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    // A successful exec closes the child's write end without a record, so the read gives 0 and the
    // program is running.
    if (got != static_cast<ssize_t>(sizeof failure))
        return pid;
    int status = 0;
    // No ChildProcess owns this pid yet, so the failed child is reaped here.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (failure.stage == ChildFailure::Stage::confinement)
        return fail("could not start " + options.program + ": could not confine it: " + std::strerror(failure.errorNumber));
    return std::unexpected(startError(options, failure.errorNumber));
}

} // namespace

Expected<StartedChild> startChild(const SpawnOptions& options, const ChildConfinement* confinement)
{
    auto request = KIV_TRY(SpawnRequest::make(options));
    auto plan = KIV_TRY(planStreams(options));
    // posix_spawn has no action for a confinement or a parent-death signal, so either one calls
    // for the fork.
    const bool childPrepares = confinement || options.parentDeath == ParentDeath::EndChild;
    auto pid = KIV_TRY(childPrepares ? forkedChild(options, plan, request, confinement) : spawnedByPosix(options, plan, request));
    // Only the parent's ends move out; the child's ends close when the plan goes out of scope.
    return StartedChild { pid, std::move(plan.parentInput), std::move(plan.parentOutput), std::move(plan.parentError) };
}

} // namespace kiv::process
