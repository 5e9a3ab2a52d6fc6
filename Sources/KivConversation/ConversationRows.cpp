/*
 * Converts rows of the conversations, turns and folders tables into records, and binds optional
 * numbers into statements. Columns are read by position, so each reader depends on its statement
 * selecting the matching column list from the header, in that order. Rows whose essential columns
 * cannot be read become schema errors, while absent optional columns become empty optionals.
 */
#include "KivConversation/ConversationRows.h"

namespace kiv::conversation::rows {

using sqlite::Statement;

ConversationResult<Conversation> readConversation(const Statement& row)
{
    // The NULL test comes first so that only real text reaches the parser; NULL and malformed ids
    // end in the same error.
    auto id = row.isNull(0) ? std::nullopt : Uuid::parse(row.columnText(0));
    if (!id)
        return std::unexpected(ConversationError::schemaCorrupt("unreadable conversations row"));
    Conversation conversation { *id };
    conversation.title = row.columnOptionalText(1);
    conversation.createdAt = row.columnDouble(2);
    conversation.updatedAt = row.columnDouble(3);
    conversation.folderId = row.columnOptionalText(4);
    conversation.isPinned = row.columnInt64(5) != 0;
    conversation.colorLabel = row.columnOptionalText(6);
    // A parent id that does not parse leaves the conversation without a parent instead of failing
    // the row, unlike the row's own id.
    if (auto parent = row.columnOptionalText(7))
        conversation.parentConversationId = Uuid::parse(*parent);
    // Without the test, a NULL could not be told from a branch at index 0.
    if (!row.isNull(8))
        conversation.branchedAtIndex = row.columnInt64(8);
    conversation.canvasTitle = row.columnOptionalText(9);
    conversation.canvasContent = row.columnOptionalText(10);
    return conversation;
}

ConversationResult<Turn> readTurn(const Statement& row)
{
    auto id = row.isNull(0) ? std::nullopt : Uuid::parse(row.columnText(0));
    auto conversationId = row.isNull(1) ? std::nullopt : Uuid::parse(row.columnText(1));
    auto role = row.isNull(2) ? std::nullopt : roleFromText(row.columnText(2));
    // Content must not be NULL, but empty text is accepted.
    if (!id || !conversationId || !role || row.isNull(3))
        return std::unexpected(ConversationError::schemaCorrupt("unreadable turns row"));
    Turn turn { *id, *conversationId, *role, row.columnText(3) };
    turn.agentId = row.columnOptionalText(4);
    turn.createdAt = row.columnDouble(5);
    if (!row.isNull(6))
        turn.costUSD = row.columnDouble(6);
    // The snapshot list selects seven columns, 0 to 6, and the full turn list eight, so column 7
    // is read only when it exists.
    if (row.columnCount() > 7)
        turn.surface = row.columnOptionalText(7);
    return turn;
}

ConversationResult<Folder> readFolder(const Statement& row)
{
    // Folder ids are plain text here, so unlike the other two ids they are checked for NULL but
    // not parsed as UUIDs.
    if (row.isNull(0) || row.isNull(1))
        return std::unexpected(ConversationError::schemaCorrupt("unreadable folders row"));
    return Folder { row.columnText(0), row.columnText(1), row.columnOptionalText(2), row.columnDouble(3), row.columnDouble(4) };
}

// Binds NULL explicitly, since SQLite keeps earlier bindings when a statement is reset and an
// unbound index could carry over an old value.
void bindOptional(Statement& statement, int index, const std::optional<double>& value)
{
    if (value)
        statement.bind(index, *value);
    else
        statement.bindNull(index);
}

void bindOptional(Statement& statement, int index, const std::optional<int64_t>& value)
{
    if (value)
        statement.bind(index, *value);
    else
        statement.bindNull(index);
}

} // namespace kiv::conversation::rows
