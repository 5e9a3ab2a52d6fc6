// Start-up of the desktop program to its first rendered frame, against a
// one-rectangle Qt Quick window (kiv-first-frame-reference) in the same run.
// Both are started as a user starts them, on an Xvfb server the benchmark
// starts for itself (or the display given), and timed from the spawn to the
// moment their "First frame shown" line arrives; each is then ended. The
// desktop gets a private home that lives for the whole run, so the first,
// untimed launch lays out its data and the timed ones are the launches a
// user sees every day. Rounds alternate the two programs, so a passing load
// falls on both. No model server is reached (none listens). Beside the
// times it shows how many shared libraries each program has mapped when
// its first frame is shown, as loading and binding them is most of what a
// launch does before it.
//
// Build it optimised, without sanitizers, and run it by hand:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=ON
//   cmake --build build/bench --target kiv-desktop-start-bench
//   build/bench/bench/desktop/kiv-desktop-start-bench [--rounds N] [--display :N] [--desktop PATH]
// --desktop times another build of the program (a copy kept from before a
// change, say) against the same reference. The goal: the desktop's median
// first frame within 1.5 times the reference's.

#include "DesktopBench.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/MappedLibraries.h"
#include "KivTestSupport/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kiv;

constexpr std::string_view kFirstFrameLine = "First frame shown";
constexpr std::chrono::seconds kFrameDeadline { 60 };
constexpr std::chrono::milliseconds kQuitGrace { 15000 };

struct Launch {
    double milliseconds { 0 };
    // Resident memory when the first frame was shown.
    double residentMegabytes { 0 };
    // Distinct shared libraries mapped at that moment.
    double libraries { 0 };
    // What the program itself logged, counted from its process's start.
    std::optional<long> reportedMilliseconds {};
};

struct Options {
    int rounds { 9 };
    std::optional<std::string> display {};
    std::string desktop { KIV_DESKTOP_PROGRAM };
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--rounds")
            options.rounds = std::atoi(argv[i + 1]);
        else if (flag == "--display")
            options.display = argv[i + 1];
        else if (flag == "--desktop")
            options.desktop = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1 && options.rounds > 0;
}

using bench::median;
using bench::printLoad;
using bench::residentMegabytes;

[[noreturn]] void fail(const std::string& message)
{
    bench::fail("kiv-desktop-start-bench", message);
}

// "… First frame shown 812 ms after the process started" gives 812.
std::optional<long> reportedAge(std::string_view line)
{
    const auto at = line.find(kFirstFrameLine);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string rest(line.substr(at + kFirstFrameLine.size()));
    char* end = nullptr;
    const long value = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || std::string_view(end).find("ms") == std::string_view::npos)
        return std::nullopt;
    return value;
}

// Reads both output pipes until a line holds the first-frame mark (or, with
// no mark, until both close); the child's other lines are dropped.
std::optional<std::string> readOutput(process::ChildProcess& child, Clock::time_point deadline, std::string_view mark)
{
    std::map<int, std::string> pending { { child.outputDescriptor(), {} }, { child.errorDescriptor(), {} } };
    while (Clock::now() < deadline) {
        std::vector<pollfd> watched;
        for (const auto& [fd, text] : pending)
            watched.push_back({ fd, POLLIN, 0 });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(left, 1))) < 0)
            return std::nullopt;
        for (const pollfd& entry : watched) {
            if (!(entry.revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = read(entry.fd, buffer, sizeof buffer);
            if (got <= 0) {
                pending.erase(entry.fd);
                if (pending.empty())
                    return std::nullopt;
                continue;
            }
            std::string& text = pending[entry.fd];
            text.append(buffer, static_cast<size_t>(got));
            for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
                std::string line = text.substr(0, end);
                text.erase(0, end + 1);
                if (!mark.empty() && line.find(mark) != std::string::npos)
                    return line;
            }
        }
    }
    return std::nullopt;
}

