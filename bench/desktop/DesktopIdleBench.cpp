// What an idle desktop costs, beside a one-rectangle Qt Quick window
// (kiv-first-frame-reference) in the same run: each program is started as a
// user starts it on an Xvfb server the benchmark starts for itself (or the
// display given), left alone for the settling time after its first frame,
// then watched for the measuring time: the processor time of its process
// and every process it started, that of the core orb's page renderer (a
// Chromium renderer child) alone, the frames its windows drew per second
// (Qt's own per-frame line, qt.scenegraph.time.renderloop) and its resident
// memory at the end. The desktop runs on a private home with its onboarding
// done (the canvas and the agent's orb shown), with the onboarding shown,
// with its window unmapped by xdotool (what a window manager does to a
// minimised window), minimised under openbox (started for that case only,
// when it is installed), with KIV_REDUCE_MOTION=1, and after the pointer
// crossed the orb and left the window (xdotool) once settled, measured
// from 20 s after, and 40 s after 2,000 agents were made over POST
// /v1/agents (curl); each line ends with how long SIGTERM took to end it
// (the bound is 10 s).
// No model server is reached (none listens).
//
// Build it optimised, without sanitizers, and run it by hand:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=ON
//   cmake --build build/bench --target kiv-desktop-idle-bench
//   build/bench/bench/desktop/kiv-desktop-idle-bench [--settle S] [--measure S] [--display :N] [--desktop PATH] [--only TEXT]
// --only runs only the desktop's cases whose name holds TEXT ("shown", "minimised").
// The goal: the idle desktop with its orb resting at most 2 % of a core
// under Xvfb's software rasteriser, and as little with its window unmapped
// or motion reduced; its resident memory at the end (settle plus measure
// after the first frame) within 1.3 times that at its first frame.

#include "DesktopBench.h"

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kiv;

constexpr const char* kBench = "kiv-desktop-idle-bench";
constexpr std::string_view kFirstFrameLine = "First frame shown";
constexpr std::string_view kFrameLine = "syncAndRender: frame rendered in";
constexpr std::string_view kRendererFlag = "--type=renderer";
constexpr std::string_view kOnboardingKey = "kiv.onboarding.completed";
constexpr std::chrono::seconds kFrameDeadline { 180 };
constexpr std::chrono::milliseconds kQuitGrace { 15000 };
constexpr std::chrono::milliseconds kPollStep { 200 };
constexpr int kAfterPassageSeconds = 20;

struct Options {
    int settleSeconds { 30 };
    int measureSeconds { 60 };
    std::optional<std::string> display {};
    std::string desktop { KIV_DESKTOP_PROGRAM };
    // Only the desktop's cases whose name holds this (the reference always runs).
    std::string only {};
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--settle")
            options.settleSeconds = std::atoi(argv[i + 1]);
        else if (flag == "--measure")
            options.measureSeconds = std::atoi(argv[i + 1]);
        else if (flag == "--display")
            options.display = argv[i + 1];
        else if (flag == "--desktop")
            options.desktop = argv[i + 1];
        else if (flag == "--only")
            options.only = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1 && options.settleSeconds >= 0 && options.measureSeconds > 0;
}

std::string readWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t occurrences(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The processes `root` started, and theirs, found by their parents in /proc.
std::vector<pid_t> descendants(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    if (auto* folder = opendir("/proc")) {
        while (auto* entry = readdir(folder)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            const auto stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            parents[pid] = parent;
        }
        closedir(folder);
    }
    std::vector<pid_t> found { root };
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i])
                found.push_back(pid);
    return found;
}

