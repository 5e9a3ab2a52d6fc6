/*
 * Drives an AudioLevelMonitor by hand and checks the level, bands and generation it publishes.
 * Readings enter through the engine, as a microphone buffer or a remote input level, and show up
 * in the monitor after the scheduler is advanced by a 33 ms sampling step. Sampling starts with
 * addVisibleView(), so a view is added before any level is expected. The engine smooths readings
 * before the monitor sees them, which is why the expected levels differ from the values fed in.
 */
#include "AudioEngineTestSupport.h"

#include "KivVoice/AudioLevelMonitor.h"

#include <gtest/gtest.h>

namespace kiv::voice {
namespace {

using namespace std::chrono_literals;
using testing::EngineFixture;
using testing::sine;

// The engine and scheduler come from the base class, so they are built before the monitor that is
// given them and destroyed after it.
struct MonitorFixture : EngineFixture {
    AudioLevelMonitor monitor { engine, scheduler };

    // Meters one buffer of the microphone at a constant value.
    void micReading(float value)
    {
        auto buffer = PCMBuffer::silence({ 48000, 1 }, 1024);
        std::fill(buffer.channels[0].begin(), buffer.channels[0].end(), value);
        backend.feed(buffer);
        // Runs the work queued on the main queue, so a caller can check the engine's level
        // straight after this returns.
        mainQueue.drain();
    }
};

TEST(AudioLevelMonitor, SamplesAbout30TimesASecondWhileAViewShowsIt)
{
    MonitorFixture f;
    f.monitor.addVisibleView();
    f.monitor.addVisibleView();
    // Two views share one engine subscription, and the first removal leaves monitoring on because
    // one view is still counted.
    EXPECT_EQ(f.engine.inputSubscriberCount(), 1u);
    EXPECT_TRUE(f.engine.isRunning());
    f.monitor.removeVisibleView();
    EXPECT_TRUE(f.monitor.isMonitoring());
    // At one sample per 33 ms, 30 samples take 990 ms and the next would fall at 1023 ms.
    EXPECT_EQ(f.scheduler.advance(1000ms), 30);
    EXPECT_EQ(f.scheduler.pending(), 1u);

    // The remote level moves half of the way to a new reading: 0 + (1 - 0) × 0.5 = 0.5.
    f.engine.setRemoteInputLevel(1);
    f.scheduler.advance(33ms);
    EXPECT_FLOAT_EQ(f.monitor.level(), 0.5f);
    auto generation = f.monitor.generation();

    f.monitor.removeVisibleView();
    EXPECT_FALSE(f.monitor.isMonitoring());
    EXPECT_EQ(f.monitor.level(), 0.0f);
    // Clearing the level and bands together counts as a single change.
    EXPECT_EQ(f.monitor.generation(), generation + 1);
    EXPECT_EQ(f.monitor.bass(), 0.0f);
    EXPECT_EQ(f.engine.inputSubscriberCount(), 0u);

    // Extra removals stay at zero and change nothing; only the engine's
    // remote-speaking check is still due.
    f.monitor.removeVisibleView();
    EXPECT_EQ(f.monitor.visibilityCount(), 0);
    EXPECT_EQ(f.monitor.generation(), generation + 1);
    EXPECT_EQ(f.scheduler.advance(1000ms), 1);
}

TEST(AudioLevelMonitor, FollowsTheLoudestSourceWithItsBands)
{
    MonitorFixture f;
    f.monitor.addVisibleView();
    // Microphone smoothed to 0.2: a full-scale buffer gives 0.3, so aim at
    // a reading of 2/3 (−16.67 dBFS) for one buffer.
    f.micReading(std::pow(10.0f, (2.0f / 3.0f * 50 - 50) / 20));
    ASSERT_NEAR(f.engine.audioLevel(), 0.2f, 1e-5);
    // Remote 0.6: a reading of 1 (0.5), then one of 0.7 (0.6).
    for (float reading : { 1.0f, 0.7f })
        f.engine.setRemoteInputLevel(reading);
    ASSERT_NEAR(f.engine.remoteInputLevel(), 0.6f, 1e-6);
    f.scheduler.advance(33ms);
    EXPECT_NEAR(f.monitor.level(), 0.6f, 1e-6);
    // With the remote input leading at 0.6, the bands are shares of that level: 0.55, 0.85, 0.5
    // and 0.3 of it, in the order checked here.
    EXPECT_NEAR(f.monitor.bass(), 0.33f, 1e-6);
    EXPECT_NEAR(f.monitor.mid(), 0.51f, 1e-6);
    EXPECT_NEAR(f.monitor.high(), 0.3f, 1e-6);
    EXPECT_NEAR(f.monitor.presence(), 0.18f, 1e-6);

    // Once the remote reading is older than 0.5 s the output leads when louder.
    f.engine.installOutputMeteringTap();
    auto tone = sine(48000, 1000, 0.5f, 1024);
    f.engine.playBuffer(tone, {});
    f.backend.finishNext();
    f.mainQueue.drain();
    // 16 steps of 33 ms make 528 ms, just past the 0.5 s limit, with no new remote reading in
    // between.
    f.scheduler.advance(33ms * 16);
    EXPECT_NEAR(f.monitor.level(), f.engine.outputAudioLevel(), 1e-6);
    // The bands now come from the output's own spectrum, so mid is compared with the engine's
    // second band.
    EXPECT_EQ(f.monitor.mid(), f.engine.outputFrequencyBands()[1]);
}

TEST(AudioLevelMonitor, SmallDriftsDoNotCountAsChanges)
{
    MonitorFixture f;
    f.monitor.addVisibleView();
    // 0.10, then 0.115 (a drift of 0.015: kept), then 0.13 (0.03 from the kept 0.10: taken).
    f.engine.setRemoteInputLevel(0.2f); // 0.1
    f.scheduler.advance(33ms);
    EXPECT_NEAR(f.monitor.level(), 0.1f, 1e-6);
    auto generation = f.monitor.generation();
    f.engine.setRemoteInputLevel(0.13f); // 0.1 + 0.03 × 0.5 = 0.115
    f.scheduler.advance(33ms);
    EXPECT_NEAR(f.monitor.level(), 0.1f, 1e-6);
    EXPECT_EQ(f.monitor.generation(), generation);
    // The engine's level again rises by just 0.015 since the last sample. The change counts
    // because it is measured from the level the monitor holds, so slow drifts add up instead of
    // being lost.
    f.engine.setRemoteInputLevel(0.145f); // 0.115 + 0.03 × 0.5 = 0.13
    f.scheduler.advance(33ms);
    EXPECT_NEAR(f.monitor.level(), 0.13f, 1e-6);
    EXPECT_EQ(f.monitor.generation(), generation + 1);
}

TEST(AudioLevelMonitor, StillSamplesWhenTheEngineCannotStart)
{
    MonitorFixture f;
    // Must be set before the view is added, since adding it is what subscribes to the engine and
    // starts it.
    f.backend.startFailure = "no sound server";
    f.monitor.addVisibleView();
    EXPECT_TRUE(f.log.contains("[ERROR] [AudioLab] failed to subscribe to audio buffers — engine couldn't start"));
    EXPECT_TRUE(f.monitor.isMonitoring());
    // A remote level is handed to the engine directly, so it reaches the monitor without any
    // captured audio.
    f.engine.setRemoteInputLevel(1);
    f.scheduler.advance(33ms);
    EXPECT_FLOAT_EQ(f.monitor.level(), 0.5f);
}

} // namespace
} // namespace kiv::voice
