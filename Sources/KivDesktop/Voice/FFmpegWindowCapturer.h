#pragma once

#include "KivDesktop/Core/BackgroundWork.h"
#include "KivDesktop/Voice/WindowCapturer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kiv::brain {
class FFmpegLauncher;
}

namespace kiv::desktop {

// Records with ffmpeg's x11grab into libx264, as a child process. It is
// finished with "q" on its standard input (ffmpeg then writes the file's
// index), then SIGINT, then the runner's kill: SIGTERM first would leave an
// MPEG-4 file without its index.
class FFmpegWindowCapturer final : public WindowCapturer {
public:
    // Only a hung ffmpeg fails the start: on a busy machine its first frame
    // can take many seconds, and that start is still a recording.
    static constexpr std::chrono::seconds kStartLimit { 60 };
    static constexpr std::chrono::seconds kFinishGrace { 5 };
    static constexpr int kFrameRate = 30;

    struct Session;

    // `display` is the X11 display the program draws on, empty without one.
    FFmpegWindowCapturer(std::shared_ptr<brain::FFmpegLauncher> ffmpeg, std::string display, MainQueue& mainQueue);
    // A running capture is finished, so its file stays playable.
    ~FFmpegWindowCapturer() override;

    bool isAvailable() const override;
    void start(CaptureRequest request, Started started, OutputFailed outputFailed) override;
    void stop(Stopped stopped) override;

private:
    std::shared_ptr<brain::FFmpegLauncher> m_ffmpeg;
    const std::string m_display;
    MainQueue& m_mainQueue;
    std::shared_ptr<Session> m_session;
    BackgroundWork m_work;
};

} // namespace kiv::desktop
