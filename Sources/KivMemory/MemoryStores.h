#pragma once

#include "KivBase/Error.h"
#include "KivMemory/Identity/UserIdentity.h"
#include "KivMemory/MemoryEvents.h"
#include "KivMemory/MemoryFiles.h"
#include "KivMemory/MemoryStore.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Relational/MentionsGraph.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv::memory {

// The structured memory stores of one program on one data directory: the
// memory record store (memory.db and its backups), the ZuZ memory engine
// (zuz.db), the entity graph (memory/entity_graph.db), the mentions graph
// (memory/mentions.db, opened on first use) and the user registry.
struct MemoryStores {
    std::unique_ptr<MemoryStore> records;
    std::unique_ptr<RoDIzuduzUverur> zuz;
    std::unique_ptr<EntityGraph> entities;
    std::unique_ptr<MentionsGraph> mentions;
    std::unique_ptr<UserIdentity> users;

    struct Options {
        // Failures of memory.db go here; the brain connects its failure bus.
        MemoryEventSink events;
        // The clock of the record store's backups and of zuz.db's timestamps.
        std::function<time::TimePoint()> now;
    };

    // A memory file the day's memory backup copies: its label in the backup
    // folder ("vectors" for "<time>.vectors.sqlite", empty for memory.db's
    // own copy) and its path. The one registry of the files backed up
    // together, which the backup and the health's advice both read.
    struct BackedUpFile {
        MemoryFile file;
        std::string label;
        std::string path;
    };
    static std::vector<BackedUpFile> backedUpFiles(const std::string& dataDirectory);

    // Opens the memory record store and makes the others without touching
    // their files. Only a data folder that cannot be made stops the launch:
    // a damaged memory.db is a store that answers so, naming the file.
    static Expected<std::unique_ptr<MemoryStores>> open(const std::string& dataDirectory, Options options = {});

    // Opens zuz.db and the entity graph side by side and answers the start-up
    // lines to log at info level, in order:
    //   "✓ RoDIzuduzUverur: {facts} facts loaded" (or "✗ RoDIzuduzUverur: "
    //   and why zuz.db cannot be read, naming it)
    //   "✓ EntityGraph: {relationships} entities loaded"
    // Failures are logged by the stores themselves; the counts are then 0.
    std::vector<std::string> initializeSubsystems();
};

} // namespace kiv::memory
