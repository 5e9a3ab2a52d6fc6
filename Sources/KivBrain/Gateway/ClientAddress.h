#pragma once

#include "KivBrain/Gateway/StreamRoutes.h"
#include "KivNet/ConnectionBudget.h"

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// The peer's address as text: dotted IPv4, or IPv6 (an IPv4 peer on an IPv6
// socket shows as "::ffff:a.b.c.d"). "unknown" when the peer cannot be named.
std::string clientAddress(const boost::asio::ip::tcp::socket& socket);
std::string clientAddress(const boost::asio::ip::tcp::endpoint& endpoint);

// What one host is counted as for the connection caps, from a text of
// clientAddress; the budget of both ports counts them alike.
using net::addressGroup;

// Whether the address, a text of clientAddress, is in 100.64.0.0/10 (mapped
// or not): Tailscale's block, and carriers' shared address space (RFC 6598) too.
bool isSharedAddressSpace(std::string_view clientAddress);

// The local address of a connected socket as clientAddress writes it;
// "unknown" when the system cannot tell.
std::string localAddressOf(int descriptor);

// The peer as a stream route is told of it; none when its address cannot be
// written.
std::optional<PeerEndpoint> peerEndpoint(const boost::asio::ip::tcp::endpoint& endpoint);

} // namespace kiv::brain
