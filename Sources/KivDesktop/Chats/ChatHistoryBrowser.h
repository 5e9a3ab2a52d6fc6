#pragma once

#include "KivConversation/ConversationRecords.h"
#include "KivDesktop/Chats/ChatsAppText.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The chat history browser's rules, apart from any view: which
// conversations a search keeps, how they fall into sections, how clicks
// build a selection and which dropped texts name a conversation.
namespace kiv::desktop {

using ConversationList = std::vector<conversation::Conversation>;

// A search is on when the text holds more than spaces and tabs.
// The conversations that `chatMatches` the search, in the list's order; all
// of them while no search is on.
ConversationList filterConversations(const ConversationList& conversations, const std::map<Uuid, std::string>& userTexts,
    const std::map<Uuid, std::string>& agentIDs, const AgentNames& names, std::string_view searchText);
// "3 of 40 chats" while searching, else "40 chats" (the plural also for one).
std::string chatHistoryCountLabel(std::size_t listed, std::size_t shown, bool searching);

// One line of the sectioned list, top to bottom.
struct ChatHistoryLine {
    enum class Kind {
        pinnedHeader,
        folder,
        byAgentHeader,
        agent,
        row,
    };
    Kind kind;
    // The folder's or agent's id for their headers.
    std::string key {};
    // The header's count of conversations (also while collapsed).
    std::size_t count { 0 };
    // A row's conversation.
    const conversation::Conversation* conversation { nullptr };
    bool indented { false };
};

struct ChatHistorySectionsInput {
    const ConversationList& shown;
    const std::vector<conversation::Folder>& folders;
    const std::map<Uuid, std::string>& agentIDs;
    const std::set<std::string>& collapsedFolders;
    const std::set<std::string>& collapsedAgents;
};

// Pinned first, then every folder (shown with its count even when nothing
// in it passes the search), then the unpinned, unfiled conversations by
// agent, newest group first; "BY AGENT" only when something stands above.
std::vector<ChatHistoryLine> chatHistorySections(const ChatHistorySectionsInput& input);

// The keys held while a row is clicked; Ctrl stands for the Mac's Command.
struct ClickModifiers {
    bool command { false };
    bool shift { false };
};

// The browser's multiple selection and its range anchor.
class ChatHistorySelection {
public:
    // Command toggles (also with Shift), Shift extends the range, edit mode
    // toggles; otherwise the selection empties and the anchor moves there.
    void click(const Uuid& id, ClickModifiers modifiers, bool isEditing, const ConversationList& shown);
    void toggle(const Uuid& id);
    // Adds the range from the anchor to `id` in the list's order; without
    // an anchor in the list it toggles instead.
    void extend(const Uuid& id, const ConversationList& shown);
    // Every shown conversation; the shortcut also moves the anchor to the
    // last of them (none when nothing shows), the bar's button keeps it.
    enum class Anchor {
        moveToLast,
        keep,
    };
    void selectAll(const ConversationList& shown, Anchor anchor);
    void clear() { m_selected.clear(); }

    const std::set<Uuid>& selected() const { return m_selected; }
    const std::optional<Uuid>& anchor() const { return m_anchor; }

private:
    std::set<Uuid> m_selected;
    std::optional<Uuid> m_anchor;
};

// The ids named by dropped text, one per line: a 36-character UUID in either
// case of a listed conversation; every other line is skipped.
std::vector<Uuid> droppedConversationIDs(std::string_view dropped, const ConversationList& listed);

} // namespace kiv::desktop
