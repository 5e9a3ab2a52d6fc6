/*
 * Keeps voiceprints as rows of a SQLite table, with the embedding stored as a blob of raw floats,
 * and provides the similarity measure used to compare them. Each public operation takes the mutex
 * first and then obtains the connection from openLocked, which opens the database and creates the
 * table when there is no connection yet. The Locked helpers rely on that mutex being held already.
 * SQLite failures come back as databaseError values whose message begins with the step that
 * failed.
 */
#include "KivMemory/Speaker/VoiceprintStore.h"

#include "KivMemory/RecordTime.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace kiv::memory {
namespace {

// Encoding and decoding copy floats byte for byte, so a big-endian build would not match the
// documented little-endian blob format.
static_assert(std::endian::native == std::endian::little, "voiceprint blobs are written in the machine's byte order");

constexpr std::string_view kCreateTable = "CREATE TABLE IF NOT EXISTS voiceprints ("
                                          "id TEXT PRIMARY KEY, label TEXT NOT NULL, embedding BLOB NOT NULL, "
                                          "enrolled_at REAL NOT NULL, sample_count INTEGER NOT NULL)";

// Takes the message from the connection's latest error, so call it before running anything else on
// that connection.
SpeakerIDError failure(std::string_view prefix, sqlite::Database& db)
{
    return SpeakerIDError::databaseError(std::string(prefix) + db.lastErrorMessage());
}

} // namespace

std::string SpeakerIDError::description() const
{
    switch (kind) {
    case Kind::databaseError:
        return "databaseError(" + message + ")";
    case Kind::insufficientSamples:
        return "insufficientSamples(required: " + std::to_string(required) + ", provided: " + std::to_string(provided) + ")";
    case Kind::invalidEmbedding:
        return "invalidEmbedding";
    }
    // Reached only if kind holds a number outside the enum; it gives every path a return value.
    return "invalidEmbedding";
}

float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different lengths cannot be compared component by component, so they count as
    // unrelated instead of reading past the shorter one.
    if (a.size() != b.size() || a.empty())
        return 0;
    float dot = 0;
    float normA = 0;
    float normB = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // One pass gathers all three sums. For {1, 0} and {1, 1} the dot product is 1 and the
        // norms are 1 and about 1.414, which gives about 0.707.
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    float denominator = std::sqrt(normA) * std::sqrt(normB);
    return denominator > 0 ? dot / denominator : 0;
}

float SpeakerEmbedding::similarity(const std::vector<float>& other) const
{
    return cosineSimilarity(embedding, other);
}

std::string encodeVoiceprint(const std::vector<float>& embedding)
{
    // Three floats make a blob of 12 bytes.
    std::string bytes(embedding.size() * sizeof(float), '\0');
    if (!embedding.empty())
        std::memcpy(bytes.data(), embedding.data(), bytes.size());
    return bytes;
}

std::vector<float> decodeVoiceprint(std::string_view blob)
{
    // Integer division rounds down: 10 bytes give two floats, and the last 2 bytes are ignored.
    std::vector<float> values(blob.size() / sizeof(float));
    // Copying instead of casting the pointer matters because the blob's bytes need not be aligned
    // for a float.
    if (!values.empty())
        std::memcpy(values.data(), blob.data(), values.size() * sizeof(float));
    return values;
}

VoiceprintStore::VoiceprintStore(const std::string& directory)
    : m_dbPath(directory + "/voiceprints.db")
{
    // A folder that cannot be made is not reported here; it shows up as an open failure in the
    // first operation.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
}

SpeakerIDResult<sqlite::Database*> VoiceprintStore::openLocked()
{
    // The caller must hold m_mutex, since m_db is tested and set here without further locking.
    if (m_db)
        return m_db.get();
    // The busy timeout lets a statement wait up to 5 seconds for another connection's lock before
    // it fails.
    auto opened = sqlite::Database::openReportingFailure(m_dbPath, { .mode = sqlite::OpenMode::readWriteCreate, .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 5000 });
    if (!opened)
        return std::unexpected(SpeakerIDError::databaseError("Failed to open voiceprint DB: " + opened.error().sqliteMessage));
    m_db = std::move(*opened);
    if (!m_db->execute(kCreateTable))
        return std::unexpected(failure("Failed to create table: ", *m_db));
    return m_db.get();
}

