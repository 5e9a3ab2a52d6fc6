#include "KivShell/SystemAudioCapture.h"

#include "KivShell/SecureTempFile.h"
#include "KivShell/WavFileWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>

namespace kiv::shell {

namespace {

constexpr std::string_view filePrefix = "kiv_system_audio";
constexpr std::string_view permissionHint = ". Capturing what this computer plays needs a PulseAudio or PipeWire monitor source.";

json::Value toolDefinition(std::string_view name, std::string_view description, json::Value properties)
{
    return { { "type", "function" },
        { "function", { { "name", name }, { "description", description }, { "parameters", { { "type", "object" }, { "properties", std::move(properties) }, { "required", json::Value::array() } } } } } };
}

// Recordings of earlier runs are nobody's once a day has passed.
void removeEarlierRecordings()
{
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    auto oldest = std::filesystem::file_time_type::clock::now() - SystemAudioCapture::earlierRecordingsKept;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error)) {
        auto name = entries->path().filename().string();
        std::error_code entryError;
        if (!name.starts_with(filePrefix) || !name.ends_with(".wav") || !entries->is_regular_file(entryError) || entries->is_symlink(entryError))
            continue;
        auto modified = entries->last_write_time(entryError);
        if (!entryError && modified < oldest)
            std::filesystem::remove(entries->path(), entryError);
    }
}

// The file is shared with the source's thread for the life of the stream.
struct Recording {
    explicit Recording(WavFileWriter file)
        : writer(std::move(file))
    {
    }

    std::mutex mutex;
    WavFileWriter writer;
};

Expected<std::shared_ptr<Recording>> openRecording()
{
    auto path = SecureTempFile::create(filePrefix, "wav");
    if (!path)
        return fail("Could not create a private audio file in the temporary directory");
    base::FileDescriptor descriptor(::open(path->c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.valid()) {
        auto failure = systemError("open", *path);
        std::filesystem::remove(*path);
        return std::unexpected(failure);
    }
    auto writer = WavFileWriter::create(std::move(descriptor), *path, SystemAudioSource::sampleRate);
    if (!writer) {
        std::filesystem::remove(*path);
        return std::unexpected(writer.error());
    }
    return std::make_shared<Recording>(std::move(*writer));
}

} // namespace

struct SystemAudioCapture::State : std::enable_shared_from_this<State> {
    State(std::shared_ptr<SystemAudioSource> audio, std::shared_ptr<Scheduler> timing, Log sink)
        : source(std::move(audio))
        , scheduler(std::move(timing))
        , log(std::move(sink))
    {
    }

    void report(SystemAudioCaptureLogLevel level, const std::string& text) const
    {
        if (log)
            log(level, text);
    }

    // Stops the running capture, or only capture `only` when one is named.
    std::optional<std::string> stop(std::optional<std::uint64_t> only);

    const std::shared_ptr<SystemAudioSource> source;
    const std::shared_ptr<Scheduler> scheduler;
    const Log log;
    mutable std::mutex mutex;
    std::unique_ptr<SystemAudioStream> stream;
    std::shared_ptr<Recording> recording;
    bool isCapturing { false };
    // A start between its first check and its end; a second one is refused meanwhile.
    bool starting { false };
    std::optional<Clock::TimePoint> captureStartTime;
    std::string outputPath;
    std::uint64_t captureID { 0 };
    ScheduledCall autoStop;
};

const json::Value& SystemAudioCapture::startToolDefinition()
{
    static const json::Value definition = toolDefinition("listen_system_audio",
        "Start capturing system audio output (e.g., Zoom calls, Teams meetings, YouTube). Records all sound playing through the system speakers. Call "
        "stop_system_audio to stop and get the transcription. Requires Full Access level.",
        { { "duration_seconds",
            { { "type", "integer" },
                { "description", "Maximum recording duration in seconds. Recording stops automatically after this time. Default: 300 (5 minutes). Max: 3600 (1 hour)." } } } });
    return definition;
}

const json::Value& SystemAudioCapture::stopToolDefinition()
{
    static const json::Value definition = toolDefinition("stop_system_audio",
        "Stop the system audio capture that was started with listen_system_audio. Returns the file path to the recorded audio and its duration.", json::Value::object());
    return definition;
}

SystemAudioCapture::SystemAudioCapture(std::shared_ptr<SystemAudioSource> source, std::shared_ptr<Scheduler> scheduler, Log log)
    : m_state(std::make_shared<State>(std::move(source), std::move(scheduler), std::move(log)))
{
}

