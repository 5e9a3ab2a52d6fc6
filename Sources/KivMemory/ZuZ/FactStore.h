#pragma once

#include "KivMemory/ZuZ/ZuZConnection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

enum class ExtractedBy {
    direct,
    reflect,
    dream,
    import,
    tool,
};

std::string_view extractedByText(ExtractedBy value);

// Who or what produced a fact, from which signals, in which session, by
// which extraction path and with which evidence.
struct FactProvenance {
    std::string sourceActor;
    std::vector<int64_t> sourceSignalIds;
    std::optional<std::string> sourceSession;
    time::TimePoint extractedAt {};
    ExtractedBy extractedBy { ExtractedBy::direct };
    std::optional<std::string> evidenceSpan;

    std::string sourceSignalIdsJSON() const;
    static FactProvenance legacyDefault(std::string actor);
    static std::vector<int64_t> decodeSignalIds(const std::optional<std::string>& text);
};

// When a statement held true in the world: from validFrom (inclusive) to
// validTo (exclusive), open-ended while validTo is empty.
struct ValidityWindow {
    time::TimePoint validFrom {};
    std::optional<time::TimePoint> validTo;

    bool isValid(time::TimePoint asOf) const { return validFrom <= asOf && (!validTo || asOf < *validTo); }
    bool isCurrentlyValid() const { return isValid(time::Clock::now()); }
    ValidityWindow closed(time::TimePoint at) const { return { validFrom, at }; }
};

struct ZuZReflectionFact {
    int64_t id { 0 };
    std::string category;
    std::string key;
    std::string value;
    double confidence { 0 };
};

// A fact as the library lists it, with the time it held from and, once
// superseded, the time it stopped holding (ISO-8601 texts as stored).
struct ZuZListedFact {
    ZuZReflectionFact fact;
    std::optional<std::string> validFrom;
    std::optional<std::string> validTo;
};

// Whether a listing keeps the facts that no longer hold.
enum class FactHistory { currentOnly, included };

// A closed fact row and the currently valid row of the same key.
struct ContradictionRow {
    // category "::" key
    std::string key;
    std::string previousValue;
    std::string closedAt;
    std::string currentValue;
};

struct FactSearch {
    std::vector<zuz::ScoredItem> results;
    std::vector<int64_t> accessedIds;
};

// The facts table of zuz.db: (category, key, value) triples with a
// confidence, a validity window, provenance and a sensitivity level. Used
// only from the engine's serial context.
class FactStore {
public:
    static constexpr double kArchiveThreshold = 0.2;
    static constexpr int kDecayAgeDays = 90;
    static constexpr double kDecayRatePerWeek = 0.1;
    static constexpr int kSearchLimit = 20;

    explicit FactStore(zuz::Connection connection)
        : m_connection(std::move(connection))
    {
    }

    void createSchema();

    // Closes the key's current row at validity.validFrom and inserts the new
    // one, both or neither.
    [[nodiscard]] zuz::Written writeBitemporalFact(const std::string& category, const std::string& key, const std::string& value, double confidence, int sensitivity, const ValidityWindow& validity, const FactProvenance& provenance);
    // The rows it closed: 0 when the key has no current row.
    [[nodiscard]] zuz::Written closeCurrentlyValid(const std::string& category, const std::string& key, time::TimePoint asOf);
    std::map<std::string, std::string> readActiveFacts(const std::string& category, time::TimePoint asOf);
    std::vector<ContradictionRow> recentContradictions(int64_t hours, int64_t limit);
    // Upsert against the key's current row; keeps the higher confidence.
    [[nodiscard]] zuz::Written writeFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source);
    [[nodiscard]] zuz::Written writeTimeSensitiveFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source, time::TimePoint expiresAt);
    // The rows it changed: 0 when no fact has the id.
    [[nodiscard]] zuz::Written adjustConfidence(int64_t factId, double delta, const std::string& reason);
    // `pattern` is a LIKE pattern with '\' as its escape character.
    FactSearch searchFacts(const std::string& pattern);
    std::vector<ZuZReflectionFact> allFactsForReflection(int64_t limit);
    // Newest first; facts whose validity has ended only with their history.
    std::vector<ZuZListedFact> listFacts(int64_t limit, FactHistory history);
    void runDecay();
    int64_t decayStaleFactsNow();
    int64_t countLowConfidenceFacts(double threshold);
    int64_t evictArchivedFacts();
    std::map<std::string, int64_t> factCountsByCategory();

private:
    enum class LastActive {
        accessedOrUpdated,
        updatedOnly,
    };

    zuz::Written upsertCurrent(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source, const std::optional<std::string>& expiresAt);
    int64_t decayStale(LastActive lastActive);
    std::string decayCutoff() const;

    zuz::Connection m_connection;
};

} // namespace kiv::memory
