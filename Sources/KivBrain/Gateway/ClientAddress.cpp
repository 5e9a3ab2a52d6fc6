/*
 * Turns socket addresses into the text the gateway knows callers by, and tests that text for the
 * shared range. Failures come back as "unknown" or an empty optional, not as exceptions, so
 * callers must expect both.
 */
#include "KivBrain/Gateway/ClientAddress.h"

#include <algorithm>
#include <cstring>

#include <sys/socket.h>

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
    // Rebuilding from the 16 bytes drops the scope: "fe80::1%eth0" becomes "fe80::1".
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
    // This fails when the peer has already gone, even on a socket that was accepted.
    const auto endpoint = socket.remote_endpoint(error);
    if (error)
        return "unknown";
    return clientAddress(endpoint);
}

bool isSharedAddressSpace(std::string_view clientAddress)
{
    // Asked of every request: the text clientAddress writes tells most
    // addresses apart before any parsing.
    constexpr std::string_view mappedPrefix = "::ffff:";
    const auto v4 = clientAddress.starts_with(mappedPrefix) ? clientAddress.substr(mappedPrefix.size()) : clientAddress;
    if (!v4.starts_with("100."))
        return false;
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address(clientAddress, error);
    if (error)
        return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    if (!address.is_v4())
        return false;
    const auto bytes = address.to_v4().to_bytes();
    // The mask keeps the second byte's top two bits, which are 01 for 64 to 127: 101 gives 64 and
    // matches, while 63 gives 0 and 128 gives 128.
    return bytes[0] == 100 && (bytes[1] & 0xC0) == 64;
}

std::string localAddressOf(int descriptor)
{
    sockaddr_storage storage {};
    auto length = static_cast<socklen_t>(sizeof storage);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return "unknown";
    boost::asio::ip::tcp::endpoint endpoint;
    // Checked before the copy, which would otherwise write past the endpoint's storage; resize
    // then makes the endpoint as long as the address the system reported.
    if (length > endpoint.capacity())
        return "unknown";
    std::memcpy(endpoint.data(), &storage, length);
    endpoint.resize(length);
    return clientAddress(endpoint);
}

} // namespace kiv::brain
