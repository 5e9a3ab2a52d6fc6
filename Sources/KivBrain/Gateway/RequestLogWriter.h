#pragma once

#include "KivBase/KIVLog.h"
#include "KivBrain/LineBudget.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kiv::brain {

// How many request lines of outside callers are written one by one; the
// rest are counted by their address group and told in one line a second.
using RequestLineRate = LineRate;

// Request lines written to standard output by a thread of their own, so the
// network thread never waits on the terminal or a pipe. A backlog past its cap
// drops lines and says how many. Past its rate, no caller grows the log (or a
// journal behind it) at the speed it sends: its lines are folded into a count.
// Any other line of the program written meanwhile waits for the lines held
// here, so the log keeps the order in which things happened.
class RequestLogWriter {
public:
    explicit RequestLogWriter(RequestLineRate rate = {});
    ~RequestLogWriter();
    RequestLogWriter(const RequestLogWriter&) = delete;
    RequestLogWriter& operator=(const RequestLogWriter&) = delete;

    // `group` is the caller's address group for a line that may be folded.
    void push(std::string_view line, std::optional<std::string_view> group = std::nullopt);

    // Writes what is held now, before the caller writes a line of its own.
    void flush();

private:
    using Clock = std::chrono::steady_clock;

    void run(std::stop_token stop);
    bool admitted(std::string_view group, Clock::time_point now);
    std::string foldedLine();
    void writeHeld(std::unique_lock<std::mutex>& held);

    std::mutex m_writeMutex; // held from taking a batch to its end on the output
    std::mutex m_mutex;
    std::condition_variable_any m_pending;
    std::string m_backlog;
    std::size_t m_dropped { 0 };
    LineBudget m_budget;
    std::map<std::string, std::size_t, std::less<>> m_folded;
    std::optional<Clock::time_point> m_foldingSince;
    base::HeldLinesScope m_heldLines;
    std::jthread m_thread;
};

} // namespace kiv::brain
