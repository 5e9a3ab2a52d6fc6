#pragma once

#include "KivAgents/AgentsAppControl.h"

#include <functional>
#include <optional>

namespace kiv::agents {

// Carries the assistant's delete or reset request to the Agents app's view,
// which shows it in its own alert, and the person's answer back. One request
// at a time: a newer one declines the one before. Main thread only.
class AgentConfirmationRelay {
public:
    // The asker to hand to AgentsAppControl.
    void ask(const AgentActionConfirmation& request, AgentsAppControl::Answer answer);
    void answer(bool confirmed);
    // Takes the request down without an answer (it timed out).
    void withdraw();

    const std::optional<AgentActionConfirmation>& pending() const { return m_request; }
    // Called after a request arrived or was answered.
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

private:
    std::optional<AgentActionConfirmation> m_request;
    AgentsAppControl::Answer m_answer;
    std::function<void()> m_observer;
};

} // namespace kiv::agents
