#pragma once

#include "KivProcess/ProcessTypes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>

namespace kiv::process::test {

inline SpawnOptions shell(const std::string& script)
{
    SpawnOptions options;
    options.program = "/bin/sh";
    options.arguments = { "-c", script };
    return options;
}

// True once `pid` no longer runs. An orphaned grandchild is reaped by init
// at its own pace, so a zombie counts as gone.
inline bool processGone(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

inline bool waitUntilGone(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(10))
{
    auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!processGone(pid)) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace kiv::process::test
