#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::ssrf {

// One IPv4 or IPv6 address as the resolver hands it out, bytes in network order.
struct IPAddress {
    enum class Family { v4, v6 };

    static constexpr std::size_t kIPv4Bytes = 4;
    static constexpr std::size_t kIPv6Bytes = 16;

    Family family { Family::v4 };
    // IPv4 uses the first four bytes; the rest stay zero.
    std::array<std::uint8_t, kIPv6Bytes> bytes {};

    static IPAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    // A literal in the usual text form: dotted decimal or RFC 4291 IPv6.
    static std::optional<IPAddress> parse(std::string_view text);

    // Dotted decimal, or the compressed IPv6 form without brackets.
    std::string text() const;

    bool operator==(const IPAddress&) const = default;
};

} // namespace kiv::ssrf
