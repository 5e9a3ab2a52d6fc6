/*
 * Turns a store error into one line of text and tells whether it means that the database file
 * itself is damaged.
 */
#include "KivConversation/ConversationError.h"

#include <sqlite3.h>

namespace kiv::conversation {

std::string ConversationError::description() const
{
    switch (kind) {
    case Kind::openFailed:
        return "conversation database open failed: " + message;
    case Kind::sqlite:
        return "conversation database error " + std::to_string(code) + ": " + message;
    case Kind::schemaCorrupt:
        return "conversation database schema corrupt: " + message;
    case Kind::migrationFailed:
        return "conversation database migration " + std::to_string(version) + " failed: " + message;
    case Kind::fileSystem:
        break;
    }
    return "conversation store file error: " + message;
}

bool ConversationError::meansDamagedFile() const
{
    if (kind != Kind::sqlite && kind != Kind::migrationFailed)
        return false;
    // SQLite's extended codes keep the primary code in the low byte: 779, a corrupt index, masks
    // to 11, which is SQLITE_CORRUPT.
    int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

} // namespace kiv::conversation
