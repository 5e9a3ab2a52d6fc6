#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"
#include "KivProcess/ProcessTypes.h"

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace kiv::process {

class ChildConfinement;
struct ConfinedChild;
struct FileConfinement;

// One started program. Dropping it ends the program (SIGTERM, a short grace,
// SIGKILL) and reaps it, so no child outlives its owner or lingers as a zombie.
// A value is used from one thread at a time; many values may live on many
// threads, since each waits on its own process id only.
class ChildProcess {
public:
    static constexpr std::chrono::milliseconds kDestructorGrace { 1000 };

    // Starts the program with an explicit argument vector, never a shell. The
    // child receives only descriptors 0 to 2.
    static Expected<ChildProcess> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }

    // The parent's ends of the pipes chosen in SpawnOptions, -1 otherwise.
    // Writing to a closed standard input raises SIGPIPE unless the
    // application ignores it; collect() guards against that itself.
    int inputDescriptor() const { return m_input.get(); }
    int outputDescriptor() const { return m_output.get(); }
    int errorDescriptor() const { return m_error.get(); }
    void closeInput() { m_input.reset(); }

    // Becomes readable once the child has ended (a pidfd), -1 on kernels
    // without one. Lets a supervisor poll for the exit beside its other work.
    int exitDescriptor() const { return m_exitWatch.get(); }

    // The status when the child has ended (reaping it), nothing while it runs.
    std::optional<ExitStatus> tryWait();
    // Blocks until the child ends.
    ExitStatus wait();
    // Sends SIGTERM to the child (and its process group) and returns at once;
    // does nothing once the child was reaped.
    void requestTermination() const;
    // Asks the child (and its process group) to end, waits up to `grace`, then
    // kills what is left and reaps the child.
    ExitStatus terminate(std::chrono::milliseconds grace = kDefaultTerminateGrace);

    // Feeds RunOptions::input, drains both output pipes concurrently, enforces
    // the time-out and the output cap, and reaps the child.
    Expected<RunResult> collect(const RunOptions& options);

private:
    ChildProcess(pid_t pid, bool ownGroup, base::FileDescriptor input, base::FileDescriptor output,
        base::FileDescriptor error, base::FileDescriptor exitWatch);

    friend class ProcessExchange;
    friend Expected<ConfinedChild> spawnConfined(const SpawnOptions& options, const FileConfinement& confinement);

    // `confinement`, when given, is laid by the child on itself before the program runs.
    static Expected<ChildProcess> spawnWith(const SpawnOptions& options, const ChildConfinement* confinement);

    // How often the exit is checked on kernels without a pidfd to wait on.
    static constexpr std::chrono::milliseconds kExitPollInterval { 10 };

    bool reaped() const { return m_status.has_value(); }
    // Whether the child has ended, without reaping it, so its process id (and
    // group id) stay reserved and safe to signal.
    bool hasEnded() const;
    // Signals the child's whole group when it has one; only while unreaped.
    void signal(int signalNumber) const;
    // Ends the child after it was asked with SIGTERM: waits until `deadline`,
    // then SIGKILLs whatever is left of the group.
    void finishTermination(std::chrono::steady_clock::time_point deadline);
    void release();

    pid_t m_pid { -1 };
    bool m_ownGroup { false };
    std::optional<ExitStatus> m_status;
    std::chrono::steady_clock::time_point m_startedAt;
    base::FileDescriptor m_input;
    base::FileDescriptor m_output;
    base::FileDescriptor m_error;
    base::FileDescriptor m_exitWatch;
};

// Starts a program and collects it in one blocking call. A program that cannot
// be started is an error: "could not start <program>: <reason>".
Expected<RunResult> run(const SpawnOptions& spawnOptions, const RunOptions& runOptions = {});

} // namespace kiv::process
