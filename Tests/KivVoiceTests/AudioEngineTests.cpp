/*
 * Pins down how AudioEngine behaves over a fake device: input subscribers and their shared tap,
 * microphone permission, metering, playback, remote speech and the window's active state. Input
 * goes from the backend's tap through the subscribers in order and then to the meters, whose
 * readings are posted to the main queue; playback completions take the same queue. A test
 * therefore usually acts, drains the queue and then checks, and a check placed before the drain
 * proves that nothing ran early. Delays come from a scheduler moved by hand, so exact milliseconds
 * can be tested.
 */
#include "AudioEngineTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::voice {
namespace {

using namespace std::chrono_literals;
using testing::EngineFixture;
using testing::sine;

// A constant signal has an rms equal to its value, so its level is known beforehand: 1.0 reads as
// full level, 0.0 as none.
PCMBuffer constant(float value, std::size_t frames = 1024)
{
    auto buffer = PCMBuffer::silence({ 48000, 1 }, frames);
    std::fill(buffer.channels[0].begin(), buffer.channels[0].end(), value);
    return buffer;
}

TEST(AudioEngineSubscribers, FirstInstallsTheTapAndStartsLaterOnesOnlyJoin)
{
    EngineFixture f;
    std::vector<std::string> calls;
    EXPECT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [&](PCMBuffer&, AudioTime) { calls.push_back("a"); }));
    EXPECT_TRUE(f.backend.hasInputTap());
    EXPECT_TRUE(f.engine.isRunning());
    EXPECT_TRUE(f.log.contains("[INFO] [AudioEngine] Input subscriber 'speech.recognizer' registered (1 total)"));
    EXPECT_TRUE(f.log.contains("Input tap installed successfully"));

    EXPECT_TRUE(f.engine.addInputBufferSubscriber("audio.level.monitor", [&](PCMBuffer&, AudioTime) { calls.push_back("b"); }));
    EXPECT_TRUE(f.log.contains("Input subscriber 'audio.level.monitor' registered (2 total)"));
    // The second subscriber shares the running engine and tap; starting again would count 2.
    EXPECT_EQ(f.backend.startCount, 1);

    // The same id again replaces its handler in place of a second entry.
    EXPECT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [&](PCMBuffer&, AudioTime) { calls.push_back("a2"); }));
    EXPECT_EQ(f.engine.inputSubscriberCount(), 2u);

    auto buffer = constant(0.1f);
    f.backend.feed(buffer);
    // Replacing also moves the handler to the end: "a" is gone and "a2" runs after "b".
    EXPECT_EQ(calls, (std::vector<std::string> { "b", "a2" }));

    // Removing an unknown id changes nothing, yet the line is logged with the unchanged count.
    f.engine.removeInputBufferSubscriber("nobody");
    EXPECT_TRUE(f.log.contains("Input subscriber 'nobody' removed (2 remaining)"));
    f.engine.removeInputBufferSubscriber("speech.recognizer");
    f.engine.removeInputBufferSubscriber("audio.level.monitor");
    EXPECT_TRUE(f.log.contains("Input subscriber 'audio.level.monitor' removed (0 remaining)"));
    // The last one leaving keeps the engine running and the microphone metered.
    EXPECT_TRUE(f.engine.isRunning());
    EXPECT_TRUE(f.backend.hasInputTap());
    auto loud = constant(1.0f);
    f.backend.feed(loud);
    f.mainQueue.drain();
    EXPECT_GT(f.engine.audioLevel(), 0.0f);
}

TEST(AudioEngineSubscribers, AFailingStartRemovesTheSubscriberAndAnswersFalse)
{
    EngineFixture f;
    // The fake refuses to start with this text. The engine has to undo the registration, or a
    // subscriber that was answered false would remain listed.
    f.backend.startFailure = "no sound server";
    EXPECT_FALSE(f.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));
    EXPECT_EQ(f.engine.inputSubscriberCount(), 0u);
    EXPECT_FALSE(f.engine.isRunning());
    EXPECT_EQ(f.log.count("[ERROR] [AudioEngine] Failed to start engine for subscriber 'speech.recognizer': no sound server"), 1);
    EXPECT_FALSE(f.log.contains("registered"));
}

