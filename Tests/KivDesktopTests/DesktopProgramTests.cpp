// The Kiv executable itself under Xvfb, started a few times: with a display
// it is the desktop (no headless line, the trace appended by each launch),
// with KIV_HEADLESS set it runs the brain alone; SIGTERM ends both with 0
// and no sanitizer report. Its first frame needs no web engine.

#include "KivProgramRun.h"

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

// Qt WebEngine comes with the web view modules, which the program opens
// when a view first shows a page (WebViewsOnDemandTest), not at launch.
// The large optional frameworks belong in modules loaded on first use.
TEST(DesktopProgramTest, ItsFirstFrameIsShownWithoutTheLargeOptionalFrameworks)
{
    kiv::test::TempDir home;
    auto run = runUntilFirstFrame(home);
    ASSERT_NE(run.maps.find("libQt6Quick.so"), std::string::npos) << run.result.standardError;
    for (const auto* library : { "libQt6WebEngineCore.so", "libQt6WebEngineQuick.so", "libQt6WebEngineWidgets.so", "libQt6Quick3D",
             "libQt6Positioning", "libKivCanvasWeb", "libKivCreationsWeb", "libKivForgingWeb", "libKivVovuvirodiWeb", "libKivWebDesignerWeb", "libKivWebSchemes", "libKivArtWeb", "libKivAvatarsWeb",
             "libKivWorldGlobe" })
        EXPECT_EQ(run.maps.find(library), std::string::npos) << library << " is mapped at the first frame";
}

// The first window reads its pictures as the PNGs they are and makes its
// menus when they first open, so no image-format plugin (nor the image
// libraries they bring) is loaded for its first frame.
TEST(DesktopProgramTest, ItsFirstFrameLoadsNoImageFormatPlugin)
{
    kiv::test::TempDir home;
    auto run = runUntilFirstFrame(home);
    ASSERT_NE(run.maps.find("libQt6Quick.so"), std::string::npos) << run.result.standardError;
    std::string plugins;
    for (size_t at = run.maps.find("/imageformats/"); at != std::string::npos; at = run.maps.find("/imageformats/", at + 1))
        plugins += run.maps.substr(at, run.maps.find('\n', at) - at) + "\n";
    EXPECT_EQ(plugins, "");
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
