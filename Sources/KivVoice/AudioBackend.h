#pragma once

#include "KivBase/Error.h"
#include "KivVoice/AudioBuffer.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kiv::voice {

// The sound device as the audio engine drives it: capture delivered as
// blocks of non-interleaved float samples to a tap, and push-mode playback of
// whole buffers with a FIFO of our own, each buffer's completion called once
// when it has been played or dropped. The output tap sees the samples as they
// are pushed to the device. Calls come from the main thread; tap blocks and
// completions may run on any thread, and a tap block never runs after its
// removal returns.
class AudioBackend {
public:
    using TapBlock = std::function<void(PCMBuffer& buffer, AudioTime time)>;
    using Completion = std::function<void()>;

    virtual ~AudioBackend() = default;

    // The capture device's name, or empty when there is none.
    virtual std::string captureDeviceName() const = 0;
    // The capture format; a rate of 0 when there is no capture device.
    virtual AudioFormat inputFormat() = 0;
    // The format played to the output device; a rate of 0 when there is none.
    virtual AudioFormat outputFormat() = 0;

    virtual void prepare() = 0;
    virtual Expected<void> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    virtual void installInputTap(std::size_t frames, AudioFormat format, TapBlock block) = 0;
    virtual void removeInputTap() = 0;
    virtual void installOutputTap(std::size_t frames, AudioFormat format, TapBlock block) = 0;
    virtual void removeOutputTap() = 0;

    // Reconnects the player with this format, or with the device's own when none.
    virtual void connectPlayer(std::optional<AudioFormat> format) = 0;
    virtual void playerPlay() = 0;
    // Drops every scheduled buffer, running its completion.
    virtual void playerStop() = 0;
    virtual bool playerIsPlaying() const = 0;
    virtual void scheduleBuffer(PCMBuffer buffer, Completion completion) = 0;
};

} // namespace kiv::voice