TEST(AudioEngineSubscribers, WithoutAMicrophoneTheSubscriberStaysButHearsNothing)
{
    EngineFixture f;
    f.backend.input = {};
    // True although nothing can be heard: a missing microphone is treated differently from a
    // failed start, and the subscriber stays listed.
    EXPECT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));
    EXPECT_FALSE(f.backend.hasInputTap());
    EXPECT_FALSE(f.engine.inputTapInstalled());
    EXPECT_TRUE(f.log.contains("[WARN] [AudioEngine] Input format invalid, preparing engine and retrying..."));
    EXPECT_TRUE(f.log.contains("[ERROR] [AudioEngine] Audio input still invalid after prepare — no mic available"));
    EXPECT_EQ(f.engine.inputSubscriberCount(), 1u);
}

TEST(AudioEngineMicPermission, GrantedExactlyWhenACaptureDeviceExists)
{
    EngineFixture f;
    EXPECT_TRUE(f.engine.requestMicPermission());
    EXPECT_TRUE(f.engine.micPermissionGranted());
    EXPECT_TRUE(f.log.contains("Audio engine prepared — input format: 48000Hz, 1ch"));

    // The answer follows the device as it is now, not the earlier grant.
    f.backend.captureName.clear();
    EXPECT_FALSE(f.engine.requestMicPermission());
    EXPECT_FALSE(f.engine.micPermissionGranted());
    EXPECT_EQ(f.log.count("No audio capture device found"), 1);
    // Asked again (the voice's activation after start-up), it is not said twice.
    EXPECT_FALSE(f.engine.requestMicPermission());
    EXPECT_EQ(f.log.count("No audio capture device found"), 1);
    EXPECT_EQ(f.log.count("replies are not spoken aloud"), 0) << "the speaker is there";
}

// Without a sound server neither device exists: the one line says what that
// means for speech too.
TEST(AudioEngineMicPermission, WithoutASoundServerTheLineSaysRepliesAreNotSpoken)
{
    EngineFixture f;
    // A device seen makes the next absence news again.
    EXPECT_TRUE(f.engine.requestMicPermission());
    f.backend.captureName.clear();
    f.backend.output = {};
    EXPECT_FALSE(f.engine.requestMicPermission());
    EXPECT_EQ(f.log.count("No audio capture device found, nor a speaker: no sound server (PulseAudio or PipeWire) answered — no microphone, "
                          "and replies are not spoken aloud until one runs"),
        1);
}

TEST(AudioEngineMetering, LevelSmoothsDecaysAndSnapsToZero)
{
    EngineFixture f;
    std::vector<float> avatarLevels;
    std::vector<std::vector<float>> avatarBins;
    // The first callback gets input readings, the second output readings, the third the spectrum
    // bins; an empty one is allowed.
    f.engine.setAvatarCallbacks([&](float level, float, float, float, float) { avatarLevels.push_back(level); }, {},
        [&](std::span<const float> bins) { avatarBins.emplace_back(bins.begin(), bins.end()); });
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));

    auto full = constant(1.0f);
    f.backend.feed(full);
    // The reading reaches the engine only through the main queue.
    EXPECT_EQ(f.engine.audioLevel(), 0.0f);
    f.mainQueue.drain();
    // A new reading counts for 0.3 and the old level for 0.7: 0.7 * 0 + 0.3 * 1 = 0.3.
    EXPECT_NEAR(f.engine.audioLevel(), 0.3f, 1e-6);
    // One buffer of 1024 frames is just enough to fill the analyser's ring, so bins come with the
    // first reading.
    ASSERT_EQ(avatarBins.size(), 1u);

    float expected = 0.3f;
    auto silent = constant(0.0f);
    // Silence multiplies the level by 0.7 each time: 0.21, 0.147 and so on. The ninth buffer gives
    // about 0.0121, the tenth about 0.0085, which is under 0.01 and becomes exactly 0; without the
    // snap the level would only creep towards zero.
    while (expected > 0) {
        f.backend.feed(silent);
        f.mainQueue.drain();
        expected *= 0.7f;
        if (expected < 0.01f)
            expected = 0;
        EXPECT_NEAR(f.engine.audioLevel(), expected, 1e-6);
    }
    EXPECT_EQ(f.engine.audioLevel(), 0.0f);
    EXPECT_EQ(avatarLevels.back(), 0.0f);

    // An all-zero buffer reads as silence in every band too.
    EngineFixture fresh;
    ASSERT_TRUE(fresh.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));
    fresh.backend.feed(silent);
    fresh.mainQueue.drain();
    EXPECT_EQ(fresh.engine.audioLevel(), 0.0f);
    EXPECT_EQ(fresh.engine.frequencyBands(), (FrequencyBands { 0, 0, 0, 0 }));
}

