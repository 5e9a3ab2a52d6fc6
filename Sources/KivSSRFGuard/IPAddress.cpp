/*
 * Converts addresses between text and network-order bytes through inet_pton and inet_ntop, with
 * the family tag deciding how many of the bytes count.
 */
#include "KivSSRFGuard/IPAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace kiv::ssrf {

IPAddress IPAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    IPAddress address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

std::optional<IPAddress> IPAddress::parse(std::string_view text)
{
    std::string terminated(text);
    if (terminated.find('\0') != std::string::npos)
        return std::nullopt;
    IPAddress address;
    in_addr v4 {};
    if (inet_pton(AF_INET, terminated.c_str(), &v4) == 1) {
        std::memcpy(address.bytes.data(), &v4, kIPv4Bytes);
        return address;
    }
    in6_addr v6 {};
    if (inet_pton(AF_INET6, terminated.c_str(), &v6) == 1) {
        // A new address starts as v4, so only this branch sets the family.
        address.family = Family::v6;
        std::memcpy(address.bytes.data(), &v6, kIPv6Bytes);
        return address;
    }
    return std::nullopt;
}

std::string IPAddress::text() const
{
    // INET6_ADDRSTRLEN fits the longest text of either family, terminator included.
    char buffer[INET6_ADDRSTRLEN] {};
    if (family == Family::v4)
        inet_ntop(AF_INET, bytes.data(), buffer, sizeof buffer);
    else
        inet_ntop(AF_INET6, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

} // namespace kiv::ssrf
