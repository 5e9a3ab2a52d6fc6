#include "KivBrain/Gateway/GatewayConnection.h"

#include <cerrno>

#include <sys/socket.h>

namespace kiv::brain {

// A caller that closes its side while its answer is made is gone, as a
// proxy reads it: nothing it sent after its request is read here.
void GatewayConnection::watchCallerWhileAnswering()
{
    if (!adopt())
        return;
    m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code& error) {
        if (self->m_phase.load(std::memory_order_acquire) != Phase::answering)
            return;
        if (error) {
            if (error != asio::error::operation_aborted)
                self->m_callerGone.request_stop();
            return;
        }
        char byte = 0;
        const auto got = ::recv(self->m_socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            self->m_callerGone.request_stop();
    });
}

} // namespace kiv::brain