TEST(AudioEngineMetering, SubscribersRunInOrderAndTheirChangesReachTheMeters)
{
    EngineFixture f;
    std::vector<float> seenBySecond;
    // Subscribers share one buffer by reference, so what this one writes is what the next one and
    // the meters read.
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("gate", [](PCMBuffer& buffer, AudioTime) {
        std::fill(buffer.channels[0].begin(), buffer.channels[0].end(), 0.0f);
    }));
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("reader", [&](PCMBuffer& buffer, AudioTime) { seenBySecond.push_back(buffer.channels[0][0]); }));
    auto loud = constant(0.8f);
    f.backend.feed(loud);
    f.mainQueue.drain();
    EXPECT_EQ(seenBySecond, (std::vector<float> { 0.0f }));
    EXPECT_EQ(f.engine.audioLevel(), 0.0f);
}

TEST(AudioEngineMetering, RisingBandsFollowFasterThanFallingOnes)
{
    EngineFixture f;
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));
    auto tone = sine(48000, 1000, 0.5f, 1024);
    FFTWorkspace reference;
    auto target = reference.computeBands(tone.channels[0], 48000);
    f.backend.feed(tone);
    f.mainQueue.drain();
    // Rising from 0, a band goes 35 percent of the way to its target in one reading.
    EXPECT_NEAR(f.engine.frequencyBands()[1], target[1] * 0.35f, 1e-5);
    auto silent = constant(0.0f);
    f.backend.feed(silent);
    f.mainQueue.drain();
    // Falling towards 0, it keeps 88 percent: a target of 0.8 gives 0.28 and then 0.2464.
    EXPECT_NEAR(f.engine.frequencyBands()[1], target[1] * 0.35f * 0.88f, 1e-5);
}

TEST(AudioEngineMetering, FeedsAWAVFileThroughTheTap)
{
    EngineFixture f;
    // A small 16-bit WAV written here: 0.1 s of a half-scale 440 Hz tone.
    auto tone = sine(16000, 440, 0.5f, 1600);
    std::string path = f.folder.file("tone.wav");
    {
        // The braces close the stream, so the file is complete before feedWAV reads it.
        std::ofstream out(path, std::ios::binary);
        auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        // The data is 1600 frames of 2 bytes, 3200 in all; the RIFF size adds the 36 header bytes
        // that follow it.
        put32(36 + 3200);
        out.write("WAVEfmt ", 8);
        // In order: the chunk's size, PCM, one channel, the rate, bytes per second (16000 * 2),
        // bytes per frame and bits per sample.
        put32(16), put16(1), put16(1), put32(16000), put32(32000), put16(2), put16(16);
        out.write("data", 4);
        put32(3200);
        for (float s : tone.channels[0])
            put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(s * 32767)));
    }
    std::size_t frames = 0;
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("count", [&](PCMBuffer& buffer, AudioTime) { frames += buffer.frameLength(); }));
    // Two buffers carry exactly 1600 frames, so nothing is dropped or padded at the end.
    EXPECT_EQ(f.backend.feedWAV(path), 2);
    EXPECT_EQ(frames, 1600u);
    f.mainQueue.drain();
    EXPECT_GT(f.engine.audioLevel(), 0.0f);
}

TEST(AudioEnginePlayback, ReconnectsOnlyWhenTheFormatChanges)
{
    EngineFixture f;
    // Building the engine may already have connected the player, so the later counts are relative
    // to this one.
    int connectsAtStart = f.backend.connectPlayerCount;
    int done = 0;
    f.engine.playBuffer(sine(22050, 440, 0.3f, 512), [&] { ++done; });
    f.engine.playBuffer(sine(22050, 440, 0.3f, 512), [&] { ++done; });
    EXPECT_EQ(f.backend.connectPlayerCount, connectsAtStart + 1);
    EXPECT_TRUE(f.engine.isRunning());
    EXPECT_TRUE(f.backend.playerIsPlaying());
    EXPECT_TRUE(f.log.contains("scheduling buffer — 22050Hz, 1ch, 512 frames"));
    f.engine.playBuffer(sine(48000, 440, 0.3f, 512), [&] { ++done; });
    EXPECT_EQ(f.backend.connectPlayerCount, connectsAtStart + 2);

    f.backend.finishNext();
    EXPECT_EQ(done, 0) << "completions run on the main queue";
    f.mainQueue.drain();
    EXPECT_EQ(done, 1);
}

