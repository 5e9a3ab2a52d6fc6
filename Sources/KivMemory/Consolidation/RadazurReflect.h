#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Consolidation/RadazurPass.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

class MentionsGraph;
class RoDIzuduzUverur;
class WorkerModelQuery;

// A fact as the model restated it, its text bounded and guarded.
struct ReflectExtractedFact {
    std::string category;
    std::string subject;
    std::string predicate;
    std::string object;
    double confidence { 0.7 };
    std::optional<std::string> evidence;
};

// The lenient reading of the model's reply: fences and chatter before the
// array are forgiven, anything after it is not.
std::vector<ReflectExtractedFact> parseExtractedFacts(std::string_view text);

// FNV-1a over the UTF-8 bytes of the lower-cased text, read as signed: the
// mention graph's id of an entity named by that text.
std::int64_t stableHash(std::string_view text);

// Restates the newest memories of the index as time-valid facts of the fact
// engine, each linked to its subject and object in the mention graph. Holds
// no state from one pass to the next; a failure anywhere gives a smaller
// result, never an error.
class RadazurReflect : public RadazurModelSettings {
public:
    static constexpr std::string_view kLogSubsystem = "ZuZ·Reflect";
    static constexpr std::size_t kObservationCharacters = 400;
    static constexpr std::size_t kEvidenceCharacters = 200;
    static constexpr std::size_t kRawOutputCharacters = 280;
    static constexpr std::size_t kMaxFactsPerReply = 100;
    static constexpr double kDefaultConfidence = 0.7;

    struct Options {
        std::int64_t hours { 0 };
        std::int64_t maxObservations { 0 };
        std::string model;
        std::string sourceActor;
        std::optional<std::string> sourceSession {};
    };

    struct FactRow {
        std::string category;
        std::string subject;
        std::string predicate;
        std::string object;
        double confidence { 0 };
        std::optional<std::string> priorValue;
        std::optional<std::string> evidence;

        json::Value toJson() const;
    };

    struct Result {
        std::int64_t observationsConsidered { 0 };
        std::int64_t factsExtracted { 0 };
        std::int64_t factsWritten { 0 };
        std::int64_t factsConflictClosed { 0 };
        std::int64_t mentionsAdded { 0 };
        double elapsedSeconds { 0 };
        std::string model;
        std::vector<FactRow> facts;
        // Why the pass learned nothing when its model call got no answer;
        // none when the model answered, whatever it said.
        std::optional<std::string> failure;

        json::Value toJson() const;
    };

    using Services = RadazurServices;

    explicit RadazurReflect(Services services);

    Result consolidate(const Options& options) const;

    static std::string systemPrompt();
    static std::string userMessage(const std::vector<IndexEntry>& observations);

private:
    // An error when no model answered.
    Expected<std::vector<ReflectExtractedFact>> extractFacts(const std::vector<IndexEntry>& observations, const Options& options) const;
    void addMentionEdges(std::int64_t rowId, const ReflectExtractedFact& fact) const;

    Services m_services;
    ArmyLog m_log;
};

} // namespace kiv::memory
