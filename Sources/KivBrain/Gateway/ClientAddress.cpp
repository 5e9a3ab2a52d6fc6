#include "KivBrain/Gateway/ClientAddress.h"

namespace kiv::brain {

std::string clientAddress(const boost::asio::ip::tcp::endpoint& endpoint)
{
    boost::system::error_code error;
    std::string text = endpoint.address().to_string(error);
    if (error || text.empty())
        return "unknown";
    return text;
}

std::optional<PeerEndpoint> peerEndpoint(const boost::asio::ip::tcp::endpoint& endpoint)
{
    auto address = endpoint.address();
    // The standard text form, without the interface qualifier of a
    // link-local address.
    if (address.is_v6())
        address = boost::asio::ip::address_v6(address.to_v6().to_bytes());
    boost::system::error_code error;
    auto text = address.to_string(error);
    if (error || text.empty())
        return std::nullopt;
    return PeerEndpoint { std::move(text), endpoint.port() };
}

std::string clientAddress(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error)
        return "unknown";
    return clientAddress(endpoint);
}

} // namespace kiv::brain
