#pragma once

#include "KivVoice/AudioBackend.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace kiv::voice {

// The sound device through Qt Multimedia: the default capture device read in
// push mode and cut into blocks for the input tap, and our own FIFO of
// buffers written into a push-mode sink on the default output device, each
// completed once the sink has played past it. Everything, tap blocks and
// completions included, runs on the thread that owns this object (the main
// thread). Without a device nothing blocks: starting fails when there is
// neither a microphone nor a speaker, and buffers that cannot play complete
// at once.
class QtAudioBackend final : public QObject, public AudioBackend {
public:
    static constexpr std::chrono::milliseconds kPumpInterval { 10 };

    explicit QtAudioBackend(QObject* parent = nullptr);
    ~QtAudioBackend() override;

    std::string captureDeviceName() const override;
    AudioFormat inputFormat() override;
    AudioFormat outputFormat() override;
    void prepare() override { }
    Expected<void> start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    void installInputTap(std::size_t frames, AudioFormat format, TapBlock block) override;
    void removeInputTap() override;
    void installOutputTap(std::size_t frames, AudioFormat format, TapBlock block) override;
    void removeOutputTap() override;
    void connectPlayer(std::optional<AudioFormat> format) override { m_playerFormat = format; }
    void playerPlay() override;
    void playerStop() override;
    bool playerIsPlaying() const override { return m_playing; }
    void scheduleBuffer(PCMBuffer buffer, Completion completion) override;

private:
    struct Queued {
        AudioFormat format;
        std::vector<float> samples; // interleaved
        std::size_t written { 0 };  // samples written so far
        std::int64_t endFrame { 0 };
        Completion completion;
    };

    // Cuts interleaved samples into blocks of a fixed frame count.
    struct BlockCutter {
        std::size_t frames { 0 };
        AudioFormat format;
        TapBlock block {};
        std::vector<float> pending {};
        PCMBuffer buffer {};
        std::int64_t sampleTime { 0 };

        void push(const float* samples, std::size_t count);
        void clear() { pending.clear(); }
    };

    void startCapture();
    void stopCapture();
    void readCapture();
    void pump();
    bool openSink(const AudioFormat& format);
    void closeSink();
    void writeToSink();
    void completePlayed();
    void completeEverything();

    bool m_running { false };
    bool m_playing { false };

    BlockCutter m_input;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_sourceIO { nullptr };
    std::vector<float> m_captureScratch;

    BlockCutter m_output;
    std::optional<AudioFormat> m_playerFormat;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_sinkIO { nullptr };
    AudioFormat m_sinkFormat;
    std::int64_t m_sinkWrittenFrames { 0 };
    std::deque<Queued> m_queue;   // not yet fully written
    std::deque<Queued> m_written; // written, waiting to be played
    QTimer m_pumpTimer;
};

} // namespace kiv::voice
