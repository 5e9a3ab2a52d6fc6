// The window recording's ffmpeg killed while it records, in the running
// desktop under Xvfb: the end is said once, the person's stop ends the
// recording, and the program answers and draws on.

#include "ProcessTree.h"
#include "ShellProgram.h"

#include "KivBase/KIVLog.h"
#include "KivDesktop/Voice/FFmpegWindowCapturer.h"
#include "KivDesktop/Voice/RecordingState.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace kiv::desktop::test {
namespace {

TEST(RecorderEndDesktopTest, AnFFmpegKilledWhileItRecordsIsSaidOnceAndTheProgramRunsOn)
{
    ShellProgram program;
    ASSERT_TRUE(program.passSplash());
    auto* bar = program.app->workbench().panelWindow();
    ASSERT_TRUE(waitFor([&] { return bar && bar->isVisible() && findItem(bar, "kiv.bar.item.record"); }));
    auto* button = findItem(bar, "kiv.bar.item.record");
    ASSERT_TRUE(waitForFrame(bar));
    auto& recording = program.app->voice().parts().recording;
    QTest::mouseClick(bar, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // Past the program's own start limit, so a start that fails says why.
    ASSERT_TRUE(waitFor([&] { return recording.isRecording() || recording.lastError(); }, FFmpegWindowCapturer::kStartLimit + kWaitLimit));
    ASSERT_FALSE(recording.lastError()) << *recording.lastError();
    auto recorders = descendantsRunning(::getpid(), "x11grab");
    ASSERT_EQ(recorders.size(), 1u);

    std::mutex heardMutex;
    std::vector<std::string> heard;
    base::KIVLog::SinkScope capture([&](base::LogLevel level, std::string_view, std::string_view message) {
        std::lock_guard lock(heardMutex);
        if (level >= base::LogLevel::warn && message.find("ffmpeg") != std::string_view::npos)
            heard.emplace_back(message);
    });
    ASSERT_EQ(::kill(recorders.front(), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return recording.lastError().has_value(); }));
    EXPECT_EQ(*recording.lastError(), "Recording failed: ffmpeg was ended by signal 9: no message");
    {
        std::lock_guard lock(heardMutex);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard.front(), "RecordingState output error: ffmpeg was ended by signal 9: no message");
    }
    // The recording stays on until the person stops it, as after any
    // failed write; the stop then ends it.
    EXPECT_TRUE(recording.isRecording());
    QTest::mouseClick(bar, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(waitFor([&] { return !recording.isRecording(); }));
    EXPECT_FALSE(recording.hideChrome());
    EXPECT_TRUE(waitFor([&] { return button->property("shownHelp").toString().startsWith("Record window"); }))
        << button->property("shownHelp").toString().toStdString();
    auto health = gateway(*program.app, "GET", "/v1/health");
    EXPECT_TRUE(health && health->status == 200);
    EXPECT_TRUE(waitForFrame(program.mainWindow()));
}

} // namespace
} // namespace kiv::desktop::test
