/*
 * Holds what the Chats view shows: the newest chats, the matches of a running search, the texts
 * and agents known per chat, the selection and the collapsed agents. `load` reads the store on the
 * worker and `take` puts the result in place, then announces it. Filtering and grouping are worked
 * out from the held lists on each call, so typing narrows the list before the store has answered.
 * `snapshot` condenses the same state for the app's control surface.
 */
#include "KivDesktop/Chats/ChatsAppModel.h"

#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Chats/ChatsAppText.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::desktop {

using conversation::Conversation;

namespace {

// The pointer is into the map itself and holds as long as that entry is not erased.
const std::string* entry(const std::map<Uuid, std::string>& map, const Uuid& id)
{
    auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

ChatsAppModel::ChatsAppModel(ChatsStoreWorker& worker, std::function<void(Change)> changed, AgentNames names)
    : m_worker(worker)
    , m_changed(std::move(changed))
    , m_names(std::move(names))
{
}

void ChatsAppModel::load(std::function<void()> done)
{
    // Numbers each load so that only the latest may deliver. With loads 1 and 2 under way, the
    // result of 1 is dropped and the loading flag stays set until 2 arrives.
    auto generation = ++m_generation;
    if (!m_isLoading) {
        m_isLoading = true;
        m_changed(Change::isLoading);
    }
    m_worker.run<Loaded>(
        [query = m_query](conversation::ConversationStore& store) -> Expected<Loaded> {
            // The newest chats are read even during a search, because `snapshot` uses them and the
            // list falls back to them as soon as the text is blank.
            auto newest = readChatList(store, std::nullopt, kLoadLimit);
            if (!newest)
                return std::unexpected(newest.error().toError());
            Loaded loaded { std::move(*newest), std::nullopt };
            if (!query)
                return loaded;
            auto matches = readChatList(store, query, kLoadLimit);
            if (!matches)
                return std::unexpected(matches.error().toError());
            loaded.matches = std::move(*matches);
            return loaded;
        },
        [this, alive = std::weak_ptr(m_alive), generation, done = std::move(done)](Expected<Loaded> loaded) {
            // Comes before any use of `this`, which may be gone by the time the worker answers;
            // `done` is not called then either.
            if (alive.expired())
                return;
            if (generation == m_generation) {
                // After a failed read the earlier lists stay as they are and only the loading flag
                // changes.
                if (loaded)
                    take(std::move(*loaded));
                m_isLoading = false;
                m_changed(Change::isLoading);
            }
            // Runs for an overtaken load and a failed one too, so it signals the end of this read,
            // not fresh lists.
            if (done)
                done();
        });
}

// The maps are updated entry by entry and never emptied: a conversation that
// dropped out of the list keeps its entries, which nothing shows.
void ChatsAppModel::take(Loaded loaded)
{
    takeSummaries(loaded.newest);
    if (loaded.matches)
        takeSummaries(*loaded.matches);
    m_conversations = std::move(loaded.newest.conversations);
    m_total = loaded.newest.total;
    // A read without a query must leave no matches behind, or the next search would begin by
    // filtering stale ones.
    m_matches.reset();
    if (loaded.matches)
        m_matches = std::move(loaded.matches->conversations);
    // Announced once maps and lists both hold the new read, so a listener that regroups finds the
    // agents of the new chats.
    m_changed(Change::lists);
}

void ChatsAppModel::takeSummaries(const ChatListRead& read)
{
    for (const auto& summary : read.summaries) {
        takeSummary(summary, kPreviewCharacters, { m_userTexts, m_previews, m_agentIDs });
        // The same limit goes to `takeSummary`, since `shownPreview` compares the latest message
        // with the first one for equality.
        m_latest[summary.id] = text::characterPrefix(summary.latestMessage, kPreviewCharacters);
    }
}

// Avoids showing a text twice. A chat titled "Trip" whose first and latest messages are both "Hi"
// gets no preview; with "Bye" as the latest it gets "Bye". Without a latest message, the first one
// stands in only if the chat has no title.
std::string ChatsAppModel::shownPreview(const Conversation& conversation) const
{
    const auto* first = entry(m_previews, conversation.id);
    const auto* latest = entry(m_latest, conversation.id);
    if (!latest || latest->empty())
        return first && !conversation.title ? *first : std::string();
    if (first && *latest == *first && conversation.title)
        return {};
    return *latest;
}

void ChatsAppModel::setSearchText(std::string text)
{
    if (text == m_searchText)
        return;
    m_searchText = std::move(text);
    m_changed(Change::searchText);
    std::set<std::string> agents;
    for (const auto& [conversation, agent] : m_agentIDs)
        agents.insert(agent);
    auto query = chatListQuery(m_searchText, agents, m_names);
    // Has to be worked out while `m_query` still holds the previous query. Going from "abc" to a
    // blank text gives no new query but had an old one, so it loads and drops the matches.
    const bool listed = !query && !m_query;
    m_query = std::move(query);
    // A blank text after a blank one lists what is already there.
    if (!listed)
        load();
}

bool ChatsAppModel::isSearching() const
{
    return desktop::isSearching(m_searchText);
}

std::vector<Conversation> ChatsAppModel::filteredConversations(const AgentNames& names) const
{
    if (!isSearching())
        return m_conversations;
    auto query = chatSearchQuery(m_searchText);
    std::vector<Conversation> kept;
    // The matches may still belong to an earlier text, or not have arrived at all, so whichever
    // list is at hand is narrowed by the current text.
    for (const auto& conversation : m_matches ? *m_matches : m_conversations)
        if (chatMatches(conversation, entry(m_userTexts, conversation.id), entry(m_agentIDs, conversation.id), names, query))
            kept.push_back(conversation);
    return kept;
}

// Groups form in list order and keep that order inside. Chats x at 50, y at 40 and x at 30 give x
// with 50 and 30, then y with 40.
std::vector<ChatsGroup> ChatsAppModel::filteredGroups(const AgentNames& names) const
{
    std::vector<ChatsGroup> groups;
    for (auto& conversation : filteredConversations(names)) {
        auto agent = agentOf(conversation.id);
        auto group = std::ranges::find_if(groups, [&](const ChatsGroup& candidate) { return candidate.agentID == agent; });
        if (group == groups.end())
            group = groups.insert(groups.end(), ChatsGroup { agent, {} });
        group->conversations.push_back(std::move(conversation));
    }
    // Ranks a group by its first chat, and ties keep their list order. `front` needs no check, as
    // a group is created only when a chat is about to go into it.
    std::ranges::stable_sort(groups, [](const ChatsGroup& a, const ChatsGroup& b) {
        return a.conversations.front().updatedAt > b.conversations.front().updatedAt;
    });
    return groups;
}

void ChatsAppModel::toggle(const std::string& agentID)
{
    // `erase` returns 0 when the agent was not collapsed, and only then is it added.
    if (!m_collapsedAgents.erase(agentID))
        m_collapsedAgents.insert(agentID);
    m_changed(Change::collapsedAgents);
}

std::optional<Conversation> ChatsAppModel::listedConversation(std::string_view idText) const
{
    auto id = Uuid::parse(idText);
    if (!id)
        return std::nullopt;
    if (auto found = std::ranges::find(m_conversations, *id, &Conversation::id); found != m_conversations.end())
        return *found;
    // Looking in the matches as well lets a search hit beyond the newest chats be selected.
    if (!m_matches)
        return std::nullopt;
    if (auto found = std::ranges::find(*m_matches, *id, &Conversation::id); found != m_matches->end())
        return *found;
    return std::nullopt;
}

bool ChatsAppModel::select(std::string_view idText)
{
    auto listed = listedConversation(idText);
    if (!listed)
        return false;
    if (m_selectedID != listed->id) {
        m_selectedID = listed->id;
        m_changed(Change::selection);
    }
    return true;
}

void ChatsAppModel::clearSelection()
{
    if (!m_selectedID)
        return;
    m_selectedID.reset();
    m_changed(Change::selection);
}

std::optional<Conversation> ChatsAppModel::selectedConversation() const
{
    // Looked up afresh on each call: if the chat has left both lists the result is none, though
    // the selected id stays set and comes back with the chat.
    return m_selectedID ? listedConversation(m_selectedID->text()) : std::nullopt;
}

std::string ChatsAppModel::agentOf(const Uuid& id) const
{
    const auto* agent = entry(m_agentIDs, id);
    return agent ? *agent : std::string(kUnknownAgent);
}

ChatsAppControl::Snapshot ChatsAppModel::snapshot() const
{
    ChatsAppControl::Snapshot snapshot;
    // Lists the newest chats, unfiltered, even while a search runs; a selected id found only among
    // the matches is therefore not in this list.
    for (const auto& conversation : m_conversations)
        snapshot.conversations.push_back({ conversation.id.text(), conversation.title.value_or("Untitled"), agentOf(conversation.id),
            conversation.isPinned, conversation.updatedAt });
    if (m_selectedID)
        snapshot.selectedID = m_selectedID->text();
    snapshot.searchText = m_searchText;
    snapshot.collapsedAgents.assign(m_collapsedAgents.begin(), m_collapsedAgents.end());
    return snapshot;
}

} // namespace kiv::desktop
