#pragma once

#include "KivBase/Error.h"

#include <functional>
#include <memory>
#include <span>

namespace kiv::shell {

// A running capture of what the computer plays; dropping it ends the capture.
class SystemAudioStream {
public:
    virtual ~SystemAudioStream() = default;
    // Ends delivery; no samples arrive once it returns.
    virtual Expected<void> stop() = 0;
};

// Where the system's own sound output is taken from: 16 kHz mono samples as
// 32-bit floats, handed to the sink in blocks on a thread of the source's.
class SystemAudioSource {
public:
    using SampleSink = std::function<void(std::span<const float> samples)>;

    static constexpr int sampleRate = 16'000;

    virtual ~SystemAudioSource() = default;
    // The error's message is shown to the model inside the start failure text.
    virtual Expected<std::unique_ptr<SystemAudioStream>> start(SampleSink sink) = 0;
};

// This system offers no capture of its sound output.
class UnavailableSystemAudioSource final : public SystemAudioSource {
public:
    Expected<std::unique_ptr<SystemAudioStream>> start(SampleSink) override { return fail("System audio capture is not available on this system"); }
};

} // namespace kiv::shell
