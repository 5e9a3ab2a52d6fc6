#pragma once

#include "KivBase/Json.h"
#include "KivBase/Scheduler.h"
#include "KivShell/SystemAudioSource.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv::shell {

enum class SystemAudioCaptureLogLevel {
    debug,
    info,
    warn,
    error,
};

// Records what the computer plays into a 16 kHz mono WAV file in the
// temporary directory, for the assistant to transcribe later, and answers
// each start and stop with the text a model reads. A capture ends when it is
// stopped or, at the latest, after its maximum duration.
class SystemAudioCapture {
public:
    using Log = std::function<void(SystemAudioCaptureLogLevel, const std::string&)>;

    static constexpr int minimumDuration = 10;
    static constexpr int maximumDuration = 3600;
    // A file smaller than this holds no recording worth transcribing.
    static constexpr std::uintmax_t minimumRecordingBytes = 1000;
    static constexpr auto earlierRecordingsKept = std::chrono::hours(24);

    static const json::Value& startToolDefinition();
    static const json::Value& stopToolDefinition();

    // The maximum duration is timed by `scheduler`, which also tells the
    // capture's length.
    SystemAudioCapture(std::shared_ptr<SystemAudioSource> source, std::shared_ptr<Scheduler> scheduler, Log log);
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    std::string startCapture(int maxDuration);
    std::string stopCapture();
    double elapsed() const;
    bool capturing() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace kiv::shell
