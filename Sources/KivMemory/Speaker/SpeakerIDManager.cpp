/*
 * Turns several voice samples of one speaker into a single unit-length voiceprint and compares
 * later embeddings with the stored ones by cosine similarity. Enrollment runs through a session
 * value: it is started, handed through one call per sample, and only the finishing call writes to
 * the store. Identification scans every stored voiceprint for the best score, while verification
 * looks only at those under the expected label. The manager owns the store, and its enroller and
 * verifier work on that same store by reference.
 */
#include "KivMemory/Speaker/SpeakerIDManager.h"

#include <algorithm>
#include <cmath>

namespace kiv::memory {
namespace {

// Element by element over the shortest sample, so a session built with
// samples of different lengths never reads past one.
std::vector<float> averaged(const std::vector<std::vector<float>>& samples)
{
    // The call to front() needs at least one sample, which the minimum checked in
    // finalizeEnrollment provides. The samples {1, 2}, {3, 4} and {5, 6} average to {3, 4}.
    size_t length = samples.front().size();
    for (const auto& sample : samples)
        length = std::min(length, sample.size());
    std::vector<float> sum(length, 0.0f);
    for (const auto& sample : samples) {
        for (size_t i = 0; i < length; ++i)
            sum[i] += sample[i];
    }
    for (auto& value : sum)
        value /= static_cast<float>(samples.size());
    return sum;
}

// Divides by the Euclidean length: {3, 4} has length 5 and becomes {0.6, 0.8}. An all-zero vector
// has no direction and comes back unchanged, which avoids a division by zero.
std::vector<float> normalised(std::vector<float> vector)
{
    float squares = 0;
    for (float value : vector)
        squares += value * value;
    float norm = std::sqrt(squares);
    if (norm > 0) {
        for (auto& value : vector)
            value /= norm;
    }
    return vector;
}

} // namespace

EnrollmentSession SpeakerEnroller::startEnrollment(const std::string& label)
{
    return { .id = Uuid::random(), .label = label, .samples = {}, .startedAt = time::Clock::now() };
}

SpeakerIDResult<EnrollmentSession> SpeakerEnroller::addSample(EnrollmentSession session, const std::vector<float>& embedding)
{
    // The first accepted sample fixes the length for the rest of the session.
    if (embedding.empty() || (!session.samples.empty() && embedding.size() != session.samples.front().size()))
        return std::unexpected(SpeakerIDError::invalidEmbedding());
    session.samples.push_back(embedding);
    return session;
}

SpeakerIDResult<SpeakerEmbedding> SpeakerEnroller::finalizeEnrollment(const EnrollmentSession& session)
{
    int provided = static_cast<int>(session.sampleCount());
    if (provided < kMinimumSamples)
        return std::unexpected(SpeakerIDError::insufficientSamples(kMinimumSamples, provided));
    auto embedding = normalised(averaged(session.samples));
    // The insert records a sample count of 1, so the update after it writes the real count. The
    // returned copy was made before that update and has to be adjusted as well.
    auto stored = KIV_TRY(m_store.enroll(session.label, embedding));
    KIV_TRY(m_store.update(stored.id, embedding, provided));
    stored.sampleCount = provided;
    return stored;
}

std::optional<SpeakerMatch> SpeakerVerifier::identify(const std::vector<float>& embedding, float threshold)
{
    if (embedding.empty())
        return std::nullopt;
    auto voiceprints = m_store.listAll();
    if (!voiceprints)
        return std::nullopt;
    std::optional<SpeakerMatch> best;
    // Cosine scores lie between -1 and 1. The strict comparison below keeps the first of two equal
    // scores, and listAll delivers the oldest first.
    float bestScore = -1;
    for (const auto& voiceprint : *voiceprints) {
        float score = voiceprint.similarity(embedding);
        if (score >= threshold && score > bestScore) {
            bestScore = score;
            best = SpeakerMatch { voiceprint.id, voiceprint.label, score };
        }
    }
    return best;
}

bool SpeakerVerifier::verify(const std::vector<float>& embedding, const std::string& expectedSpeaker, float threshold)
{
    if (embedding.empty())
        return false;
    auto voiceprints = m_store.getByLabel(expectedSpeaker);
    if (!voiceprints)
        return false;
    // One label can have several voiceprints, and a single one at or above the threshold is
    // enough.
    return std::ranges::any_of(*voiceprints, [&](const SpeakerEmbedding& voiceprint) { return voiceprint.similarity(embedding) >= threshold; });
}

// The verifier and the enroller keep references to m_store, so it must stay declared before them.
SpeakerIDManager::SpeakerIDManager(const std::string& directory)
    : m_store(directory)
    , m_verifier(m_store)
    , m_enroller(m_store)
{
}

SpeakerIDResult<SpeakerEmbedding> SpeakerIDManager::enrollSpeaker(const std::string& label, const std::vector<std::vector<float>>& samples)
{
    if (samples.empty())
        return std::unexpected(SpeakerIDError::invalidEmbedding());
    auto session = SpeakerEnroller::startEnrollment(label);
    // The first refused sample ends the enrollment before anything has reached the database.
    for (const auto& sample : samples)
        session = KIV_TRY(SpeakerEnroller::addSample(std::move(session), sample));
    return m_enroller.finalizeEnrollment(session);
}

std::optional<SpeakerMatch> SpeakerIDManager::identifySpeaker(const std::vector<float>& embedding)
{
    return m_verifier.identify(embedding, kIdentifyThreshold);
}

bool SpeakerIDManager::verifySpeaker(const std::vector<float>& embedding, const std::string& expected)
{
    // The bar is higher than for identification: a score of 0.78 identifies a speaker but does not
    // verify one.
    return m_verifier.verify(embedding, expected, kVerifyThreshold);
}

SpeakerIDResult<std::vector<SpeakerEmbedding>> SpeakerIDManager::listSpeakers()
{
    return m_store.listAll();
}

SpeakerIDResult<void> SpeakerIDManager::removeSpeaker(const Uuid& id)
{
    return m_store.remove(id);
}

} // namespace kiv::memory
