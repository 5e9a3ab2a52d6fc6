#pragma once

#include "KivMusicStudio/StudioAudio.h"

namespace kiv::musicstudio {

// The studio's sound devices through Qt Multimedia, on the same back end as
// the canvas's video preview: a looping QMediaPlayer, and a capture session
// with a QMediaRecorder on the default audio input.
class QtStudioAudio final : public AudioBackend {
public:
    Expected<std::unique_ptr<LoopPlayer>> playLoop(const std::string& path, PlaybackFailed failed) override;
    Expected<std::unique_ptr<TakeRecorder>> recordTake(const std::string& path) override;
};

} // namespace kiv::musicstudio
