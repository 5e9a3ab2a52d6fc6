/*
 * Samples the engine's levels on a repeating timer and keeps the loudest, with bands to match, for
 * views to read. The first visible view starts the timer; the last to leave stops it and zeroes
 * the values. The generation number grows with each change of the stored level, not of the bands.
 */
#include "KivVoice/AudioLevelMonitor.h"

#include "KivVoice/VoiceLog.h"

#include <algorithm>
#include <cmath>

namespace kiv::voice {

namespace {
constexpr VoiceLog audioLabLog { "AudioLab" };
} // namespace

AudioLevelMonitor::AudioLevelMonitor(AudioEngine& engine, Scheduler& scheduler)
    : m_engine(engine)
    , m_scheduler(scheduler)
{
}

void AudioLevelMonitor::addVisibleView()
{
    ++m_visibilityCount;
    // The registration alone keeps the microphone tapped and the engine running.
    if (!m_engine.addInputBufferSubscriber(std::string(kSubscriberID), [](PCMBuffer&, AudioTime) { }))
        audioLabLog.error("failed to subscribe to audio buffers — engine couldn't start");
    startMonitoring();
}

void AudioLevelMonitor::removeVisibleView()
{
    // An extra call leaves the count at 0 and repeats the teardown.
    m_visibilityCount = std::max(0, m_visibilityCount - 1);
    if (m_visibilityCount > 0)
        return;
    m_engine.removeInputBufferSubscriber(std::string(kSubscriberID));
    stopMonitoring();
}

void AudioLevelMonitor::startMonitoring()
{
    if (m_monitoring)
        return;
    m_monitoring = true;
    scheduleNextSample();
}

void AudioLevelMonitor::stopMonitoring()
{
    m_monitoring = false;
    m_monitorTask.cancel();
    if (m_level != 0) {
        m_level = 0;
        ++m_generation;
    }
    setBands(0, 0, 0, 0);
}

void AudioLevelMonitor::scheduleNextSample()
{
    // Each call schedules the next only after sampling, so samples never overlap.
    m_monitorTask = m_scheduler.schedule(kSampleInterval, [this] {
        sample();
        if (m_monitoring)
            scheduleNextSample();
    });
}

void AudioLevelMonitor::sample()
{
    float mic = m_engine.audioLevel();
    float out = m_engine.outputAudioLevel();
    float remote = m_engine.freshRemoteInputLevel();
    float combined = std::max({ remote, mic, out });
    // Compared with the stored level, not the last sample, so slow drift adds up: from 0.50, 0.51
    // is skipped and 0.53 is taken.
    if (std::fabs(combined - m_level) > kChangeThreshold) {
        m_level = combined;
        ++m_generation;
    }
    // The remote talker wins ties; below, the microphone wins a tie with the output.
    if (remote > 0 && remote >= mic && remote >= out) {
        const auto& spread = AudioEngine::kRemoteBandSpread;
        setBands(spread[0] * remote, spread[1] * remote, spread[2] * remote, spread[3] * remote);
        return;
    }
    const auto& bands = mic < out ? m_engine.outputFrequencyBands() : m_engine.frequencyBands();
    setBands(bands[0], bands[1], bands[2], bands[3]);
}

void AudioLevelMonitor::setBands(float bass, float mid, float high, float presence)
{
    m_bass = bass;
    m_mid = mid;
    m_high = high;
    m_presence = presence;
}

} // namespace kiv::voice
