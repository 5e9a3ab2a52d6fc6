#pragma once

#include "KivBase/KIVLog.h"

#include <mutex>
#include <string>
#include <string_view>

namespace kiv::test {

// The leveled logger's lines while it lives, each as the program prints it
// ("[Brain.DEBUG] [subsystem] message"), debug lines included whatever the
// environment says of them.
class LoggedLines {
public:
    LoggedLines()
        : m_scope([this](base::LogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(m_mutex);
            m_text += base::logLine(level, subsystem, message);
            m_text += '\n';
        })
    {
    }

    std::string text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    base::KIVLog::SinkScope m_scope;
};

} // namespace kiv::test
