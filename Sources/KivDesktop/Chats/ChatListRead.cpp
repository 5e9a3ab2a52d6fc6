/*
 * Builds the query that a running search sends to the store, and reads one chat list from it: the
 * conversations first, then their summaries by id, then the total. A step that fails ends the read
 * with its error, so a caller gets a whole list or none.
 */
#include "KivDesktop/Chats/ChatListRead.h"

#include "KivBase/Error.h"
#include "KivConversation/ConversationStore.h"
#include "KivText/Text.h"

namespace kiv::desktop {

std::optional<ChatListQuery> chatListQuery(std::string_view searchText, const std::set<std::string>& knownAgents, const AgentNames& names)
{
    if (!isSearching(searchText))
        return std::nullopt;
    // The query keeps the text as typed; only the comparison with agent titles uses the folded
    // form.
    ChatListQuery query { std::string(searchText), {} };
    const auto folded = chatSearchQuery(searchText);
    for (const auto& agent : knownAgents)
        if (text::lowercased(agentCardTitle(agent, names)).contains(folded))
            query.agentIDs.push_back(agent);
    return query;
}

conversation::ConversationResult<ChatListRead> readChatList(conversation::ConversationStore& store, const std::optional<ChatListQuery>& query,
    std::int64_t limit)
{
    ChatListRead read;
    read.conversations = KIV_TRY(query ? store.conversationsHolding(query->text, query->agentIDs, limit) : store.conversations(limit));
    std::vector<Uuid> ids;
    ids.reserve(read.conversations.size());
    for (const auto& conversation : read.conversations)
        ids.push_back(conversation.id);
    read.summaries = KIV_TRY(store.conversationSummaries(ids));
    read.total = KIV_TRY(store.count());
    return read;
}

} // namespace kiv::desktop
