/*
 * Turns device buffers into subscriber calls, meter values and played speech over one backend
 * shared by capture and playback. A tap block runs on the device's thread, measures the buffer and
 * posts plain numbers to the main queue, where the smoothed fields change without a lock. The
 * subscriber list and the output-level callback are read on the device's thread, so each is a
 * shared pointer swapped under its own mutex. Posted work checks a token the engine owns, so tasks
 * still queued at destruction do nothing. The first subscriber installs the input tap and starts
 * the engine, and playback starts the engine when it is not running.
 */
#include "KivVoice/AudioEngine.h"

#include "KivUserDefaults/UserDefaults.h"
#include "KivVoice/VoiceLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace kiv::voice {

namespace {

constexpr VoiceLog audioEngineLog { "AudioEngine" };
constexpr float kInputLevelSmoothing = 0.3f;
// Smoothing closes a fraction of the gap, so a falling level would get ever closer to zero without
// arriving; below this it is set to 0.
constexpr float kLevelSnapToZero = 0.01f;
constexpr float kInputBandRise = 0.35f;
constexpr float kInputBandFall = 0.12f;
constexpr float kOutputBandRise = 0.5f;
constexpr float kOutputBandFall = 0.2f;
constexpr float kRemoteRise = 0.5f;
constexpr float kRemoteFall = 0.3f;
constexpr float kRemoteSpeakingThreshold = 0.02f;

// The process has one audio engine: its missing microphone is said once.
std::atomic<bool> missingDeviceReported { false };

// Moves each band part of the way to its reading, by `rise` when the reading is higher and by
// `fall` otherwise. With 0.35 and 0.12, a band at 0.2 goes to 0.34 on a reading of 0.6, but only
// down to 0.176 on a reading of 0.
void smoothBands(FrequencyBands& bands, const FrequencyBands& reading, float rise, float fall)
{
    for (std::size_t i = 0; i < bands.size(); ++i)
        bands[i] += (reading[i] - bands[i]) * (reading[i] > bands[i] ? rise : fall);
}

std::string describe(const AudioFormat& format)
{
    return fmt::format("{}Hz, {}ch", format.sampleRate, format.channelCount);
}

} // namespace

AudioEngine::AudioEngine(Dependencies dependencies)
    : m_backend(dependencies.backend)
    , m_mainQueue(dependencies.mainQueue)
    , m_scheduler(dependencies.scheduler)
    , m_settings(dependencies.settings)
{
    // The player starts on the default connection; m_lastPlayerFormat is still empty, so the first
    // playBuffer connects it again with the buffer's own format.
    m_backend.connectPlayer(std::nullopt);
}

AudioEngine::~AudioEngine()
{
    // Removing a tap waits for its running block, so nothing posts after this.
    removeInputTap();
    removeOutputTap();
    // Dropped before the player stops: a completion fired by that stop still posts its task, but
    // the task finds the token gone and does nothing.
    m_alive.reset();
    m_backend.playerStop();
}

void AudioEngine::postToMain(std::function<void()> task)
{
    // The token is checked when the task runs, not when it is posted. Tasks and the destructor
    // share the main thread, so the engine cannot go away between the check and the task.
    m_mainQueue.post([alive = std::weak_ptr<int>(m_alive), task = std::move(task)] {
        if (alive.lock())
            task();
    });
}

bool AudioEngine::requestMicPermission()
{
    // An empty device name is the sign that there is no capture device.
    auto device = m_backend.captureDeviceName();
    bool granted = !device.empty();
    // Start-up and the voice's activation both ask: a missing device is said
    // once, until one appears.
    if (!granted && !missingDeviceReported.exchange(true))
        audioEngineLog.warn(m_backend.outputFormat().isValid()
                ? "No audio capture device found (no microphone, or no sound server running) — microphone unavailable"
                : "No audio capture device found, nor a speaker: no sound server (PulseAudio or PipeWire) answered — no microphone, and "
                  "replies are not spoken aloud until one runs");
    // A device that appears arms the warning again, so losing it later is logged once more.
    if (granted)
        missingDeviceReported.store(false);
    // Observers hear of a change only, while the preparation below runs on every granted request.
    if (granted != m_micPermissionGranted) {
        m_micPermissionGranted = granted;
        if (m_onPublishedChange)
            m_onPublishedChange();
    }
    if (granted)
        prepareIfNeeded();
    return granted;
}

