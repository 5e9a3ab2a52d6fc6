#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace kiv::brain {

// The peer's address as text: dotted IPv4, or IPv6 (an IPv4 peer on an IPv6
// socket shows as "::ffff:a.b.c.d"). "unknown" when the peer cannot be named.
std::string clientAddress(const boost::asio::ip::tcp::socket& socket);
std::string clientAddress(const boost::asio::ip::tcp::endpoint& endpoint);

} // namespace kiv::brain
