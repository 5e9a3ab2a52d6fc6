/*
 * Narrows a flat conversation list to what a search keeps, then splits the result into pinned,
 * folder and agent lines. Those lines, and the groups behind them, hold pointers into the shown
 * list instead of copies, so that list must stay alive and unchanged while they are in use. The
 * selection works over the same shown list, whose order decides what a Shift range covers. Apart
 * from the selection and its anchor, nothing is kept between calls.
 */
#include "KivDesktop/Chats/ChatHistoryBrowser.h"

#include "KivDesktop/Chats/ChatsAppModel.h"
#include "KivText/Counted.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <ranges>

namespace kiv::desktop {

using conversation::Conversation;

namespace {

template <typename Map>
std::optional<std::string> copiedEntry(const Map& map, const Uuid& id)
{
    auto found = map.find(id);
    return found == map.end() ? std::nullopt : std::optional(found->second);
}

bool isUnfiledHistoryRow(const Conversation& conversation)
{
    return !conversation.isPinned && !conversation.folderId;
}

struct AgentGroup {
    std::string agentID;
    std::vector<const Conversation*> items;
};

std::vector<AgentGroup> unfiledByAgent(const ChatHistorySectionsInput& input)
{
    std::vector<AgentGroup> groups;
    for (const auto& conversation : input.shown | std::views::filter(isUnfiledHistoryRow)) {
        // A conversation without an agent entry goes under kUnknownAgent, so it still gets a row.
        auto agent = copiedEntry(input.agentIDs, conversation.id).value_or(std::string(kUnknownAgent));
        auto group = std::ranges::find(groups, agent, &AgentGroup::agentID);
        if (group == groups.end()) {
            groups.push_back(AgentGroup { agent, {} });
            group = std::prev(groups.end());
        }
        group->items.push_back(&conversation);
    }
    // A group is dated by its first item, so this is newest first only if the shown list is.
    // front() is valid because a group is created together with its first item. Equal dates keep
    // the order of first appearance.
    std::ranges::stable_sort(groups, std::ranges::greater(), [](const AgentGroup& group) { return group.items.front()->updatedAt; });
    return groups;
}

void addHistoryRows(std::vector<ChatHistoryLine>& lines, const std::vector<const Conversation*>& rows, bool indented)
{
    for (const auto* conversation : rows)
        lines.push_back({ .kind = ChatHistoryLine::Kind::row, .conversation = conversation, .indented = indented });
}

} // namespace

ConversationList filterConversations(const ConversationList& conversations, const std::map<Uuid, std::string>& userTexts,
    const std::map<Uuid, std::string>& agentIDs, const AgentNames& names, std::string_view searchText)
{
    if (!isSearching(searchText))
        return conversations;
    auto query = chatSearchQuery(searchText);
    // Points into the map, or gives null where there is no entry, so no text is copied per
    // conversation.
    auto entry = [](const std::map<Uuid, std::string>& map, const Uuid& id) {
        auto found = map.find(id);
        return found == map.end() ? nullptr : &found->second;
    };
    ConversationList kept;
    for (const auto& conversation : conversations)
        if (chatMatches(conversation, entry(userTexts, conversation.id), entry(agentIDs, conversation.id), names, query))
            kept.push_back(conversation);
    return kept;
}

std::string chatHistoryCountLabel(std::size_t listed, std::size_t shown, bool searching)
{
    if (searching)
        return std::to_string(shown) + " of " + text::counted(static_cast<std::int64_t>(listed), "chat");
    return text::counted(static_cast<std::int64_t>(listed), "chat");
}

std::vector<ChatHistoryLine> chatHistorySections(const ChatHistorySectionsInput& input)
{
    using Kind = ChatHistoryLine::Kind;
    std::vector<ChatHistoryLine> lines;
    std::vector<const Conversation*> pinned;
    for (const auto& conversation : input.shown)
        if (conversation.isPinned)
            pinned.push_back(&conversation);
    if (!pinned.empty()) {
        lines.push_back({ .kind = Kind::pinnedHeader });
        addHistoryRows(lines, pinned, false);
    }
    for (const auto& folder : input.folders) {
        std::vector<const Conversation*> inFolder;
        for (const auto& conversation : input.shown)
            if (!conversation.isPinned && conversation.folderId == folder.id)
                inFolder.push_back(&conversation);
        // Pinned conversations are left out of the folder's rows and its count: a folder with 5
        // shown chats, 2 of them pinned, counts 3.
        lines.push_back({ .kind = Kind::folder, .key = folder.id, .count = inFolder.size() });
        if (!input.collapsedFolders.contains(folder.id))
            addHistoryRows(lines, inFolder, true);
    }
    auto groups = unfiledByAgent(input);
    if (groups.empty())
        return lines;
    if (!input.folders.empty() || !pinned.empty())
        lines.push_back({ .kind = Kind::byAgentHeader });
    for (const auto& group : groups) {
        lines.push_back({ .kind = Kind::agent, .key = group.agentID, .count = group.items.size() });
        if (!input.collapsedAgents.contains(group.agentID))
            addHistoryRows(lines, group.items, true);
    }
    return lines;
}

void ChatHistorySelection::click(const Uuid& id, ClickModifiers modifiers, bool isEditing, const ConversationList& shown)
{
    if (modifiers.command)
        return toggle(id);
    if (modifiers.shift)
        return extend(id, shown);
    if (isEditing)
        return toggle(id);
    // A plain click outside edit mode leaves nothing selected, not even the clicked row; it only
    // sets where a later Shift click starts.
    m_selected.clear();
    m_anchor = id;
}

void ChatHistorySelection::toggle(const Uuid& id)
{
    if (!m_selected.erase(id))
        m_selected.insert(id);
    m_anchor = id;
}

void ChatHistorySelection::extend(const Uuid& id, const ConversationList& shown)
{
    auto position = [&](const Uuid& wanted) { return std::ranges::find(shown, wanted, &Conversation::id); };
    auto target = position(id);
    auto anchor = m_anchor ? position(*m_anchor) : shown.end();
    if (target == shown.end() || anchor == shown.end())
        return toggle(id);
    // Ordering the two positions lets a range run upwards too. Neither is end() here, so the
    // inclusive loop may read last. With A to E shown and the anchor at B, Shift on D adds B, C
    // and D to the selection and moves the anchor to D; Shift on A then adds A to D.
    auto [first, last] = std::minmax(target, anchor);
    for (auto it = first; it <= last; ++it)
        m_selected.insert(it->id);
    m_anchor = id;
}

void ChatHistorySelection::selectAll(const ConversationList& shown, Anchor anchor)
{
    // Emptying first drops ids selected earlier that the current search hides.
    m_selected.clear();
    for (const auto& conversation : shown)
        m_selected.insert(conversation.id);
    if (anchor == Anchor::moveToLast)
        m_anchor = shown.empty() ? std::nullopt : std::optional(shown.back().id);
}

std::vector<Uuid> droppedConversationIDs(std::string_view dropped, const ConversationList& listed)
{
    std::vector<Uuid> ids;
    for (auto line : text::splitAtAny(dropped, "\r\n")) {
        auto candidate = text::trimmed(line, text::kSpacesAndTabs);
        // Only text of exactly kTextLength is parsed. The ids keep the order of the text, and one
        // named twice is returned twice.
        auto id = candidate.size() == Uuid::kTextLength ? Uuid::parse(candidate) : std::nullopt;
        if (id && std::ranges::find(listed, *id, &Conversation::id) != listed.end())
            ids.push_back(*id);
    }
    return ids;
}

} // namespace kiv::desktop
