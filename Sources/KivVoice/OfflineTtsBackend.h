#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kiv::voice {

// One synthesiser's configuration, field for field what the offline
// text-to-speech library takes for a VITS (Piper) voice; model families the
// engine does not use have no field and stay zero in the library's record.
struct OfflineTtsConfig {
    std::string vitsModel;
    std::string vitsLexicon;
    std::string vitsTokens;
    std::string vitsDataDir;
    float vitsNoiseScale { 0.667f };
    float vitsNoiseScaleW { 0.8f };
    float vitsLengthScale { 1.0f };
    std::string vitsDictDir;
    int numThreads { 1 };
    bool debug { false };
    std::string provider { "cpu" };
    std::string ruleFsts;
    int maxNumSentences { 1 };
    std::string ruleFars;
    float silenceScale { 0.2f };
};

// The audio of one generation: mono float samples at the rate the model
// produced them.
struct GeneratedAudio {
    std::vector<float> samples;
    int sampleRate { 0 };
};

// A created synthesiser; destroying it releases the library's handle.
class OfflineTts {
public:
    virtual ~OfflineTts() = default;

    // Speaks `text` with speaker `speakerID`; `speed` above 1 speaks faster.
    // Empty samples when the library produced nothing.
    virtual GeneratedAudio generate(const std::string& text, int speakerID, float speed) = 0;
    virtual int sampleRate() const = 0;
};

// Makes synthesisers from voice files, as the library's create call does:
// nothing when the files cannot be turned into a voice.
class OfflineTtsBackend {
public:
    virtual ~OfflineTtsBackend() = default;

    virtual std::unique_ptr<OfflineTts> create(const OfflineTtsConfig& config) = 0;
};

// The backend of a build without the offline speech library: every create
// fails, so no voice loads and callers take their fallbacks.
class UnavailableOfflineTtsBackend final : public OfflineTtsBackend {
public:
    std::unique_ptr<OfflineTts> create(const OfflineTtsConfig&) override { return nullptr; }
};

} // namespace kiv::voice
