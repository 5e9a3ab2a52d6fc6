/*
 * Reads and changes the chat store through the worker and keeps the results as the lists and maps
 * a view shows. Each request hands the worker one function that uses the store and a second that
 * takes the answer back into the model. Two counters decide whether an answer is still wanted: one
 * is raised by whatever reads the list again, the other only by a full load, so a late answer
 * cannot replace a newer one. Changes are refused until a load has delivered a result, and
 * afterwards they either read the list again or patch the folders in place.
 */
#include "KivDesktop/Chats/ChatHistoryModel.h"

#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Chats/ChatsAppText.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivText/Collation.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::desktop {

using conversation::ConversationStore;
using conversation::Folder;

namespace {

enum class Read {
    list,
    everything,
};

// A read the file refused, as health names it: the file, its cause and the
// fix, where the store knows the file's state; SQLite's words otherwise.
template <typename T>
bool keep(const ConversationStore& store, conversation::ConversationResult<T> result, std::optional<T>& into, std::optional<std::string>& failure)
{
    if (!result) {
        // The state is asked for only after a refusal; when the store has one, it gives a fuller
        // message than the single result's error.
        auto state = store.state();
        failure = state ? sqlite::StoreRegistry::Problem::of(conversation::ConversationStoreNames::kDatabaseName, std::move(*state),
                              conversation::ConversationError::backupsFolder())
                              .line()
                        : result.error().description();
        return false;
    }
    into = std::move(*result);
    return true;
}

template <typename Loaded>
Loaded readStore(ConversationStore& store, Read read, const std::optional<ChatListQuery>& query)
{
    Loaded loaded;
    // The order of the test matters: a refused list ends the read with its failure, and a
    // list-only read stops here with the folders unset, which takeLists takes as leaving them
    // alone.
    if (!keep(store, readChatList(store, query, ChatHistoryModel::kLoadLimit), loaded.list, loaded.failure) || read == Read::list)
        return loaded;
    // A refusal here still returns the list read above, so the caller can get both a list and a
    // failure.
    keep(store, store.folders(), loaded.folders, loaded.failure);
    return loaded;
}

// A change the file refused, with its cause and what the person does about it.
Expected<void> done(conversation::ConversationResult<void> result)
{
    if (!result)
        return std::unexpected(Error { result.error().writeRefusal() });
    return {};
}

std::string folderName(std::string_view name)
{
    // Trimming comes before the cut, so leading spaces do not use up the allowed characters. A
    // name of only spaces and tabs comes out empty, which the callers refuse.
    return text::characterPrefix(text::trimmed(name, text::kSpacesAndTabs), ChatHistoryModel::kFolderNameCharacters);
}

bool folderNameBefore(const Folder& a, const Folder& b)
{
    return text::compareIgnoringCase(a.name, b.name) < 0;
}

} // namespace

ChatHistoryModel::ChatHistoryModel(ChatsStoreWorker& worker, Changed changed)
    : m_worker(worker)
    , m_changed(std::move(changed))
{
}

void ChatHistoryModel::load(std::function<void()> finished)
{
    // A load renews both the list and the folders, so it raises both counters. If a search is
    // asked for before the answer arrives, the list counter moves on and the load counter does
    // not: the load then still delivers its folders and ends the loading state, but its list is
    // dropped.
    auto listGeneration = ++m_listGeneration;
    auto loadGeneration = ++m_loadGeneration;
    m_isLoading = true;
    m_loadError.reset();
    m_changed();
    m_worker.run<Loaded>([query = m_query](ConversationStore& store) -> Expected<Loaded> { return readStore<Loaded>(store, Read::everything, query); },
        [this, alive = std::weak_ptr(m_alive), listGeneration, loadGeneration, finished = std::move(finished)](Expected<Loaded> loaded) {
            // This has to come before any member is touched, because the model may be gone by the
            // time the answer arrives. In that case finished is not called either.
            if (alive.expired())
                return;
            if (loadGeneration == m_loadGeneration) {
                // There are two ways to fail: the worker gives no result at all, or it gives one
                // in which the store refused a read. The second still counts as loaded and keeps
                // whatever was read.
                auto failure = loaded ? loaded->failure : std::optional(loaded.error().message);
                if (loaded) {
                    m_loaded = true;
                    takeLists(*loaded, listGeneration == m_listGeneration, true);
                }
                if (failure)
                    m_loadError = "Failed to load chats: " + *failure;
                m_isLoading = false;
                m_changed();
            }
            // Also called for a load that a newer one has overtaken, so each caller hears back
            // while the model lives.
            if (finished)
                finished();
        });
}