Expected<void> AudioEngine::micCanHear()
{
    if (requestMicPermission())
        return {};
    // A valid output format shows that sound output answers, so the microphone alone is named as
    // missing; otherwise the sound server is.
    if (m_backend.outputFormat().isValid())
        return std::unexpected(Error("The microphone stays off: no microphone was found. Connect one, then click the microphone again."));
    return std::unexpected(Error("The microphone stays off: no sound server (PulseAudio or PipeWire) answered, so nothing can be heard. "
                                 "Start one, then click the microphone again."));
}

void AudioEngine::prepareIfNeeded()
{
    auto format = m_backend.inputFormat();
    m_backend.prepare();
    audioEngineLog.info(fmt::format("Audio engine prepared — input format: {}", describe(format)));
}

Expected<void> AudioEngine::startEngine()
{
    if (m_backend.isRunning())
        return {};
    KIV_TRY(m_backend.start());
    setRunning(true);
    return {};
}

// Takes the graph down from the outside in: taps, player, backend, and last the published state.
// Registered subscribers stay in the list.
void AudioEngine::stopEngine()
{
    removeInputTap();
    removeOutputTap();
    m_backend.playerStop();
    // The player goes back to its default connection below. If the old format were remembered, the
    // next playBuffer with that format would skip the connection it needs.
    m_lastPlayerFormat.reset();
    m_backend.stop();
    m_backend.connectPlayer(std::nullopt);
    setRunning(false);
    audioEngineLog.info("Audio engine stopped — player node reset to default format");
}

void AudioEngine::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    // Stored before the callback, so an observer that asks isRunning() gets the new value.
    m_isRunning = running;
    if (m_onPublishedChange)
        m_onPublishedChange();
}

// Copies only the pointer under the lock. The tap then walks its list unlocked, so a slow handler
// never holds up a registration, and a change made meanwhile counts from the next buffer.
std::shared_ptr<const AudioEngine::SubscriberList> AudioEngine::subscriberSnapshot() const
{
    std::lock_guard lock(m_subscriberMutex);
    return m_subscribers;
}

std::size_t AudioEngine::inputSubscriberCount() const
{
    return subscriberSnapshot()->size();
}

bool AudioEngine::addInputBufferSubscriber(const std::string& id, InputHandler handler)
{
    bool first = false;
    {
        std::lock_guard lock(m_subscriberMutex);
        // The list is copied and changed, never edited in place, because the tap may be walking
        // the current one on the device's thread.
        auto list = std::make_shared<SubscriberList>(*m_subscribers);
        // Registering a known id again also moves it to the end of the calling order: a, b and
        // then a again gives b, a.
        std::erase_if(*list, [&](const Subscriber& entry) { return entry.id == id; });
        list->push_back({ id, std::move(handler) });
        // Also true when the sole subscriber registers again; installInputTap then returns early
        // if the tap is in place.
        first = list->size() == 1;
        m_subscribers = std::move(list);
    }
    if (first) {
        installInputTap();
        if (!m_isRunning) {
            if (auto started = startEngine(); !started) {
                audioEngineLog.error(fmt::format("Failed to start engine for subscriber '{}': {}", id, started.error().message));
                // The lock was released before the engine started, so the list may have been
                // replaced since; the roll-back copies the current one instead of restoring an
                // earlier one.
                std::lock_guard lock(m_subscriberMutex);
                auto list = std::make_shared<SubscriberList>(*m_subscribers);
                std::erase_if(*list, [&](const Subscriber& entry) { return entry.id == id; });
                m_subscribers = std::move(list);
                return false;
            }
        }
    }
    audioEngineLog.info(fmt::format("Input subscriber '{}' registered ({} total)", id, inputSubscriberCount()));
    return true;
}

// An unknown id changes nothing but is still logged. The tap and the engine stay up when no
// subscriber remains, and the tap goes on feeding the meters. A buffer in progress works from the
// older list, so the handler can still be running when this returns.
void AudioEngine::removeInputBufferSubscriber(const std::string& id)
{
    std::size_t remaining = 0;
    {
        std::lock_guard lock(m_subscriberMutex);
        auto list = std::make_shared<SubscriberList>(*m_subscribers);
        std::erase_if(*list, [&](const Subscriber& entry) { return entry.id == id; });
        remaining = list->size();
        m_subscribers = std::move(list);
    }
    audioEngineLog.info(fmt::format("Input subscriber '{}' removed ({} remaining)", id, remaining));
}

