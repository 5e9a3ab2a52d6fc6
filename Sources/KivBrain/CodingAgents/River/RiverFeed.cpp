/*
 * Subscribes to the turn bus and runs one thread that pulls turns from the stream, converts the
 * user and assistant ones, and records them in the shared river until the stream yields nothing
 * more.
 */
#include "KivBrain/CodingAgents/River/RiverFeed.h"

#include "KivConversation/TurnEventBus.h"

#include <chrono>

namespace kiv::brain {

namespace {

std::optional<RiverTurn> riverTurnOf(const conversation::Turn& turn)
{
    RiverTurn recorded;
    switch (turn.role) {
    case conversation::Role::user:
        recorded.role = RiverTurn::Role::user;
        break;
    case conversation::Role::assistant:
        recorded.role = RiverTurn::Role::assistant;
        break;
    default:
        return std::nullopt;
    }
    recorded.agentID = turn.agentId;
    recorded.text = turn.content;
    // createdAt counts seconds with a fraction, so it passes through a double duration first: 1.5
    // becomes 1500 ms after the epoch.
    recorded.timestamp = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(turn.createdAt)));
    return recorded;
}

} // namespace

RiverFeed::RiverFeed(conversation::TurnEventBus& bus, std::shared_ptr<RiverState> river)
    : m_river(std::move(river))
    , m_turns(bus.subscribe())
{
    // The thread borrows the stream by raw pointer, so it must be joined before m_turns is
    // destroyed.
    m_thread = std::jthread([turns = m_turns.get(), river = m_river](std::stop_token stop) {
        while (auto turn = turns->next(stop)) {
            if (auto recorded = riverTurnOf(*turn))
                river->record(std::move(*recorded));
        }
    });
}

RiverFeed::~RiverFeed() { stop(); }

void RiverFeed::stop()
{
    // False once joined, so the destructor may follow an explicit stop().
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    m_thread.join();
}

} // namespace kiv::brain