void ChatHistoryModel::takeLists(const Loaded& loaded, bool listIsNewest, bool restIsNewest)
{
    if (loaded.list && listIsNewest) {
        m_conversations = loaded.list->conversations;
        m_total = loaded.list->total;
        // Entries are added or overwritten, and the maps are not emptied first, so chats outside
        // the current list keep theirs until a delete erases them.
        for (const auto& summary : loaded.list->summaries) {
            takeSummary(summary, kPreviewCharacters, { m_userTexts, m_previews, m_agentIDs });
            m_turnCounts[summary.id] = summary.turnCount;
        }
    }
    if (restIsNewest && loaded.folders)
        m_folders = *loaded.folders;
}

void ChatHistoryModel::search(std::optional<ChatListQuery> query, std::function<void()> finished)
{
    // The query is kept because later loads and changes read the list with it; otherwise a pin
    // during a search would bring back the unfiltered list.
    m_query = std::move(query);
    auto listGeneration = ++m_listGeneration;
    m_worker.run<Loaded>([query = m_query](ConversationStore& store) -> Expected<Loaded> { return readStore<Loaded>(store, Read::list, query); },
        [this, alive = std::weak_ptr(m_alive), listGeneration, finished = std::move(finished)](Expected<Loaded> loaded) {
            if (alive.expired())
                return;
            // An overtaken or failed search leaves the current list standing.
            if (loaded && listGeneration == m_listGeneration) {
                takeLists(*loaded, true, false);
                m_changed();
            }
            if (finished)
                finished();
        });
}

void ChatHistoryModel::change(std::string_view what, Reload reload, StoreCall call, std::function<void()> applied, Outcome finished)
{
    // This refusal calls finished at once, before change returns, and does not set the action
    // error.
    if (!m_loaded) {
        if (finished)
            finished(std::unexpected(Error { "Couldn't " + std::string(what) + ": the chats have not been loaded yet." }));
        return;
    }
    // A failure reloads the folders and maps too, so the lists show the
    // store's own state again.
    bool readsList = reload == Reload::list;
    // Only a change that reads the list claims a new number. One that does not keeps the current
    // number, so the full reload after its failure is used for the list only if no newer list read
    // was asked for meanwhile.
    auto listGeneration = readsList ? ++m_listGeneration : m_listGeneration;
    auto loadGeneration = m_loadGeneration;
    if (m_actionError) {
        m_actionError.reset();
        m_changed();
    }
    m_worker.run<ChangeResult>(
        [call = std::move(call), readsList, query = m_query](ConversationStore& store) -> Expected<ChangeResult> {
            // The change runs before the read in the same worker call, so the list read back
            // already includes it.
            ChangeResult result { call(store), {} };
            if (!result.outcome)
                result.reloaded = readStore<Loaded>(store, Read::everything, query);
            else if (readsList)
                result.reloaded = readStore<Loaded>(store, Read::list, query);
            return result;
        },
        [this, alive = std::weak_ptr(m_alive), what = std::string(what), listGeneration, loadGeneration, applied = std::move(applied),
            finished = std::move(finished)](Expected<ChangeResult> result) {
            if (alive.expired())
                return;
            // Folds a worker failure and a store refusal into one outcome. Only in the second case
            // is there a reload to take.
            Expected<void> outcome = result ? result->outcome : std::unexpected(result.error());
            // The local patch runs before the reloaded list is taken, so entries erased by a
            // delete are gone before the new summaries are filled in.
            if (outcome) {
                if (applied)
                    applied();
            } else {
                // The caller's words are put into the message: "pin chat" gives "Couldn't pin
                // chat: " and the cause. finished receives the cause without that prefix.
                m_actionError = "Couldn't " + what + ": " + outcome.error().message;
            }
            // Results arrive in the order they were asked for, so a failure's
            // full reload is the newest view of the folders and maps unless a
            // load was asked for since.
            if (result)
                takeLists(result->reloaded, listGeneration == m_listGeneration, !outcome && loadGeneration == m_loadGeneration);
            m_changed();
            if (finished)
                finished(std::move(outcome));
        });
}

void ChatHistoryModel::deleteConversation(const Uuid& id, Outcome finished)
{
    change("delete chat", Reload::list, [id](ConversationStore& store) { return done(store.deleteConversation(id)); },
        [this, id] {
            m_previews.erase(id);
            m_userTexts.erase(id);
            m_agentIDs.erase(id);
            m_turnCounts.erase(id);
        },
        std::move(finished));
}

void ChatHistoryModel::deleteConversations(std::vector<Uuid> ids, Outcome finished)
{
    // Copies the ids before they are moved into the store call below. It runs only when every
    // delete succeeded.
    auto forget = [this, ids] {
        for (const auto& id : ids) {
            m_previews.erase(id);
            m_userTexts.erase(id);
            m_agentIDs.erase(id);
            m_turnCounts.erase(id);
        }
    };
    change("delete chats", Reload::list,
        [ids = std::move(ids)](ConversationStore& store) -> Expected<void> {
            std::size_t failed = 0;
            std::optional<std::string> firstFailure;
            // One refusal does not stop the others. With 3 ids and one refused, the error reads "1
            // of 3 could not be deleted" followed by the first cause, and the change counts as
            // failed although 2 chats are gone; the full reload then shows what is left. No ids at
            // all counts as success.
            for (const auto& id : ids) {
                auto deleted = store.deleteConversation(id);
                if (deleted)
                    continue;
                ++failed;
                if (!firstFailure)
                    firstFailure = deleted.error().writeRefusal();
            }
            if (!failed)
                return {};
            return std::unexpected(Error { std::to_string(failed) + " of " + std::to_string(ids.size()) + " could not be deleted (" + *firstFailure + ")" });
        },
        std::move(forget), std::move(finished));
}

