/*
 * Keeps one stop token for each thread and lets nested scopes swap in their own, each restoring
 * the outer one as it ends.
 */
#include "KivBrain/Tools/TurnStopScope.h"

#include <utility>

namespace kiv::brain {

namespace {

thread_local std::stop_token currentStop;

} // namespace

TurnStopScope::TurnStopScope(std::stop_token stop)
    : m_previous(std::exchange(currentStop, std::move(stop)))
{
}

TurnStopScope::~TurnStopScope()
{
    currentStop = std::move(m_previous);
}

std::stop_token TurnStopScope::current()
{
    return currentStop;
}

} // namespace kiv::brain
