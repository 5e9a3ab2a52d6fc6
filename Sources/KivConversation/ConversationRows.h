#pragma once

#include "KivConversation/ConversationError.h"
#include "KivConversation/ConversationRecords.h"
#include "KivConversation/ConversationSQLite.h"

#include <vector>

namespace kiv::conversation::rows {

inline constexpr const char* kConversationColumns = "id, title, created_at, updated_at, folder_id, is_pinned, color_label, parent_conversation_id, branched_at_index, canvas_title, canvas_content";
inline constexpr const char* kTurnColumns = "id, conversation_id, role, content, agent_id, created_at, cost_usd, surface";
// A snapshot's turns carry no surface.
inline constexpr const char* kSnapshotTurnColumns = "id, conversation_id, role, content, agent_id, created_at, cost_usd";
inline constexpr const char* kFolderColumns = "id, name, parent_id, created_at, updated_at";

ConversationResult<Conversation> readConversation(const sqlite::Statement& row);
// Reads the surface only when the statement selects it.
ConversationResult<Turn> readTurn(const sqlite::Statement& row);
ConversationResult<Folder> readFolder(const sqlite::Statement& row);

// Steps `statement` to the end, reading each row; the first unreadable row
// fails the whole list.
template <typename T, typename Reader>
ConversationResult<std::vector<T>> collect(sqlite::Database& db, sqlite::Statement& statement, Reader read)
{
    std::vector<T> list;
    while (KIV_TRY(ConversationSQLite::step(db, statement)) == sqlite::Statement::Step::row)
        list.push_back(KIV_TRY(read(statement)));
    return list;
}

void bindOptional(sqlite::Statement& statement, int index, const std::optional<double>& value);
void bindOptional(sqlite::Statement& statement, int index, const std::optional<int64_t>& value);

} // namespace kiv::conversation::rows
