#include "KivSSRFGuard/SSRFGuard.h"

#include "KivHttp/CurlUrl.h"
#include "KivHttp/ProxyChoice.h"
#include "KivText/Text.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>

namespace kiv::ssrf {

namespace {

constexpr std::string_view kInvalidURL = "Blocked: invalid URL";
constexpr std::array<std::string_view, 2> kRefusedHosts { "localhost", kCloudMetadataHost };

// Where an address may be reached from: anywhere (the public internet), only
// from the person's own network (LAN, tailnet), or from nowhere outside this
// machine and its link (this machine, link-local, multicast, reserved).
enum class Standing {
    publicInternet,
    ownNetwork,
    local,
};

template <std::size_t N>
struct Prefix {
    std::array<std::uint8_t, N> bytes;
    std::size_t bits;
};

template <std::size_t N>
struct Block {
    Prefix<N> range;
    Standing standing;
};

constexpr std::array<Block<4>, 10> kIPv4Blocks { {
    { { { 0, 0, 0, 0 }, 8 }, Standing::local },
    { { { 10, 0, 0, 0 }, 8 }, Standing::ownNetwork },
    // Carrier-grade NAT, where a tailnet puts the person's other machines.
    { { { 100, 64, 0, 0 }, 10 }, Standing::ownNetwork },
    { { { 127, 0, 0, 0 }, 8 }, Standing::local },
    { { { 169, 254, 0, 0 }, 16 }, Standing::local },
    { { { 172, 16, 0, 0 }, 12 }, Standing::ownNetwork },
    { { { 192, 0, 0, 0 }, 24 }, Standing::local },
    { { { 192, 168, 0, 0 }, 16 }, Standing::ownNetwork },
    { { { 198, 18, 0, 0 }, 15 }, Standing::local },
    // Multicast, the reserved 240/4 and the limited broadcast 255.255.255.255.
    { { { 224, 0, 0, 0 }, 3 }, Standing::local },
} };

constexpr std::array<Block<16>, 6> kIPv6Blocks { {
    { { {}, 128 }, Standing::local },
    { { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, 128 }, Standing::local },
    { { { 0xFC }, 7 }, Standing::ownNetwork },
    { { { 0xFE, 0x80 }, 10 }, Standing::local },
    // Site-local: deprecated, but still a private network where it is used.
    { { { 0xFE, 0xC0 }, 10 }, Standing::ownNetwork },
    { { { 0xFF }, 8 }, Standing::local },
} };

// An IPv6 form that carries an IPv4 address for the kernel or a translator
// to reach, and where in the sixteen bytes that address sits.
struct CarrierForm {
    Prefix<16> range;
    std::size_t offset;
};

constexpr std::array<CarrierForm, 5> kIPv4Carriers { {
    // IPv4-mapped ::ffff:a.b.c.d
    { { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF }, 96 }, 12 },
    // IPv4-compatible ::a.b.c.d
    { { {}, 96 }, 12 },
    // Well-known NAT64 64:ff9b::a.b.c.d
    { { { 0x00, 0x64, 0xFF, 0x9B }, 96 }, 12 },
    // Local-use NAT64 64:ff9b:1::/48 in its /96 form
    { { { 0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01 }, 96 }, 12 },
    // 6to4 2002:a.b.c.d::
    { { { 0x20, 0x02 }, 16 }, 2 },
} };

// The rest of the local-use NAT64 prefix: a translator with a shorter
// prefix spreads the IPv4 address over bytes the /96 form keeps zero, so
// which address it reaches cannot be read here.
constexpr Prefix<16> kLocalUseNAT64 { { 0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01 }, 48 };

template <std::size_t N>
bool within(std::span<const std::uint8_t> bytes, const Prefix<N>& prefix)
{
    for (std::size_t bit = 0; bit < prefix.bits; bit += 8) {
        const auto remaining = std::min<std::size_t>(prefix.bits - bit, 8);
        const auto mask = static_cast<std::uint8_t>(0xFF << (8 - remaining));
        if ((bytes[bit / 8] & mask) != (prefix.bytes[bit / 8] & mask))
            return false;
    }
    return true;
}

template <std::size_t N, std::size_t M>
std::optional<Standing> blockStanding(std::span<const std::uint8_t> bytes, const std::array<Block<N>, M>& blocks)
{
    for (const auto& block : blocks) {
        if (within(bytes, block.range))
            return block.standing;
    }
    return std::nullopt;
}

Standing ipv4Standing(std::span<const std::uint8_t> bytes)
{
    return blockStanding(bytes, kIPv4Blocks).value_or(Standing::publicInternet);
}

// Every form that carries an IPv4 address is judged as that address.
Standing ipv6Standing(std::span<const std::uint8_t, 16> bytes)
{
    if (auto standing = blockStanding(bytes, kIPv6Blocks))
        return *standing;
    for (const auto& carrier : kIPv4Carriers) {
        if (within(bytes, carrier.range))
            return ipv4Standing(bytes.subspan(carrier.offset, IPAddress::kIPv4Bytes));
    }
    if (within(bytes, kLocalUseNAT64))
        return Standing::local;
    return Standing::publicInternet;
}

Standing standingOf(const IPAddress& address)
{
    if (address.family == IPAddress::Family::v4)
        return ipv4Standing(std::span<const std::uint8_t>(address.bytes.data(), IPAddress::kIPv4Bytes));
    return ipv6Standing(address.bytes);
}

struct ParsedURL {
    std::string scheme;
    std::string host; // an IPv6 literal without its brackets
    std::uint16_t port { 0 };
};

std::optional<ParsedURL> parseURL(std::string_view text)
{
    http::CurlUrl url(curl_url());
    const std::string terminated(text);
    if (!url || terminated.find('\0') != std::string::npos)
        return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = http::curlUrlPart(url.get(), CURLUPART_SCHEME);
    auto host = http::curlUrlPart(url.get(), CURLUPART_HOST);
    if (!scheme || scheme->empty() || !host || host->empty())
        return std::nullopt;
    ParsedURL parsed { text::asciiLowercased(*scheme), *host, 0 };
    if (parsed.host.size() >= 2 && parsed.host.front() == '[' && parsed.host.back() == ']')
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    if (auto port = http::curlUrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        std::from_chars(port->data(), port->data() + port->size(), parsed.port);
    return parsed;
}

bool isPrivateAddress(const IPAddress& address)
{
    return standingOf(address) != Standing::publicInternet;
}

// What a peer on the person's own network may not be.
bool isLocalOnlyAddress(const IPAddress& address)
{
    return standingOf(address) == Standing::local;
}

std::string refusalFor(const std::string& host, const IPAddress& address)
{
    if (address.family == IPAddress::Family::v4)
        return fmt::format("Blocked: {} resolves to private IP {} (SSRF protection)", host, address.text());
    return fmt::format("Blocked: {} resolves to private IPv6 address (SSRF protection)", host);
}

// The checks a URL's own text answers, before any name is resolved.
std::expected<ParsedURL, std::string> screenedName(std::string_view text)
{
    auto url = parseURL(text);
    if (!url)
        return std::unexpected(std::string(kInvalidURL));
    if (url->scheme != "http" && url->scheme != "https")
        return std::unexpected(fmt::format("Blocked: only http:// and https:// URLs are allowed (got {}://)", url->scheme));
    const auto lowerHost = text::asciiLowercased(url->host);
    if (std::find(kRefusedHosts.begin(), kRefusedHosts.end(), lowerHost) != kRefusedHosts.end())
        return std::unexpected(fmt::format("Blocked: requests to {} are not allowed (SSRF protection)", url->host));
    if (url->host.find('\0') != std::string::npos)
        return std::unexpected(std::string("Blocked: hostname contains invalid characters"));
    return std::move(*url);
}

std::expected<http::PinnedAddresses, std::string> screenURL(std::string_view text, const Resolver& resolver, bool (*refused)(const IPAddress&))
{
    auto url = screenedName(text);
    if (!url)
        return std::unexpected(std::move(url).error());

    auto addresses = resolver.resolve(url->host);
    if (!addresses || addresses->empty())
        return std::unexpected(fmt::format("Blocked: could not resolve hostname '{}'", url->host));

    http::PinnedAddresses pinned { url->host, url->port, {} };
    for (const auto& address : *addresses) {
        if (refused(address))
            return std::unexpected(refusalFor(url->host, address));
        pinned.addresses.push_back(address.text());
    }
    return pinned;
}

} // namespace

bool isPrivateIPv4(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < IPAddress::kIPv4Bytes)
        return false;
    return ipv4Standing(bytes) != Standing::publicInternet;
}

