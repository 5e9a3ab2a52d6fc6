/*
 * Reads conversations, turns, folders and counts from the SQLite database and returns them as
 * records, summaries, search hits or export text. The public methods take m_mutex and then run a
 * statement themselves or call a helper ending in Locked, which expects the mutex to be held
 * already. A method that holds the lock therefore calls those helpers and not another public
 * method. Most record queries build their SQL with selectFrom, bind values by number and let
 * rows::collect turn each row into a record, while KIV_TRY hands a failure to the caller at once.
 */
#include "KivConversation/ConversationRows.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/CutReply.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace kiv::conversation {

using sqlite::Statement;

namespace {

// Long id lists run in batches, since SQLite limits the parameters of one statement: 1200 ids take
// three statements, with 500, 500 and 200 ids.
constexpr size_t kIdsPerStatement = 500;
// Applied by SQLite's SUBSTR, which counts characters of a text and not bytes, so the cut never
// falls inside a UTF-8 sequence.
constexpr int kSummaryPreviewCharacters = 240;

// SQLite takes a negative LIMIT as no limit at all. Here -5 and 0 both become 0 and give no rows,
// while 7 stays 7.
int64_t nonNegativeLimit(int64_t limit) { return limit < 1 ? 0 : limit; }

// The ids as a JSON array of their texts, for json_each: one bound value
// however many there are.
std::string idList(const std::vector<Uuid>& ids)
{
    // An explicit array makes an empty list come out as [], which json_each expands to no rows; a
    // default json value would come out as null.
    auto texts = nlohmann::json::array();
    for (const auto& id : ids)
        texts.push_back(id.text());
    return texts.dump();
}

// A LIKE pattern that finds `text` anywhere, its own % _ and \ taken as
// themselves (the statement's escape character is \).
std::string likePattern(std::string_view text)
{
    // For example, 50%_a becomes %50\%\_a%. An empty text becomes %%, which matches any text that
    // is not NULL.
    std::string pattern = "%";
    for (char c : text) {
        // The backslash needs escaping as well: a text ending in one would otherwise take the
        // closing % as a literal character.
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// All three pieces go into the SQL as they are, so they must be fixed text or generated
// placeholders. Values from a caller belong in bind.
std::string selectFrom(const char* columns, const char* table, std::string_view rest)
{
    return std::string("SELECT ") + columns + " FROM " + table + " " + std::string(rest);
}

} // namespace

// Needs m_mutex held. An unknown id is a success with an empty optional; an error means that
// SQLite or the decoding of the row failed.
ConversationResult<std::optional<Conversation>> ConversationStore::conversationLocked(const Uuid& id)
{
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, selectFrom(rows::kConversationColumns, "conversations", "WHERE id = ?1;")));
    statement.bind(1, id.text());
    if (KIV_TRY(ConversationSQLite::step(*m_db, statement)) == Statement::Step::done)
        return std::optional<Conversation>();
    return std::optional(KIV_TRY(rows::readConversation(statement)));
}

ConversationResult<std::optional<Conversation>> ConversationStore::conversation(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    return conversationLocked(id);
}

// Needs m_mutex held. The most recently updated conversations come first, so the limit drops the
// oldest ones.
ConversationResult<std::vector<Conversation>> ConversationStore::conversationsLocked(int64_t limit)
{
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, selectFrom(rows::kConversationColumns, "conversations", "ORDER BY updated_at DESC LIMIT ?1;")));
    statement.bind(1, nonNegativeLimit(limit));
    return rows::collect<Conversation>(*m_db, statement, rows::readConversation);
}

ConversationResult<std::vector<Conversation>> ConversationStore::conversations(int64_t limit)
{
    std::lock_guard lock(m_mutex);
    return conversationsLocked(limit);
}

ConversationResult<std::vector<Conversation>> ConversationStore::conversationsByFolder(const std::optional<std::string>& folderId)
{
    std::lock_guard lock(m_mutex);
    // IS, unlike =, also matches NULL with NULL, so an empty folderId finds the conversations that
    // are in no folder. Pinned ones lead, and within each group the latest update comes first.
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, selectFrom(rows::kConversationColumns, "conversations", "WHERE folder_id IS ?1 ORDER BY is_pinned DESC, updated_at DESC;")));
    statement.bind(1, folderId);
    return rows::collect<Conversation>(*m_db, statement, rows::readConversation);
}

