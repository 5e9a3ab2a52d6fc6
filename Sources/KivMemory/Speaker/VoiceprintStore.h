#pragma once

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivSQLite/Database.h"

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::memory {

struct SpeakerIDError {
    enum class Kind {
        databaseError,
        insufficientSamples,
        invalidEmbedding,
    };
    Kind kind { Kind::databaseError };
    std::string message {};
    int required { 0 };
    int provided { 0 };

    static SpeakerIDError databaseError(std::string message) { return { Kind::databaseError, std::move(message), 0, 0 }; }
    static SpeakerIDError insufficientSamples(int required, int provided) { return { Kind::insufficientSamples, {}, required, provided }; }
    static SpeakerIDError invalidEmbedding() { return { Kind::invalidEmbedding, {}, 0, 0 }; }

    // "databaseError(<message>)", "insufficientSamples(required: 3, provided: 2)", "invalidEmbedding".
    std::string description() const;
    friend bool operator==(const SpeakerIDError&, const SpeakerIDError&) = default;
};

template <typename T>
using SpeakerIDResult = std::expected<T, SpeakerIDError>;

// An averaged, normalised voice embedding of a named speaker.
struct SpeakerEmbedding {
    Uuid id;
    std::string label;
    std::vector<float> embedding;
    time::TimePoint enrolledAt {};
    int64_t sampleCount { 0 };

    float similarity(const std::vector<float>& other) const;
};

// Cosine similarity in 32-bit floats; 0 for different lengths, empty lists
// or a zero norm.
float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

// identity/voiceprints.db: one row per voiceprint. The connection opens on
// the first operation; a failed open is tried again by the next one.
class VoiceprintStore {
public:
    // <directory>/voiceprints.db; the folder is made now, the file later.
    explicit VoiceprintStore(const std::string& directory);
    VoiceprintStore(const VoiceprintStore&) = delete;
    VoiceprintStore& operator=(const VoiceprintStore&) = delete;

    SpeakerIDResult<SpeakerEmbedding> enroll(const std::string& label, const std::vector<float>& embedding);
    SpeakerIDResult<void> update(const Uuid& id, const std::vector<float>& embedding, int64_t sampleCount);
    SpeakerIDResult<void> remove(const Uuid& id);
    // Oldest first.
    SpeakerIDResult<std::vector<SpeakerEmbedding>> listAll();
    SpeakerIDResult<std::vector<SpeakerEmbedding>> getByLabel(const std::string& label);

    const std::string& dbPath() const { return m_dbPath; }

private:
    SpeakerIDResult<sqlite::Database*> openLocked();
    SpeakerIDResult<std::vector<SpeakerEmbedding>> readLocked(std::string_view sql, std::string_view prefix, const std::string* label);

    std::mutex m_mutex;
    std::string m_dbPath;
    std::unique_ptr<sqlite::Database> m_db;
};

// Little-endian IEEE-754 floats, 4 bytes each; a trailing partial value is dropped.
std::string encodeVoiceprint(const std::vector<float>& embedding);
std::vector<float> decodeVoiceprint(std::string_view blob);

} // namespace kiv::memory
