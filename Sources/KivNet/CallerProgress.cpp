#include "KivNet/CallerProgress.h"

// The kernel's own tcp_info: the C library's lacks the window the caller offers.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace kiv::net {

std::optional<CallerProgress> callerProgress(int descriptor)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, SOL_TCP, TCP_INFO, &info, &length) != 0 || length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        return std::nullopt;
    int unsent = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &unsent) != 0 || unsent < 0)
        return std::nullopt;
    return CallerProgress { info.tcpi_bytes_acked + info.tcpi_snd_wnd, static_cast<std::size_t>(unsent) };
}

} // namespace kiv::net
