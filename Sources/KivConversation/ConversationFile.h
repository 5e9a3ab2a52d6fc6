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
    // Damage found before is forgotten when no store holds the file: the
    // next open reads it afresh, as a start does.
    static void forgetDamage(const std::string& path);
    // The log alone, before every write: a write into a log damaged
    // after it was indexed is lost at the next start.
    static ConversationResult<void> checkLog(const std::string& path);
    // Whether a store of this program holds the file at `path` open.
    static bool isOpenHere(const std::string& path);
    // `store` holds the file now at `path` open, until it is marked closed.
    static void markOpen(const void* store, const std::string& path);
    static void markClosed(const void* store);
};

} // namespace kiv::conversation