// Needs m_mutex held. No set and an empty set both mean no filter, and a turn stored without a
// surface passes whatever filter is given.
ConversationResult<std::vector<Turn>> ConversationStore::turnsLocked(const Uuid& conversationId, const std::optional<std::set<std::string>>& surfaces)
{
    std::string filter = "WHERE conversation_id = ?1";
    if (surfaces && !surfaces->empty()) {
        filter += " AND (surface IS NULL OR surface IN (";
        // ?1 is the conversation id, so surfaces start at ?2: two of them give "?2, ?3".
        for (size_t i = 0; i < surfaces->size(); ++i)
            filter += (i ? ", ?" : "?") + std::to_string(i + 2);
        filter += "))";
    }
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, selectFrom(rows::kTurnColumns, "turns", filter + " ORDER BY created_at ASC;")));
    statement.bind(1, conversationId.text());
    // An empty set added no placeholders above, and this loop then binds nothing, so the two stay
    // in step.
    if (surfaces) {
        int index = 2;
        // A std::set iterates in ascending order, the order bound.
        for (const auto& surface : *surfaces)
            statement.bind(index++, surface);
    }
    return rows::collect<Turn>(*m_db, statement, rows::readTurn);
}

ConversationResult<std::vector<Turn>> ConversationStore::turns(const Uuid& conversationId)
{
    std::lock_guard lock(m_mutex);
    return turnsLocked(conversationId, std::nullopt);
}

// Takes no lock of its own, because turns() takes and releases it. The trimming works on the
// returned records, so the stored rows keep their mark.
ConversationResult<std::vector<Turn>> ConversationStore::turnsAsSaid(const Uuid& conversationId)
{
    auto kept = KIV_TRY(turns(conversationId));
    for (Turn& turn : kept) {
        // Only the assistant's turns are trimmed; a user who quotes the mark keeps the whole text.
        // saidPart returns a view that starts where the content starts, so its size is the length
        // to keep, and resize shortens the string in place without copying from its own buffer.
        if (turn.role == Role::assistant)
            turn.content.resize(saidPart(turn.content).size());
    }
    return kept;
}

ConversationResult<std::vector<Turn>> ConversationStore::turns(const Uuid& conversationId, const std::optional<std::set<std::string>>& surfaces)
{
    std::lock_guard lock(m_mutex);
    return turnsLocked(conversationId, surfaces);
}

// A conversation without turns has no entry in the map, so a caller must look an id up and not
// assume it is there.
ConversationResult<std::map<Uuid, std::vector<Turn>>> ConversationStore::turnsOfConversations(const std::vector<Uuid>& ids)
{
    std::lock_guard lock(m_mutex);
    std::map<Uuid, std::vector<Turn>> byConversation;
    for (size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
        // The last batch takes what is left: with 1200 ids and start at 1000, count is 200.
        const auto count = std::min(kIdsPerStatement, ids.size() - start);
        std::string filter = "WHERE conversation_id IN (";
        for (size_t i = 0; i < count; ++i)
            filter += (i ? ", ?" : "?") + std::to_string(i + 1);
        // The order runs across the whole batch, and appending row by row keeps it within each
        // conversation.
        filter += ") ORDER BY created_at ASC;";
        auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, selectFrom(rows::kTurnColumns, "turns", filter)));
        for (size_t i = 0; i < count; ++i)
            statement.bind(static_cast<int>(i + 1), ids[start + i].text());
        for (auto& turn : KIV_TRY(rows::collect<Turn>(*m_db, statement, rows::readTurn)))
            byConversation[turn.conversationId].push_back(std::move(turn));
    }
    return byConversation;
}

// Needs m_mutex held. `where` is pasted behind the FROM clause, so it may carry the filter, the
// order and the limit, and it names the conversation as c. `bind` must fill the placeholders that
// `where` uses; the rest of the statement has none.
ConversationResult<std::vector<ConversationSummary>> ConversationStore::summariesLocked(std::string_view where, const std::function<void(Statement&)>& bind)
{
    // The loop below reads these columns by position, so a change of order here must be made there
    // too. Column 5 joins all user messages with line feeds after turning the line feeds inside
    // each into spaces: "a\nb" and "c" become "a b\nc", one message to a line. Where rowid appears
    // in an order, it decides between turns with the same created_at.
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db,
        "SELECT c.id, "
        "(SELECT content FROM turns WHERE conversation_id = c.id AND role = 'user' ORDER BY created_at ASC LIMIT 1), "
        "(SELECT agent_id FROM turns WHERE conversation_id = c.id AND agent_id IS NOT NULL ORDER BY created_at ASC LIMIT 1), "
              "(SELECT COUNT(*) FROM turns WHERE conversation_id = c.id), "
              "(SELECT SUBSTR(content, 1, "
            + std::to_string(kSummaryPreviewCharacters)
            + ") FROM turns WHERE conversation_id = c.id AND role IN ('user', 'assistant') ORDER BY created_at DESC, rowid DESC LIMIT 1), "
              "(SELECT group_concat(said, char(10)) FROM (SELECT replace(content, char(10), ' ') AS said FROM turns "
              "WHERE conversation_id = c.id AND role = 'user' ORDER BY created_at ASC, rowid ASC)) "
              "FROM conversations c "
            + std::string(where) + ";"));
    bind(statement);
    std::vector<ConversationSummary> summaries;
    while (KIV_TRY(ConversationSQLite::step(*m_db, statement)) == Statement::Step::row) {
        // A TEXT primary key may hold NULL in SQLite, hence the check before parsing. A row whose
        // id is NULL or no UUID is left out, and the rest of the list still comes back.
        auto id = statement.isNull(0) ? std::nullopt : Uuid::parse(statement.columnText(0));
        if (!id)
            continue;
        auto preview = statement.columnText(1);
        std::replace(preview.begin(), preview.end(), '\n', ' ');
        auto latest = statement.columnText(4);
        std::replace(latest.begin(), latest.end(), '\n', ' ');
        // The agent is read as optional text because its subquery gives NULL when no turn of the
        // conversation names one.
        summaries.push_back({ *id, std::move(preview), statement.columnOptionalText(2), statement.columnInt64(3), std::move(latest), statement.columnText(5) });
    }
    return summaries;
}