// User and system time of one process so far, in seconds.
double processorSeconds(pid_t pid)
{
    const auto stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    // Fields 3 to 13, then utime and stime (14 and 15).
    for (int i = 3; i <= 13; ++i)
        rest >> field;
    double user = 0;
    double system = 0;
    rest >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool isRenderer(pid_t pid)
{
    auto line = readWhole("/proc/" + std::to_string(pid) + "/cmdline");
    for (auto& c : line)
        if (c == '\0')
            c = ' ';
    return line.find(kRendererFlag) != std::string::npos;
}

struct Snapshot {
    std::map<pid_t, double> seconds;
    std::size_t logBytes { 0 };
    Clock::time_point at;
};

Snapshot snapshot(pid_t root, const std::string& log)
{
    Snapshot taken;
    for (auto pid : descendants(root))
        taken.seconds[pid] = processorSeconds(pid);
    taken.logBytes = readWhole(log).size();
    taken.at = Clock::now();
    return taken;
}

struct Figures {
    double corePercent { 0 };
    double rendererPercent { 0 };
    double framesPerSecond { 0 };
    double residentMegabytes { 0 };
    double treeMegabytes { 0 };
    // The main process's resident memory when its first frame was shown.
    double firstFrameMegabytes { 0 };
    // From SIGTERM to its end.
    double quitSeconds { 0 };
};

Figures between(pid_t root, const Snapshot& start, const Snapshot& end, const std::string& log)
{
    const double span = std::chrono::duration<double>(end.at - start.at).count();
    double all = 0;
    double renderer = 0;
    for (const auto& [pid, seconds] : end.seconds) {
        auto before = start.seconds.find(pid);
        const double used = seconds - (before == start.seconds.end() ? 0 : before->second);
        all += used;
        if (isRenderer(pid))
            renderer += used;
    }
    const auto text = readWhole(log);
    const auto frames = occurrences(std::string_view(text).substr(start.logBytes, end.logBytes - start.logBytes), kFrameLine);
    double tree = 0;
    for (const auto& [pid, seconds] : end.seconds)
        tree += bench::residentMegabytes(pid);
    return { 100 * all / span, 100 * renderer / span, static_cast<double>(frames) / span, bench::residentMegabytes(root), tree };
}

void waitSeconds(int seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

enum class Hiding { None, Unmap, Minimise };

// The X windows of `pid` (by _NET_WM_PID), unmapped or minimised with xdotool.
void hideWindows(pid_t pid, const std::string& display, Hiding hiding)
{
    process::SpawnOptions search;
    search.program = "xdotool";
    search.pathSearch = process::PathSearch::Yes;
    search.arguments = { "search", "--onlyvisible", "--pid", std::to_string(pid) };
    search.environmentMode = process::EnvironmentMode::Extend;
    search.environment = { { "DISPLAY", display } };
    auto found = process::run(search, {});
    if (!found || found->standardOutput.empty())
        bench::fail(kBench, "xdotool found no window of the desktop to hide (install the xdotool package)");
    std::istringstream ids(found->standardOutput);
    for (std::string id; std::getline(ids, id);) {
        auto hide = search;
        hide.arguments = { hiding == Hiding::Minimise ? "windowminimize" : "windowunmap", id };
        (void)process::run(hide, {});
    }
}

// What a person, or another client of the gateway, did before the window
// was left alone.
enum class Touch { None, PointerPassage, ManyAgents };

struct Scenario {
    std::string name;
    std::string program;
    std::map<std::string, std::string> environment;
    Hiding hiding { Hiding::None };
    Touch touch { Touch::None };
};

constexpr std::string_view kBenchToken = "idle-bench-token";
constexpr int kManyAgents = 2000;
constexpr int kAfterAgentsSeconds = 40;
constexpr std::chrono::seconds kQuitBound { 10 };

// A port nothing listens on now, for the gateway to take.
int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        bench::fail(kBench, "cannot find a free port for the gateway");
    ::close(probe);
    return ntohs(address.sin_port);
}

// Agents made one after another over POST /v1/agents, as a script does:
// one curl that sends them all in turn.
void makeAgents(const Scenario& scenario, int count)
{
    const auto config = scenario.environment.at("HOME") + "/agents.curl";
    {
        std::ofstream out(config);
        for (int i = 0; i < count; ++i) {
            out << "url = \"http://127.0.0.1:" << scenario.environment.at("KIV_PORT") << "/v1/agents\"\n"
                << "header = \"Authorization: Bearer " << kBenchToken << "\"\n"
                << "header = \"Content-Type: application/json\"\n"
                << "data = \"{\\\"id\\\":\\\"bench-" << i << "\\\",\\\"displayName\\\":\\\"Bench " << i
                << "\\\",\\\"description\\\":\\\"d\\\",\\\"voice\\\":\\\"v\\\"}\"\n"
                << "output = \"/dev/null\"\n";
            if (i + 1 < count)
                out << "next\n";
        }
    }
    process::SpawnOptions curl;
    curl.program = "curl";
    curl.pathSearch = process::PathSearch::Yes;
    curl.arguments = { "-sS", "-K", config };
    auto ran = process::run(curl, {});
    if (!ran)
        bench::fail(kBench, "curl did not run: " + ran.error().message);
}

// xdotool on the display, its standard output; the benchmark fails without it.
std::string xdotool(const std::string& display, std::vector<std::string> arguments)
{
    process::SpawnOptions spawn;
    spawn.program = "xdotool";
    spawn.pathSearch = process::PathSearch::Yes;
    spawn.arguments = std::move(arguments);
    spawn.environmentMode = process::EnvironmentMode::Extend;
    spawn.environment = { { "DISPLAY", display } };
    auto ran = process::run(spawn, {});
    if (!ran)
        bench::fail(kBench, "xdotool did not run (install the xdotool package): " + ran.error().message);
    return ran->standardOutput;
}

// The pointer crosses the middle of the main window (where the agent's orb
// stands) for about a second, then leaves the window for the screen's far
// corner, as a person's hand passes over it.
void passPointerOver(pid_t pid, const std::string& display)
{
    std::istringstream ids(xdotool(display, { "search", "--onlyvisible", "--pid", std::to_string(pid) }));
    std::string window;
    if (!std::getline(ids, window) || window.empty())
        bench::fail(kBench, "xdotool found no window of the desktop to pass the pointer over");
    std::map<std::string, int> geometry;
    std::istringstream lines(xdotool(display, { "getwindowgeometry", "--shell", window }));
    for (std::string line; std::getline(lines, line);)
        if (auto equals = line.find('='); equals != std::string::npos)
            geometry[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    const int y = geometry["Y"] + geometry["HEIGHT"] / 2;
    constexpr int kSteps = 20;
    for (int step = 0; step <= kSteps; ++step) {
        const int x = geometry["X"] + geometry["WIDTH"] * (step + 1) / (kSteps + 2);
        xdotool(display, { "mousemove", std::to_string(x), std::to_string(y) });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::istringstream screen(xdotool(display, { "getdisplaygeometry" }));
    int width = 0;
    int height = 0;
    screen >> width >> height;
    xdotool(display, { "mousemove", std::to_string(std::max(0, width - 1)), std::to_string(std::max(0, height - 1)) });
}


std::optional<std::string> openboxPath()
{
    for (const char* candidate : { "/usr/bin/openbox", "/usr/local/bin/openbox" })
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return std::nullopt;
}

// A window manager on the display for a minimising case, ended with it.
std::optional<process::ChildProcess> startWindowManager(const Scenario& scenario)
{
    process::SpawnOptions spawn;
    spawn.program = *openboxPath();
    spawn.arguments = { "--sm-disable" };
    spawn.environmentMode = process::EnvironmentMode::Extend;
    spawn.environment = { { "DISPLAY", scenario.environment.at("DISPLAY") }, { "HOME", scenario.environment.at("HOME") } };
    spawn.output = process::OutputMode::Null;
    spawn.error = process::OutputMode::Null;
    auto manager = process::ChildProcess::spawn(spawn);
    if (!manager)
        bench::fail(kBench, "cannot start openbox: " + manager.error().message);
    // Give it the display before the desktop maps its window.
    waitSeconds(2);
    return std::move(*manager);
}

Figures measure(const Scenario& scenario, const Options& options, const std::string& display)
{
    std::optional<process::ChildProcess> windowManager;
    if (scenario.hiding == Hiding::Minimise)
        windowManager = startWindowManager(scenario);
    const auto log = scenario.environment.at("KIV_DEBUG_TRACE_FILE");
    const int descriptor = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        bench::fail(kBench, "cannot write " + log);
    process::SpawnOptions spawn;
    spawn.program = scenario.program;
    spawn.environmentMode = process::EnvironmentMode::Extend;
    spawn.environment = scenario.environment;
    spawn.output = process::OutputMode::Descriptor;
    spawn.error = process::OutputMode::Descriptor;
    spawn.outputDescriptor = descriptor;
    auto child = process::ChildProcess::spawn(spawn);
    ::close(descriptor);
    if (!child)
        bench::fail(kBench, "cannot start " + scenario.program + ": " + child.error().message);
    const auto deadline = Clock::now() + kFrameDeadline;
    while (readWhole(log).find(kFirstFrameLine) == std::string::npos) {
        if (Clock::now() > deadline)
            bench::fail(kBench, scenario.name + " showed no first frame within " + std::to_string(kFrameDeadline.count()) + " s");
        std::this_thread::sleep_for(kPollStep);
    }
    const double firstFrameMegabytes = bench::residentMegabytes(child->pid());
    waitSeconds(options.settleSeconds);
    if (scenario.touch == Touch::PointerPassage) {
        passPointerOver(child->pid(), display);
        // The orb is to rest this long after the pointer left.
        waitSeconds(kAfterPassageSeconds);
    }
    if (scenario.touch == Touch::ManyAgents) {
        makeAgents(scenario, kManyAgents);
        waitSeconds(kAfterAgentsSeconds);
    }
    if (scenario.hiding != Hiding::None) {
        hideWindows(child->pid(), display, scenario.hiding);
        // The hidden window's last frames are not what it costs hidden.
        waitSeconds(2);
    }
    const auto start = snapshot(child->pid(), log);
    waitSeconds(options.measureSeconds);
    const auto end = snapshot(child->pid(), log);
    auto figures = between(child->pid(), start, end, log);
    figures.firstFrameMegabytes = firstFrameMegabytes;
    const auto asked = Clock::now();
    child->requestTermination();
    while (!child->tryWait() && Clock::now() - asked < kQuitGrace)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    figures.quitSeconds = std::chrono::duration<double>(Clock::now() - asked).count();
    child->terminate(kQuitGrace);
    return figures;
}

void printFigures(const std::string& name, const Figures& figures)
{
    std::printf("  %-28s %6.1f %% of a core, page renderer %5.1f %%, %5.1f frames/s, resident %6.1f MB (with its children %6.1f MB),"
                " %6.1f MB at its first frame (%.2fx), ended %.1f s after SIGTERM%s\n",
        name.c_str(), figures.corePercent, figures.rendererPercent, figures.framesPerSecond, figures.residentMegabytes, figures.treeMegabytes,
        figures.firstFrameMegabytes, figures.residentMegabytes / figures.firstFrameMegabytes, figures.quitSeconds,
        figures.quitSeconds > static_cast<double>(kQuitBound.count()) ? " (over its 10 s)" : "");
    std::fflush(stdout);
}

std::map<std::string, std::string> homeEnvironment(const test::TempDir& home, const std::string& display)
{
    return {
        { "DISPLAY", display },
        { "QT_QPA_PLATFORM", "xcb" },
        { "HOME", home.path() },
        { "XDG_DATA_HOME", home.file("data") },
        { "XDG_CONFIG_HOME", home.file("config") },
        { "XDG_CACHE_HOME", home.file("cache") },
        { "XDG_STATE_HOME", home.file("state") },
        { "KIV_DATA_DIR", home.file("data/ai.qavo.Kiv") },
        { "DBUS_SESSION_BUS_ADDRESS", "disabled:" },
        { "KIV_PORT", "0" },
        { "KIV_DEBUG_TRACE_FILE", home.file("idle.log") },
        { "PULSE_SERVER", "unix:" + home.file("no-sound-server") },
        { "QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true" },
    };
}

// As root Chromium cannot run its sandbox and the desktop shows no web page
// (the core orb among them) unless told to run pages without it.
void allowPagesAsRoot(std::map<std::string, std::string>& environment)
{
    if (::geteuid() == 0)
        environment["KIV_WEB_SANDBOX"] = "off";
}

void storeOnboardingDone(const test::TempDir& home)
{
    std::filesystem::create_directories(home.file("config/ai.qavo.Kiv"));
    std::ofstream settings(home.file("config/ai.qavo.Kiv/ai.qavo.Kiv.json"));
    settings << "{\"" << kOnboardingKey << "\":true}\n";
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--settle S] [--measure S] [--display :N] [--desktop PATH] [--only TEXT]\n", argv[0]);
        return 2;
    }
    bench::VirtualDisplay display;
    if (options.display)
        display.name = *options.display;
    else
        display = bench::startDisplay(kBench);

    std::printf("display %s, settle %d s after the first frame, measure %d s; desktop %s\n", display.name.c_str(), options.settleSeconds,
        options.measureSeconds, options.desktop.c_str());
    bench::printLoad("at the start");
    std::fflush(stdout);
    test::TempDir reference;
    test::TempDir shown;
    test::TempDir passedOver;
    test::TempDir manyAgents;
    test::TempDir onboarding;
    test::TempDir unmapped;
    test::TempDir minimised;
    test::TempDir still;
    for (const auto* home : { &shown, &passedOver, &manyAgents, &unmapped, &minimised, &still })
        storeOnboardingDone(*home);
    auto agentsEnvironment = homeEnvironment(manyAgents, display.name);
    agentsEnvironment["KIV_PORT"] = std::to_string(freePort());
    agentsEnvironment["KIV_GATEWAY_TOKEN"] = std::string(kBenchToken);
    auto stillEnvironment = homeEnvironment(still, display.name);
    stillEnvironment["KIV_REDUCE_MOTION"] = "1";
    std::vector<Scenario> scenarios {
        { "reference window", KIV_FIRST_FRAME_REFERENCE, homeEnvironment(reference, display.name) },
        { "desktop, window shown", options.desktop, homeEnvironment(shown, display.name) },
        { "desktop, pointer passed over", options.desktop, homeEnvironment(passedOver, display.name), Hiding::None, Touch::PointerPassage },
        { "desktop, 2,000 agents made", options.desktop, agentsEnvironment, Hiding::None, Touch::ManyAgents },
        { "desktop, onboarding", options.desktop, homeEnvironment(onboarding, display.name) },
        { "desktop, window unmapped", options.desktop, homeEnvironment(unmapped, display.name), Hiding::Unmap },
        { "desktop, reduced motion", options.desktop, stillEnvironment },
    };
    if (openboxPath())
        scenarios.insert(scenarios.end() - 1,
            Scenario { "desktop, minimised (openbox)", options.desktop, homeEnvironment(minimised, display.name), Hiding::Minimise });
    else
        std::printf("  openbox is not installed: no case minimises the window under a window manager\n");
    if (::geteuid() == 0)
        std::printf("  running as root: the desktop's web pages run without Chromium's sandbox (KIV_WEB_SANDBOX=off)\n");
    for (auto& scenario : scenarios)
        allowPagesAsRoot(scenario.environment);
    for (const auto& scenario : scenarios)
        if (scenario.program != options.desktop || scenario.name.find(options.only) != std::string::npos)
            printFigures(scenario.name, measure(scenario, options, display.name));
    bench::printLoad("at the end");
    return 0;
}
