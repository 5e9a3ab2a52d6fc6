#pragma once

#include "KivMusicStudio/StudioAudio.h"

namespace kiv::musicstudio {

// The studio's sound devices through Qt Multimedia, on the same back end as
// the canvas's video preview: a looping QMediaPlayer, and a capture session
// with a QMediaRecorder on the default audio input.
class QtStudioAudio final : public AudioBackend {
public:
    // GStreamer ranks libav's AAC encoder, the one Debian ships, below what
    // Qt Multimedia considers, so the takes' AAC would be replaced by
    // another codec; this ranks it in. Called before GStreamer starts.
    static void rankAACEncoder();

    Expected<std::unique_ptr<LoopPlayer>> playLoop(const std::string& path, PlaybackFailed failed) override;
    Expected<std::unique_ptr<TakeRecorder>> recordTake(const std::string& path) override;
};

} // namespace kiv::musicstudio
