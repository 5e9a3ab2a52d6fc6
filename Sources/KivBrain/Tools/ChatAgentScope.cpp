/*
 * Keeps the acting agent's id per thread: each scope swaps its own in and its destructor restores
 * the previous one, so scopes must nest.
 */
#include "KivBrain/Tools/ChatAgentScope.h"

#include <utility>

namespace kiv::brain {

namespace {

thread_local std::string currentAgentID;

} // namespace

ChatAgentScope::ChatAgentScope(std::string agentID)
    : m_previous(std::exchange(currentAgentID, std::move(agentID)))
{
}

ChatAgentScope::~ChatAgentScope()
{
    currentAgentID = std::move(m_previous);
}

std::string ChatAgentScope::currentAgent()
{
    return currentAgentID.empty() ? std::string(kLeadAgentID) : currentAgentID;
}

} // namespace kiv::brain
