#pragma once

#include <atomic>
#include <cstddef>

namespace kiv::brain {

// When the listener hands a caller over: at its handshake, or once its first
// bytes are in. Taken once its bytes are in, a caller wakes a network loop
// once instead of twice, which counts when callers come on top of each other;
// a lone caller is answered sooner when it is taken at its handshake and its
// request read the moment it comes, while the loop that took it is still
// awake. The pace follows what the loops see and is shared by them.
class AcceptPace {
public:
    enum class Change { none, toPrompt, toDeferred };

    // A turn of an accept loop took `taken` callers, at least one, before the
    // queue ran dry.
    Change afterTurn(std::size_t taken);
    // A caller came while another's head was still on its way.
    Change onOverlap();
    // Whether callers are taken at their handshake now.
    bool prompt() const { return m_prompt.load(std::memory_order_relaxed); }

private:
    Change toDeferred();

    std::atomic<bool> m_prompt { false };
    std::atomic<std::size_t> m_loneTurns { 0 };
};

} // namespace kiv::brain
