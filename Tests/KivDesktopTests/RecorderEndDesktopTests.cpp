// The window recording's ffmpeg killed while it records, in the running
// desktop under Xvfb: the end is said once and ends the recording, the bar
// says why, the empty file goes, and the program answers and draws on.

#include "ProcessTree.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivDesktop/Voice/FFmpegWindowCapturer.h"
#include "KivDesktop/Voice/RecordingState.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace kiv::desktop::test {
namespace {

TEST(RecorderEndDesktopTest, AnFFmpegKilledWhileItRecordsEndsTheRecordingSaysWhyAndTheProgramRunsOn)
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
    // The file it writes is the last word of its command line.
    auto command = base::readFile("/proc/" + std::to_string(recorders.front()) + "/cmdline").value_or("");
    if (command.ends_with('\0'))
        command.pop_back();
    const auto written = command.substr(command.rfind('\0') + 1);
    ASSERT_FALSE(written.empty());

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
        EXPECT_EQ(heard.front(), "[RecordingState] output error: ffmpeg was ended by signal 9: no message");
    }
    // The recording ends with it: the button stops, the bar says why, and
    // the file, which holds no picture, is gone.
    ASSERT_TRUE(waitFor([&] { return !recording.isRecording(); }));
    EXPECT_FALSE(recording.hideChrome());
    auto* notice = findItem(bar, "kiv.bar.record.noticeText");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(waitFor([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->property("text").toString().toStdString(), "Recording failed: ffmpeg was ended by signal 9: no message");
    const auto shot = xScreenShowing(bar, onXScreen(*bar, *notice).adjusted(-8, -4, 8, 4), "Recording failed");
    keepXScreen(shot, "recording-ended-by-itself");
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(written); })) << written;
    clickOnX(bar, notice);
    EXPECT_TRUE(waitFor([&] { return !notice->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return button->property("shownHelp").toString().startsWith("Record window"); }))
        << button->property("shownHelp").toString().toStdString();
    auto health = gateway(*program.app, "GET", "/v1/health");
    EXPECT_TRUE(health && health->status == 200);
    EXPECT_TRUE(waitForFrame(program.mainWindow()));
}

} // namespace
} // namespace kiv::desktop::test