SystemAudioCapture::~SystemAudioCapture()
{
    ScheduledCall autoStop;
    std::unique_ptr<SystemAudioStream> stream;
    std::lock_guard lock(m_state->mutex);
    autoStop = std::move(m_state->autoStop);
    stream = std::move(m_state->stream);
}

bool SystemAudioCapture::capturing() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->isCapturing;
}

double SystemAudioCapture::elapsed() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->captureStartTime)
        return 0;
    return std::chrono::duration<double>(m_state->scheduler->now() - *m_state->captureStartTime).count();
}

std::string SystemAudioCapture::startCapture(int maxDuration)
{
    auto& state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        if (state.isCapturing || state.starting)
            return "System audio capture is already running. Call stop_system_audio to stop it.";
        state.starting = true;
    }
    auto failed = [&state](const Error& error, const std::string& path) {
        state.report(SystemAudioCaptureLogLevel::error, "Failed to start system audio capture: " + error.message);
        std::lock_guard lock(state.mutex);
        state.starting = false;
        if (!path.empty())
            state.outputPath = path;
        return "Error starting system audio capture: " + error.message + std::string(permissionHint);
    };
    removeEarlierRecordings();
    auto recording = openRecording();
    if (!recording)
        return failed(recording.error(), {});
    auto path = (*recording)->writer.path();
    auto stream = state.source->start([written = *recording](std::span<const float> samples) {
        std::lock_guard lock(written->mutex);
        // A block that cannot be written is dropped; the capture goes on.
        (void)written->writer.append(samples);
    });
    if (!stream) {
        // The empty file of a capture that never began is of no use to anyone.
        recording->reset();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return failed(stream.error(), path);
    }
    auto seconds = std::clamp(maxDuration, minimumDuration, maximumDuration);
    ScheduledCall replaced;
    {
        std::lock_guard lock(state.mutex);
        state.stream = std::move(*stream);
        state.recording = std::move(*recording);
        state.isCapturing = true;
        state.starting = false;
        state.captureStartTime = state.scheduler->now();
        state.outputPath = path;
        auto id = ++state.captureID;
        std::weak_ptr<State> weak = m_state;
        replaced = std::exchange(state.autoStop, state.scheduler->schedule(std::chrono::seconds(seconds), [weak, id, seconds] {
            auto alive = weak.lock();
            if (alive && alive->stop(id))
                alive->report(SystemAudioCaptureLogLevel::info, fmt::format("System audio capture auto-stopped after {}s", seconds));
        }));
    }
    state.report(SystemAudioCaptureLogLevel::info, "System audio capture started → " + path);
    return fmt::format("System audio capture started. Recording system output (Zoom, music, etc.) to {}. Max duration: {}s. Call stop_system_audio when done.", path, seconds);
}

std::string SystemAudioCapture::stopCapture()
{
    return m_state->stop(std::nullopt).value_or("No system audio capture is running.");
}

std::optional<std::string> SystemAudioCapture::State::stop(std::optional<std::uint64_t> only)
{
    std::unique_ptr<SystemAudioStream> ending;
    std::shared_ptr<Recording> file;
    ScheduledCall timer;
    double duration = 0;
    std::string path;
    {
        std::lock_guard lock(mutex);
        if (!isCapturing || !stream || (only && *only != captureID))
            return std::nullopt;
        ending = std::move(stream);
        file = std::move(recording);
        timer = std::move(autoStop);
        isCapturing = false;
        if (captureStartTime)
            duration = std::chrono::duration<double>(scheduler->now() - *captureStartTime).count();
        captureStartTime.reset();
        path = outputPath;
    }
    if (auto stopped = ending->stop(); !stopped)
        report(SystemAudioCaptureLogLevel::error, "Error stopping stream: " + stopped.error().message);
    ending.reset();
    file.reset();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return "Error: Audio file not found at " + path;
    auto bytes = std::filesystem::file_size(path, error);
    if (error || bytes < minimumRecordingBytes)
        return std::string("System audio capture stopped but no audio was recorded (file is empty). Make sure audio was actually playing during the capture and "
                           "a PulseAudio or PipeWire monitor source was recording it.");
    auto seconds = static_cast<long long>(duration);
    auto kilobytes = bytes / 1024;
    report(SystemAudioCaptureLogLevel::info, fmt::format("System audio capture stopped: {} ({}s, {}KB)", path, seconds, kilobytes));
    return fmt::format("System audio capture stopped. Duration: {} seconds. File: {} ({} KB). You can now transcribe this file to document the meeting.", seconds, path, kilobytes);
}

} // namespace kiv::shell