bool isPrivateIPv6(std::span<const std::uint8_t, 16> bytes)
{
    return ipv6Standing(bytes) != Standing::publicInternet;
}

std::expected<http::PinnedAddresses, std::string> checkURLForSSRF(std::string_view text, const Resolver& resolver)
{
    return screenURL(text, resolver, &isPrivateAddress);
}

std::expected<http::PinnedAddresses, std::string> checkPeerURLForSSRF(std::string_view text, const Resolver& resolver)
{
    return screenURL(text, resolver, &isLocalOnlyAddress);
}

std::expected<std::optional<http::PinnedAddresses>, std::string> screenOutsideURL(std::string_view text, const Resolver& resolver)
{
    if (!http::proxyFor(text, http::ProxyEnvironment::process())) {
        auto checked = checkURLForSSRF(text, resolver);
        if (!checked)
            return std::unexpected(std::move(checked).error());
        return std::move(*checked);
    }
    // The proxy resolves the name and connects. Kiv judges the name it will
    // ask the proxy for, an address written as the host, and, where this
    // machine can resolve the name too, the addresses it stands for: a name
    // that leads to this computer is refused as its address would be. A
    // name only the proxy knows is the proxy's to resolve.
    auto url = screenedName(text);
    if (!url)
        return std::unexpected(std::move(url).error());
    if (auto address = IPAddress::parse(url->host); address && isPrivateAddress(*address))
        return std::unexpected(refusalFor(url->host, *address));
    if (auto addresses = resolver.resolve(url->host)) {
        for (const auto& address : *addresses) {
            if (isPrivateAddress(address))
                return std::unexpected(refusalFor(url->host, address));
        }
    }
    return std::nullopt;
}

std::optional<std::string> validateURLForSSRF(std::string_view url, const Resolver& resolver)
{
    auto checked = screenOutsideURL(url, resolver);
    if (checked)
        return std::nullopt;
    return std::move(checked).error();
}

FetchScreen fetchScreen(const Resolver& resolver)
{
    return [&resolver](std::string_view url) { return screenOutsideURL(url, resolver); };
}

} // namespace kiv::ssrf
