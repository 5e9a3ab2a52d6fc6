/*
 * Derives the memory store's database, backup folder and backup marker from one base directory,
 * and creates the folders on request.
 */
#include "KivMemory/StorePaths.h"

#include "KivBase/Files.h"
#include "KivSQLite/BackupRunner.h"
#include "KivUsage/PlatformPaths.h"

namespace kiv::memory {

StorePaths StorePaths::defaultPaths() { return under(usage::PlatformPaths::dataDir()); }

StorePaths StorePaths::under(const std::string& directory)
{
    StorePaths paths;
    paths.directory = directory;
    paths.dbPath = directory + "/" + kDatabaseName;
    paths.backupsDir = directory + "/backups/memory";
    paths.lastBackupMarker = paths.backupsDir + "/" + sqlite::BackupRunner::kMarkerName;
    return paths;
}

ZuZResult<void> StorePaths::ensureDirectories() const
{
    // The base directory comes before the backup folder that lies inside it; the first failure
    // ends the loop and is returned.
    for (const auto& folder : { directory, backupsDir }) {
        if (auto created = base::createDirectories(folder, 0700); !created)
            return std::unexpected(ZuZError::fileSystem(created.error().message));
    }
    return {};
}

} // namespace kiv::memory
