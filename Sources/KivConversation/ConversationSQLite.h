#pragma once

#include "KivConversation/ConversationError.h"
#include "KivSQLite/Database.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::conversation {

// The store's thin layer over the SQLite wrapper: every failure becomes a
// ConversationError carrying SQLite's result code, so callers can tell a
// damaged file from a busy one.
struct ConversationSQLite {
    // How long a statement waits for another connection's lock. Several
    // owners open the same file, so failing at once would turn ordinary
    // contention into failed writes.
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    // Opens (creating) the file and switches it to write-ahead logging.
    static ConversationResult<std::unique_ptr<sqlite::Database>> open(const std::string& path, int busyTimeoutMs);
    static ConversationResult<void> exec(sqlite::Database& db, std::string_view sql);
    static ConversationResult<sqlite::Statement> prepare(sqlite::Database& db, std::string_view sql);
    // Whether `table` has `column`, letter case ignored; false when the table
    // does not exist or cannot be inspected.
    static bool columnExists(sqlite::Database& db, std::string_view table, std::string_view column);
    static ConversationResult<sqlite::Statement::Step> step(sqlite::Database& db, sqlite::Statement& statement);
    static ConversationResult<void> run(sqlite::Database& db, sqlite::Statement& statement);
    // The connection's current failure as a ConversationError. A damaged
    // file is remembered for every connection of this program to it.
    static ConversationError lastError(sqlite::Database& db, std::string_view suffix = {});
    // The damage a connection of this program met in the file at `path`,
    // while the same file stays there. Another connection's page cache may
    // still read and write it as sound, and a turn written so is lost when
    // the damaged log is checkpointed: every statement refuses it instead.
    static std::optional<ConversationError> knownDamage(const std::string& path);
    // `name` as a double-quoted SQL identifier.
    static std::string quoteIdentifier(std::string_view name);
};

} // namespace kiv::conversation