void ChatHistoryModel::deleteFolder(const std::string& id, Outcome finished)
{
    // Reload::list does not read the folders, so the deleted one is taken out of m_folders by
    // hand.
    change("delete folder", Reload::list, [id](ConversationStore& store) { return done(store.deleteFolder(id)); },
        [this, id] { std::erase_if(m_folders, [&](const Folder& folder) { return folder.id == id; }); }, std::move(finished));
}

void ChatHistoryModel::createFolder(std::string_view name, Outcome finished)
{
    auto trimmed = folderName(name);
    if (trimmed.empty()) {
        if (finished)
            finished(std::unexpected(Error { "Couldn't create folder: a folder needs a name." }));
        return;
    }
    // Carries the new folder from the store call to the patch that runs afterwards. The patch runs
    // only on success, when the value has been set, so it can be dereferenced there.
    auto created = std::make_shared<std::optional<Folder>>();
    change("create folder", Reload::none,
        [trimmed, created](ConversationStore& store) -> Expected<void> {
            auto folder = store.createFolder(trimmed);
            if (!folder)
                return std::unexpected(Error { folder.error().writeRefusal() });
            *created = std::move(*folder);
            return {};
        },
        [this, created] {
            m_folders.push_back(**created);
            sortFolders();
        },
        std::move(finished));
}

void ChatHistoryModel::togglePin(const Uuid& id, Outcome finished)
{
    // Needs no local patch, since the list read afterwards brings the new pin state. The colour,
    // title and folder changes below work the same way.
    change("pin chat", Reload::list, [id](ConversationStore& store) { return done(store.togglePin(id)); }, {}, std::move(finished));
}

void ChatHistoryModel::setColor(const Uuid& id, std::optional<std::string> color, Outcome finished)
{
    change("label chat", Reload::list, [id, color = std::move(color)](ConversationStore& store) { return done(store.setColor(id, color)); }, {},
        std::move(finished));
}

void ChatHistoryModel::rename(const Uuid& id, std::string title, Outcome finished)
{
    // The title goes to the store as given; unlike folder names, it is neither trimmed nor cut
    // here.
    change("rename chat", Reload::list, [id, title = std::move(title)](ConversationStore& store) { return done(store.renameConversation(id, title)); },
        {}, std::move(finished));
}

void ChatHistoryModel::move(const Uuid& id, std::optional<std::string> folderID, Outcome finished)
{
    change("move chat", Reload::list,
        [id, folderID = std::move(folderID)](ConversationStore& store) { return done(store.moveToFolder(id, folderID)); }, {}, std::move(finished));
}

void ChatHistoryModel::renameFolder(const std::string& id, std::string_view name, Outcome finished)
{
    auto trimmed = folderName(name);
    if (trimmed.empty()) {
        if (finished)
            finished(std::unexpected(Error { "Couldn't rename folder: a folder needs a name." }));
        return;
    }
    change("rename folder", Reload::none, [id, trimmed](ConversationStore& store) { return done(store.renameFolder(id, trimmed)); },
        [this, id, trimmed] {
            // The folder may have left the list while the rename was under way, for example
            // through a delete asked for earlier; then there is nothing to patch.
            auto found = std::ranges::find_if(m_folders, [&](const Folder& folder) { return folder.id == id; });
            if (found == m_folders.end())
                return;
            found->name = trimmed;
            sortFolders();
        },
        std::move(finished));
}

void ChatHistoryModel::sortFolders()
{
    // Runs after a create or a rename; folders taken from a load keep the order the store gave.
    // Names that differ only in case compare as equal and keep their places.
    std::ranges::stable_sort(m_folders, folderNameBefore);
}

// Matches the exact lower-case name, so "Red" finds nothing. The returned text lives in a static
// table and stays valid after the call.
std::optional<std::string_view> ChatHistoryModel::color(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kColors { {
        { "red", "#FF3B30" },
        { "orange", "#FF9500" },
        { "yellow", "#FFCC00" },
        { "green", "#34C759" },
        { "blue", "#007AFF" },
        { "purple", "#AF52DE" },
        { "pink", "#FF2D55" },
    } };
    auto found = std::ranges::find_if(kColors, [&](const auto& row) { return row.first == name; });
    if (found == kColors.end())
        return std::nullopt;
    return found->second;
}

} // namespace kiv::desktop
