#pragma once

#include <stop_token>

namespace kiv::brain {

// The stop of the chat turn whose tool call runs on this thread, set by the
// tool loops around each dispatch. A long tool (a video job, a batch of
// drawings) reads it so that a client who leaves, or a turn told to stop,
// ends its work too; a call made outside any turn (a gateway route, a
// scheduled task) sees a token that never stops.
class TurnStopScope {
public:
    explicit TurnStopScope(std::stop_token stop);
    ~TurnStopScope();
    TurnStopScope(const TurnStopScope&) = delete;
    TurnStopScope& operator=(const TurnStopScope&) = delete;

    static std::stop_token current();

private:
    std::stop_token m_previous;
};

} // namespace kiv::brain
