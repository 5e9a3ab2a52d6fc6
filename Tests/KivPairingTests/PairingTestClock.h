/*
 * Time stands still until advance() moves it. now() and the callables from function() read the
 * same locked State, so one advance() shows up in all of them at once.
 */
#pragma once

#include "KivBase/Time.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace kiv::pairing::test {

// A clock the test moves by hand, shared by every service it is handed to.
class ManualClock {
public:
    explicit ManualClock(time::TimePoint start = time::fromUnixSeconds(1'700'000'000, "start").value())
        : m_state(std::make_shared<State>(start))
    {
    }

    time::TimePoint now() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->now;
    }
    void advance(std::chrono::seconds by)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->now += by;
    }
    std::function<time::TimePoint()> function() const
    {
        // The callable keeps its own shared_ptr to the state and no pointer to the clock, so it
        // stays valid even after the ManualClock that made it is gone.
        return [state = m_state] {
            std::lock_guard lock(state->mutex);
            return state->now;
        };
    }

private:
    struct State {
        explicit State(time::TimePoint start)
            : now(start)
        {
        }
        std::mutex mutex;
        time::TimePoint now;
    };
    std::shared_ptr<State> m_state;
};

} // namespace kiv::pairing::test
