#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

class EntityGraph;
class RoDIzuduzUverur;

// Where imported memories go: the semantic memory index implements it. Its
// add embeds, deduplicates by text hash and stores; nothing means declined.
class MemoryIndexWriter {
public:
    virtual ~MemoryIndexWriter() = default;
    virtual void initialize() = 0;
    virtual std::optional<int64_t> add(const std::string& text, const std::string& category, const std::string& source,
        double importance, time::TimePoint timestamp) = 0;
};

struct MigrationReport {
    int64_t memoriesMigrated { 0 };
    int64_t factsMigrated { 0 };
    int64_t entitiesMigrated { 0 };
    int64_t duplicatesSkipped { 0 };
    std::vector<std::string> errors;

    // "Migration complete:" and the five counts, one per line with the values
    // in one column, then one line per error.
    std::string printed() const;
};

// Copies the earlier product's memory (vectors.db, zuz.db, entity_graph.db in
// one folder, opened read-only and never changed) into this system's stores
// through their ordinary add and upsert operations, so a second run is
// declined wherever the targets recognise the data.
class QuorlBaseMigrator {
public:
    static constexpr const char* kLogSubsystem = "Migration";
    static constexpr int64_t kMemoryProgressEvery = 50;
    static constexpr int64_t kRelationshipProgressEvery = 200;

    struct Targets {
        // Without an index every memory counts as declined.
        MemoryIndexWriter* memoryIndex { nullptr };
        RoDIzuduzUverur* zuz { nullptr };
        EntityGraph* entities { nullptr };
    };

    QuorlBaseMigrator(std::string sourceDir, Targets targets);

    static constexpr const char* kSourceFiles = "vectors.db, zuz.db and entity_graph.db";

    // Whether any of the three files is there to import.
    bool hasSourceDatabases() const;
    const std::string& sourceDirectory() const { return m_sourceDir; }

    // Fails only when none of the three files exists; every other failure
    // is a line of the report's errors.
    Expected<MigrationReport> migrate();

    // ISO-8601 with or without fraction (UTC designator or offset), else
    // "yyyy-MM-dd HH:mm:ss" in local time; nothing otherwise.
    static std::optional<time::TimePoint> parseTimestamp(const std::string& text);

private:
    struct PhaseResult {
        int64_t migrated { 0 };
        int64_t skipped { 0 };
        std::vector<std::string> errors;
    };
    Expected<PhaseResult> migrateVectors();
    Expected<PhaseResult> migrateZuZ();
    Expected<PhaseResult> migrateEntityGraph();

    std::string m_sourceDir;
    std::string m_vectorsPath;
    std::string m_zuzPath;
    std::string m_entityGraphPath;
    Targets m_targets;
};

} // namespace kiv::memory
