#pragma once

#include "KivBrain/Gateway/StreamRoutes.h"

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>

namespace kiv::brain {

// The peer's address as text: dotted IPv4, or IPv6 (an IPv4 peer on an IPv6
// socket shows as "::ffff:a.b.c.d"). "unknown" when the peer cannot be named.
std::string clientAddress(const boost::asio::ip::tcp::socket& socket);
std::string clientAddress(const boost::asio::ip::tcp::endpoint& endpoint);

// The peer as a stream route is told of it; none when its address cannot be
// written.
std::optional<PeerEndpoint> peerEndpoint(const boost::asio::ip::tcp::endpoint& endpoint);

} // namespace kiv::brain
