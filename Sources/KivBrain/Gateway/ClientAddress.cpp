#include "KivBrain/Gateway/ClientAddress.h"

#include <algorithm>

namespace kiv::brain {

namespace {

constexpr std::size_t hostPrefixBytes = 8; // a /64

} // namespace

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

std::string addressGroup(std::string_view clientAddress)
{
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(clientAddress), error);
    if (error || !address.is_v6())
        return std::string(clientAddress);
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return std::string(clientAddress);
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + hostPrefixBytes, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

} // namespace kiv::brain
