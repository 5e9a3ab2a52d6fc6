#pragma once

#include "KivFlux/ComfyClient.h"
#include "KivTestSupport/FakeComfyUI.h"

#include <mutex>
#include <string>
#include <vector>

namespace kiv::flux::test {

// The failure lines a client reported, in order.
class LineLog {
public:
    LogError sink()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The poll's one-second waits pass at once.
inline void noWait(std::chrono::nanoseconds, std::stop_token) { }

inline ComfyConnection connectionTo(const std::string& baseURL, LineLog& log, const Clock* clock = nullptr)
{
    return { .baseURL = baseURL, .healthCacheDuration = 60, .logError = log.sink(), .clock = clock, .sleeper = noWait };
}

// A port nothing listens on.
inline constexpr const char* downServer = "http://127.0.0.1:1";

} // namespace kiv::flux::test
