/*
 * Keeps one scheduled call at a time: start overwrites the held call with a new one, and both the
 * timeout and cancel end the pending state.
 */
#include "KivAppKitQt/DelayedCall.h"

namespace kiv::appkit {

DelayedCall::DelayedCall(Scheduler& scheduler, std::chrono::milliseconds delay, std::function<void()> action, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_delay(delay)
    , m_action(std::move(action))
{
}

void DelayedCall::start()
{
    m_pending = true;
    m_call = m_scheduler.schedule(m_delay, [this] {
        // Cleared before the action runs, so an action that calls start again leaves isPending
        // true.
        m_pending = false;
        m_action();
    });
}

void DelayedCall::cancel()
{
    m_pending = false;
    m_call.cancel();
}

} // namespace kiv::appkit

#include "moc_DelayedCall.cpp"
