#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace kiv::net {

// Opens, sets up and binds a listening socket the way both of the brain's
// ports do: on the unspecified IPv6 address with `dualStack`, one socket
// takes IPv4 callers too, and a machine without IPv6 gets every IPv4
// interface instead (`endpoint` then names that address); the address is
// reused across restarts, and every accepted caller inherits TCP_NODELAY, so
// no answer waits for a peer's delayed acknowledgement. The caller listens,
// with what else its port needs.
boost::system::error_code bindListeningSocket(
    boost::asio::ip::tcp::acceptor& acceptor, boost::asio::ip::tcp::endpoint& endpoint, bool dualStack);

} // namespace kiv::net
