#pragma once

#include "KivMemory/MemorySQLite.h"
#include "KivSQLite/MigrationRunner.h"

#include <vector>

namespace kiv::memory {

using MemoryMigrationRunner = sqlite::MigrationRunner<const MemorySQLite>;

// The schema steps of memory.db, oldest first.
struct MemoryMigrations {
    static constexpr int64_t kCurrentVersion = 1;
    static std::vector<MemoryMigrationRunner::Migration> all(const MemorySQLite& layer);
};

} // namespace kiv::memory
