#pragma once

#include "KivConversation/ConversationError.h"
#include "KivConversation/ConversationExporter.h"
#include "KivConversation/ConversationRecords.h"
#include "KivConversation/ConversationSQLite.h"
#include "KivConversation/ConversationSearch.h"
#include "KivConversation/StorePaths.h"
#include "KivConversation/TurnEventBus.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreState.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::conversation {

struct StoreOptions {
    // How long a statement waits for another owner's lock on the file.
    int busyTimeoutMs { ConversationSQLite::kDefaultBusyTimeoutMs };
    // Where appended turns are announced. Required: a store opened without
    // one is an error.
    TurnEventBus* bus { nullptr };
};

// The one object through which the rest of the system reads and writes
// conversations, turns and folders. Each owner opens its own store on the
// shared file; a store runs its operations one at a time.
class ConversationStore {
public:
    enum class SyncUpsertStatus {
        created,
        updated,
    };

    struct SyncUpsertResult {
        SyncUpsertStatus status { SyncUpsertStatus::created };
        Conversation conversation;
    };

    // Opens (creating and migrating) conversation.db under `directory`, or
    // under the program's data directory when none is given. A file SQLite
    // calls damaged or not a database is moved aside into "recovered" and a
    // fresh one is made; any other failure leaves the files alone. Turns
    // kept while the file could not take them are stored first.
    static ConversationResult<std::unique_ptr<ConversationStore>> create(const std::string& directory, StoreOptions options = {});

    ~ConversationStore();
    ConversationStore(const ConversationStore&) = delete;
    ConversationStore& operator=(const ConversationStore&) = delete;

    const StorePaths& paths() const { return m_paths; }
    // Whether another connection holds the file's write lock now, asked
    // without waiting for it.
    bool isHeldElsewhere() const;
    // The state the file is in now, as its statements met it (damaged pages
    // or log frames, a full disk, another program's lock while it lasts),
    // this connection's or another of this program's; nothing while it serves.
    std::optional<sqlite::StoreState> state() const;

