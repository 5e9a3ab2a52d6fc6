#pragma once

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <QCoreApplication>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace kiv::test {

// How many of this process's descriptors are connected to the socket at `path`.
inline std::size_t connectionsTo(const std::string& path)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        sockaddr_un peer {};
        socklen_t length = sizeof peer;
        if (::getpeername(std::stoi(entry.path().filename().string()), reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX)
            continue;
        auto pathLength = ::strnlen(peer.sun_path, length - offsetof(sockaddr_un, sun_path));
        count += std::string_view(peer.sun_path, pathLength) == path ? 1 : 0;
    }
    return count;
}

// A PulseAudio server of the test's own on a private runtime folder: a null
// sink "kivnull" and, since Qt lists no monitor sources, a plain source
// "kivmic" that remaps the sink's monitor. Set up once for the binary;
// `problem` says why it could not start.
struct PrivatePulseServer {
    // The binary's one server, started at its first use.
    static PrivatePulseServer& shared()
    {
        auto& server = held();
        if (!server)
            server.emplace();
        return *server;
    }

    // Qt keeps its sound-server connections for the life of the process. A
    // server that went while the process tore its statics down would have
    // Qt's sound thread handle the loss beside that teardown, and a fault
    // there ends the binary without a sanitizer's report, since that thread
    // blocks every signal. So the binary ends the server while its
    // application stands, waits until every connection to it is closed (the
    // sound thread closes one only once it has handled the loss), and runs
    // what that left for the main thread, where Qt stops its sound threads;
    // false if the connections were not closed within `limit`.
    static bool endShared(std::chrono::seconds limit)
    {
        auto& server = held();
        if (!server || !server->server)
            return true;
        auto socket = server->folder.file("native");
        server->server->terminate();
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (connectionsTo(socket) > 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        QCoreApplication::processEvents();
        server.reset();
        return true;
    }

    kiv::test::TempDir folder;
    std::optional<process::ChildProcess> server;
    std::string problem;

    std::map<std::string, std::string> environment() const
    {
        return { { "XDG_RUNTIME_DIR", folder.path() }, { "PULSE_RUNTIME_PATH", folder.file("pulse") }, { "HOME", folder.path() },
            { "PULSE_SERVER", "unix:" + folder.file("native") } };
    }

    Expected<process::RunResult> pactl(std::vector<std::string> arguments) const
    {
        return process::run({ .program = "pactl", .arguments = std::move(arguments), .pathSearch = process::PathSearch::Yes,
                                .environmentMode = process::EnvironmentMode::Extend, .environment = environment() },
            { .timeout = std::chrono::milliseconds(5000) });
    }

    PrivatePulseServer()
    {
        auto spawned = process::ChildProcess::spawn({ .program = "pulseaudio",
            .arguments = { "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F", "/dev/null",
                "--load=module-null-sink sink_name=kivnull rate=48000 channels=1",
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + folder.file("native"),
                "--load=module-remap-source master=kivnull.monitor source_name=kivmic source_properties=device.description=KivTestMic" },
            .pathSearch = process::PathSearch::Yes,
            .environmentMode = process::EnvironmentMode::Extend,
            .environment = environment(),
            .output = process::OutputMode::Null,
            .error = process::OutputMode::Null });
        if (!spawned) {
            problem = "pulseaudio could not be started: " + spawned.error().message;
            return;
        }
        server.emplace(std::move(*spawned));
        // Ready once it answers; each try is a real round trip, no timer.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (server->tryWait()) {
                problem = "pulseaudio exited at start";
                return;
            }
            if (auto info = pactl({ "info" }); info && info->status.success())
                break;
        }
        auto source = pactl({ "set-default-source", "kivmic" });
        auto sink = pactl({ "set-default-sink", "kivnull" });
        if (!source || !source->status.success() || !sink || !sink->status.success()) {
            problem = "the private pulseaudio server did not answer";
            return;
        }
        // Qt's audio layer reads these once, at its first use in this process.
        for (const auto& [name, value] : environment())
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static std::optional<PrivatePulseServer>& held()
    {
        static std::optional<PrivatePulseServer> server;
        return server;
    }
};

} // namespace kiv::test