void AudioEngine::installInputTap()
{
    if (m_inputTapInstalled)
        return;
    auto format = m_backend.inputFormat();
    audioEngineLog.info(fmt::format("Input tap format: {}", describe(format)));
    // A rate that is not above zero means there is no usable input yet. Preparing the backend may
    // bring one, so the format is asked for a second time before giving up.
    if (!(format.sampleRate > 0)) {
        audioEngineLog.warn("Input format invalid, preparing engine and retrying...");
        m_backend.prepare();
        format = m_backend.inputFormat();
        audioEngineLog.info(fmt::format("After prepare: {}", describe(format)));
        if (!(format.sampleRate > 0)) {
            audioEngineLog.error("Audio input still invalid after prepare — no mic available");
            return;
        }
    }
    // Each installation gets a fresh FFT workspace, while the bin analyser is made once and kept
    // across removals.
    m_inputFFT = std::make_shared<FFTWorkspace>(kTapFrames);
    if (!m_inputBinAnalyzer)
        m_inputBinAnalyzer = std::make_shared<MicFFTAnalyzer>();
    // The sample rate is fixed at installation, so the block goes on using it until the tap is
    // removed and installed again.
    m_backend.installInputTap(kTapFrames, format,
        [this, fft = m_inputFFT, bins = m_inputBinAnalyzer, rate = format.sampleRate](PCMBuffer& buffer, AudioTime time) {
            onInputBuffer(buffer, time, *fft, *bins, rate);
        });
    m_inputTapInstalled = true;
    audioEngineLog.info("Input tap installed successfully");
}

void AudioEngine::removeInputTap()
{
    if (!m_inputTapInstalled)
        return;
    m_backend.removeInputTap();
    m_inputFFT.reset();
    m_inputTapInstalled = false;
}

void AudioEngine::onInputBuffer(PCMBuffer& buffer, AudioTime time, FFTWorkspace& fft, MicFFTAnalyzer& binAnalyzer, double sampleRate)
{
    // Handlers come before the metering and get the buffer by non-const reference, so what one of
    // them changes is seen by later handlers and by the meters.
    auto subscribers = subscriberSnapshot();
    for (const auto& subscriber : *subscribers)
        subscriber.handler(buffer, time);
    // Subscribers have had the buffer by now; without float samples only the meters skip it and
    // keep their last values.
    if (!buffer.hasFloatData())
        return;
    // Metering uses the first channel alone.
    const auto& samples = buffer.channels.front();
    float level = voice::audioLevel(samples);
    auto bands = fft.computeBands(samples, static_cast<float>(sampleRate));
    binAnalyzer.append(samples);
    // No bins for this buffer means no spectrum is posted, while the level and the bands below
    // still are.
    if (auto bins = binAnalyzer.computeBins(sampleRate)) {
        // The callback is tested inside the task because setAvatarCallbacks replaces it on the
        // main thread.
        postToMain([this, bins = *bins] {
            if (m_avatarMicBinsCallback)
                m_avatarMicBinsCallback(bins);
        });
    }
    postToMain([this, level, bands] { applyInputReading(level, bands); });
}

void AudioEngine::applyInputReading(float level, const FrequencyBands& bands)
{
    // Closes 30 % of the gap per buffer: from 0, steady readings of 1 give 0.3, 0.51, 0.657.
    m_audioLevel += (level - m_audioLevel) * kInputLevelSmoothing;
    if (m_audioLevel < kLevelSnapToZero)
        m_audioLevel = 0;
    smoothBands(m_frequencyBands, bands, kInputBandRise, kInputBandFall);
    if (m_avatarMicCallback)
        m_avatarMicCallback(m_audioLevel, m_frequencyBands[0], m_frequencyBands[1], m_frequencyBands[2], m_frequencyBands[3]);
}

