#pragma once

// The processes a program under test started, found by their command lines
// in /proc: a web engine's helpers run below the program, not beside it.

#include "KivBase/Files.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop::test {

// The parent's id in /proc/<pid>/stat.
inline std::optional<pid_t> parentOf(pid_t pid)
{
    auto stat = base::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    auto nameEnd = stat.rfind(") ");
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // After the name: the state, then the parent's id.
    return static_cast<pid_t>(std::atoi(stat.c_str() + nameEnd + 4));
}

// The processes below `ancestor` whose command line holds `part` (a web
// engine helper's "--type=renderer", say).
inline std::vector<pid_t> descendantsRunning(pid_t ancestor, std::string_view part)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front())))
            continue;
        const pid_t pid = std::atoi(name.c_str());
        auto command = base::readFile(entry.path().string() + "/cmdline").value_or("");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(part) == std::string::npos)
            continue;
        for (auto above = parentOf(pid); above && *above > 1; above = parentOf(*above))
            if (*above == ancestor) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

} // namespace kiv::desktop::test
