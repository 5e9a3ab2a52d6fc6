#pragma once

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivMemory/Continuity/ContinuityFile.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// Moments that belong to the pair of an agent and its user (a dyad): shared
// rituals, in-jokes, calibrations and the like, each weighted 5 to 10 and
// pointing at the conversation it rests on. Kept in "relational-ledger.json".
class RelationalLedger {
public:
    static constexpr std::string_view fileName = "relational-ledger.json";
    static constexpr int weightFloor = 5;
    static constexpr int weightCeiling = 10;
    static constexpr std::size_t perDyadCap = 200;
    static constexpr int preambleRows = 3;
    static constexpr int preambleDays = 30;

    enum class Kind {
        ritual,
        inJoke,
        calibration,
        conflictPattern,
        tempo,
        origin,
    };
    static constexpr Kind allKinds[] = { Kind::ritual, Kind::inJoke, Kind::calibration, Kind::conflictPattern, Kind::tempo, Kind::origin };

    struct Row {
        Uuid id;
        Kind kind { Kind::ritual };
        std::string summary {};
        int weight { weightFloor };
        time::TimePoint createdAt {};
        std::vector<std::string> evidencePointers {};
    };

    static std::unique_ptr<RelationalLedger> open(const ContinuityOptions& options);

    // The new row, or nothing when refused: a blank summary, a weight below
    // the floor, or no evidence. Weights above the ceiling are lowered to it.
    std::optional<Row> append(std::string_view agentId, std::string_view userId, Kind kind, std::string_view summary, int weight,
        const std::vector<std::string>& evidencePointers);
    // Newest first.
    std::vector<Row> rows(std::string_view agentId, std::string_view userId) const;
    // At most `limit` rows of the last `days` days, heaviest first, then newest.
    std::vector<Row> recent(std::string_view agentId, std::string_view userId, std::size_t limit, std::int64_t days) const;
    // Empty when the dyad has no row in the last 30 days.
    std::string preambleFragment(std::string_view agentId, std::string_view userId) const;
    // Always rewrites the file.
    void clear(std::string_view agentId, std::string_view userId);

    static std::string_view kindText(Kind kind);
    // Exactly one of the six raw strings.
    static std::optional<Kind> kindFromText(std::string_view text);
    // "agent:user", both lower-cased.
    static std::string dyadKey(std::string_view agentId, std::string_view userId);

private:
    explicit RelationalLedger(const ContinuityOptions& options);
    void load();
    void save();
    std::vector<Row> rowsLocked(const std::string& key) const;

    ContinuityFile m_file;
    ContinuityClock m_now;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<Row>> m_dyads; // oldest first
};

} // namespace kiv::memory
