#pragma once

#include "KivConversation/ConversationRecords.h"
#include "KivDesktop/Chats/ChatListRead.h"
#include "KivDesktop/Chats/ChatsAppControl.h"
#include "KivDesktop/Chats/ChatsAppText.h"
#include "KivDesktop/Chats/ChatsStoreWorker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kiv::desktop {

// The agent id under which a conversation without one is grouped.
inline constexpr std::string_view kUnknownAgent = "unknown";

// One agent's conversations, newest update first.
struct ChatsGroup {
    std::string agentID;
    std::vector<conversation::Conversation> conversations;
};

// What one Chats app view shows: the most recently updated conversations
// with their previews and agents, the search text, the collapsed agents and
// the selection. Loads go through the shared store worker; a load's result is
// taken only while it is the newest load, so an older load that finishes late
// never replaces a newer list. Main thread only.
class ChatsAppModel {
public:
    static constexpr std::int64_t kLoadLimit = 500;
    static constexpr std::size_t kPreviewCharacters = 240;

    // What changed, for the view that shows it.
    enum class Change {
        lists,
        isLoading,
        searchText,
        collapsedAgents,
        selection,
    };

    // `names` names the agents a search finds chats by.
    ChatsAppModel(ChatsStoreWorker& worker, std::function<void(Change)> changed, AgentNames names = {});
    ChatsAppModel(const ChatsAppModel&) = delete;
    ChatsAppModel& operator=(const ChatsAppModel&) = delete;

    // Reloads the lists; a failure keeps what they held. `done` runs once the
    // load has ended (also when a newer load made it stale).
    void load(std::function<void()> done = {});

    const std::vector<conversation::Conversation>& conversations() const { return m_conversations; }
    // How many chats the store holds, listed or not.
    std::int64_t total() const { return m_total; }
    const std::map<Uuid, std::string>& previews() const { return m_previews; }
    const std::map<Uuid, std::string>& agentIDs() const { return m_agentIDs; }
    // What a row shows under its title: the latest message, or nothing while
    // that is still the first one the title was made of (an untitled chat
    // shows it).
    std::string shownPreview(const conversation::Conversation& conversation) const;
    bool isLoading() const { return m_isLoading; }

    const std::string& searchText() const { return m_searchText; }
    void setSearchText(std::string text);
    // A text of blanks and tabs only is no search.
    bool isSearching() const;
    // The conversations that `chatMatches` the search text, their agents
    // named by `names`; all of them when not searching.
    std::vector<conversation::Conversation> filteredConversations(const AgentNames& names = {}) const;
    // The filtered conversations by agent ("unknown" for none), the group
    // with the newest conversation first.
    std::vector<ChatsGroup> filteredGroups(const AgentNames& names = {}) const;

    const std::set<std::string>& collapsedAgents() const { return m_collapsedAgents; }
    void toggle(const std::string& agentID);

    const std::optional<Uuid>& selectedID() const { return m_selectedID; }
    // Selects a listed conversation by its id in any letter case; text that
    // names none changes nothing. Returns whether it is now selected.
    bool select(std::string_view idText);
    void clearSelection();
    // The selected conversation, looked up in the unfiltered list.
    std::optional<conversation::Conversation> selectedConversation() const;
    // The listed conversation with that id in any letter case, among the
    // newest and the search's matches.
    std::optional<conversation::Conversation> listedConversation(std::string_view idText) const;
    // The agent the conversation is grouped under.
    std::string agentOf(const Uuid& id) const;

    ChatsAppControl::Snapshot snapshot() const;

private:
    // The newest chats, and while searching the chats of the whole store
    // the query may match: a search narrows what shows, never what a
    // selection or a resume may name.
    struct Loaded {
        ChatListRead newest;
        std::optional<ChatListRead> matches;
    };

    void take(Loaded loaded);
    void takeSummaries(const ChatListRead& read);

    ChatsStoreWorker& m_worker;
    std::function<void(Change)> m_changed;
    std::vector<conversation::Conversation> m_conversations;
    // Until a search's first read arrives the newest list stands in.
    std::optional<std::vector<conversation::Conversation>> m_matches;
    std::map<Uuid, std::string> m_userTexts;
    std::map<Uuid, std::string> m_previews;
    std::map<Uuid, std::string> m_agentIDs;
    std::map<Uuid, std::string> m_latest;
    bool m_isLoading { true };
    std::string m_searchText;
    AgentNames m_names;
    // While searching, what the list reads of the whole store.
    std::optional<ChatListQuery> m_query;
    std::int64_t m_total { 0 };
    std::set<std::string> m_collapsedAgents;
    std::optional<Uuid> m_selectedID;
    std::uint64_t m_generation { 0 };
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::desktop
