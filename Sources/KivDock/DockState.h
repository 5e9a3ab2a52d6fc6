#pragma once

#include "KivBase/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>

namespace kiv::dock {

// Whether the auto-hiding dock is shown, where the pointer is along it and
// the pending delayed hide. Main thread only; `onChange` is called after
// every change of `isRevealed` or `cursorAlongAxis` (never for a reveal or a
// cursor that keeps the value) and whenever the delayed hide runs.
class DockState {
public:
    DockState(Scheduler& scheduler, bool isRevealed, std::function<void()> onChange = {});
    DockState(const DockState&) = delete;
    DockState& operator=(const DockState&) = delete;

    bool isRevealed() const { return m_isRevealed; }
    std::optional<double> cursorAlongAxis() const { return m_cursorAlongAxis; }
    bool hasPendingHide() const { return m_hidePending; }

    // Cancels the pending hide, then shows the strip unless it is shown.
    void reveal();
    // Replaces the pending hide with one `seconds` from now.
    void scheduleHide(double seconds);
    void cancelPendingHide();
    void setCursor(std::optional<double> cursor);
    void setRevealed(bool revealed);

private:
    void hideNow();
    void changed();

    Scheduler& m_scheduler;
    std::function<void()> m_onChange;
    bool m_isRevealed;
    std::optional<double> m_cursorAlongAxis;
    ScheduledCall m_hideCall;
    bool m_hidePending { false };
    // The delayed hide holds the state only through this token.
    std::shared_ptr<DockState*> m_self;
};

} // namespace kiv::dock
