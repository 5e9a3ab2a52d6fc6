#pragma once

// Fixture files and the code index's log lines.

#include "KivBase/KIVLog.h"

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kiv::codeindex::test {

// Writes `contents` to `path`, making its folders.
inline void write(const std::string& path, std::string_view contents)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Sets a file's modification time to `seconds` after 1970.
inline bool setModified(const std::string& path, double seconds)
{
    const double whole = std::floor(seconds);
    timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>(std::lround((seconds - whole) * 1e9));
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The lines the shared logger receives while the value lives.
class CodeIndexLogLines {
public:
    std::vector<std::string> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    base::KIVLog::SinkScope m_scope { [this](base::LogLevel level, std::string_view subsystem, std::string_view message) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(base::logLine(level, subsystem, message));
    } };
};

} // namespace kiv::codeindex::test
