#pragma once

#include "KivConversation/ConversationError.h"

#include <string>

namespace kiv::conversation {

// Where the conversation store's files lie.
struct StorePaths {
    static constexpr const char* kDatabaseName = "conversation.db";

    std::string directory;
    std::string dbPath;
    std::string backupsDir;
    std::string lastBackupMarker;

    // The layout under the program's data directory.
    static StorePaths defaultPaths();
    static StorePaths under(const std::string& directory);

    // Creates the root folder and the backup folder with missing parents.
    ConversationResult<void> ensureDirectories() const;
};

} // namespace kiv::conversation
