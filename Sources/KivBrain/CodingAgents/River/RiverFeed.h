#pragma once

#include "KivBrain/CodingAgents/River/RiverState.h"

#include <memory>
#include <thread>

namespace kiv::conversation {
class TurnEventBus;
class TurnStream;
}

namespace kiv::brain {

// Hands every stored user and assistant turn to the river, in the order the
// conversation store publishes them, on a thread of its own so no turn's
// writer waits for the file.
class RiverFeed {
public:
    RiverFeed(conversation::TurnEventBus& bus, std::shared_ptr<RiverState> river);
    ~RiverFeed();
    RiverFeed(const RiverFeed&) = delete;
    RiverFeed& operator=(const RiverFeed&) = delete;

    // Ends the thread after the turn it is writing; later turns are not recorded.
    void stop();

private:
    std::shared_ptr<RiverState> m_river;
    std::unique_ptr<conversation::TurnStream> m_turns;
    std::jthread m_thread;
};

} // namespace kiv::brain
