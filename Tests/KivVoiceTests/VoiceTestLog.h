/*
 * Collects log lines for tests under a mutex, from construction until destruction.
 */
#pragma once

#include "KivBase/KIVLog.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::voice::test {

// The leveled logger's lines while it lives, as "[LEVEL] [subsystem] message".
class CapturedLines {
public:
    CapturedLines()
        : m_scope([this](base::LogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(m_mutex);
            KIV_GCC_STRING_CONCAT_BEGIN
            m_lines.push_back("[" + std::string(base::logLevelText(level)) + "] [" + std::string(subsystem) + "] " + std::string(message));
            KIV_GCC_STRING_CONCAT_END
        })
    {
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // Counts matching lines, not matches: a line holding the text twice adds one. It searches a
    // copy, so logging is not blocked meanwhile.
    std::size_t count(std::string_view text) const
    {
        std::size_t found = 0;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                ++found;
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared last, so the sink starts after the mutex and the list exist and ends before they
    // are destroyed.
    base::KIVLog::SinkScope m_scope;
};

} // namespace kiv::voice::test
