#pragma once

#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::test {

// A PulseAudio server of the test's own on a private runtime folder: a null
// sink "kivnull" and, since Qt lists no monitor sources, a plain source
// "kivmic" that remaps the sink's monitor. Set up once for the binary;
// `problem` says why it could not start.
struct PrivatePulseServer {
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
};

} // namespace kiv::test
