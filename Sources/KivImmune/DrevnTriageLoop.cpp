/*
 * Runs one worker thread that takes events from a bus subscription and triages them in turn. The
 * dispatcher runs on that thread, so during a long repair later events wait in the subscription's
 * queue. Results go back through updateTriage, whose broadcasts reach this loop again and are
 * skipped because they are no longer pending.
 */
#include "KivImmune/DrevnTriageLoop.h"

#include "KivImmune/Drevn.h"

namespace kiv::immune {

DrevnTriageLoop::DrevnTriageLoop(ImmuneBus& bus)
    : m_bus(bus)
{
}

DrevnTriageLoop::~DrevnTriageLoop() { stop(); }

void DrevnTriageLoop::registerDispatcher(RepairDispatcher dispatcher)
{
    std::lock_guard lock(m_mutex);
    m_dispatcher = std::move(dispatcher);
}

void DrevnTriageLoop::start()
{
    std::lock_guard lock(m_lifecycleMutex);
    if (m_task.joinable())
        return;
    // The capture subscribes on the caller's thread, before the worker exists, so an event
    // published right after start returns is already queued for it.
    m_task = std::jthread([this, subscription = m_bus.events()](std::stop_token stop) mutable { run(std::move(subscription), stop); });
}

void DrevnTriageLoop::stop()
{
    std::lock_guard lock(m_lifecycleMutex);
    if (!m_task.joinable())
        return;
    m_task.request_stop();
    // The join happens under the lifecycle lock, so code on the worker, the dispatcher included,
    // must not wait for that lock.
    m_task.join();
    m_task = {};
}

bool DrevnTriageLoop::isRunning() const
{
    std::lock_guard lock(m_lifecycleMutex);
    return m_task.joinable();
}

void DrevnTriageLoop::run(ImmuneSubscription subscription, std::stop_token stop)
{
    while (auto event = subscription.next(stop))
        triage(*event, stop);
}

void DrevnTriageLoop::triage(const ImmuneEvent& event, std::stop_token stop)
{
    // Suppressed and escalated publications, and every triage change
    // (this loop's own included), come back through the bus: skip them.
    if (event.triage != ImmuneTriage::pending)
        return;
    switch (event.severity) {
    case ImmuneSeverity::info:
    case ImmuneSeverity::warn:
        m_bus.updateTriage(event.id, ImmuneTriage::logged);
        return;
    case ImmuneSeverity::error: {
        bool dispatchedBefore = false;
        {
            std::lock_guard lock(m_mutex);
            dispatchedBefore = m_dispatchedFingerprints.contains(event.fingerprint);
        }
        if (dispatchedBefore) {
            m_bus.updateTriage(event.id, ImmuneTriage::logged);
            return;
        }
        dispatch(event, stop);
        return;
    }
    // Criticals skip the fingerprint check and may be dispatched repeatedly. The bus ends this:
    // with a cap of 3, the occurrence after the third dispatch arrives escalated and is skipped
    // above.
    case ImmuneSeverity::critical:
        dispatch(event, stop);
        return;
    }
}

void DrevnTriageLoop::dispatch(const ImmuneEvent& event, std::stop_token stop)
{
    // Counts the attempt before a dispatcher is looked up, so it counts even when none is
    // registered.
    m_bus.updateTriage(event.id, ImmuneTriage::dispatched);
    RepairDispatcher dispatcher;
    {
        std::lock_guard lock(m_mutex);
        m_dispatchedFingerprints.insert(event.fingerprint);
        // Copied so that the repair runs without the lock and registerDispatcher need not wait for
        // it.
        dispatcher = m_dispatcher;
    }
    if (!dispatcher) {
        m_bus.updateTriage(event.id, ImmuneTriage::escalated);
        return;
    }
    // The prompt shows the attempt count the event carried when published.
    switch (dispatcher(buildRepairPrompt(event), std::string(Drevn::id), kRepairTimeout, stop)) {
    case RepairOutcome::repaired:
        m_bus.updateTriage(event.id, ImmuneTriage::repaired);
        return;
    case RepairOutcome::failed:
        m_bus.updateTriage(event.id, ImmuneTriage::escalated);
        return;
    case RepairOutcome::unfinished:
        return;
    }
}

} // namespace kiv::immune
