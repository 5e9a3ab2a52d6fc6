// The Kiv executable itself under Xvfb, started a few times: with a display
// it is the desktop (no headless line, the trace appended by each launch),
// with KIV_HEADLESS set it runs the brain alone; SIGTERM ends both with 0
// and no sanitizer report.

#include "KivProcess/ChildProcess.h"
#include "KivProcess/ProcessExchange.h"

#include "DesktopTestSupport.h"

#include "KivBase/Files.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <string>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kOnlineLine = "Brain online — gateway listening on";

struct ProgramRun {
    process::RunResult result;
    bool answeredHealth { false };
    std::string errors;
};

// Starts Kiv, asks its gateway for health once the brain says it is online,
// then sends SIGTERM and collects the run.
ProgramRun runUntilHealthy(const kiv::test::TempDir& home, std::vector<std::pair<std::string, std::string>> extra)
{
    // The first-run onboarding is done, so the window opens on the shell.
    (void)defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json").setBool(DesktopShellModel::kOnboardingCompletedKey, true);
    auto port = freePort();
    process::SpawnOptions options;
    options.program = KIV_PROGRAM_PATH;
    options.environmentMode = process::EnvironmentMode::Extend;
    options.environment = { { "HOME", home.path() }, { "XDG_DATA_HOME", home.path() + "/share" },
        { "XDG_CONFIG_HOME", home.path() + "/config" }, { "XDG_STATE_HOME", home.path() + "/state" },
        { "KIV_DATA_DIR", home.path() + "/kiv" }, { "KIV_DEBUG_TRACE_FILE", "" }, { "DBUS_SESSION_BUS_ADDRESS", "disabled:" },
        { "KIV_PORT", std::to_string(port) }, { "KIV_BIND_HOST", "127.0.0.1" },
        // No sound server: the audio engine must cope without one.
        { "PULSE_SERVER", "unix:" + home.path() + "/no-sound-server" } };
    for (auto& variable : extra)
        options.environment.insert_or_assign(variable.first, variable.second);
    auto child = process::ChildProcess::spawn(options);
    EXPECT_TRUE(child) << child.error().message;
    if (!child)
        return {};
    ProgramRun run;
    pid_t pid = child->pid();
    std::future<void> asked;
    process::RunOptions collect;
    collect.timeout = std::chrono::seconds(120);
    collect.onOutputLine = [&](std::string_view line) {
        if (line.find(kOnlineLine) == std::string_view::npos || asked.valid())
            return;
        asked = std::async(std::launch::async, [&run, port, pid] {
            auto health = http::HttpClient().send({ .url = localURL(port, "/v1/health") });
            run.answeredHealth = health && health->status == 200;
            ::kill(pid, SIGTERM);
        });
    };
    auto result = process::ProcessExchange(*child, collect).run();
    if (asked.valid())
        asked.wait();
    EXPECT_TRUE(result) << result.error().message;
    if (result)
        run.result = *result;
    return run;
}

TEST(DesktopProgramTest, WithADisplayItIsTheDesktopAndEachLaunchAppendsToTheTrace)
{
    kiv::test::TempDir home;
    // An app the user installed while the registry's files lived in the
    // shared folder, before KIV_DATA_DIR moved them into the data folder.
    const std::string earlierInstalled = R"(["com.example.kept","kiv.chats"])";
    ASSERT_TRUE(base::createDirectories(home.path() + "/share/kiv"));
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/share/kiv/installed_apps.json", earlierInstalled));
    for (int launch = 1; launch <= 2; ++launch) {
        auto run = runUntilHealthy(home, {});
        const auto& errors = run.result.standardError;
        EXPECT_TRUE(run.answeredHealth) << errors;
        EXPECT_EQ(run.result.status, process::ExitStatus::exited(0)) << errors;
        EXPECT_EQ(errors.find("running the brain without a window"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
        EXPECT_NE(run.result.standardOutput.find("Brain offline"), std::string::npos) << run.result.standardOutput;
        // No autonomy switch is set: the research schedule and the
        // distillation job start, the three switched services say how to
        // turn them on. The lines reach standard error, or the brain's log
        // once a brain runs.
        auto output = run.result.standardError + run.result.standardOutput;
        for (const auto* line : { "[Autonomy] Autonomy host booting", "[Autonomy] AutoResearcher scheduler online",
                 "[Autonomy] ZuZ distillation cron registered", "Set \"proactiveAgentEnabled\": true in ",
                 "Set \"modResearcherEnabled\": true in ", "Set \"drevnEnabled\": true in " })
            EXPECT_NE(output.find(line), std::string::npos) << line << " missing from " << output;
        EXPECT_EQ(output.find("ModResearcher scheduler online"), std::string::npos) << output;
        // Without a sound server the missing microphone is said once and
        // the program runs on.
        std::size_t missing = 0;
        for (auto at = output.find("[AudioEngine] No audio capture device found"); at != std::string::npos;
             at = output.find("[AudioEngine] No audio capture device found", at + 1))
            ++missing;
        EXPECT_EQ(missing, 1u) << output;
    }
    auto trace = base::readFile(home.path() + "/state/ai.qavo.Kiv/logs/kiv-debug.log").value_or("");
    std::size_t launches = 0;
    for (auto at = trace.find("[Delegate] applicationDidFinishLaunching"); at != std::string::npos;
         at = trace.find("[Delegate] applicationDidFinishLaunching", at + 1))
        ++launches;
    EXPECT_EQ(launches, 2u) << trace;
    // Each launch registered the built-in apps and put the canvas in front.
    std::size_t refreshes = 0;
    for (auto at = trace.find("[BootGate] refresh() set activeAppID=ai.qavo.apps.canvas"); at != std::string::npos;
         at = trace.find("[BootGate] refresh() set activeAppID=ai.qavo.apps.canvas", at + 1))
        ++refreshes;
    EXPECT_EQ(refreshes, 2u) << trace;
    auto installed = base::readFile(home.path() + "/kiv/kiv/installed_apps.json").value_or("");
    EXPECT_NE(installed.find("\"ai.qavo.apps.knowledge-wiki\""), std::string::npos) << installed;
    EXPECT_NE(installed.find("\"com.example.kept\""), std::string::npos) << installed;
    EXPECT_TRUE(base::fileExists(home.path() + "/kiv/kiv/dock_order.json"));
    EXPECT_EQ(base::readFile(home.path() + "/share/kiv/installed_apps.json").value_or(""), earlierInstalled) << "the earlier file is left alone";
    EXPECT_FALSE(base::fileExists(home.path() + "/share/kiv/dock_order.json"));
}

TEST(DesktopProgramTest, KivHeadlessUnderADisplayRunsTheBrainAlone)
{
    kiv::test::TempDir home;
    auto run = runUntilHealthy(home, { { "KIV_HEADLESS", "1" } });
    const auto& errors = run.result.standardError;
    EXPECT_NE(errors.find("[Brain.INFO] [Kiv] KIV_HEADLESS is set; running the brain without a window.\n"), std::string::npos) << errors;
    EXPECT_TRUE(run.answeredHealth) << errors;
    EXPECT_EQ(run.result.status, process::ExitStatus::exited(0)) << errors;
    EXPECT_FALSE(base::readFile(home.path() + "/state/ai.qavo.Kiv/logs/kiv-debug.log")) << "no desktop, no launch trace";
}

} // namespace
} // namespace kiv::desktop::test