void AudioEngine::installOutputMeteringTap()
{
    if (m_outputTapInstalled)
        return;
    auto format = m_backend.outputFormat();
    // Gives up without a log line or a second try; outputTapInstalled() tells whether it worked.
    if (!(format.sampleRate > 0))
        return;
    m_outputFFT = std::make_shared<FFTWorkspace>(kTapFrames);
    m_backend.installOutputTap(kTapFrames, format, [this, fft = m_outputFFT, rate = static_cast<float>(format.sampleRate)](PCMBuffer& buffer, AudioTime) {
        onOutputBuffer(buffer, *fft, rate);
    });
    m_outputTapInstalled = true;
}

void AudioEngine::removeOutputTap()
{
    if (!m_outputTapInstalled)
        return;
    m_backend.removeOutputTap();
    m_outputFFT.reset();
    m_outputTapInstalled = false;
}

void AudioEngine::setOnOutputLevel(OutputLevelCallback callback)
{
    // An empty callback is stored as a null pointer, which the tap tests for. A new object is made
    // each time, so a call already running on the device's thread keeps the one it started with.
    auto shared = callback ? std::make_shared<const OutputLevelCallback>(std::move(callback)) : nullptr;
    std::lock_guard lock(m_outputLevelMutex);
    m_onOutputLevel = std::move(shared);
}

void AudioEngine::onOutputBuffer(PCMBuffer& buffer, FFTWorkspace& fft, float sampleRate)
{
    if (!buffer.hasFloatData())
        return;
    const auto& samples = buffer.channels.front();
    float level = voice::audioLevel(samples);
    std::shared_ptr<const OutputLevelCallback> onLevel;
    {
        // Only the pointer is copied under the lock; the callback runs outside it and can call
        // setOnOutputLevel without a deadlock.
        std::lock_guard lock(m_outputLevelMutex);
        onLevel = m_onOutputLevel;
    }
    if (onLevel)
        (*onLevel)(level);
    auto bands = fft.computeBands(samples, sampleRate);
    postToMain([this, level, bands] { applyOutputReading(level, bands); });
}

void AudioEngine::applyOutputReading(float level, const FrequencyBands& bands)
{
    // Unlike the microphone's level this one is stored as measured; only the bands are smoothed.
    m_outputAudioLevel = level;
    smoothBands(m_outputFrequencyBands, bands, kOutputBandRise, kOutputBandFall);
    if (m_avatarOutputCallback)
        m_avatarOutputCallback(m_outputAudioLevel, m_outputFrequencyBands[0], m_outputFrequencyBands[1], m_outputFrequencyBands[2],
            m_outputFrequencyBands[3]);
}

Expected<void> AudioEngine::playBuffer(PCMBuffer buffer, std::function<void()> completion)
{
    // Copied first, because the buffer is moved away before the end.
    auto format = buffer.format;
    // The player is connected again only when the format differs from that of the last buffer.
    if (!m_lastPlayerFormat || *m_lastPlayerFormat != format) {
        m_backend.connectPlayer(format);
        m_lastPlayerFormat = format;
    }
    if (!m_backend.isRunning()) {
        m_backend.prepare();
        if (auto started = startEngine(); !started) {
            audioEngineLog.error(fmt::format("Failed to start engine for playback: {}", started.error().message));
            // The completion is posted even on failure, so a caller waiting for it is not left
            // hanging.
            if (completion)
                postToMain(std::move(completion));
            return started;
        }
    }
    if (!m_backend.playerIsPlaying())
        m_backend.playerPlay();
    audioEngineLog.info(fmt::format("scheduling buffer — {}, {} frames", describe(format), buffer.frameLength()));
    // The backend finishes buffers on its own thread, possibly while the
    // engine goes away: the completion reaches the main queue on its own.
    m_backend.scheduleBuffer(std::move(buffer),
        [&queue = m_mainQueue, alive = std::weak_ptr<int>(m_alive), completion = std::move(completion)]() mutable {
            if (!completion)
                return;
            // Only the queue and the token are captured, not `this`. The main queue must therefore
            // outlive the backend's pending buffers, while the engine need not.
            queue.post([alive, completion = std::move(completion)] {
                if (alive.lock())
                    completion();
            });
        });
    return {};
}

// Stops what is playing and sets the player going again at once; the engine and the connected
// format stay as they are for the next buffer.
void AudioEngine::stopPlayback()
{
    m_backend.playerStop();
    m_backend.playerPlay();
}

