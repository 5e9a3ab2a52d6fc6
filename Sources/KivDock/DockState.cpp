#include "KivDock/DockState.h"

#include <chrono>
#include <cmath>

namespace kiv::dock {

DockState::DockState(Scheduler& scheduler, bool isRevealed, std::function<void()> onChange)
    : m_scheduler(scheduler)
    , m_onChange(std::move(onChange))
    , m_isRevealed(isRevealed)
    , m_self(std::make_shared<DockState*>(this))
{
}

void DockState::reveal()
{
    cancelPendingHide();
    setRevealed(true);
}

void DockState::scheduleHide(double seconds)
{
    cancelPendingHide();
    const auto delay = std::chrono::milliseconds(std::lround(std::max(0.0, seconds) * 1000));
    std::weak_ptr<DockState*> weakSelf = m_self;
    m_hidePending = true;
    m_hideCall = m_scheduler.schedule(delay, [weakSelf] {
        if (auto self = weakSelf.lock())
            (*self)->hideNow();
    });
}

void DockState::cancelPendingHide()
{
    m_hideCall.cancel();
    m_hidePending = false;
}

void DockState::setCursor(std::optional<double> cursor)
{
    if (cursor == m_cursorAlongAxis)
        return;
    m_cursorAlongAxis = cursor;
    changed();
}

void DockState::setRevealed(bool revealed)
{
    if (revealed == m_isRevealed)
        return;
    m_isRevealed = revealed;
    changed();
}

void DockState::hideNow()
{
    // Both fields are written, and observers told, even when they already
    // hold these values: the pending hide is over either way.
    m_hidePending = false;
    m_isRevealed = false;
    m_cursorAlongAxis.reset();
    changed();
}

void DockState::changed()
{
    if (m_onChange)
        m_onChange();
}

} // namespace kiv::dock
