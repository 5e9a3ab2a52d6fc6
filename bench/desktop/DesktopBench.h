/*
 * Helpers that start a private X server and read figures from the system; a server that cannot
 * start ends the program through fail. The caller must keep the returned display while its windows
 * are needed, since it owns the server.
 */
#pragma once

// What the desktop benchmarks share: an Xvfb server of their own, the load
// average, a process's resident memory and a median.

#include "KivProcess/ChildProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kiv::bench {

[[noreturn]] inline void fail(const char* bench, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", bench, message.c_str());
    std::exit(1);
}

// An Xvfb server on a display number it picks itself, ended with the bench.
struct VirtualDisplay {
    std::optional<process::ChildProcess> server;
    std::string name;
};

inline VirtualDisplay startDisplay(const char* bench)
{
    process::SpawnOptions spawn;
    spawn.program = "Xvfb";
    spawn.pathSearch = process::PathSearch::Yes;
    spawn.arguments = { "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp" };
    spawn.error = process::OutputMode::Null;
    auto server = process::ChildProcess::spawn(spawn);
    if (!server)
        fail(bench, "cannot start Xvfb (install the xvfb package): " + server.error().message);
    std::string number;
    char c = 0;
    // Blocks until Xvfb writes its number and a newline: "99\n" becomes ":99". If it exits first,
    // the read ends the loop and number stays empty.
    while (read(server->outputDescriptor(), &c, 1) == 1 && c != '\n')
        number += c;
    if (number.empty())
        fail(bench, "Xvfb did not report its display");
    return { std::move(*server), ":" + number };
}

inline double residentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is in kB, so 204800 gives 200; strtod skips the leading blanks and stops at
        // the unit. A process that is gone has no such line and counts as 0.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// Takes a copy, so the caller's order is kept. The list must not be empty; 9, 1, 5, 3 gives (3 +
// 5) / 2 = 4.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline void printLoad(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("  load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace kiv::bench
