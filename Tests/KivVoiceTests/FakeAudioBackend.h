#pragma once

#include "KivVoice/AudioBackend.h"
#include "KivVoice/WAVDecoder.h"

#include <deque>
#include <string>
#include <vector>

namespace kiv::voice::testing {

// A sound device in memory: the test feeds microphone buffers (from memory or
// a WAV file) to the installed tap, and finishes scheduled buffers one by
// one, which passes their samples through the output tap and runs their
// completions. Everything runs on the test's thread.
class FakeAudioBackend final : public AudioBackend {
public:
    struct Scheduled {
        PCMBuffer buffer;
        Completion completion;
    };

    std::string captureName { "Fake Microphone" };
    AudioFormat input { 48000, 1 };
    AudioFormat output { 48000, 2 };
    // When set, `start` fails with this text.
    std::string startFailure;

    int prepareCount { 0 };
    int startCount { 0 };
    int connectPlayerCount { 0 };
    std::vector<PCMBuffer> played;

    std::string captureDeviceName() const override { return captureName; }
    AudioFormat inputFormat() override { return input; }
    AudioFormat outputFormat() override { return output; }
    void prepare() override { ++prepareCount; }
    Expected<void> start() override;
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    void installInputTap(std::size_t, AudioFormat, TapBlock block) override { m_inputTap = std::move(block); }
    void removeInputTap() override { m_inputTap = nullptr; }
    void installOutputTap(std::size_t, AudioFormat, TapBlock block) override { m_outputTap = std::move(block); }
    void removeOutputTap() override { m_outputTap = nullptr; }
    void connectPlayer(std::optional<AudioFormat>) override { ++connectPlayerCount; }
    void playerPlay() override { m_playing = true; }
    void playerStop() override;
    bool playerIsPlaying() const override { return m_playing; }
    void scheduleBuffer(PCMBuffer buffer, Completion completion) override;

    bool hasInputTap() const { return static_cast<bool>(m_inputTap); }
    bool hasOutputTap() const { return static_cast<bool>(m_outputTap); }
    std::size_t scheduledCount() const { return m_scheduled.size(); }

    // Hands one buffer to the microphone tap, when one is installed.
    void feed(PCMBuffer& buffer);
    // Feeds the file's first channel in blocks of `frames`; answers the blocks fed.
    int feedWAV(const std::string& path, std::size_t frames = 1024);
    // Plays the oldest scheduled buffer through the output tap and completes it.
    void finishNext();

private:
    bool m_running { false };
    bool m_playing { false };
    std::int64_t m_sampleTime { 0 };
    TapBlock m_inputTap;
    TapBlock m_outputTap;
    std::deque<Scheduled> m_scheduled;
};

// The samples of a 16-bit or 32-bit float PCM WAV file, interleaved, or an
// error naming what is wrong with it.
using WAVFile = DecodedAudio;
Expected<WAVFile> readWAV(const std::string& path);

// A sine of `frequency` Hz at `amplitude`, one channel.
PCMBuffer sine(double sampleRate, double frequency, float amplitude, std::size_t frames);

} // namespace kiv::voice::testing
