/*
 * Prepares a listening socket up to its bind, each step running only while no earlier one failed,
 * so the returned error is that of the first failure.
 */
#include "KivNet/ListeningSocket.h"

#include <boost/asio/ip/v6_only.hpp>

namespace kiv::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

boost::system::error_code bindListeningSocket(tcp::acceptor& acceptor, tcp::endpoint& endpoint, bool dualStack)
{
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (error && dualStack) {
        endpoint = tcp::endpoint(asio::ip::address_v4::any(), endpoint.port());
        error.clear();
        acceptor.open(endpoint.protocol(), error);
    }
    // Has to precede bind. After the IPv4 fallback the protocol no longer matches, and the option
    // is skipped.
    if (!error && dualStack && endpoint.protocol() == tcp::v6())
        acceptor.set_option(asio::ip::v6_only(false), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.set_option(tcp::no_delay(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    return error;
}

} // namespace kiv::net
