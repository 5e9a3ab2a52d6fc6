#pragma once

#include "KivBase/Error.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv::musicstudio {

// A rendered loop playing endlessly; dropping it stops the sound.
class LoopPlayer {
public:
    virtual ~LoopPlayer() = default;
};

// A microphone take being recorded. `finish` ends it and says whether the
// file holds a playable take; dropping an unfinished one finishes it too.
class TakeRecorder {
public:
    virtual ~TakeRecorder() = default;
    virtual Expected<void> finish() = 0;
};

// The sound devices under the studio: the loop player on the default output
// and the take recorder on the default input. Main thread only.
class AudioBackend {
public:
    // Called at most once, on the main thread, when a started player fails later.
    using PlaybackFailed = std::function<void(const std::string& description)>;

    virtual ~AudioBackend() = default;
    virtual Expected<std::unique_ptr<LoopPlayer>> playLoop(const std::string& path, PlaybackFailed failed) = 0;
    // MPEG-4 audio, AAC, 44,100 Hz, mono, into `path`.
    virtual Expected<std::unique_ptr<TakeRecorder>> recordTake(const std::string& path) = 0;
};

} // namespace kiv::musicstudio