void AudioEngine::setRemoteInputLevel(float level)
{
    float target = std::clamp(level, 0.0f, 1.0f);
    // Rises faster than it falls: from 0, two readings of 1 give 0.5 and 0.75, and a following 0
    // gives 0.525.
    m_remoteInputLevel += (target - m_remoteInputLevel) * (target > m_remoteInputLevel ? kRemoteRise : kRemoteFall);
    if (m_remoteInputLevel < kLevelSnapToZero)
        m_remoteInputLevel = 0;
    // A reading of 0 counts as fresh too.
    m_remoteInputLevelLastUpdate = m_scheduler.now();
    float r = m_remoteInputLevel;
    // Uses the same slot as the local microphone, so the avatar is sent both. A level of 0.8 is
    // sent with the bands 0.44, 0.68, 0.4 and 0.24.
    if (m_avatarMicCallback)
        m_avatarMicCallback(r, kRemoteBandSpread[0] * r, kRemoteBandSpread[1] * r, kRemoteBandSpread[2] * r, kRemoteBandSpread[3] * r);
    // Every reading at or above the threshold schedules a check 600 ms ahead. Without it, a talker
    // whose readings simply cease would be shown as speaking for good.
    if (r >= kRemoteSpeakingThreshold) {
        setRemoteSpeaking(true);
        m_remoteSpeakingDecayTask = m_scheduler.schedule(
            std::chrono::duration_cast<Scheduler::Delay>(kRemoteSpeakingDecay), [this] { clearRemoteSpeakingIfSilent(); });
        return;
    }
    if (m_isRemoteSpeaking) {
        setRemoteSpeaking(false);
        m_remoteSpeakingDecayTask.cancel();
    }
}

// When no reading has followed, the last one is about 600 ms old here, past the 500 ms limit, and
// the talker counts as silent however loud it was. The check is scheduled only after a reading is
// stamped, so the subtraction never meets the initial minimum time.
void AudioEngine::clearRemoteSpeakingIfSilent()
{
    bool stale = m_scheduler.now() - m_remoteInputLevelLastUpdate > kRemoteLevelFreshness;
    if (stale || m_remoteInputLevel < kRemoteSpeakingThreshold)
        setRemoteSpeaking(false);
}

void AudioEngine::setRemoteSpeaking(bool speaking)
{
    if (m_isRemoteSpeaking == speaking)
        return;
    m_isRemoteSpeaking = speaking;
    if (m_onPublishedChange)
        m_onPublishedChange();
}

float AudioEngine::freshRemoteInputLevel() const
{
    // Must come before the subtraction: taking the minimum time from the current time would
    // overflow.
    if (m_remoteInputLevelLastUpdate == Clock::TimePoint::min())
        return 0;
    if (m_scheduler.now() - m_remoteInputLevelLastUpdate > kRemoteLevelFreshness)
        return 0;
    return m_remoteInputLevel;
}

void AudioEngine::applicationDidResignActive()
{
    if (m_settings.boolForKey(kKeepAudioInBackgroundKey)) {
        audioEngineLog.debug("Window inactive — keeping the audio taps, as the settings ask");
        return;
    }
    // Recorded before the removals, which clear both flags. The engine itself keeps running.
    m_hadInputTapBeforeBackground = m_inputTapInstalled;
    m_hadOutputTapBeforeBackground = m_outputTapInstalled;
    removeInputTap();
    removeOutputTap();
    audioEngineLog.debug("Window inactive — audio taps removed");
}

void AudioEngine::applicationDidBecomeActive()
{
    // Only taps that were in place before come back. After a resign that kept the taps, both flags
    // are false and nothing is done.
    if (m_hadInputTapBeforeBackground)
        installInputTap();
    if (m_hadOutputTapBeforeBackground)
        installOutputMeteringTap();
    if (m_hadInputTapBeforeBackground || m_hadOutputTapBeforeBackground)
        audioEngineLog.info("App foregrounded — audio taps reinstalled");
    // Cleared so that a second activation without a resign in between installs nothing.
    m_hadInputTapBeforeBackground = false;
    m_hadOutputTapBeforeBackground = false;
}

void AudioEngine::setAvatarCallbacks(LevelCallback mic, LevelCallback output, BinsCallback bins)
{
    m_avatarMicCallback = std::move(mic);
    m_avatarOutputCallback = std::move(output);
    m_avatarMicBinsCallback = std::move(bins);
}

} // namespace kiv::voice
