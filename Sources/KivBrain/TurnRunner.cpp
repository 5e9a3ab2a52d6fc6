/*
 * Runs each turn on a thread the runner owns and collects ended threads lazily: a turn's last act
 * is to note its id, and the next spawn joins the threads so noted. One mutex guards the map, the
 * list, the counter and the draining flag.
 */
#include "KivBrain/TurnRunner.h"

namespace kiv::brain {

void TurnRunner::reapFinishedLocked(std::vector<std::jthread>& reaped)
{
    for (auto id : m_finished) {
        auto found = m_threads.find(id);
        if (found == m_threads.end())
            continue;
        reaped.push_back(std::move(found->second));
        m_threads.erase(found);
    }
    m_finished.clear();
}

bool TurnRunner::spawn(Turn turn)
{
    std::vector<std::jthread> reaped;
    {
        std::lock_guard lock(m_mutex);
        if (m_draining)
            return false;
        reapFinishedLocked(reaped);
        auto id = m_nextID++;
        ++m_active;
        // The new thread needs the mutex to note its end, so its id is in the map before it can be
        // listed as finished.
        m_threads.emplace(id, std::jthread([this, id, turn = std::move(turn)](std::stop_token stop) {
            // A turn that throws loses itself, never the process.
            try {
                turn(stop);
            } catch (...) {
            }
            std::lock_guard lock(m_mutex);
            --m_active;
            if (!m_draining)
                m_finished.push_back(id);
        }));
    }
    // Joined outside the lock: a finished thread may still be leaving its body.
    reaped.clear();
    return true;
}

void TurnRunner::drain()
{
    std::vector<std::jthread> all;
    {
        std::lock_guard lock(m_mutex);
        m_draining = true;
        for (auto& [id, thread] : m_threads) {
            thread.request_stop();
            all.push_back(std::move(thread));
        }
        m_threads.clear();
        m_finished.clear();
    }
    // Destroying a jthread joins it. Under the lock this would deadlock with a turn waiting to
    // lower the count.
    all.clear();
}

std::size_t TurnRunner::running() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

} // namespace kiv::brain