TEST(AudioEnginePlayback, StopPlaybackRunsEveryPendingCompletionAndStaysReady)
{
    EngineFixture f;
    int done = 0;
    for (int i = 0; i < 3; ++i)
        f.engine.playBuffer(sine(22050, 440, 0.3f, 512), [&] { ++done; });
    // Buffers cut short still report back; a caller waiting for its completion would otherwise
    // wait forever.
    f.engine.stopPlayback();
    f.mainQueue.drain();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(f.backend.scheduledCount(), 0u);
    EXPECT_TRUE(f.backend.playerIsPlaying());
}

TEST(AudioEnginePlayback, AFailedStartStillCompletes)
{
    EngineFixture f;
    f.backend.startFailure = "no sound server";
    int done = 0;
    f.engine.playBuffer(sine(22050, 440, 0.3f, 512), [&] { ++done; });
    // Nothing reached the device, so the completion has to come from the engine itself.
    EXPECT_EQ(f.backend.scheduledCount(), 0u);
    f.mainQueue.drain();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(f.log.contains("[ERROR] [AudioEngine] Failed to start engine for playback: no sound server"));
}

TEST(AudioEnginePlayback, OutputTapMetersThePlayedSamples)
{
    EngineFixture f;
    std::vector<float> raw;
    std::vector<float> avatar;
    f.engine.setAvatarCallbacks({}, [&](float level, float, float, float, float) { avatar.push_back(level); }, {});
    f.engine.setOnOutputLevel([&](float level) { raw.push_back(level); });
    f.engine.installOutputMeteringTap();
    EXPECT_TRUE(f.engine.outputTapInstalled());
    f.engine.playBuffer(constant(1.0f), {});
    f.backend.finishNext();
    // The raw callback runs straight from the output tap, without the drain that the engine's own
    // level and the avatar need.
    EXPECT_EQ(raw, (std::vector<float> { 1.0f }));
    f.mainQueue.drain();
    // Unlike the input level, the output level takes the reading unsmoothed: 0 to 1 in one step.
    EXPECT_EQ(f.engine.outputAudioLevel(), 1.0f);
    EXPECT_EQ(avatar, (std::vector<float> { 1.0f }));

    // An empty function takes the listener off; metering goes on, as the level falling to 0 below
    // shows.
    f.engine.setOnOutputLevel({});
    f.engine.playBuffer(constant(0.0f), {});
    f.backend.finishNext();
    f.mainQueue.drain();
    EXPECT_EQ(raw.size(), 1u);
    EXPECT_EQ(f.engine.outputAudioLevel(), 0.0f);

    // A device without an output format gets no tap.
    EngineFixture g;
    g.backend.output = {};
    g.engine.installOutputMeteringTap();
    EXPECT_FALSE(g.engine.outputTapInstalled());
}

TEST(AudioEngineRemote, SmoothsClampsAndDerivesSpeaking)
{
    EngineFixture f;
    std::vector<std::array<float, 5>> avatar;
    f.engine.setAvatarCallbacks([&](float l, float b, float m, float h, float p) { avatar.push_back({ l, b, m, h, p }); }, {}, {});
    // 2 is clamped to 1, and a rising level moves half the way: from 0 to 0.5.
    f.engine.setRemoteInputLevel(2);
    EXPECT_FLOAT_EQ(f.engine.remoteInputLevel(), 0.5f);
    EXPECT_TRUE(f.engine.isRemoteSpeaking());
    ASSERT_EQ(avatar.size(), 1u);
    // At a level of 0.5 the second value is 0.55 times the level and the fifth 0.3 times.
    EXPECT_FLOAT_EQ(avatar[0][1], 0.275f);
    EXPECT_FLOAT_EQ(avatar[0][4], 0.15f);

    float expected = 0.5f;
    while (f.engine.isRemoteSpeaking()) {
        // -1 is clamped to 0 and a falling level keeps 0.7 of itself. After nine steps it is about
        // 0.0202 and still counts as speaking; the tenth gives about 0.0141, under the threshold
        // of 0.02, and ends the loop.
        f.engine.setRemoteInputLevel(-1);
        expected *= 0.7f;
        if (expected < 0.01f)
            expected = 0;
        EXPECT_NEAR(f.engine.remoteInputLevel(), expected, 1e-6);
        EXPECT_EQ(f.engine.isRemoteSpeaking(), expected >= 0.02f);
    }
    EXPECT_LT(expected, 0.02f);
}

