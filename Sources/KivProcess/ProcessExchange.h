#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"
#include "KivProcess/ChildProcess.h"
#include "KivProcess/MemoryBudget.h"
#include "KivProcess/StreamCapture.h"

#include <functional>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace kiv::process {

// One poll(2) loop that feeds a child's standard input, drains its output and
// error pipes together (so a child flooding one of them never deadlocks), and
// ends the child on time-out or stop request.
class ProcessExchange {
public:
    using Clock = std::chrono::steady_clock;

    // After the child ends, output still in flight is read for this long at
    // most: a background grandchild holding the pipe open must not keep the
    // caller waiting.
    static constexpr std::chrono::milliseconds kDrainAfterExit { 500 };
    static constexpr std::size_t kReadChunk = 64 * 1024;
    // How often a run under a memory budget is looked at.
    static constexpr std::chrono::milliseconds kMemoryLookInterval { 10 };

    ProcessExchange(ChildProcess& child, const RunOptions& options);

    Expected<RunResult> run();

private:
    Expected<void> prepare();
    Expected<void> pollOnce();
    int pollTimeout(Clock::time_point now) const;
    void writeInput();
    void readFrom(base::FileDescriptor& pipe, StreamCapture& capture);
    void checkTime(Clock::time_point now);
    void checkExit(Clock::time_point now);
    void checkMemory();
    void beginTermination(Clock::time_point now);
    bool finished(Clock::time_point now) const;
    RunResult result();

    ChildProcess& m_child;
    const RunOptions& m_options;
    StreamCapture m_output;
    StreamCapture m_error;
    std::string_view m_pendingInput;
    base::FileDescriptor m_stopEvent;
    std::optional<Clock::time_point> m_deadline;
    std::optional<Clock::time_point> m_killAt;
    std::optional<Clock::time_point> m_endedAt;
    bool m_timedOut { false };
    bool m_stopped { false };
    bool m_memoryExceeded { false };
    std::optional<BudgetedMemoryWatch> m_memory;
    std::vector<char> m_buffer;
    // Declared last so it is gone before the event it writes to.
    std::optional<std::stop_callback<std::function<void()>>> m_stopCallback;
};

} // namespace kiv::process
