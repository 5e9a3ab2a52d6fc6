/*
 * Exposes the agent list and the active-agent setting as app-control state, and runs deletes and
 * resets that need a person's yes. Reads go through currentState, while a patch or a finished
 * action ends in publishState, which also sends the new state to the registry. A delete or reset
 * travels from invokeLater through confirmThen, finish and runConfirmed, and its completion is
 * handed along that chain. Requests waiting for an answer sit in m_pending under a ticket, where
 * the answer and the timeout compete for them. Callbacks hold a weak reference to m_alive, so one
 * that arrives after destruction does nothing.
 */
#include "KivAgents/AgentsAppControl.h"

#include "KivAppControl/KivAppControlError.h"

#include <fmt/format.h>

namespace kiv::agents {

using appcontrol::KivAppControlError;
using appcontrol::KivAppState;
using appcontrol::KivAppValue;

namespace {

constexpr std::string_view kRefresh = "refresh";
constexpr std::string_view kDelete = "delete_agent";
constexpr std::string_view kReset = "reset_agent";

appcontrol::KivAppParam stringParam(std::string path, std::string label)
{
    return { std::move(path), std::move(label), std::nullopt, { appcontrol::KivAppParamKind::String {} } };
}

// A missing id and an id of another type give the same type mismatch. An empty string passes, as
// only the type is checked here.
Expected<std::string> agentIDArgument(const KivAppState& args)
{
    auto id = args.find("id");
    if (id == args.end() || !id->second.asString())
        return KivAppControlError::typeMismatch("id", "string").failure();
    return *id->second.asString();
}

} // namespace

AgentsAppControl::AgentsAppControl(Dependencies dependencies)
    : m_settings(dependencies.settings)
    , m_registry(dependencies.registry)
    , m_scheduler(dependencies.scheduler)
    , m_store(std::move(dependencies.host), dependencies.port, dependencies.mainQueue, dependencies.session, {}, std::move(dependencies.bearer))
{
}

appcontrol::KivAppSchema AgentsAppControl::schema() const
{
    appcontrol::KivAppSchema schema;
    schema.params.push_back(stringParam("active_agent", "Active agent"));
    schema.actions = {
        { std::string(kRefresh), "Refresh", "Reload the agent list from Brain.", {} },
        { std::string(kDelete), "Delete Agent", "Remove an agent by id.", { stringParam("id", "Agent id") } },
        { std::string(kReset), "Reset Agent", "Reset an agent's persisted state (memories, conversations).", { stringParam("id", "Agent id") } },
    };
    return schema;
}

// Reads the store as it stands and starts no load, so the list is empty until a load has filled
// it. An unset active agent is reported as an empty string.
KivAppState AgentsAppControl::currentState() const
{
    KivAppValue::Array agents;
    for (const auto& agent : m_store.agents())
        agents.emplace_back(KivAppValue::Object { { "id", agent.id }, { "name", agent.name } });
    return {
        { "active_agent", m_settings.stringForKey(kActiveAgentKey).value_or("") },
        { "count", static_cast<std::int64_t>(m_store.agents().size()) },
        { "agents", std::move(agents) },
    };
}

KivAppState AgentsAppControl::publishState() const
{
    auto state = currentState();
    m_registry.sendStateChange({ std::string(kAppID), state });
    return state;
}

Expected<KivAppState> AgentsAppControl::getState()
{
    return currentState();
}

// Keys other than "active_agent" are ignored, and a patch without it still publishes the state. A
// wrong type or a failed write returns before anything is published.
Expected<KivAppState> AgentsAppControl::applyPatch(const KivAppState& patch)
{
    if (auto active = patch.find("active_agent"); active != patch.end()) {
        const auto* text = active->second.asString();
        if (!text)
            return KivAppControlError::typeMismatch("active_agent", "string").failure();
        if (auto stored = m_settings.setString(kActiveAgentKey, *text); !stored)
            return std::unexpected(stored.error());
    }
    return publishState();
}

Expected<KivAppState> AgentsAppControl::invoke(const std::string& action, const KivAppState& args)
{
    if (action == kRefresh) {
        m_store.loadAgents();
        return publishState();
    }
    if (action != kDelete && action != kReset)
        return KivAppControlError::unknownAction(action).failure();
    // The id is checked before the refusal, so a caller with a bad argument hears of the argument
    // first.
    if (auto id = agentIDArgument(args); !id)
        return std::unexpected(id.error());
    return KivAppControlError::actionFailed(action, "the person's confirmation cannot be waited for here").failure();
}

// Actions that need no confirmation, and unknown ones, are answered at once through invoke. The
// completion of the others runs later, after the reload and the person's answer.
void AgentsAppControl::invokeLater(const std::string& action, const KivAppState& args, InvokeCompletion done)
{
    if (action != kDelete && action != kReset)
        return done(invoke(action, args));
    auto id = agentIDArgument(args);
    if (!id)
        return done(std::unexpected(id.error()));
    // The alert names the agent as the brain has it now; only a built-in
    // agent has defaults to go back to (the brain would delete a user-made
    // one instead).
    m_store.loadAgents([this, alive = std::weak_ptr<bool>(m_alive), action, id = *id, done = std::move(done)]() mutable {
        if (alive.expired())
            return;
        const auto* agent = findAgent(m_store.agents(), id);
        // The lookup must follow the load, as isBuiltIn comes from the fresh list. A reset of an
        // unknown id fails here, while a delete of one goes on and its alert shows the id in place
        // of a name.
        if (action == kReset && (!agent || !agent->isBuiltIn))
            return done(KivAppControlError::actionFailed(action, "not a built-in agent").failure());
        confirmThen(action, id, std::move(done));
    });
}

AgentActionConfirmation AgentsAppControl::deleteConfirmation(const std::string& agentID, const std::string& name)
{
    return { std::string(kDelete), agentID, "Delete Agent?", fmt::format("This will permanently delete \"{}\" and all its settings.", name) };
}

AgentActionConfirmation AgentsAppControl::resetConfirmation(const std::string& agentID, const std::string& name)
{
    return { std::string(kReset), agentID, "Reset to Defaults?", fmt::format("This will reset all customization for \"{}\" to defaults.", name) };
}

void AgentsAppControl::confirmThen(const std::string& action, const std::string& id, InvokeCompletion done)
{
    const auto* agent = findAgent(m_store.agents(), id);
    const auto& name = agent ? agent->name : id;
    auto request = action == kDelete ? deleteConfirmation(id, name) : resetConfirmation(id, name);
    // Counting starts at 0 and increments first, so the first ticket is 1. Tickets are not reused,
    // which keeps a late answer from settling a newer request.
    auto ticket = ++m_nextTicket;
    auto alive = std::weak_ptr<bool>(m_alive);
    Pending pending;
    pending.action = action;
    // A refusal goes straight to the caller. The state in a positive answer is just a signal and
    // is dropped; the caller receives the one published after the store has done the work.
    pending.done = [this, action, id, done = std::move(done)](Expected<KivAppState> answer) mutable {
        if (!answer)
            return done(std::move(answer));
        runConfirmed(action, id, std::move(done));
    };
    // The alert is withdrawn before the request is settled. Should taking it down also report an
    // answer, whichever call reaches finish second finds no ticket and returns.
    pending.timeout = m_scheduler.schedule(kConfirmationLimit, [this, alive, ticket] {
        if (alive.expired())
            return;
        if (m_withdraw)
            m_withdraw();
        finish(ticket, false);
    });
    // The entry must be in the map before the asker runs, since an asker may answer within the
    // call itself and finish would then find nothing.
    m_pending.emplace(ticket, std::move(pending));
    if (m_asker)
        m_asker(request, [this, alive, ticket](bool confirmed) {
            if (!alive.expired())
                finish(ticket, confirmed);
        });
}

// Settles a request once: the first answer for a ticket takes the entry, later ones return at the
// lookup.
void AgentsAppControl::finish(std::uint64_t ticket, bool confirmed)
{
    auto found = m_pending.find(ticket);
    if (found == m_pending.end())
        return;
    // Moved out and erased before the completion runs, so that code called from it may add or
    // settle other requests without touching this entry.
    auto pending = std::move(found->second);
    m_pending.erase(found);
    // Without this, the timeout of an answered request would still fire and withdraw whatever
    // alert is then showing.
    pending.timeout.cancel();
    if (!confirmed)
        return pending.done(KivAppControlError::actionFailed(pending.action, "declined by the user").failure());
    pending.done(KivAppState {});
}

// Both store calls share one completion. A failure is reported under the action's name and
// publishes nothing.
void AgentsAppControl::runConfirmed(const std::string& action, const std::string& id, InvokeCompletion done)
{
    auto completed = [this, alive = std::weak_ptr<bool>(m_alive), action, done = std::move(done)](Expected<void> outcome) {
        if (alive.expired())
            return;
        if (!outcome)
            return done(KivAppControlError::actionFailed(action, outcome.error().message).failure());
        done(publishState());
    };
    if (action == kDelete)
        m_store.deleteAgent(id, std::move(completed));
    else
        m_store.resetAgent(id, std::move(completed));
}

} // namespace kiv::agents
