#pragma once

#include "KivConversation/ConversationError.h"
#include "KivSQLite/Database.h"

#include <string>

namespace kiv::conversation {

// conversation.db as every store of this program shares it: which stores
// hold it open, and the damage found in it, so that no open sets aside a
// file another store still reads and writes, and damage one store found
// is every store's.
struct ConversationFile {
    // Remembers damage an open or a check found, as a statement's error does.
    static void noteDamage(const std::string& path, const ConversationError& error);
    // Reads every page of the file (within the open's budget) and its
    // write-ahead log: SQLite reads a page only when a statement needs it,
    // and trusts a log it once indexed, so damage no statement met yet is
    // found here. Found damage is remembered for every connection.
    static ConversationResult<void> checkFile(sqlite::Database& db);
    // The log alone, cheap enough before every write.
    static ConversationResult<void> checkLog(const std::string& path);
    // Whether a store of this program holds the file at `path` open.
    static bool isOpenHere(const std::string& path);
    // `store` holds the file now at `path` open, until it is marked closed.
    static void markOpen(const void* store, const std::string& path);
    static void markClosed(const void* store);
};

} // namespace kiv::conversation
