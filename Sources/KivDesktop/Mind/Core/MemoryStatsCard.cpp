/*
 * Drives the memory stats card: it polls the counts while the card is shown and passes changes in
 * counts and actions on to one `changed` callback. `setShown` starts the cycle, in which `read`
 * fetches, its completion calls `scheduleNext`, and the timer leads back to `read`. `m_generation`
 * ties each step to one showing of the card, so steps left over from an earlier showing end
 * without effect.
 */
#include "KivMindCore/MemoryStatsCard.h"

#include <fmt/format.h>

namespace kiv::mind {

ZuZActionLimits MemoryStatsCard::limits()
{
    return { .passIdle = std::chrono::seconds(240),
        .passTotal = std::chrono::seconds(260),
        .passMaxBytes = 10 * 1024 * 1024,
        .acceptIdle = std::chrono::seconds(30),
        .acceptTotal = std::chrono::seconds(60),
        .acceptMaxBytes = 1024 * 1024 };
}

MemoryStatsCard::MemoryStatsCard(desktop::InAppGateway gateway, MainQueue& mainQueue, Scheduler& scheduler)
    : m_scheduler(scheduler)
    , m_counts(gateway, mainQueue)
    , m_actions(gateway, mainQueue, limits(), ActionVoice::statsCard)
    , m_mainQueue(mainQueue)
{
    m_counts.changed = [this] { notify(); };
    m_actions.changed = [this] { notify(); };
    // A finished pass and a stored proposal show in the counts at once.
    m_actions.reflectFinished = [this] { m_counts.fetchStats(); };
    m_actions.acceptFinished = [this](AcceptOutcome outcome) {
        if (outcome == AcceptOutcome::saved)
            m_counts.fetchStats();
    };
}

MemoryStatsCard::~MemoryStatsCard() { m_next.cancel(); }

std::string MemoryStatsCard::memoryCountText() const
{
    // A count once read wins over loading and errors, so the text does not flicker on each poll.
    // The other texts appear only before the first successful read.
    if (const auto& count = m_counts.figures().memoryCount)
        return fmt::format("{} memories", *count);
    if (m_counts.isLoading())
        return "Loading...";
    if (!m_counts.error())
        return "Fetching...";
    return "Error: " + *m_counts.error();
}

std::string MemoryStatsCard::statusText() const
{
    if (const auto& status = m_actions.statusMessage())
        return *status;
    return "Reflect or Dream — your choice";
}

void MemoryStatsCard::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    // Needed when the card is hidden and shown again during a read. The first read carries
    // generation 1 and the new one 3; both complete, but only the second schedules, so a single
    // cycle goes on.
    ++m_generation;
    m_next.cancel();
    if (shown)
        read();
}

void MemoryStatsCard::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    // A timer already set keeps its delay; the new interval applies from the next scheduling.
    m_expanded = expanded;
    notify();
}

// The next read is timed from this one's answer, so reads never overlap.
void MemoryStatsCard::read()
{
    m_counts.fetchStats([this, generation = m_generation] {
        if (m_shown && generation == m_generation)
            scheduleNext();
    });
}

void MemoryStatsCard::scheduleNext()
{
    m_next = m_scheduler.schedule(m_expanded ? kExpandedInterval : kCollapsedInterval, [this, generation = m_generation, alive = std::weak_ptr(m_alive)] {
        m_mainQueue.post([this, generation, alive] {
            // Cancelling the timer does not take back a call already posted, so the checks are
            // made again here. `alive` comes first because the members may be read only while the
            // card exists.
            if (alive.lock() && m_shown && generation == m_generation)
                read();
        });
    });
}

void MemoryStatsCard::notify() const
{
    if (changed)
        changed();
}

} // namespace kiv::mind
