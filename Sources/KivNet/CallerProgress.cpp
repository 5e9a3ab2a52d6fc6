/*
 * Reads from the kernel how far the peer of a TCP socket has acknowledged what was sent, joining
 * the running total from TCP_INFO with the bytes still queued from SIOCOUTQ. These are two calls,
 * so the numbers may lie a moment apart.
 */
#include "KivNet/CallerProgress.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace kiv::net {

namespace {

// The kernel's tcp_info past what the C library's names (it ends at the
// total of retransmits): the kernel only ever adds to its end.
struct KernelTCPInfo {
    tcp_info known;
    std::uint64_t pacingRate;
    std::uint64_t maxPacingRate;
    std::uint64_t bytesAcked;
    std::uint64_t bytesReceived;
    std::uint32_t segmentsOut;
    std::uint32_t segmentsIn;
    std::uint32_t notSentBytes;
    std::uint32_t minimalRoundTrip;
    std::uint32_t dataSegmentsIn;
    std::uint32_t dataSegmentsOut;
    std::uint64_t deliveryRate;
    std::uint64_t busyTime;
    std::uint64_t windowLimited;
    std::uint64_t sendBufferLimited;
    std::uint32_t delivered;
    std::uint32_t deliveredMarked;
    std::uint64_t bytesSent;
    std::uint64_t bytesRetransmitted;
    std::uint32_t duplicateSacks;
    std::uint32_t reorderingsSeen;
    std::uint32_t outOfOrderPacketsReceived;
};
// Ties the layout to the kernel's: known takes 104 bytes and the two rates 16. A C library with a
// longer tcp_info would shift the later fields, and this stops the build.
static_assert(offsetof(KernelTCPInfo, bytesAcked) == 120);

} // namespace

std::optional<CallerProgress> callerProgress(int descriptor)
{
    KernelTCPInfo info {};
    socklen_t length = sizeof info;
    // The kernel sets length to the bytes it filled in. Below 120 + 8 = 128 it did not report
    // bytesAcked, and the zero left there would look like a real count.
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < offsetof(KernelTCPInfo, bytesAcked) + sizeof info.bytesAcked)
        return std::nullopt;
    int unsent = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &unsent) != 0 || unsent < 0)
        return std::nullopt;
    return CallerProgress { info.bytesAcked, static_cast<std::size_t>(unsent) };
}

} // namespace kiv::net
