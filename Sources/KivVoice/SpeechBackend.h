#pragma once

#include "KivVoice/AudioBuffer.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv::voice {

// One listening period of a speech recogniser: microphone buffers go in,
// growing transcripts of everything heard so far come out.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;

    // Called on the audio thread with each microphone buffer, in any format.
    virtual void append(const PCMBuffer& buffer) = 0;
    // No more audio comes; results already due may still arrive.
    virtual void endAudio() = 0;
    // Once this returns, the result handler never runs again.
    virtual void cancel() = 0;
};

// A speech recogniser that takes PCM buffers and answers with partial
// transcripts. Results reach the handler on any thread, each a transcript
// that differs from the one before.
class SpeechBackend {
public:
    using ResultHandler = std::function<void(const std::string& transcript)>;

    virtual ~SpeechBackend() = default;

    virtual bool isAvailable() const = 0;
    // A new listening period; none when the recogniser cannot start one.
    virtual std::shared_ptr<SpeechRecognitionTask> startTask(ResultHandler onResult) = 0;
};

} // namespace kiv::voice
