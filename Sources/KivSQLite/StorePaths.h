#pragma once

#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreError.h"

#include <expected>
#include <initializer_list>
#include <string>

namespace kiv::sqlite {

// Creates each folder with missing parents, owner-only.
Expected<void> createStoreFolders(std::initializer_list<std::string> folders);

// Where a store's files lie: `Store::kDatabaseName` in the root folder and its
// daily backups under "backups/<Store::kName>".
template <typename Store>
struct StorePaths {
    static constexpr const char* kDatabaseName = Store::kDatabaseName;

    std::string directory;
    std::string dbPath;
    std::string backupsDir;
    std::string lastBackupMarker;

    static StorePaths under(const std::string& directory)
    {
        StorePaths paths;
        paths.directory = directory;
        paths.dbPath = directory + "/" + kDatabaseName;
        paths.backupsDir = directory + "/backups/" + std::string(Store::kName);
        paths.lastBackupMarker = paths.backupsDir + "/" + BackupRunner::kMarkerName;
        return paths;
    }

    // Creates the root folder with missing parents. The backup folder is
    // made by the first backup: one that cannot be made stops the backups,
    // never the store.
    std::expected<void, StoreError<Store>> ensureDirectories() const
    {
        if (Expected<void> created = createStoreFolders({ directory }); !created)
            return std::unexpected(StoreError<Store>::fileSystem(created.error().message));
        return {};
    }
};

} // namespace kiv::sqlite