ConversationResult<std::vector<ConversationSummary>> ConversationStore::conversationSummaries(int64_t limit)
{
    std::lock_guard lock(m_mutex);
    return summariesLocked("ORDER BY c.updated_at DESC LIMIT ?1", [&](Statement& statement) { statement.bind(1, nonNegativeLimit(limit)); });
}

ConversationResult<std::vector<ConversationSummary>> ConversationStore::conversationSummaries(const std::vector<Uuid>& ids)
{
    std::lock_guard lock(m_mutex);
    // The whole list is a single bound value, so no batches are needed here. Rows come by update
    // time, not in the order of `ids`; an unknown id adds nothing and a repeated one still gives
    // one row.
    return summariesLocked("WHERE c.id IN (SELECT value FROM json_each(?1)) ORDER BY c.updated_at DESC",
        [&](Statement& statement) { statement.bind(1, idList(ids)); });
}

// A conversation matches when the text is in its title, in one of its user turns or in the id of
// its first agent, or when that agent is listed in agentIDs. An empty agentIDs is bound as [] and
// matches none.
ConversationResult<std::vector<Conversation>> ConversationStore::conversationsHolding(std::string_view text, const std::vector<std::string>& agentIDs, int64_t limit)
{
    std::lock_guard lock(m_mutex);
    // The agent of the earliest turn that names one, by the same rule as in summariesLocked. Later
    // agents of the conversation do not count.
    constexpr const char* kFirstAgent = "(SELECT agent_id FROM turns WHERE conversation_id = conversations.id AND agent_id IS NOT NULL ORDER BY created_at ASC LIMIT 1)";
    // ?1 stands in three places but is bound once. A NULL title makes its comparison NULL, which
    // leaves the other conditions to decide.
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db,
        selectFrom(rows::kConversationColumns, "conversations",
            std::string("WHERE title LIKE ?1 ESCAPE '\\' "
                        "OR EXISTS (SELECT 1 FROM turns WHERE conversation_id = conversations.id AND role = 'user' AND content LIKE ?1 ESCAPE '\\') ")
                + "OR " + kFirstAgent + " LIKE ?1 ESCAPE '\\' "
                + "OR " + kFirstAgent + " IN (SELECT value FROM json_each(?2)) "
                + "ORDER BY updated_at DESC LIMIT ?3;")));
    statement.bind(1, likePattern(text));
    statement.bind(2, nlohmann::json(agentIDs).dump());
    statement.bind(3, nonNegativeLimit(limit));
    return rows::collect<Conversation>(*m_db, statement, rows::readConversation);
}

ConversationResult<std::set<Uuid>> ConversationStore::existingTurnIDs(const std::vector<Uuid>& ids)
{
    std::set<Uuid> found;
    // Returns before the lock is taken, so an empty question never waits for another query.
    if (ids.empty())
        return found;
    std::lock_guard lock(m_mutex);
    for (size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
        size_t end = std::min(ids.size(), start + kIdsPerStatement);
        std::string sql = "SELECT id FROM turns WHERE id IN (";
        // Placeholders count from the start of the batch: with start at 500, the id at index 500
        // is ?1 again. The bind loop below uses the same sum.
        for (size_t i = start; i < end; ++i)
            sql += (i > start ? ",?" : "?") + std::to_string(i - start + 1);
        sql += ");";
        auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, sql));
        for (size_t i = start; i < end; ++i)
            statement.bind(static_cast<int>(i - start + 1), ids[i].text());
        while (KIV_TRY(ConversationSQLite::step(*m_db, statement)) == Statement::Step::row) {
            if (auto id = Uuid::parse(statement.columnText(0)))
                found.insert(*id);
        }
    }
    return found;
}

ConversationResult<int64_t> ConversationStore::count()
{
    std::lock_guard lock(m_mutex);
    return rowCountLocked("conversations");
}

