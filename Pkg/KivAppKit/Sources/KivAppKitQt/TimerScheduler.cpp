#include "KivAppKitQt/TimerScheduler.h"

#include <QTimer>

#include <memory>

namespace kiv::appkit {

Clock::TimePoint TimerScheduler::now() const
{
    return std::chrono::steady_clock::now();
}

ScheduledCall TimerScheduler::schedule(Delay delay, Task task)
{
    // The timer may be dropped from inside its own timeout (a call that
    // schedules its successor), so it is released through the event loop.
    std::shared_ptr<QTimer> timer(new QTimer, [](QTimer* dropped) {
        dropped->stop();
        dropped->deleteLater();
    });
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(task));
    timer->start(std::max(delay, Delay::zero()));
    return ScheduledCall([timer = std::move(timer)]() mutable { timer.reset(); });
}

} // namespace kiv::appkit
