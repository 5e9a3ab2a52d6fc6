#pragma once

#include "KivBase/Scheduler.h"
#include "KivVoice/AudioEngine.h"

#include <cstdint>

namespace kiv::voice {

// One combined level with four bands for meter views: while at least one view
// shows it, it keeps the microphone running through the subscriber
// "audio.level.monitor" and samples the loudest of microphone, speech output
// and remote talker about 30 times a second. Main thread only.
class AudioLevelMonitor {
public:
    static constexpr std::string_view kSubscriberID = "audio.level.monitor";
    static constexpr std::chrono::milliseconds kSampleInterval { 33 };
    static constexpr float kChangeThreshold = 0.02f;

    AudioLevelMonitor(AudioEngine& engine, Scheduler& scheduler);
    AudioLevelMonitor(const AudioLevelMonitor&) = delete;
    AudioLevelMonitor& operator=(const AudioLevelMonitor&) = delete;

    void addVisibleView();
    void removeVisibleView();

    float level() const { return m_level; }
    std::uint64_t generation() const { return m_generation; }
    float bass() const { return m_bass; }
    float mid() const { return m_mid; }
    float high() const { return m_high; }
    float presence() const { return m_presence; }
    int visibilityCount() const { return m_visibilityCount; }
    bool isMonitoring() const { return m_monitoring; }

private:
    void startMonitoring();
    void stopMonitoring();
    void scheduleNextSample();
    void sample();
    void setBands(float bass, float mid, float high, float presence);

    AudioEngine& m_engine;
    Scheduler& m_scheduler;
    float m_level { 0 };
    std::uint64_t m_generation { 0 };
    float m_bass { 0 };
    float m_mid { 0 };
    float m_high { 0 };
    float m_presence { 0 };
    int m_visibilityCount { 0 };
    bool m_monitoring { false };
    ScheduledCall m_monitorTask;
};

} // namespace kiv::voice
