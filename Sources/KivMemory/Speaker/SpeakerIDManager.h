#pragma once

#include "KivMemory/Speaker/VoiceprintStore.h"

#include <optional>

namespace kiv::memory {

struct EnrollmentSession {
    Uuid id;
    std::string label;
    std::vector<std::vector<float>> samples;
    time::TimePoint startedAt {};

    size_t sampleCount() const { return samples.size(); }
};

struct SpeakerMatch {
    Uuid speakerId;
    std::string label;
    float confidence { 0 };
};

// Averages at least `kMinimumSamples` samples into one unit-length voiceprint.
class SpeakerEnroller {
public:
    static constexpr int kMinimumSamples = 3;

    explicit SpeakerEnroller(VoiceprintStore& store)
        : m_store(store)
    {
    }

    static EnrollmentSession startEnrollment(const std::string& label);
    // An empty sample, or one of another length than the first, is refused.
    static SpeakerIDResult<EnrollmentSession> addSample(EnrollmentSession session, const std::vector<float>& embedding);
    SpeakerIDResult<SpeakerEmbedding> finalizeEnrollment(const EnrollmentSession& session);

private:
    VoiceprintStore& m_store;
};

// Compares an embedding with the stored voiceprints; store failures read as
// no match.
class SpeakerVerifier {
public:
    explicit SpeakerVerifier(VoiceprintStore& store)
        : m_store(store)
    {
    }

    // The best voiceprint at or above the threshold; the older wins a tie.
    std::optional<SpeakerMatch> identify(const std::vector<float>& embedding, float threshold);
    bool verify(const std::vector<float>& embedding, const std::string& expectedSpeaker, float threshold);

private:
    VoiceprintStore& m_store;
};

// Keeps voiceprints of named speakers in identity/voiceprints.db and tells
// whose voice an embedding is.
class SpeakerIDManager {
public:
    static constexpr float kIdentifyThreshold = 0.75f;
    static constexpr float kVerifyThreshold = 0.8f;

    // `directory` is the identity folder (by default <data>/identity).
    explicit SpeakerIDManager(const std::string& directory);

    SpeakerIDResult<SpeakerEmbedding> enrollSpeaker(const std::string& label, const std::vector<std::vector<float>>& samples);
    std::optional<SpeakerMatch> identifySpeaker(const std::vector<float>& embedding);
    bool verifySpeaker(const std::vector<float>& embedding, const std::string& expected);
    SpeakerIDResult<std::vector<SpeakerEmbedding>> listSpeakers();
    SpeakerIDResult<void> removeSpeaker(const Uuid& id);

    VoiceprintStore& store() { return m_store; }

private:
    VoiceprintStore m_store;
    SpeakerVerifier m_verifier;
    SpeakerEnroller m_enroller;
};

} // namespace kiv::memory
