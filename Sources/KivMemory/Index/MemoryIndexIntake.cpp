/*
 * Takes a new memory in and turns each way of adding into one path, intake, which either gives the
 * new row's ID or a refusal with its reason. The text is checked, cut to the cap, hashed, embedded
 * and written to the store, and only then does the in-memory state change under the exclusive
 * lock. The hot set, the keyword and entity indexes, the resident vectors and the database count
 * all change within that one lock. The plain add variants drop the reason; the reporting ones keep
 * it.
 */
#include "KivMemory/Index/MemoryIndex.h"

#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivText/Text.h"
#include "KivText/TextLimits.h"
#include "KivBase/KIVLog.h"

#include <array>

namespace kiv::memory {

using base::KIVLog;

namespace {

// Characters of a memory's text shown in the debug line when its embedding fails.
constexpr size_t kUnembeddedPreview = 60;
constexpr double kNewMemoryConfidence = 0.8;

struct Milestone {
    int64_t total;
    const char* message;
};

// The totals are matched exactly in intake, so 100 is announced by the add that brings the count
// to 100, and an add that brings it to 101 announces nothing.
constexpr std::array<Milestone, 5> kMilestones { {
    { 100, "Milestone: 100 — The Library has a heartbeat." },
    { 500, "Milestone: 500 — The Searcher can find what you forgot." },
    { 1000, "Milestone: 1000 — Alexandria would be proud." },
    { 5000, "Milestone: 5000 — You've built something worth remembering." },
    { 10000, "Milestone: 10000 — The Library outlasts us all." },
} };

// Flattens a refusal to nullopt, so callers of add and addWithEntities learn that nothing was
// stored but not why.
std::optional<int64_t> intakeID(const AddResult& added)
{
    if (!added)
        return std::nullopt;
    return *added;
}

AddResult intakeRefusal(AddRefusal::Reason reason, std::string message)
{
    return std::unexpected(AddRefusal { reason, std::move(message) });
}

} // namespace

// The lambdas hold the embedding by reference, so it must outlive the encoder and each copy made
// of it.
MemoryEncoder MemoryEncoder::of(LocalEmbedding& embedding)
{
    return {
        [&embedding](std::string_view text) { return embedding.embed(text); },
        [&embedding](std::string_view text, double timeout) { return embedding.timedEmbed(text, timeout); },
        [&embedding] { return embedding.activeEncoderID(); },
        [&embedding] { return embedding.retrievalEncoderIDs(); },
        [&embedding](std::string_view text) -> std::optional<std::pair<std::vector<double>, std::string>> {
            // Vector and encoder ID come out of one call, which keeps the label tied to the vector
            // it describes.
            auto labelled = embedding.embedLabelled(text);
            if (!labelled)
                return std::nullopt;
            return std::pair { std::move(labelled->vector), std::move(labelled->encoderID) };
        },
    };
}

// Gives a vector with the ID of the encoder to record beside it. The labelled call is preferred
// when it is set; otherwise the text is embedded and the active encoder's ID is attached. A failed
// embedding gives nullopt on both routes.
std::optional<std::pair<std::vector<double>, std::string>> MemoryEncoder::embedForStore(std::string_view text) const
{
    if (embedLabelled)
        return embedLabelled(text);
    auto vector = embed(text);
    if (!vector)
        return std::nullopt;
    return std::pair { std::move(*vector), activeEncoderID() };
}

std::optional<int64_t> MemoryIndex::add(std::string_view text, std::string_view category, std::string_view source, double importance,
    time::TimePoint timestamp)
{
    return intakeID(addReporting(text, category, source, importance, timestamp));
}

std::optional<int64_t> MemoryIndex::addWithEntities(std::string_view text, std::string_view category, std::string_view source,
    double importance, const std::vector<std::string>& entities, time::TimePoint timestamp)
{
    return intakeID(addWithEntitiesReporting(text, category, source, importance, entities, timestamp));
}

AddResult MemoryIndex::addReporting(std::string_view text, std::string_view category, std::string_view source, double importance,
    time::TimePoint timestamp)
{
    // Passing nullopt records that no entities were given, which intake keeps apart from an empty
    // list in the stored row.
    return intake(text, category, source, importance, std::nullopt, timestamp, Milestones::logged);
}

AddResult MemoryIndex::addWithEntitiesReporting(std::string_view text, std::string_view category, std::string_view source, double importance,
    const std::vector<std::string>& entities, time::TimePoint timestamp)
{
    return intake(text, category, source, importance, entities, timestamp, Milestones::silent);
}

// The checks run from cheap to costly, and the embedding comes after the duplicate check so that a
// repeated text costs no encoding. Any return before the lock leaves the in-memory index without
// the new memory.
AddResult MemoryIndex::intake(std::string_view text, std::string_view category, std::string_view source, double importance,
    std::optional<std::vector<std::string>> entities, time::TimePoint timestamp, Milestones milestones)
{
    if (!isReady()) {
        // A store that reports a state of its own gives a refusal built from that state; a missing
        // store, or one with no state to report, gives the general not-ready answer.
        if (auto state = m_store ? m_store->storeState() : std::nullopt)
            return std::unexpected(stateRefusal(*state));
        return intakeRefusal(AddRefusal::Reason::notReady, "the memory is not ready yet; try again in a moment.");
    }
    if (text::trimmedWhitespace(text).empty())
        return intakeRefusal(AddRefusal::Reason::emptyText, "the memory's text is empty.");
    // Callers refuse an over-long text they were sent; what the program
    // writes on its own is kept to the cap here.
    text = text::cutToLimit(text, text::maxStoredTextBytes);
    ensureLoaded();
    // The hash is taken after the cut, so two long texts that are cut to the same stored text
    // count as duplicates.
    auto hash = VectorStore::textHash(text);
    if (auto kept = m_store->duplicateOf(hash)) {
        auto refusal = intakeRefusal(AddRefusal::Reason::duplicate, "the same memory is already stored.");
        // The refusal carries the ID of the stored row, so the caller can turn to the existing
        // memory.
        refusal.error().existingID = *kept;
        return refusal;
    }
    auto encoded = m_encoder.embedForStore(text);
    if (!encoded) {
        // The error line gives the length alone; a short piece of the text goes to the debug line.
        KIVLog::error("Embedding failed for a memory of " + std::to_string(text::characterCount(text)) + " characters", kLogSubsystem);
        KIVLog::debug("Embedding failed for: " + text::characterPrefix(text, kUnembeddedPreview), kLogSubsystem);
        return std::unexpected(notEmbedded("the memory"));
    }
    auto vector = std::optional(std::move(encoded->first));
    NewMemoryRow row;
    row.text = std::string(text);
    row.category = std::string(category);
    row.source = std::string(source);
    row.timestamp = timestamp;
    row.importance = importance;
    // This is a copy, because the same vector is moved into the resident embedding further down.
    row.embedding = *vector;
    row.textHash = hash;
    row.embeddingModel = std::move(encoded->second);
    row.sensitivity = MemoryDecay::classifySensitivity(text, category);
    row.entities = entities;
    auto id = m_store->insertEntry(row);
    if (!id)
        return id;

    IndexEntry entry { { *id, row.text, row.category, row.source, timestamp, importance }, entities.value_or(std::vector<std::string> {}), now(), 0,
        false, kNewMemoryConfidence, row.sensitivity };
    int64_t total = 0;
    // Built before the lock is taken, so readers do not wait for the conversion.
    ResidentEmbedding resident(std::move(*vector));
    {
        std::unique_lock lock(m_lock);
        residentsChangedLocked();
        m_embeddings.insert_or_assign(*id, std::move(resident));
        // The ID is noted before the branches below, so it is recorded even when the entry itself
        // stays out of the hot set.
        if (m_isReadingHotSet)
            m_addedWhileReading.push_back(*id);
        if (m_entryLookup.contains(*id)) {
            // A load that read the file after the insert holds it already.
        } else if (m_entries.size() >= kMaxHotSetEntries) {
            // The hot set is full: the memory is in the store but gets no place in m_entries or
            // the keyword index, and the dirty flag records the difference.
            m_isHotSetDirty = true;
        } else {
            // The size before the push is the new entry's position: with 3 entries held, the new
            // one goes to position 3. The two index calls read the entry, so they must come before
            // the move.
            m_entryLookup[*id] = m_entries.size();
            m_searchEngine.bm25.addEntry(*id, entry.text);
            m_searchEngine.addToEntityIndex(*id, entry.entities);
            m_entries.push_back(std::move(entry));
        }
        // The total is copied under the lock, so adds running side by side each compare their own
        // count with the milestones.
        total = ++m_totalEntriesInDB;
        ++m_writeGeneration;
    }
    if (milestones == Milestones::logged) {
        for (const auto& milestone : kMilestones) {
            if (milestone.total == total)
                KIVLog::info(milestone.message, kLogSubsystem);
        }
    }
    return id;
}

} // namespace kiv::memory
