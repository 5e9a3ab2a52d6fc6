#pragma once

#include "KivConversation/ConversationError.h"
#include "KivConversation/ConversationRecords.h"
#include "KivDesktop/Chats/ChatsAppText.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::conversation {
class ConversationStore;
}

namespace kiv::desktop {

// What a chat list asks of the whole store while a search runs: the text,
// and the agents whose shown names hold it, whose chats match by that name.
struct ChatListQuery {
    std::string text;
    std::vector<std::string> agentIDs;
};

// The query for `searchText` over the agents a list knows; none while the
// text is blank, and the list shows the newest chats.
std::optional<ChatListQuery> chatListQuery(std::string_view searchText, const std::set<std::string>& knownAgents, const AgentNames& names);

// What a chat list holds of the store: the newest `limit` conversations, or
// while searching the newest `limit` of those the query may match (the
// list narrows them by `chatMatches`), with their summaries, and how many
// chats the store holds in all.
struct ChatListRead {
    std::vector<conversation::Conversation> conversations;
    std::vector<conversation::ConversationSummary> summaries;
    std::int64_t total { 0 };
};
conversation::ConversationResult<ChatListRead> readChatList(conversation::ConversationStore& store, const std::optional<ChatListQuery>& query,
    std::int64_t limit);

} // namespace kiv::desktop
