/*
 * Keeps one pending confirmation with the callback that settles it, and tells the observer after
 * each change.
 */
#include "KivAgents/AgentConfirmationRelay.h"

#include <utility>

namespace kiv::agents {

void AgentConfirmationRelay::ask(const AgentActionConfirmation& request, AgentsAppControl::Answer answer)
{
    if (auto earlier = std::exchange(m_answer, {}))
        earlier(false);
    m_request = request;
    m_answer = std::move(answer);
    if (m_observer)
        m_observer();
}

void AgentConfirmationRelay::answer(bool confirmed)
{
    // Request and callback are both cleared before the call, so a new ask made inside the callback
    // is kept.
    m_request.reset();
    if (auto pendingAnswer = std::exchange(m_answer, {}))
        pendingAnswer(confirmed);
    if (m_observer)
        m_observer();
}

void AgentConfirmationRelay::withdraw()
{
    m_request.reset();
    m_answer = {};
    if (m_observer)
        m_observer();
}

} // namespace kiv::agents
