/*
 * Gives the autonomy tests a log recorder, a clock they move themselves and a polling wait. The
 * recorder and the clock guard their state with a mutex, because the code under test may call them
 * from its own threads. Tests usually pair the recorder with eventually() to wait for a line from
 * another thread.
 */
#pragma once

#include "KivBase/KIVLog.h"
#include "KivBase/Time.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::autonomy::test {

// Every line the shared logger writes while it lives, as "[LEVEL] [subsystem] message".
class CapturedLog {
public:
    CapturedLog()
        : m_scope([this](base::LogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(levelText(level) + " [" + std::string(subsystem) + "] " + std::string(message));
        })
    {
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool has(const std::string& line) const
    {
        // Searches a copy, so the lock is not held while comparing.
        auto all = lines();
        return std::ranges::find(all, line) != all.end();
    }
    bool contains(const std::string& part) const
    {
        auto all = lines();
        return std::ranges::any_of(all, [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

private:
    static std::string levelText(base::LogLevel level)
    {
        switch (level) {
        case base::LogLevel::debug:
            return "[DEBUG]";
        case base::LogLevel::info:
            return "[INFO]";
        case base::LogLevel::warn:
            return "[WARN]";
        case base::LogLevel::error:
            return "[ERROR]";
        }
        // Reached only by a value outside the four enumerators.
        return "[INFO]";
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared last so that the mutex and the lines exist before the sink can be called, and
    // outlive it on destruction.
    base::KIVLog::SinkScope m_scope;
};

// A wall clock the test moves by hand; safe from any thread.
class TestWallClock {
public:
    time::TimePoint now() const
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void advance(std::chrono::milliseconds step)
    {
        std::lock_guard lock(m_mutex);
        m_now += step;
    }
    // The function refers to this clock, which must outlive whoever holds it.
    std::function<time::TimePoint()> function()
    {
        return [this] { return now(); };
    }

private:
    mutable std::mutex m_mutex;
    time::TimePoint m_now { std::chrono::sys_days { std::chrono::year { 2026 } / 12 / 19 } + std::chrono::hours(9) };
};

// Polls until `condition` holds, for at most thirty seconds (a loaded
// machine is slow to schedule the threads).
inline bool eventually(const std::function<bool()>& condition)
{
    // A steady clock, so changes of the system time cannot shorten or stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        // Checked after the condition, which is therefore tried at least once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kiv::autonomy::test
