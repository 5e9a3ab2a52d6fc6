/*
 * Turns calls scheduled on the main queue into a blocking wait for another thread. wait posts the
 * scheduling to the main queue and sleeps on the shared state until its id falls due or the epoch
 * moves. Posted closures hold that state weakly, so those that run after it has gone leave it
 * alone.
 */
#include "KivOnboarding/SchedulerPause.h"

namespace kiv::onboarding {

SchedulerPause::SchedulerPause(Scheduler& scheduler, MainQueue& mainQueue)
    : m_scheduler(scheduler)
    , m_mainQueue(mainQueue)
{
}

SchedulerPause::~SchedulerPause()
{
    interrupt();
}

std::uint64_t SchedulerPause::epoch() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->epoch;
}

bool SchedulerPause::wait(Scheduler::Delay delay, std::uint64_t since)
{
    if (m_mainQueue.isMainThread())
        return false;
    // Held here, so an interrupt that comes as the owner goes wakes a wait
    // whose state is still there.
    auto held = m_state;
    auto& state = *held;
    std::unique_lock lock(state.mutex);
    const auto epoch = since;
    if (state.epoch != epoch)
        return false;
    auto id = ++state.nextWait;
    // Posting under the lock is fine: the closure needs the mutex only once the wait below has
    // released it.
    m_mainQueue.post([weak = std::weak_ptr<State>(m_state), &scheduler = m_scheduler, delay, id] {
        auto call = scheduler.schedule(delay, [weak, id] {
            if (auto held = weak.lock()) {
                std::lock_guard dueLock(held->mutex);
                held->due.insert(id);
                held->changed.notify_all();
            }
        });
        if (auto held = weak.lock()) {
            std::lock_guard callLock(held->mutex);
            held->calls.emplace(id, std::move(call));
        }
    });
    state.changed.wait(lock, [&] { return state.due.contains(id) || state.epoch != epoch; });
    // An interrupt wins over a delay that ran out together with it. The id is erased either way,
    // so `due` does not grow.
    bool due = state.due.erase(id) > 0 && state.epoch == epoch;
    lock.unlock();
    dropCall(id);
    return due;
}

void SchedulerPause::dropCall(std::uint64_t id)
{
    m_mainQueue.post([weak = std::weak_ptr<State>(m_state), id] {
        auto held = weak.lock();
        if (!held)
            return;
        // Declared before the lock, so it is destroyed after the mutex is released and the call's
        // destructor does not run under it.
        ScheduledCall dropped;
        std::lock_guard lock(held->mutex);
        if (auto found = held->calls.find(id); found != held->calls.end()) {
            dropped = std::move(found->second);
            held->calls.erase(found);
        }
    });
}

void SchedulerPause::interrupt()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->epoch;
    m_state->changed.notify_all();
}

} // namespace kiv::onboarding
