/*
 * Checks how the bridge turns installer state into the text and phase maps that the install cards
 * read. Phases travel one way: a notice is posted on the notification centre, its delivery waits
 * on the main queue, and the bridge's map changes when the test drains that queue. A check of a
 * changed phase therefore follows a drain, and the test with a real installer waits for its jobs
 * first.
 */
#include "RunningBrain.h"

#include "KivChatViews/CreativeInstallerBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv::chat {
namespace {

TEST(CreativeInstallerBridgeTest, SizesAndDownloadPercentagesReadAsTheCardShowsThem)
{
    struct Size {
        int megabytes;
        const char* text;
    };
    // The unit changes at 1024, so 1023 stays in MB while 1536 / 1024 reads as 1.5GB.
    for (auto [megabytes, text] : { Size { 512, "512MB" }, Size { 1023, "1023MB" }, Size { 1024, "1.0GB" },
             Size { 1536, "1.5GB" }, Size { 2560, "2.5GB" } })
        EXPECT_EQ(CreativeInstallerBridge::prettySize(megabytes).toStdString(), text);

    struct Percent {
        double fraction;
        const char* text;
    };
    // Percentages are cut, not rounded: 0.427 gives 42 and 0.999 gives 99, so 100% does not show
    // early. NaN and infinity read as 0%.
    for (auto [fraction, text] : { Percent { 0, "0%" }, Percent { 0.427, "42%" }, Percent { 0.999, "99%" }, Percent { 1, "100%" },
             Percent { std::numeric_limits<double>::quiet_NaN(), "0%" }, Percent { std::numeric_limits<double>::infinity(), "0%" } })
        EXPECT_EQ(CreativeInstallerBridge::percentText(fraction).toStdString(), text) << fraction;
}

TEST(CreativeInstallerBridgeTest, TheBrainsInstallerPhasesReachTheCardsThroughItsNotices)
{
    brain::test::RunningBrain running;
    auto& installer = *running.brain->context().periphery->creativeInstaller;
    ManualMainQueue mainQueue;
    // Both lambdas hold a reference to the running brain's installer, so running is declared first
    // and outlives the bridge.
    CreativeInstallerBridge bridge({ .installer = { .phases = [&installer] { return installer.phases(); },
                                         .install = [&installer](const brain::CreativeProvider& provider) { installer.install(provider); } },
        .notifications = running.notifications(),
        .mainQueue = mainQueue,
        .applicationFolders = {},
        .open = {} });
    EXPECT_EQ(bridge.phaseFor("musicgen").value("kind").toString(), "idle");

    bridge.install("musicgen");
    bridge.install("no-such-provider");
    // The jobs must end before the drain, or the failure notice could be queued after it and the
    // phase would still read as an earlier one.
    installer.waitForJobs();
    mainQueue.drain();
    auto phase = bridge.phaseFor("musicgen");
    EXPECT_EQ(phase.value("kind").toString(), "failed");
    EXPECT_EQ(phase.value("reason").toString(), "Install Pinokio first, then MusicGen from its catalog.");
    EXPECT_FALSE(bridge.phases().contains("no-such-provider"));
    EXPECT_EQ(bridge.openInstalledAppAndPastePrompt("no-such-provider", "a prompt").toStdString(), "No app is known by the name no-such-provider.");
}

} // namespace
} // namespace kiv::chat

namespace kiv::chat {
namespace {

TEST(CreativeInstallerBridgeTest, EveryPhaseNoticeReplacesTheProvidersPhase)
{
    notify::NotificationCenter notifications;
    ManualMainQueue mainQueue;
    CreativeInstallerBridge bridge({ .installer = {}, .notifications = notifications, .mainQueue = mainQueue, .applicationFolders = {}, .open = {} });
    for (auto [phase, kind] : { std::pair { R"({"downloading":{"percent":0.5}})", "downloading" }, std::pair { R"({"mounting":{}})", "mounting" },
             std::pair { R"({"completed":{}})", "completed" } }) {
        notifications.post("kiv.creative.installer.phaseDidChange", { { "providerID", "mochi" }, { "phase", nlohmann::json::parse(phase) } });
        mainQueue.drain();
        EXPECT_EQ(bridge.phaseFor("mochi").value("kind").toString().toStdString(), kind);
    }
    // A notice the installer would never post changes nothing.
    notifications.post("kiv.creative.installer.phaseDidChange", { { "providerID", "mochi" }, { "phase", "mounting" } });
    // The phase in this notice is a bare string, while the accepted ones are objects keyed by the
    // phase name, so completed from the loop's last turn stays.
    mainQueue.drain();
    EXPECT_EQ(bridge.phaseFor("mochi").value("kind").toString().toStdString(), "completed");
}

} // namespace
} // namespace kiv::chat
