/*
 * Describes the Chats app's actions and state to its callers and turns an invoked action into a
 * notice for the live view. One table of actions feeds both the schema and the dispatch. State and
 * id checks read the last published snapshot, so nothing here touches the store or changes a list
 * directly.
 */
#include "KivDesktop/Chats/ChatsAppControl.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivBase/Uuid.h"
#include "KivNotifications/NotificationCenter.h"

#include <algorithm>
#include <map>
#include <set>

namespace kiv::desktop {

using appcontrol::KivAppControlError;
using appcontrol::KivAppState;
using appcontrol::KivAppValue;

namespace {

// Each action: the notice it posts and the argument it carries, if any.
struct ActionRow {
    std::string_view name;
    std::string_view label;
    std::string_view help;
    std::string_view argument;
    std::string_view argumentLabel;
    std::string_view notification;
};

// A row added here is both offered by `schema` and accepted by `invoke`. An empty argument name
// means the action takes none, and the name "id" makes `invoke` check the value against the
// published list.
constexpr ActionRow kActions[] = {
    { "refresh", "Refresh", "Reload the conversation list from disk.", "", "", ChatsAppControl::kRefreshNotification },
    { "search", "Search", "Filter conversations by query (matches title, agent id, first user message).", "query", "Query",
        ChatsAppControl::kSetSearchNotification },
    { "clear_search", "Clear Search", "Reset the search field.", "", "", ChatsAppControl::kClearSearchNotification },
    { "select_conversation", "Select Conversation", "Open a conversation in the right column by id.", "id", "Conversation id",
        ChatsAppControl::kSelectConversationNotification },
    { "toggle_agent", "Toggle Agent Card", "Collapse or expand the conversation list for one agent.", "agent", "Agent id",
        ChatsAppControl::kToggleAgentNotification },
    { "resume", "Resume in Workbench", "Hand the conversation off to the live workbench chat.", "id", "Conversation id",
        ChatsAppControl::kResumeConversationNotification },
};

const ActionRow* actionNamed(const std::string& name)
{
    auto found = std::ranges::find_if(kActions, [&](const ActionRow& row) { return row.name == name; });
    // The pointer is into the constant table, so it stays valid for the whole run; null means no
    // row has that name.
    return found == std::end(kActions) ? nullptr : found;
}

// The actions that name a conversation act only on one the view lists, so
// the workbench never continues a conversation that does not exist.
bool namesConversation(const ActionRow& row)
{
    return row.argument == "id";
}

} // namespace

ChatsAppControl::ChatsAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center)
    : ViewStateApp(registry, center)
{
}

appcontrol::KivAppSchema ChatsAppControl::schema() const
{
    appcontrol::KivAppSchema schema;
    for (const auto& row : kActions) {
        appcontrol::KivAppAction action { std::string(row.name), std::string(row.label), std::string(row.help), {} };
        if (!row.argument.empty())
            action.args.push_back({ std::string(row.argument), std::string(row.argumentLabel), std::nullopt, { appcontrol::KivAppParamKind::String {} } });
        schema.actions.push_back(std::move(action));
    }
    return schema;
}

KivAppState ChatsAppControl::currentState() const
{
    // Counts chats per agent while the list is copied. Chats of "b", "a" and "b" give the agents a
    // with 1 and b with 2, while the conversations keep the snapshot's order.
    std::map<std::string, std::int64_t> counts;
    KivAppValue::Array conversations;
    for (const auto& summary : m_snapshot.conversations) {
        ++counts[summary.agentID];
        conversations.emplace_back(KivAppValue::Object { { "id", summary.id },
            { "title", summary.title },
            { "agentID", summary.agentID },
            { "isPinned", summary.isPinned },
            { "updatedAt", summary.updatedAt } });
    }
    // Used only to flag the agents counted above: a collapsed agent without a listed chat gets no
    // entry.
    std::set<std::string> collapsed(m_snapshot.collapsedAgents.begin(), m_snapshot.collapsedAgents.end());
    KivAppValue::Array agents;
    // std::map orders the ids byte by byte, which for UTF-8 is code-point order.
    for (const auto& [agent, count] : counts)
        agents.emplace_back(KivAppValue::Object { { "agent", agent }, { "count", count }, { "collapsed", collapsed.contains(agent) } });
    // The key `selectedID` is present even without a selection, then holding an explicit null.
    return {
        { "count", static_cast<std::int64_t>(m_snapshot.conversations.size()) },
        { "selectedID", m_snapshot.selectedID ? KivAppValue(*m_snapshot.selectedID) : KivAppValue::null() },
        { "searchText", m_snapshot.searchText },
        { "agents", std::move(agents) },
        { "conversations", std::move(conversations) },
    };
}

bool ChatsAppControl::lists(const std::string& idText) const
{
    auto id = Uuid::parse(idText);
    // The id is parsed and compared in canonical form, the form the snapshot's ids are in, so the
    // comparison does not hang on how the caller wrote it. Text that does not parse counts as not
    // listed.
    return id && std::ranges::any_of(m_snapshot.conversations, [&](const ConversationSummary& summary) { return summary.id == id->text(); });
}

// Checks run from the name to the argument to the listed id, and each failure returns before the
// notice is posted, so a refused action never reaches the view. Search texts and agent ids are
// passed on without a look-up.
Expected<KivAppState> ChatsAppControl::invoke(const std::string& action, const KivAppState& args)
{
    const auto* row = actionNamed(action);
    if (!row)
        return KivAppControlError::unknownAction(action).failure();
    notify::Notification notice { std::string(row->notification), nullptr };
    if (!row->argument.empty()) {
        auto argument = args.find(std::string(row->argument));
        // A missing argument and one that is not a string end in the same type mismatch.
        const auto* text = argument == args.end() ? nullptr : argument->second.asString();
        if (!text)
            return KivAppControlError::typeMismatch(std::string(row->argument), "string").failure();
        if (namesConversation(*row) && !lists(*text))
            return KivAppControlError::actionFailed(action, "no listed conversation has the id '" + *text + "'.").failure();
        // The view receives the text as the caller gave it, not the canonical id, so a receiver
        // has to parse it itself.
        notice.object = *text;
    }
    m_center.post(notice);
    return announcedState();
}

} // namespace kiv::desktop
