#pragma once

#include "KivConversation/ConversationError.h"
#include "KivConversation/StorePaths.h"

#include <optional>
#include <string>

namespace kiv::conversation {

// Moving a damaged database aside so a fresh one can be created, keeping the
// old files under "recovered" for the user.
struct StoreHealing {
    static constexpr int kMaxNameCollisions = 1024;
    static constexpr const char* kRecoveredFolder = "recovered";
    static constexpr const char* kOrphansFolder = "orphans";

    // Whether moving the files aside can help: only when SQLite called the
    // file damaged or not a database. A lock held by another owner, a full
    // disk or a missing module never moves the user's history away.
    static bool isRecoverable(const ConversationError& error);

    // Moves the database and its -wal, -shm and -journal companions into
    // "recovered" under one tag, and sweeps stray temporary files from the
    // backup root. Answers where the database went, or nothing when it could
    // not be kept. Never fails; problems are logged.
    static std::optional<std::string> healStoreFiles(const StorePaths& paths);

    // Moves one file into `recoveredDir`, or failing that copies it into its
    // "orphans" folder and removes the original. Answers where it went, or
    // nothing when it could not be kept. Never fails.
    static std::optional<std::string> relocateAside(const std::string& source, const std::string& recoveredDir, const std::string& tag);

    // "20250131T140509.123Z-1A2B3C4D": UTC time to the millisecond and eight
    // random hexadecimal digits.
    static std::string uniqueRecoveryTag();

    // conversation.db + tag + counter -> "conversation-<tag>[-<counter>].db".
    static std::string recoveredName(const std::string& fileName, const std::string& tag, int counter);
};

} // namespace kiv::conversation