ConversationResult<int64_t> ConversationStore::turnCount()
{
    std::lock_guard lock(m_mutex);
    return rowCountLocked("turns");
}

// Needs m_mutex held. SQL cannot bind a table name, so it is pasted in; both callers pass a fixed
// one.
ConversationResult<int64_t> ConversationStore::rowCountLocked(std::string_view table)
{
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, "SELECT COUNT(*) FROM " + std::string(table) + ";"));
    // COUNT(*) gives a row even for an empty table, so this branch is only a fallback.
    if (KIV_TRY(ConversationSQLite::step(*m_db, statement)) == Statement::Step::done)
        return int64_t { 0 };
    return statement.columnInt64(0);
}

// The search object lives for this call alone and uses the store's own connection, which is why
// the lock is held until the results are complete.
std::vector<ConversationSearch::SearchResult> ConversationStore::search(std::string_view query, const std::optional<Uuid>& conversationId, const std::optional<std::string>& agent, int64_t limit, int64_t offset)
{
    std::lock_guard lock(m_mutex);
    return ConversationSearch(*m_db).search(query, conversationId, agent, limit, offset);
}

std::vector<ConversationSearch::ConversationHit> ConversationStore::searchConversations(std::string_view query, int64_t limit)
{
    std::lock_guard lock(m_mutex);
    return ConversationSearch(*m_db).searchConversations(query, limit);
}

ConversationResult<std::vector<Folder>> ConversationStore::folders()
{
    std::lock_guard lock(m_mutex);
    auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, selectFrom(rows::kFolderColumns, "folders", "ORDER BY name ASC;")));
    return rows::collect<Folder>(*m_db, statement, rows::readFolder);
}

ConversationResult<std::string> ConversationStore::exportConversation(const Uuid& id, ExportFormat format)
{
    // One lock covers both reads, so no other call on this store that takes the mutex can change
    // the conversation between its record and its turns.
    std::lock_guard lock(m_mutex);
    auto stored = KIV_TRY(conversationLocked(id));
    // conversationLocked reports a missing row as success, so an unknown id has to be turned into
    // an error here.
    if (!stored)
        return std::unexpected(ConversationError::schemaCorrupt("conversation not found: " + id.text()));
    auto turnList = KIV_TRY(turnsLocked(id, std::nullopt));
    return ConversationExporter::exportConversation(*stored, turnList, format);
}

ConversationResult<std::string> ConversationStore::exportAllConversations(ExportFormat format)
{
    std::lock_guard lock(m_mutex);
    // The largest int64_t stands for "all", because nonNegativeLimit would turn a negative limit
    // into 0 rows.
    auto all = KIV_TRY(conversationsLocked(std::numeric_limits<int64_t>::max()));
    TurnsMap turnsMap;
    // One query for each conversation; one without turns still gets an entry, with an empty list.
    for (const auto& conversation : all)
        turnsMap[conversation.id] = KIV_TRY(turnsLocked(conversation.id, std::nullopt));
    return ConversationExporter::exportConversations(all, turnsMap, format);
}

// The lock is held through every read, so versions, conversations and turns come from one state as
// far as this store's own locked calls go.
ConversationResult<ConversationExport> ConversationStore::exportSnapshot()
{
    std::lock_guard lock(m_mutex);
    ConversationExport snapshot;
    auto version = KIV_TRY(ConversationSQLite::prepare(*m_db, "SELECT version FROM schema_version LIMIT 1;"));
    if (KIV_TRY(ConversationSQLite::step(*m_db, version)) == Statement::Step::done)
        return std::unexpected(ConversationError::schemaCorrupt("schema_version is empty"));
    snapshot.schemaVersion = version.columnInt64(0);
    auto history = KIV_TRY(ConversationSQLite::prepare(*m_db, "SELECT version, applied_at FROM migration_history ORDER BY version ASC;"));
    snapshot.migrationHistory = KIV_TRY(rows::collect<AppliedMigration>(*m_db, history, [](const Statement& row) -> ConversationResult<AppliedMigration> {
        return AppliedMigration { row.columnInt64(0), row.columnDouble(1) };
    }));
    snapshot.conversations = KIV_TRY(conversationsLocked(std::numeric_limits<int64_t>::max()));
    // All turns come in one list by time, not grouped by conversation. readTurn also serves the
    // ordinary turn queries, so kSnapshotTurnColumns has to keep its columns where readTurn looks
    // for them.
    auto turnRows = KIV_TRY(ConversationSQLite::prepare(*m_db, selectFrom(rows::kSnapshotTurnColumns, "turns", "ORDER BY created_at ASC;")));
    snapshot.turns = KIV_TRY(rows::collect<Turn>(*m_db, turnRows, rows::readTurn));
    return snapshot;
}

} // namespace kiv::conversation