TEST(AudioEngineRemote, SpeakingClearsAfterSilenceAndTheLevelGoesStale)
{
    EngineFixture f;
    EXPECT_EQ(f.engine.freshRemoteInputLevel(), 0.0f);
    f.engine.setRemoteInputLevel(1);
    EXPECT_FLOAT_EQ(f.engine.freshRemoteInputLevel(), 0.5f);
    f.scheduler.advance(300ms);
    f.engine.setRemoteInputLevel(1);
    // Now 800 ms in, the latest reading is exactly 500 ms old, which still counts as fresh. A
    // speaking check left over from the first reading would have fired at 600 ms.
    f.scheduler.advance(500ms);
    EXPECT_FLOAT_EQ(f.engine.freshRemoteInputLevel(), 0.75f);
    EXPECT_TRUE(f.engine.isRemoteSpeaking()) << "the check restarts with each reading";
    // At 501 ms the fresh level drops to 0, while speaking holds until 600 ms after the reading.
    f.scheduler.advance(1ms);
    EXPECT_EQ(f.engine.freshRemoteInputLevel(), 0.0f);
    EXPECT_TRUE(f.engine.isRemoteSpeaking());
    f.scheduler.advance(99ms);
    EXPECT_FALSE(f.engine.isRemoteSpeaking());
    EXPECT_FLOAT_EQ(f.engine.remoteInputLevel(), 0.75f) << "the level itself is kept";
}

TEST(AudioEngineBackground, InactiveRemovesTheTapsAndActiveReinstallsThem)
{
    EngineFixture f;
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));
    f.engine.installOutputMeteringTap();
    // Only the taps go; the engine keeps running with its subscriber list, so both taps can be put
    // back later.
    f.engine.applicationDidResignActive();
    EXPECT_FALSE(f.backend.hasInputTap());
    EXPECT_FALSE(f.backend.hasOutputTap());
    EXPECT_TRUE(f.engine.isRunning());
    EXPECT_EQ(f.engine.inputSubscriberCount(), 1u);
    EXPECT_TRUE(f.log.contains("Window inactive — audio taps removed"));
    f.engine.applicationDidBecomeActive();
    EXPECT_TRUE(f.backend.hasInputTap());
    EXPECT_TRUE(f.backend.hasOutputTap());
    EXPECT_EQ(f.log.count("App foregrounded — audio taps reinstalled"), 1);

    // Only the taps that were there come back.
    f.engine.removeOutputTap();
    f.engine.applicationDidResignActive();
    f.engine.applicationDidBecomeActive();
    EXPECT_TRUE(f.backend.hasInputTap());
    EXPECT_FALSE(f.backend.hasOutputTap());
    // Becoming active with no taps taken away before does nothing, so the line count stays at 2.
    f.engine.applicationDidBecomeActive();
    EXPECT_EQ(f.log.count("App foregrounded — audio taps reinstalled"), 2);
}

TEST(AudioEngineBackground, TheUserCanKeepTheTapsInTheBackground)
{
    EngineFixture f;
    ASSERT_TRUE(f.settings.setBool(AudioEngine::kKeepAudioInBackgroundKey, true));
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));
    f.engine.applicationDidResignActive();
    EXPECT_TRUE(f.backend.hasInputTap());
    EXPECT_TRUE(f.log.contains("[AudioEngine] Window inactive — keeping the audio taps, as the settings ask"));
    f.engine.applicationDidBecomeActive();
    EXPECT_FALSE(f.log.contains("App foregrounded"));
}

TEST(AudioEngineLifecycle, StopEngineRemovesTapsAndResetsThePlayer)
{
    EngineFixture f;
    ASSERT_TRUE(f.engine.addInputBufferSubscriber("speech.recognizer", [](PCMBuffer&, AudioTime) { }));
    int done = 0;
    f.engine.playBuffer(sine(22050, 440, 0.3f, 256), [&] { ++done; });
    int connects = f.backend.connectPlayerCount;
    f.engine.stopEngine();
    f.mainQueue.drain();
    // The buffer still waiting when the engine stops gets its completion as well.
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(f.engine.isRunning());
    EXPECT_FALSE(f.backend.isRunning());
    EXPECT_FALSE(f.backend.hasInputTap());
    EXPECT_EQ(f.backend.connectPlayerCount, connects + 1);
    EXPECT_TRUE(f.log.contains("Audio engine stopped — player node reset to default format"));
    // The next buffer reconnects with its own format.
    f.engine.playBuffer(sine(22050, 440, 0.3f, 256), {});
    // The format equals the one used before the stop, yet the player connects again, since the
    // reset replaced that connection.
    EXPECT_EQ(f.backend.connectPlayerCount, connects + 2);
}

} // namespace
} // namespace kiv::voice
