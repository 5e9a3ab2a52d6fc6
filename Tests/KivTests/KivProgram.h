#pragma once

// The Kiv program as a child process: its environment over a temporary home
// (own data, settings and secrets, no session bus, no display), asking it
// over HTTP, and the settings a test writes before it starts.

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv {

// How long a test waits for the spawned program to reach a step or to end: a
// hang guard only. The sanitized program can take minutes to start on two
// busy cores, and each test goes on (or stops the program) as soon as it has
// seen what it waits for.
inline constexpr std::chrono::seconds programHangGuard = std::chrono::minutes(5);

inline process::SpawnOptions programOptions(const test::TempDir& home, const std::string& port, std::vector<std::string> arguments = {})
{
    process::SpawnOptions options;
    options.program = KIV_PROGRAM_PATH;
    options.arguments = std::move(arguments);
    options.environmentMode = process::EnvironmentMode::Extend;
    options.environment = { { "HOME", home.path() }, { "XDG_DATA_HOME", home.path() + "/share" }, { "XDG_CONFIG_HOME", home.path() + "/config" },
        { "KIV_DATA_DIR", home.path() + "/kiv" }, { "DBUS_SESSION_BUS_ADDRESS", "disabled:" }, { "KIV_PORT", port }, { "KIV_BIND_HOST", "127.0.0.1" },
        { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" }, { "QT_QPA_PLATFORM", "" }, { "KIV_HEADLESS", "" } };
    return options;
}

// The program's standard settings file in `home`, with the mesh switched on
// and its listener on any free port.
inline constexpr std::string_view meshOnSettings = R"({"kiv.mesh.runtimeEnabled":true,"kiv.mesh.port":0})";

inline void switchMeshOn(const test::TempDir& home)
{
    std::filesystem::create_directories(home.path() + "/config/ai.qavo.Kiv");
    std::ofstream(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json") << meshOnSettings;
}

// The program's settings file in `home` with exactly `settings`.
inline void writeSettings(const test::TempDir& home, std::string_view settings)
{
    std::filesystem::create_directories(home.path() + "/config/ai.qavo.Kiv");
    std::ofstream(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json") << settings;
}

// One program run to its end on a thread of its own, telling its gateway
// port and the first time each watched text appears in a line it prints.
struct RunningProgram {
    static constexpr std::string_view gatewayLine = "[Gateway] Brain online — gateway listening on 127.0.0.1:";

    // `prepare` writes into the home what the program finds there when it
    // starts; `limits` are laid on the program as it starts; `launcher`, when
    // given, is a command that ends by running the program with its arguments
    // (exec "$@"), in the same process.
    RunningProgram(std::map<std::string, std::string> environment, std::vector<std::string> watched, std::string_view settings,
        const std::function<void(const test::TempDir&)>& prepare = {}, process::ResourceLimits limits = {}, std::vector<std::string> launcher = {})
    {
        writeSettings(home, settings);
        if (prepare)
            prepare(home);
        for (auto& text : watched)
            seen.emplace(std::move(text), std::make_unique<Sighting>());
        auto options = programOptions(home, "0");
        for (auto& [name, value] : environment)
            options.environment[name] = value;
        options.limits = limits;
        if (!launcher.empty()) {
            options.arguments.insert(options.arguments.begin(), options.program);
            options.arguments.insert(options.arguments.begin(), launcher.begin() + 1, launcher.end());
            options.program = launcher.front();
        }
        auto spawned = process::ChildProcess::spawn(options);
        if (!spawned) {
            problem = spawned.error().message;
            return;
        }
        pid = spawned->pid();
        runner = std::jthread([this, child = std::make_shared<process::ChildProcess>(std::move(*spawned))] {
            process::RunOptions run;
            run.timeout = programHangGuard;
            run.onOutputLine = [this](std::string_view line) {
                {
                    std::lock_guard lock(linesMutex);
                    lines.emplace_back(line);
                }
                linesChanged.notify_all();
                if (auto at = line.find(gatewayLine); at != std::string_view::npos)
                    once(portSet, std::atoi(std::string(line.substr(at + gatewayLine.size())).c_str()));
                for (auto& [text, sighting] : seen)
                    if (line.find(text) != std::string_view::npos)
                        once(sighting->promise, 0);
                std::lock_guard lock(linesMutex);
                everyLine.emplace_back(line);
            };
            run.onErrorLine = [this](std::string_view line) {
                std::lock_guard lock(linesMutex);
                everyLine.emplace_back(line);
            };
            auto result = child->collect(run);
            std::lock_guard lock(mutex);
            exitedCleanly = result && result->status == process::ExitStatus::exited(0);
        });
    }
    ~RunningProgram() { stop(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void stop()
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
        if (runner.joinable())
            runner.join();
        pid = -1;
    }

    // Whether `text` (one of the watched) was printed within `bound`.
    bool saw(const std::string& text, std::chrono::seconds bound = programHangGuard) const
    {
        auto found = seen.find(text);
        return found != seen.end() && found->second->future.wait_for(bound) == std::future_status::ready;
    }

    // Waits until `count` printed lines hold `text`, at most `bound`.
    bool sawLines(std::string_view text, std::size_t count, std::chrono::seconds bound = programHangGuard)
    {
        std::unique_lock lock(linesMutex);
        return linesChanged.wait_for(lock, bound, [&] { return linesHoldingLocked(text) >= count; });
    }
    std::size_t linesHolding(std::string_view text)
    {
        std::lock_guard lock(linesMutex);
        return linesHoldingLocked(text);
    }
    std::size_t linesHoldingLocked(std::string_view text) const
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    template <typename Value>
    static void once(std::promise<Value>& promise, Value value)
    {
        try {
            promise.set_value(value);
        } catch (const std::future_error&) {
        }
    }

    struct Sighting {
        std::promise<int> promise;
        std::shared_future<int> future { promise.get_future().share() };
    };

    test::TempDir home;
    std::string problem;
    pid_t pid { -1 };
    std::promise<int> portSet;
    std::shared_future<int> port { portSet.get_future().share() };
    std::map<std::string, std::unique_ptr<Sighting>> seen;
    std::mutex mutex;
    bool exitedCleanly { false };
    std::mutex linesMutex;
    std::condition_variable linesChanged;
    std::vector<std::string> lines;
    // Every line of standard output and standard error, in the order they came.
    std::vector<std::string> everyLine;
    std::jthread runner;
};

inline sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// curl's answer to a JSON POST (or `method`) of `body` to the program's
// `path`, with the gateway's bearer `token`, read to its end; empty when
// curl failed.
inline std::string curlPost(int port, std::string_view path, const std::string& body, std::string_view token, std::string_view method = "POST")
{
    process::SpawnOptions curl;
    curl.program = "/usr/bin/curl";
    curl.arguments = { "-sS", "-N", "-X", std::string(method), "-H", "Content-Type: application/json", "-H", "Authorization: Bearer " + std::string(token),
        "--data-binary", body, "http://127.0.0.1:" + std::to_string(port) + std::string(path) };
    process::RunOptions run;
    run.timeout = programHangGuard;
    auto result = process::run(curl, run);
    return result && result->status.success() ? result->standardOutput : std::string();
}

// Sends `target` to 127.0.0.1:`port` and reads until the server closes;
// the whole answer, head and body.
inline std::string askFor(int port, std::string_view target)
{
    std::string answer;
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return answer;
    auto address = loopback(port);
    timeval timeout { 10, 0 };
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::write(socket, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char chunk[4096];
            for (ssize_t got = 0; (got = ::read(socket, chunk, sizeof chunk)) > 0;)
                answer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(socket);
    return answer;
}

// Whether a new listener could take 127.0.0.1:`port` now.
inline bool canListenOn(int port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    auto address = loopback(port);
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket, 1) == 0;
    ::close(socket);
    return bound;
}

} // namespace kiv
