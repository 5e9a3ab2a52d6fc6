#pragma once

#include "KivMusicStudio/StudioAudio.h"

#include <functional>
#include <optional>
#include <string>

namespace kiv::musicstudio {

// The studio's sound devices through Qt Multimedia: a looping QMediaPlayer
// on the default output, and a QAudioSource on the default input whose
// samples ffmpeg encodes into the take.
class QtStudioAudio final : public AudioBackend {
public:
    // Where ffmpeg is, asked at each take; nothing when it is not installed.
    // Without one, "ffmpeg" is looked up on the PATH.
    using FindEncoder = std::function<std::optional<std::string>()>;

    explicit QtStudioAudio(FindEncoder findEncoder = {});

    Expected<std::unique_ptr<LoopPlayer>> playLoop(const std::string& path, PlaybackFailed failed) override;
    Expected<std::unique_ptr<TakeRecorder>> recordTake(const std::string& path) override;

private:
    FindEncoder m_findEncoder;
};

} // namespace kiv::musicstudio
