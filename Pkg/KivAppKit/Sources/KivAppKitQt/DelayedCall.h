#pragma once

#include "KivBase/Scheduler.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace kiv::appkit {

// A restartable single-shot call for Qt code, timed through the desktop's
// scheduler: `start` (re)arms it for `delay` from now, so a burst of starts
// runs the action once, `delay` after the last. Dropping it cancels.
class DelayedCall : public QObject {
    Q_OBJECT

public:
    DelayedCall(Scheduler& scheduler, std::chrono::milliseconds delay, std::function<void()> action, QObject* parent = nullptr);

    void start();
    void cancel();
    bool isPending() const { return m_pending; }

private:
    Scheduler& m_scheduler;
    std::chrono::milliseconds m_delay;
    std::function<void()> m_action;
    ScheduledCall m_call;
    bool m_pending { false };
};

} // namespace kiv::appkit
