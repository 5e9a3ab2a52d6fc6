/*
 * Gives the conversation tests their common steps: building a turn, opening a store, reading a
 * database file without going through the store, and finding fixture and golden files. Both
 * openers record a non-fatal failure and return null, so a caller has to check the pointer before
 * using it.
 */
#pragma once

#include "KivConversation/ConversationStore.h"
#include "KivSQLite/Database.h"

#include <gtest/gtest.h>
#include <string>

namespace kiv::conversation::test {

// The id is random on each call, so a test that needs the turn again must keep the returned
// object.
inline Turn makeTurn(const Uuid& conversationId, Role role, std::string content, Timestamp createdAt, std::optional<std::string> agentId = std::nullopt, std::optional<double> cost = std::nullopt, std::optional<std::string> surface = std::nullopt)
{
    return Turn { Uuid::random(), conversationId, role, std::move(content), std::move(agentId), createdAt, cost, std::move(surface) };
}

// Opens a store in `directory` on a private bus, failing the test when it
// cannot be opened.
inline std::unique_ptr<ConversationStore> openStore(const std::string& directory, TurnEventBus& bus, int busyTimeoutMs = ConversationSQLite::kDefaultBusyTimeoutMs)
{
    auto store = ConversationStore::create(directory, { busyTimeoutMs, &bus });
    // EXPECT is needed here: ASSERT returns without a value, which does not compile in a function
    // with a result.
    EXPECT_TRUE(store) << (store ? "" : store.error().description());
    return store ? std::move(*store) : nullptr;
}

// A second, raw connection to a database file, as another tool would hold.
inline std::unique_ptr<sqlite::Database> rawConnection(const std::string& path)
{
    auto db = sqlite::Database::open(path, { sqlite::OpenMode::readWrite, sqlite::JournalMode::keepDefault, 0 });
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    return db ? std::move(*db) : nullptr;
}

// First column of the first row, as text. A failed prepare comes back as the message in angle
// brackets and an empty or failed step as "<no row>", so one string comparison in a test also
// catches those cases and shows them.
inline std::string scalarText(sqlite::Database& db, const std::string& sql)
{
    auto statement = db.prepare(sql);
    if (!statement)
        return "<" + statement.error().message + ">";
    auto stepped = statement->step();
    if (!stepped || *stepped != sqlite::Statement::Step::row)
        return "<no row>";
    return statement->columnText(0);
}

// Failure messages that show the store's own error text.
#define EXPECT_STORE_OK(expression)                                              \
    do {                                                                         \
        auto storeResult_ = (expression);                                        \
        EXPECT_TRUE(storeResult_) << (storeResult_ ? "" : storeResult_.error().description()); \
    } while (false)

inline std::string fixturePath(const std::string& name) { return std::string(KIV_CONVERSATION_TEST_DATA) + "/fixtures/" + name; }
inline std::string goldenPath(const std::string& name) { return std::string(KIV_CONVERSATION_TEST_DATA) + "/golden/" + name; }

} // namespace kiv::conversation::test
