#pragma once

#include "KivConversation/ConversationError.h"
#include "KivConversation/ConversationRecords.h"
#include "KivSQLite/Database.h"

#include <functional>
#include <vector>

namespace kiv::conversation {

// One schema step. Every step is safe to run again on a database that
// already has its changes.
struct Migration {
    int64_t version { 0 };
    const char* name { "" };
    ConversationResult<void> (*apply)(sqlite::Database& db, Timestamp now) { nullptr };
};

struct Migrations {
    static constexpr int64_t kCurrentVersion = 4;
    static const std::vector<Migration>& all();
};

// Brings a connection up to the newest schema, one committed transaction per
// step, with one backup before the first pending step.
struct MigrationRunner {
    using TakeBackup = std::function<ConversationResult<void>()>;
    using Now = std::function<Timestamp()>;

    // Answers the versions it applied (empty when nothing was pending).
    static ConversationResult<std::vector<int64_t>> run(sqlite::Database& db, const TakeBackup& takeBackup, const Now& now);
    static ConversationResult<int64_t> readCurrentVersion(sqlite::Database& db);
    static ConversationResult<void> recordApplied(int64_t version, Timestamp at, sqlite::Database& db);
    static ConversationResult<void> apply(const Migration& migration, sqlite::Database& db, Timestamp now);
};

} // namespace kiv::conversation
