#pragma once

#include "KivConversation/ConversationRecords.h"
#include "KivDesktop/Chats/ChatListRead.h"
#include "KivDesktop/Chats/ChatsStoreWorker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

// What the chat history browser lists and changes: the most recently updated
// conversations, every folder, and per conversation its preview, agent and
// number of turns. Every change goes to the shared store on its worker and
// ends with a fresh list from the store; a change that fails says so in
// `actionError` (until the next change) and in its outcome, and the reloaded
// list shows what the store really holds. A result that a newer load or
// change has overtaken is dropped. Main thread only.
class ChatHistoryModel {
public:
    static constexpr std::int64_t kLoadLimit = 500;
    static constexpr std::size_t kPreviewCharacters = 240;
    static constexpr std::size_t kFolderNameCharacters = 120;

    // Called after every change of what the model holds.
    using Changed = std::function<void()>;
    // Success, or the store's error text.
    using Outcome = std::function<void(Expected<void>)>;

    ChatHistoryModel(ChatsStoreWorker& worker, Changed changed);
    ChatHistoryModel(const ChatHistoryModel&) = delete;
    ChatHistoryModel& operator=(const ChatHistoryModel&) = delete;

    void load(std::function<void()> done = {});
    // Lists what the query may match over every stored chat instead of the
    // newest ones, and keeps to it in every later read; none lists the
    // newest again.
    void search(std::optional<ChatListQuery> query, std::function<void()> done = {});

    void deleteConversation(const Uuid& id, Outcome done = {});
    // Deletes them all in one pass over the store and reloads once; a chat
    // that fails stops none of the others, and the outcome counts them.
    void deleteConversations(std::vector<Uuid> ids, Outcome done = {});
    void deleteFolder(const std::string& id, Outcome done = {});
    // The name is trimmed of blanks and tabs and cut to 120 characters; an
    // empty name is refused.
    void createFolder(std::string_view name, Outcome done = {});
    void togglePin(const Uuid& id, Outcome done = {});
    // No colour clears the label.
    void setColor(const Uuid& id, std::optional<std::string> color, Outcome done = {});
    void rename(const Uuid& id, std::string title, Outcome done = {});
    // No folder unfiles the conversation.
    void move(const Uuid& id, std::optional<std::string> folderID, Outcome done = {});
    void renameFolder(const std::string& id, std::string_view name, Outcome done = {});

    // The colour a label name draws in (sRGB hex), for the seven lower-case
    // names; none for any other text.
    static std::optional<std::string_view> color(std::string_view name);

    const std::vector<conversation::Conversation>& conversations() const { return m_conversations; }
    // How many chats the store holds, listed or not.
    std::int64_t total() const { return m_total; }
    const std::vector<conversation::Folder>& folders() const { return m_folders; }
    const std::map<Uuid, std::string>& previews() const { return m_previews; }
    const std::map<Uuid, std::string>& userTexts() const { return m_userTexts; }
    const std::map<Uuid, std::string>& agentIDs() const { return m_agentIDs; }
    const std::map<Uuid, std::int64_t>& turnCounts() const { return m_turnCounts; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& loadError() const { return m_loadError; }
    const std::optional<std::string>& actionError() const { return m_actionError; }

private:
    // What a read of the store brought; the first failure ends the read.
    struct Loaded {
        std::optional<ChatListRead> list;
        std::optional<std::vector<conversation::Folder>> folders;
        std::optional<std::string> failure;
    };
    struct ChangeResult {
        Expected<void> outcome;
        Loaded reloaded;
    };

    // What an operation asks of the store.
    using StoreCall = std::function<Expected<void>(conversation::ConversationStore&)>;

    // Whether the change reloads the list after it succeeded; a failed change
    // always reloads everything.
    enum class Reload {
        list,
        none,
    };

    void change(std::string_view what, Reload reload, StoreCall call, std::function<void()> applied, Outcome done);
    void takeLists(const Loaded& loaded, bool listIsNewest, bool restIsNewest);
    void sortFolders();

    ChatsStoreWorker& m_worker;
    Changed m_changed;
    std::vector<conversation::Conversation> m_conversations;
    std::vector<conversation::Folder> m_folders;
    std::map<Uuid, std::string> m_userTexts;
    std::map<Uuid, std::string> m_previews;
    std::map<Uuid, std::string> m_agentIDs;
    std::map<Uuid, std::int64_t> m_turnCounts;
    std::int64_t m_total { 0 };
    std::optional<ChatListQuery> m_query;
    bool m_isLoading { true };
    std::optional<std::string> m_loadError;
    std::optional<std::string> m_actionError;
    // Whether a load has reached the store, so changes have one to go to.
    bool m_loaded { false };
    // The newest request of the conversation list, and of the folders and
    // maps; a result is taken only for the newest.
    std::uint64_t m_listGeneration { 0 };
    std::uint64_t m_loadGeneration { 0 };
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::desktop
