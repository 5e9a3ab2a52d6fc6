#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::process {

class MemoryBudget;

// Every child gets its standard input from one of these.
enum class InputMode {
    Null,       // /dev/null: the child sees end of file at once
    Inherit,    // the application's own standard input
    Pipe,       // a pipe the parent writes (run() writes RunOptions::input)
    Descriptor, // SpawnOptions::inputDescriptor, for example one end of a socket pair
};

enum class OutputMode {
    Pipe,       // captured by the parent
    Null,       // /dev/null
    Inherit,    // the application's own stream
    Descriptor, // SpawnOptions::outputDescriptor, for example a log file
};

enum class PathSearch { No, Yes };

enum class EnvironmentMode {
    Inherit, // the application's environment unchanged
    Replace, // exactly SpawnOptions::environment, nothing else
    Extend,  // the application's environment with SpawnOptions::environment laid over it
};

// A child in its own process group can be ended together with everything it
// started (a shell's children, a wrapper script's server).
enum class ProcessGroup { Own, Inherit };

// Whether the kernel ends the child (SIGKILL) when the thread that started
// it ends, and so whenever Kiv dies, a kill -9 included, where no destructor
// runs. For a child collected on the thread that starts it: one handed to
// another thread, or meant to outlive its starter's thread, survives.
enum class ParentDeath { Survive, EndChild };

// Kernel limits laid on the child alone (setrlimit's, counted by the child
// and what it starts); an unset one is left as the child inherits it.
// Memory has no such limit here: RLIMIT_AS counts reservations (thread
// stacks, allocator arenas) that grow with the core count, so a program's
// memory is watched as it runs instead (ResidentMemoryWatch).
struct ResourceLimits {
    // RLIMIT_CPU, soft and hard alike: the kernel kills the child with
    // SIGKILL once it has used this much processor time.
    std::optional<std::uint64_t> cpuSeconds {};
    // RLIMIT_FSIZE: a write past it ends the child with SIGXFSZ.
    std::optional<std::uint64_t> fileSizeBytes {};
    // RLIMIT_NOFILE, soft and hard alike: the descriptors it may hold open.
    std::optional<std::uint64_t> openFiles {};
};

struct SpawnOptions {
    // A path, used as it is, unless pathSearch is Yes and it holds no slash.
    std::string program {};
    // The arguments after the program name; never passed through a shell.
    std::vector<std::string> arguments {};
    PathSearch pathSearch = PathSearch::No;
    std::optional<std::string> workingDirectory {};
    EnvironmentMode environmentMode = EnvironmentMode::Inherit;
    std::map<std::string, std::string> environment {};
    InputMode input = InputMode::Null;
    // Borrowed, not owned: the caller closes its copy after spawning.
    int inputDescriptor = -1;
    OutputMode output = OutputMode::Pipe;
    OutputMode error = OutputMode::Pipe;
    // Borrowed like inputDescriptor; used by either stream set to Descriptor.
    int outputDescriptor = -1;
    ProcessGroup group = ProcessGroup::Own;
    ParentDeath parentDeath = ParentDeath::Survive;
    ResourceLimits limits {};
};

inline constexpr std::chrono::milliseconds kDefaultTerminateGrace { 5000 };
inline constexpr std::size_t kDefaultOutputLimit = 1024 * 1024;
inline constexpr std::size_t kDefaultLineLimit = 1024 * 1024;
// Stands between the head and the tail of a stream kept in two parts.
inline constexpr std::string_view kCutMarker = "\n\n[... output cut: the middle was dropped ...]\n\n";

// Called with one line of output, without its line break. A line longer than
// RunOptions::lineLimit arrives in pieces of that size.
using LineHandler = std::function<void(std::string_view line)>;

struct RunOptions {
    // Written to the child's standard input when that is a pipe, which is then
    // closed so the child sees end of file.
    std::string input {};
    // Counted from the spawn. No value: the child may run for ever.
    std::optional<std::chrono::milliseconds> timeout {};
    // Time between SIGTERM and SIGKILL when the run is ended early.
    std::chrono::milliseconds terminateGrace = kDefaultTerminateGrace;
    // Bytes kept from each of standard output and standard error; the rest is
    // read and dropped so the child never blocks on a full pipe.
    std::size_t outputLimit = kDefaultOutputLimit;
    // Bytes also kept from the end of a stream that outgrew outputLimit; the
    // text is then the head, kCutMarker and this tail. 0 keeps the head only.
    std::size_t tailLimit = 0;
    std::size_t lineLimit = kDefaultLineLimit;
    // Lines as they arrive, on the running thread, in order per stream.
    LineHandler onOutputLine {};
    LineHandler onErrorLine {};
    // The unterminated rest of standard output at its end; absent, it goes
    // to onOutputLine like any other line.
    LineHandler onOutputRest {};
    // A stop request ends the child as a time-out does.
    std::stop_token stopToken {};
    // The memory the child (and what it starts) holds is watched against
    // this budget, shared with other runs; told to end, it is killed.
    std::shared_ptr<MemoryBudget> memoryBudget {};
};

struct ExitStatus {
    enum class Kind { Exited, Signaled };
    Kind kind = Kind::Exited;
    // The exit code, or the number of the signal that ended the child.
    int code = 0;

    static ExitStatus exited(int code) { return { Kind::Exited, code }; }
    static ExitStatus signaled(int signal) { return { Kind::Signaled, signal }; }
    bool success() const { return kind == Kind::Exited && code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

struct RunResult {
    ExitStatus status {};
    std::string standardOutput {};
    std::string standardError {};
    bool outputTruncated = false;
    bool errorTruncated = false;
    // How many bytes of each stream arrived beyond outputLimit.
    std::size_t outputDroppedBytes = 0;
    std::size_t errorDroppedBytes = 0;
    // The time-out expired while the child was still running.
    bool timedOut = false;
    // A stop was requested while the child was still running.
    bool stopped = false;
    // It was killed for the memory it held (RunOptions::memoryBudget).
    bool memoryExceeded = false;
    // From the spawn until the child was reaped.
    std::chrono::milliseconds duration { 0 };
};

} // namespace kiv::process
