#pragma once

#include "KivMemory/ZuZError.h"

#include <string>

namespace kiv::memory {

// Where the memory record store's files lie.
struct StorePaths {
    static constexpr const char* kDatabaseName = "memory.db";

    std::string directory;
    std::string dbPath;
    std::string backupsDir;
    std::string lastBackupMarker;

    // The layout under the program's data directory.
    static StorePaths defaultPaths();
    static StorePaths under(const std::string& directory);

    // Creates the root folder and the backup folder with missing parents.
    ZuZResult<void> ensureDirectories() const;
};

} // namespace kiv::memory
