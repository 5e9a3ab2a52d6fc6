#pragma once

#include "KivBase/Scheduler.h"

#include <chrono>
#include <functional>
#include <utility>

namespace kiv::settings {

// Whether a panel is shown, and the tick that reads its sources once a
// second while it is: `start` ticks now and then every second until the
// panel is hidden (or the ticker goes).
class ShownTicker {
public:
    ShownTicker(Scheduler& scheduler, std::function<void()> tick)
        : m_scheduler(scheduler)
        , m_tick(std::move(tick))
    {
    }

    bool shown() const { return m_shown; }

    // Answers whether the state changed; hiding ends the ticks.
    bool set(bool shown)
    {
        if (shown == m_shown)
            return false;
        m_shown = shown;
        if (!shown)
            m_next.cancel();
        return true;
    }

    void start()
    {
        m_tick();
        m_next = m_scheduler.schedule(std::chrono::seconds(1), [this] { start(); });
    }

private:
    Scheduler& m_scheduler;
    std::function<void()> m_tick;
    bool m_shown { false };
    ScheduledCall m_next;
};

} // namespace kiv::settings
