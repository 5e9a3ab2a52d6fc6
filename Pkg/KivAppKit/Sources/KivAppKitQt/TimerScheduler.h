#pragma once

#include "KivBase/Scheduler.h"

namespace kiv::appkit {

// The desktop's scheduler: each call is a single-shot QTimer on the calling
// thread's event loop (the main thread's), measured on the monotonic clock.
class TimerScheduler final : public Scheduler {
public:
    TimePoint now() const override;
    [[nodiscard]] ScheduledCall schedule(Delay delay, Task task) override;
};

} // namespace kiv::appkit
