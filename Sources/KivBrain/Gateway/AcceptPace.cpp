#include "KivBrain/Gateway/AcceptPace.h"

namespace kiv::brain {

namespace {

// Callers taken one per turn, in a row, before the listener hands them over
// at the handshake: a few hundred is a fraction of a second under a steady
// one-at-a-time load and never happens while callers crowd in.
constexpr std::size_t loneTurnsBeforePrompt = 256;

} // namespace

AcceptPace::Change AcceptPace::afterTurn(std::size_t taken)
{
    if (taken > 1)
        return toDeferred();
    if (prompt() || m_loneTurns.fetch_add(1, std::memory_order_relaxed) + 1 < loneTurnsBeforePrompt)
        return Change::none;
    m_loneTurns.store(0, std::memory_order_relaxed);
    return m_prompt.exchange(true) ? Change::none : Change::toPrompt;
}

AcceptPace::Change AcceptPace::onOverlap()
{
    return toDeferred();
}

AcceptPace::Change AcceptPace::toDeferred()
{
    // Read first: under a crowd both loops come here every turn, and a write
    // each time would bounce the line between their processors.
    if (m_loneTurns.load(std::memory_order_relaxed) != 0)
        m_loneTurns.store(0, std::memory_order_relaxed);
    if (!prompt())
        return Change::none;
    return m_prompt.exchange(false) ? Change::toDeferred : Change::none;
}

} // namespace kiv::brain
