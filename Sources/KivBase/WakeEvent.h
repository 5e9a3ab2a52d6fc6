#pragma once

#include "KivBase/FileDescriptor.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace kiv::base {

// An eventfd a polling thread watches beside its own descriptor, so that
// stopping the thread does not wait out the poll.
class WakeEvent {
public:
    WakeEvent()
        : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    int get() const { return m_fd.get(); }
    // Without one the thread notices the stop at its poll's next timeout.
    bool valid() const { return m_fd.valid(); }

    void signal() const
    {
        const std::uint64_t one = 1;
        if (m_fd.valid())
            (void)!::write(m_fd.get(), &one, sizeof one);
    }

private:
    FileDescriptor m_fd;
};

// Asks `thread` to stop, wakes its poll and waits for it to end.
inline void stopAndJoin(std::jthread& thread, const WakeEvent& wake)
{
    thread.request_stop();
    wake.signal();
    if (thread.joinable())
        thread.join();
}

} // namespace kiv::base