SpeakerIDResult<SpeakerEmbedding> VoiceprintStore::enroll(const std::string& label, const std::vector<float>& embedding)
{
    std::lock_guard lock(m_mutex);
    auto* db = KIV_TRY(openLocked());
    auto statement = db->prepare("INSERT INTO voiceprints (id, label, embedding, enrolled_at, sample_count) VALUES (?, ?, ?, ?, 1)");
    if (!statement)
        return std::unexpected(failure("prepare enroll: ", *db));
    // The record is built first and then bound, so the caller gets the same id and time that were
    // written without reading the row back.
    SpeakerEmbedding voiceprint { .id = Uuid::random(), .label = label, .embedding = embedding, .enrolledAt = time::Clock::now(), .sampleCount = 1 };
    statement->bind(1, voiceprint.id.text()).bind(2, label).bindBlob(3, encodeVoiceprint(embedding)).bind(4, secondsSince1970(voiceprint.enrolledAt));
    if (!statement->run())
        return std::unexpected(failure("step enroll: ", *db));
    return voiceprint;
}

// Label and enrolment time stay as they were, so an updated voiceprint keeps its place in listAll.
// An id without a row changes nothing and still counts as success.
SpeakerIDResult<void> VoiceprintStore::update(const Uuid& id, const std::vector<float>& embedding, int64_t sampleCount)
{
    std::lock_guard lock(m_mutex);
    auto* db = KIV_TRY(openLocked());
    auto statement = db->prepare("UPDATE voiceprints SET embedding = ?, sample_count = ? WHERE id = ?");
    if (!statement)
        return std::unexpected(failure("prepare update: ", *db));
    statement->bindBlob(1, encodeVoiceprint(embedding)).bind(2, sampleCount).bind(3, id.text());
    if (!statement->run())
        return std::unexpected(failure("step update: ", *db));
    return {};
}

SpeakerIDResult<void> VoiceprintStore::remove(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    auto* db = KIV_TRY(openLocked());
    // Deleting an id that has no row is also a success.
    auto statement = db->prepare("DELETE FROM voiceprints WHERE id = ?");
    if (!statement)
        return std::unexpected(failure("prepare remove: ", *db));
    statement->bind(1, id.text());
    if (!statement->run())
        return std::unexpected(failure("step remove: ", *db));
    return {};
}

SpeakerIDResult<std::vector<SpeakerEmbedding>> VoiceprintStore::listAll()
{
    std::lock_guard lock(m_mutex);
    // The ascending order is what lets SpeakerVerifier::identify prefer the older voiceprint on a
    // tie.
    return readLocked("SELECT id, label, embedding, enrolled_at, sample_count FROM voiceprints ORDER BY enrolled_at ASC", "prepare listAll: ", nullptr);
}

SpeakerIDResult<std::vector<SpeakerEmbedding>> VoiceprintStore::getByLabel(const std::string& label)
{
    std::lock_guard lock(m_mutex);
    // No order is asked for here, so callers must not depend on one; verification only asks
    // whether any row matches.
    return readLocked("SELECT id, label, embedding, enrolled_at, sample_count FROM voiceprints WHERE label = ?", "prepare getByLabel: ", &label);
}

SpeakerIDResult<std::vector<SpeakerEmbedding>> VoiceprintStore::readLocked(std::string_view sql, std::string_view prefix, const std::string* label)
{
    auto* db = KIV_TRY(openLocked());
    auto statement = db->prepare(sql);
    if (!statement)
        return std::unexpected(failure(prefix, *db));
    // A null label means that the SQL has no placeholder to bind.
    if (label)
        statement->bind(1, *label);
    std::vector<SpeakerEmbedding> voiceprints;
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        // A row whose id does not parse, or that has no label, is left out so that it does not
        // spoil the rest of the list.
        auto id = statement->isNull(0) ? std::nullopt : Uuid::parse(statement->columnText(0));
        if (!id || statement->isNull(1))
            continue;
        voiceprints.push_back({ .id = *id, .label = statement->columnText(1), .embedding = decodeVoiceprint(statement->columnBlob(2)),
            .enrolledAt = timePointFromSeconds(statement->columnDouble(3)), .sampleCount = statement->columnInt64(4) });
    }
    return voiceprints;
}

} // namespace kiv::memory