Launch launch(const std::string& program, const std::map<std::string, std::string>& environment)
{
    process::SpawnOptions spawn;
    spawn.program = program;
    spawn.environmentMode = process::EnvironmentMode::Extend;
    spawn.environment = environment;
    const auto start = Clock::now();
    auto child = process::ChildProcess::spawn(spawn);
    if (!child)
        fail("cannot start " + program + ": " + child.error().message);
    const auto line = readOutput(*child, start + kFrameDeadline, kFirstFrameLine);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!line)
        fail(program + " showed no first frame within " + std::to_string(kFrameDeadline.count()) + " s");
    Launch result { elapsed, residentMegabytes(child->pid()), static_cast<double>(test::mappedLibraries(child->pid()).size()),
        reportedAge(*line) };
    // Its quit's lines are read too, so a full pipe cannot hold it up.
    child->requestTermination();
    readOutput(*child, Clock::now() + kQuitGrace, {});
    child->terminate(std::chrono::milliseconds(0));
    return result;
}

struct Series {
    std::vector<double> milliseconds;
    std::vector<double> megabytes;
    std::vector<double> libraries;
    std::vector<double> reported;

    void add(const Launch& launch)
    {
        milliseconds.push_back(launch.milliseconds);
        megabytes.push_back(launch.residentMegabytes);
        libraries.push_back(launch.libraries);
        if (launch.reportedMilliseconds)
            reported.push_back(static_cast<double>(*launch.reportedMilliseconds));
    }
};

void printSeries(const char* name, const Series& series)
{
    std::printf("  %-10s first frame median %7.1f ms (min %7.1f, max %7.1f), resident %6.1f MB, %3.0f libraries mapped", name,
        median(series.milliseconds), *std::min_element(series.milliseconds.begin(), series.milliseconds.end()),
        *std::max_element(series.milliseconds.begin(), series.milliseconds.end()), median(series.megabytes), median(series.libraries));
    if (!series.reported.empty())
        std::printf(", its own log %7.1f ms", median(series.reported));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--rounds N] [--display :N] [--desktop PATH]\n", argv[0]);
        return 2;
    }
    bench::VirtualDisplay display;
    if (options.display)
        display.name = *options.display;
    else
        display = bench::startDisplay("kiv-desktop-start-bench");

    test::TempDir home;
    const std::map<std::string, std::string> environment {
        { "DISPLAY", display.name },
        { "QT_QPA_PLATFORM", "xcb" },
        { "HOME", home.path() },
        { "XDG_DATA_HOME", home.file("data") },
        { "XDG_CONFIG_HOME", home.file("config") },
        { "XDG_CACHE_HOME", home.file("cache") },
        { "KIV_DATA_DIR", home.file("data/ai.qavo.Kiv") },
        { "DBUS_SESSION_BUS_ADDRESS", "disabled:" },
        // Another copy of the gateway may hold the usual port.
        { "KIV_PORT", "0" },
    };

    std::printf("display %s, %d rounds, each program once untimed first; desktop %s\n", display.name.c_str(), options.rounds,
        options.desktop.c_str());
    printLoad("at the start");
    std::fflush(stdout);
    launch(KIV_FIRST_FRAME_REFERENCE, environment);
    launch(options.desktop, environment);
    Series reference;
    Series desktop;
    for (int round = 0; round < options.rounds; ++round) {
        reference.add(launch(KIV_FIRST_FRAME_REFERENCE, environment));
        desktop.add(launch(options.desktop, environment));
        std::printf("  round %d: reference %.1f ms, desktop %.1f ms\n", round + 1, reference.milliseconds.back(), desktop.milliseconds.back());
        std::fflush(stdout);
    }
    printSeries("reference", reference);
    printSeries("desktop", desktop);
    constexpr double goal = 1.5;
    const double ratio = median(desktop.milliseconds) / median(reference.milliseconds);
    std::printf("  ratio: desktop %.1f ms = %.2fx the reference's %.1f ms (goal <= %.1fx): %s\n", median(desktop.milliseconds), ratio,
        median(reference.milliseconds), goal, ratio <= goal ? "met" : "not met");
    printLoad("at the end");
    return 0;
}
