/*
 * Drives the real Qt audio backend through an AudioEngine against a private PulseAudio server,
 * whose default source repeats what its null sink plays. Speech made by espeak-ng goes in at the
 * sink, either from the engine or from another program, comes back through the engine's input tap,
 * and is judged by the energy of its loudest half second. The fixture provides the speech and a
 * hand-drained main queue, and its wait loop must run for completions and meter readings to
 * arrive. Tests are skipped where the server or espeak-ng is not available.
 */
#include "../KivVoiceTests/AudioEngineTestSupport.h"

#include "KivProcess/ChildProcess.h"
#include "KivVoiceQt/QtAudioBackend.h"
#include "PrivatePulseServer.h"

#include <gtest/gtest.h>

#include "QtTestApplication.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace kiv::voice {
namespace {

using namespace std::chrono_literals;
using testing::application;

// The first call starts the server and puts its address into this process's environment, so it has
// to come before any use of Qt audio.
kiv::test::PrivatePulseServer& pulse()
{
    return kiv::test::PrivatePulseServer::shared();
}


// 0.5 s of espeak-ng speech, as a PCM buffer.
std::optional<PCMBuffer> speech(const kiv::test::TempDir& folder)
{
    // The whole recording stays in the folder under this name; one test plays it again from there
    // with another program.
    auto path = folder.file("speech.wav");
    auto made = process::run({ .program = "espeak-ng", .arguments = { "-w", path, "Hello from the Kiv audio engine test" },
                                 .pathSearch = process::PathSearch::Yes },
        { .timeout = 20000ms });
    if (!made || !made->status.success())
        return std::nullopt;
    auto wav = testing::readWAV(path);
    if (!wav)
        return std::nullopt;
    // Counted in single samples over all channels: at 22050 Hz mono, half a second is 11025.
    auto frames = static_cast<std::size_t>(wav->format.sampleRate / 2) * static_cast<std::size_t>(wav->format.channelCount);
    // Skip espeak's leading silence so the half second is speech.
    auto first = std::find_if(wav->samples.begin(), wav->samples.end(), [](float s) { return std::fabs(s) > 0.01f; });
    auto offset = static_cast<std::size_t>(first - wav->samples.begin());
    // Back to the start of a frame: with two channels, offset 1001 becomes 1000, or left and right
    // would be swapped.
    offset -= offset % static_cast<std::size_t>(wav->format.channelCount);
    auto count = std::min(frames, wav->samples.size() - offset);
    return PCMBuffer::fromInterleaved(wav->format, std::span<const float>(wav->samples).subspan(offset, count));
}

double decibels(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    double rms = samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    // The floor keeps the logarithm finite: silence or no samples give -180 dB, a constant 1.0
    // gives 0 dB.
    return 20 * std::log10(std::max(rms, 1e-9));
}

// The loudest stretch of a recording: its 0.5 s window of highest energy.
std::vector<float> loudestHalfSecond(const std::vector<float>& recording, double sampleRate)
{
    auto window = static_cast<std::size_t>(sampleRate / 2);
    if (recording.size() <= window)
        return recording;
    std::size_t best = 0;
    double bestEnergy = -1;
    // Windows overlap by three quarters: at 48 kHz they hold 24000 samples and start 6000 apart.
    for (std::size_t start = 0; start + window <= recording.size(); start += window / 4) {
        double energy = 0;
        for (std::size_t i = start; i < start + window; ++i)
            energy += static_cast<double>(recording[i]) * recording[i];
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = start;
        }
    }
    return { recording.begin() + static_cast<std::ptrdiff_t>(best), recording.begin() + static_cast<std::ptrdiff_t>(best + window) };
}

class QtAudioBackendWithPulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pulse().problem.empty())
            GTEST_SKIP() << "no private sound server: " << pulse().problem;
        application();
        auto buffer = speech(folder);
        if (!buffer)
            GTEST_SKIP() << "espeak-ng could not speak";
        spoken = std::move(*buffer);
    }

    // Runs the event loop until `done` or the limit, serving the main queue.
    template <typename Done>
    void runUntil(Done done, std::chrono::seconds limit = 15s)
    {
        // Running out of time is not reported, so callers have to check the condition themselves
        // afterwards.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // Work posted to this queue runs only here, so without it a playback completion would
            // never set its flag.
            mainQueue.drain();
        }
    }

    kiv::test::TempDir folder;
    PCMBuffer spoken;
    defaults::UserDefaults settings { folder.file("settings.json") };
    ManualMainQueue mainQueue;
    ManualScheduler scheduler;
};

TEST_F(QtAudioBackendWithPulse, PlaysIntoTheSinkAndRecordsItsMonitor)
{
    QtAudioBackend backend;
    AudioEngine engine({ backend, mainQueue, scheduler, settings });
    EXPECT_TRUE(engine.requestMicPermission());
    std::vector<float> recorded;
    ASSERT_TRUE(engine.addInputBufferSubscriber("recorder", [&](PCMBuffer& buffer, AudioTime) {
        recorded.insert(recorded.end(), buffer.channels[0].begin(), buffer.channels[0].end());
    }));
    engine.installOutputMeteringTap();
    float loudestOutput = 0;
    engine.setOnOutputLevel([&](float level) { loudestOutput = std::max(loudestOutput, level); });

    bool played = false;
    engine.playBuffer(spoken, [&] { played = true; });
    runUntil([&] { return played; });
    ASSERT_TRUE(played);
    // What was still in the device's buffers reaches the monitor a moment later.
    auto captured = recorded.size();
    runUntil([&] { return recorded.size() > captured + static_cast<std::size_t>(engine.inputFormat().sampleRate / 4); });

    // The limit is an rms of 0.01; taking the loudest window keeps the silence around the speech
    // from pulling the figure down.
    EXPECT_GT(decibels(loudestHalfSecond(recorded, engine.inputFormat().sampleRate)), -40.0);
    EXPECT_GT(loudestOutput, 0.4f);
    // Either reading above zero is enough, as both may be falling again by now.
    EXPECT_GT(engine.audioLevel() + engine.frequencyBands()[1], 0.0f);
}

TEST_F(QtAudioBackendWithPulse, CapturesWhatAnotherProgramPlays)
{
    QtAudioBackend backend;
    AudioEngine engine({ backend, mainQueue, scheduler, settings });
    std::vector<float> recorded;
    ASSERT_TRUE(engine.addInputBufferSubscriber("speech.recognizer", [&](PCMBuffer& buffer, AudioTime) {
        // The tap must deliver blocks of one fixed size, whatever the sound server hands over.
        EXPECT_EQ(buffer.frameLength(), AudioEngine::kTapFrames);
        recorded.insert(recorded.end(), buffer.channels[0].begin(), buffer.channels[0].end());
    }));
    auto player = process::ChildProcess::spawn({ .program = "paplay",
        .arguments = { "--device=kivnull", folder.file("speech.wav") },
        .pathSearch = process::PathSearch::Yes,
        .output = process::OutputMode::Null,
        .error = process::OutputMode::Null });
    ASSERT_TRUE(player) << player.error().message;
    runUntil([&] { return player->tryWait().has_value(); });
    auto captured = recorded.size();
    runUntil([&] { return recorded.size() > captured + static_cast<std::size_t>(engine.inputFormat().sampleRate / 4); });
    EXPECT_GT(decibels(loudestHalfSecond(recorded, engine.inputFormat().sampleRate)), -40.0);
}

} // namespace
} // namespace kiv::voice