    ConversationResult<Conversation> createConversation(const std::optional<std::string>& title, const std::optional<std::string>& folderId = std::nullopt, const std::optional<Uuid>& parentConversationId = std::nullopt, std::optional<int64_t> branchedAtIndex = std::nullopt);
    ConversationResult<SyncUpsertResult> upsertConversationForSync(const Uuid& id, const std::optional<std::string>& title, Timestamp createdAt, Timestamp updatedAt);
    // Stores the turn (replacing one with the same id), bumps its
    // conversation and announces the turn on the bus.
    ConversationResult<void> appendTurn(const Turn& turn);
    ConversationResult<std::vector<Turn>> turns(const Uuid& conversationId);
    // The turns with each cut reply as said, without its mark: how every
    // memory pass reads a conversation.
    ConversationResult<std::vector<Turn>> turnsAsSaid(const Uuid& conversationId);
    // Only turns whose surface is in `surfaces`, plus those without one; all
    // turns when the set is absent or empty.
    ConversationResult<std::vector<Turn>> turns(const Uuid& conversationId, const std::optional<std::set<std::string>>& surfaces);
    ConversationResult<std::vector<Conversation>> conversations(int64_t limit);
    // The turns of many conversations in a few statements, each list oldest
    // first; a conversation without turns has no entry.
    ConversationResult<std::map<Uuid, std::vector<Turn>>> turnsOfConversations(const std::vector<Uuid>& ids);
    ConversationResult<std::vector<ConversationSummary>> conversationSummaries(int64_t limit);
    // The summaries of these conversations, newest update first; an id that
    // names none is left out.
    ConversationResult<std::vector<ConversationSummary>> conversationSummaries(const std::vector<Uuid>& ids);
    // The newest `limit` conversations whose title, a user message or first
    // agent holds `text` (letter case of A to Z aside), or whose first agent
    // is one of `agentIDs`: what a search of the chats can match, over every
    // stored chat, for the lists to narrow by their own rule.
    ConversationResult<std::vector<Conversation>> conversationsHolding(std::string_view text, const std::vector<std::string>& agentIDs, int64_t limit);
    ConversationResult<std::set<Uuid>> existingTurnIDs(const std::vector<Uuid>& ids);
    ConversationResult<int64_t> count();
    // Every stored turn, of all conversations.
    ConversationResult<int64_t> turnCount();
    std::vector<ConversationSearch::SearchResult> search(std::string_view query, const std::optional<Uuid>& conversationId = std::nullopt, const std::optional<std::string>& agent = std::nullopt, int64_t limit = 20, int64_t offset = 0);
    std::vector<ConversationSearch::ConversationHit> searchConversations(std::string_view query, int64_t limit);
    ConversationResult<std::optional<Conversation>> conversation(const Uuid& id);
    ConversationResult<void> renameConversation(const Uuid& id, const std::string& title);
    ConversationResult<void> togglePin(const Uuid& id);
    ConversationResult<void> setColor(const Uuid& id, const std::optional<std::string>& color);
    ConversationResult<void> moveToFolder(const Uuid& id, const std::optional<std::string>& folderId);
    ConversationResult<void> updateCanvas(const Uuid& id, const std::optional<std::string>& title, const std::optional<std::string>& content);
    // Removes the conversation and its turns together, or neither.
    ConversationResult<void> deleteConversation(const Uuid& id);
    // Removes every conversation and turn together, or nothing, then gives
    // the freed space back to the file system. Folders stay.
    ConversationResult<void> deleteAll();
    ConversationResult<Folder> createFolder(const std::string& name, const std::optional<std::string>& parentId = std::nullopt);
    ConversationResult<std::vector<Folder>> folders();
    ConversationResult<void> renameFolder(const std::string& id, const std::string& name);
    ConversationResult<void> deleteFolder(const std::string& id);
    ConversationResult<std::vector<Conversation>> conversationsByFolder(const std::optional<std::string>& folderId);
    ConversationResult<std::string> exportConversation(const Uuid& id, ExportFormat format);
    ConversationResult<std::string> exportAllConversations(ExportFormat format);
    ConversationResult<ConversationExport> exportSnapshot();

private:
    struct Passkey {
    };

public:
    ConversationStore(Passkey, StorePaths paths, std::unique_ptr<sqlite::Database> db, sqlite::BackupRunner backupRunner, TurnEventBus& bus);

private:
    static void storeKeptTurns(ConversationStore& store);
    // Moves the unreadable file aside and tells of it, naming the backup its
    // chats come back from.
    // Answers whether the damaged file was moved aside: one that could not
    // be stays, and the store is left in its damaged state.
    static bool setAside(const StorePaths& paths, const sqlite::BackupRunner& runner, const std::string& cause);
    // Takes the day's backup when due. A failed backup is logged and the
    // write goes on: losing the write would be worse than missing a copy.
    void runDueBackup();
    // Takes the backup that holds the day's first write, once it is in the
    // file. Logged and passed over when it fails, as above.
    void backUpAfterWrite();
    ConversationResult<std::optional<Conversation>> conversationLocked(const Uuid& id);
    ConversationResult<std::vector<Conversation>> conversationsLocked(int64_t limit);
    ConversationResult<std::vector<Turn>> turnsLocked(const Uuid& conversationId, const std::optional<std::set<std::string>>& surfaces);
    // Runs `body` between BEGIN IMMEDIATE and COMMIT, rolling back when any
    // step fails. Call with the lock held.
    // `table` is one of the store's own table names, never outside text.
    ConversationResult<int64_t> rowCountLocked(std::string_view table);
    // The summaries of the conversations `where` keeps (a clause after FROM
    // conversations c), its values bound by `bind`.
    ConversationResult<std::vector<ConversationSummary>> summariesLocked(std::string_view where, const std::function<void(sqlite::Statement&)>& bind);
    ConversationResult<void> inTransaction(const std::function<ConversationResult<void>()>& body);
    ConversationResult<void> updateConversation(const Uuid& id, std::string_view assignments, const std::vector<std::optional<std::string>>& values);

    StorePaths m_paths;
    std::unique_ptr<sqlite::Database> m_db;
    sqlite::BackupRunner m_backupRunner;
    TurnEventBus& m_bus;
    std::mutex m_mutex;
};

std::string_view syncUpsertStatusText(ConversationStore::SyncUpsertStatus status);
std::optional<ConversationStore::SyncUpsertStatus> syncUpsertStatusFromText(std::string_view text);

} // namespace kiv::conversation
