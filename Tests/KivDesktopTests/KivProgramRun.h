#pragma once

// The Kiv executable started as the person starts it, on a home of the
// test's own: it runs until its brain says it is online, answers one health
// request and ends on SIGTERM.

#include "KivProcess/ChildProcess.h"
#include "KivProcess/ProcessExchange.h"

#include "DesktopTestSupport.h"

#include "KivBase/Files.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::desktop::test {

inline constexpr std::string_view kOnlineLine = "Brain online — gateway listening on";

struct ProgramRun {
    process::RunResult result;
    bool answeredHealth { false };
    std::string errors;
    // Seconds from the start to the brain's online line, and from there to
    // the program's end; -1 for a step it never reached.
    double onlineAfter { -1 };
    double endedAfter { -1 };
};

// How Kiv is started on `home`, its onboarding done so the window opens on
// the shell; KIV_PORT is `port` unless it is absent.
inline process::SpawnOptions programLaunch(const kiv::test::TempDir& home, std::optional<std::uint16_t> port,
    std::vector<std::pair<std::string, std::string>> extra)
{
    (void)defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json").setBool(DesktopShellModel::kOnboardingCompletedKey, true);
    process::SpawnOptions options;
    options.program = KIV_PROGRAM_PATH;
    options.environmentMode = process::EnvironmentMode::Extend;
    options.environment = { { "HOME", home.path() }, { "XDG_DATA_HOME", home.path() + "/share" },
        { "XDG_CONFIG_HOME", home.path() + "/config" }, { "XDG_STATE_HOME", home.path() + "/state" },
        { "KIV_DATA_DIR", home.path() + "/kiv" }, { "KIV_DEBUG_TRACE_FILE", "" }, { "DBUS_SESSION_BUS_ADDRESS", "disabled:" },
        { "KIV_BIND_HOST", "127.0.0.1" },
        // No sound server: the audio engine must cope without one.
        { "PULSE_SERVER", "unix:" + home.path() + "/no-sound-server" } };
    if (port)
        options.environment.insert_or_assign("KIV_PORT", std::to_string(*port));
    for (auto& variable : extra)
        options.environment.insert_or_assign(variable.first, variable.second);
    return options;
}

// Starts Kiv, asks its gateway for health once the brain says it is online,
// then sends SIGTERM and collects the run. The port is a free one handed in
// KIV_PORT, unless `configuredPort` names the one the home's settings hold:
// then KIV_PORT is left out and health is asked there.
inline ProgramRun runUntilHealthy(const kiv::test::TempDir& home, std::vector<std::pair<std::string, std::string>> extra,
    std::optional<std::uint16_t> configuredPort = std::nullopt)
{
    auto port = configuredPort.value_or(freePort());
    auto options = programLaunch(home, configuredPort ? std::nullopt : std::optional(port), std::move(extra));
    auto child = process::ChildProcess::spawn(options);
    EXPECT_TRUE(child) << child.error().message;
    if (!child)
        return {};
    ProgramRun run;
    pid_t pid = child->pid();
    std::future<void> asked;
    process::RunOptions collect;
    // Only a bound against a hang: a loaded machine may take well over a
    // minute to bring the window and the brain up and down again.
    collect.timeout = std::chrono::seconds(300);
    const auto started = std::chrono::steady_clock::now();
    auto since = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    std::chrono::steady_clock::time_point online;
    collect.onOutputLine = [&](std::string_view line) {
        if (line.find(kOnlineLine) == std::string_view::npos || asked.valid())
            return;
        online = std::chrono::steady_clock::now();
        run.onlineAfter = since(started);
        asked = std::async(std::launch::async, [&run, port, pid] {
            auto health = http::HttpClient().sendReadingRefusals({ .url = localURL(port, "/v1/health") });
            run.answeredHealth = health && health->status == 200;
            ::kill(pid, SIGTERM);
        });
    };
    auto result = process::ProcessExchange(*child, collect).run();
    if (asked.valid()) {
        run.endedAfter = since(online);
        asked.wait();
    }
    EXPECT_TRUE(result) << result.error().message;
    if (result)
        run.result = *result;
    return run;
}

inline constexpr std::string_view kFirstFrameLine = "First frame shown";

struct FirstFrameRun {
    process::RunResult result;
    // The program's /proc/<pid>/maps as its first frame was reported.
    std::string maps;
    // The names of its threads then, one a line.
    std::string threads;
};

// The names the threads of `pid` gave themselves, one a line.
inline std::string threadNames(pid_t pid)
{
    std::string names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        names += base::readFile(task.path().string() + "/comm").value_or("");
    return names;
}

// Starts Kiv on a free port with `extra`, reads what it has mapped and the
// threads it runs once it reports its first frame, then sends SIGTERM and
// collects the run.
inline FirstFrameRun runUntilFirstFrame(const kiv::test::TempDir& home, std::vector<std::pair<std::string, std::string>> extra = {})
{
    auto child = process::ChildProcess::spawn(programLaunch(home, freePort(), std::move(extra)));
    EXPECT_TRUE(child) << child.error().message;
    if (!child)
        return {};
    FirstFrameRun run;
    pid_t pid = child->pid();
    std::once_flag shown;
    auto atLine = [&](std::string_view line) {
        if (line.find(kFirstFrameLine) == std::string_view::npos)
            return;
        std::call_once(shown, [&] {
            run.maps = base::readFile("/proc/" + std::to_string(pid) + "/maps").value_or("");
            run.threads = threadNames(pid);
            ::kill(pid, SIGTERM);
        });
    };
    process::RunOptions collect;
    collect.timeout = std::chrono::seconds(300);
    collect.onOutputLine = atLine;
    collect.onErrorLine = atLine;
    auto result = process::ProcessExchange(*child, collect).run();
    EXPECT_TRUE(result) << result.error().message;
    if (result)
        run.result = *result;
    return run;
}

} // namespace kiv::desktop::test
