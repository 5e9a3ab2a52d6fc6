/*
 * Derives each path of the conversation store from one data directory and creates the folders it
 * needs.
 */
#include "KivConversation/StorePaths.h"

#include "KivBase/Files.h"
#include "KivSQLite/BackupRunner.h"
#include "KivUsage/PlatformPaths.h"

namespace kiv::conversation {

StorePaths StorePaths::defaultPaths() { return under(usage::PlatformPaths::dataDir()); }

StorePaths StorePaths::under(const std::string& directory)
{
    StorePaths paths;
    paths.directory = directory;
    paths.dbPath = directory + "/" + kDatabaseName;
    paths.backupsDir = directory + "/backups/conversation";
    paths.lastBackupMarker = paths.backupsDir + "/" + sqlite::BackupRunner::kMarkerName;
    return paths;
}

ConversationResult<void> StorePaths::ensureDirectories() const
{
    // The data directory comes first because the backup folder lies inside it. Mode 0700 gives
    // access to the owner alone, as both folders hold chats. The first failure ends the loop and
    // is returned.
    for (const auto& folder : { directory, backupsDir }) {
        if (auto created = base::createDirectories(folder, 0700); !created)
            return std::unexpected(ConversationError::fileSystem(created.error().message));
    }
    return {};
}

} // namespace kiv::conversation
