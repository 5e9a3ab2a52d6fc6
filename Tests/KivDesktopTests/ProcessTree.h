#pragma once

// The processes a program under test started, found by their command lines
// in /proc: a web engine's helpers run below the program, not beside it.

#include "KivBase/Files.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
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

// `root` and every process below it, by their parents in /proc.
inline std::vector<pid_t> processTree(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> parents;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front())))
            continue;
        const pid_t pid = std::atoi(name.c_str());
        if (auto parent = parentOf(pid))
            parents.emplace_back(pid, *parent);
    }
    std::vector<pid_t> tree { root };
    for (std::size_t at = 0; at < tree.size(); ++at)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[at])
                tree.push_back(pid);
    return tree;
}

// The processor time, user and system, that `pid` has used so far.
inline std::chrono::duration<double> processorTime(pid_t pid)
{
    auto stat = base::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    auto nameEnd = stat.rfind(") ");
    if (nameEnd == std::string::npos)
        return {};
    // After the name: fields 3 to 13, then utime and stime.
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string skipped;
    for (int field = 3; field <= 13; ++field)
        fields >> skipped;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return std::chrono::duration<double>((user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// The processor time `root` and everything below it use over `span`, as a
// share of one core: only the time they spent, whatever else the machine does.
inline double coreShareOver(pid_t root, std::chrono::milliseconds span)
{
    auto sum = [](const std::map<pid_t, std::chrono::duration<double>>& times) {
        double total = 0;
        for (const auto& [pid, time] : times)
            total += time.count();
        return total;
    };
    std::map<pid_t, std::chrono::duration<double>> before;
    for (auto pid : processTree(root))
        before[pid] = processorTime(pid);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    std::map<pid_t, std::chrono::duration<double>> after;
    for (auto pid : processTree(root))
        after[pid] = processorTime(pid);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A process that ended in the span took its time with it; one that began
    // in it counts from nothing.
    for (const auto& [pid, time] : before)
        if (!after.contains(pid))
            after[pid] = time;
    return (sum(after) - sum(before)) / elapsed;
}

} // namespace kiv::desktop::test
