#pragma once

#include "KivVoice/SpeechBackend.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kiv::voice {

// Turns float samples of any rate into 16-bit samples at another rate by
// linear interpolation, carrying its position across blocks so a stream cut
// anywhere comes out the same.
class LinearResampler {
public:
    LinearResampler(double fromRate, double toRate);
    void process(std::span<const float> samples, std::vector<std::int16_t>& out);

private:
    double m_step;
    // Where the next output sample falls, counted from the previous block's last input sample.
    double m_position { 1.0 };
    float m_previous { 0 };
};

// Speech recognition with PocketSphinx 0.8 and its US English model: 16 kHz
// mono 16-bit audio, decoded on a thread of the listening period, a
// hypothesis read after every block and handed on when it changed. The
// decoder is loaded once, on the first listening period's thread, and
// serves one period at a time. PocketSphinx gives no punctuation.
class PocketSphinxBackend final : public SpeechBackend {
public:
    static constexpr double kDecoderRate = 16000;
    static constexpr const char* kDefaultModelDirectory = "/usr/share/pocketsphinx/model/en-us";
    // Blocks waiting for the decoder past this are dropped, oldest first.
    static constexpr std::size_t kMaxPendingBlocks = 256;

    explicit PocketSphinxBackend(std::string modelDirectory = kDefaultModelDirectory);
    ~PocketSphinxBackend() override;

    // True when the acoustic model, language model and dictionary are there.
    bool isAvailable() const override;
    std::shared_ptr<SpeechRecognitionTask> startTask(ResultHandler onResult) override;

    struct Decoder;

private:
    std::string m_modelDirectory;
    // Held by a listening period's thread for the whole period.
    std::shared_ptr<std::mutex> m_decoderMutex { std::make_shared<std::mutex>() };
    std::shared_ptr<std::unique_ptr<Decoder>> m_decoder;
};

} // namespace kiv::voice
