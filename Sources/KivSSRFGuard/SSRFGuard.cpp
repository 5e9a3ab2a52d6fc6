#include "KivSSRFGuard/SSRFGuard.h"

#include "KivHttp/CurlUrl.h"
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
// Where IPv4-mapped, IPv4-compatible and NAT64 addresses carry the IPv4 address.
constexpr std::size_t kEmbeddedIPv4Offset = 12;
// Where a 6to4 address carries it.
constexpr std::size_t kSixToFourOffset = 2;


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
    if (address.family == IPAddress::Family::v4)
        return isPrivateIPv4(std::span<const std::uint8_t>(address.bytes.data(), IPAddress::kIPv4Bytes));
    return isPrivateIPv6(address.bytes);
}

std::string refusalFor(const std::string& host, const IPAddress& address)
{
    if (address.family == IPAddress::Family::v4)
        return fmt::format("Blocked: {} resolves to private IP {} (SSRF protection)", host, address.text());
    return fmt::format("Blocked: {} resolves to private IPv6 address (SSRF protection)", host);
}

bool allZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

// What a peer on the person's own network may not be: this machine,
// link-local (where cloud metadata services answer), multicast or the
// unspecified address, also when carried inside an IPv6 form.
bool isLocalOnlyIPv4(std::span<const std::uint8_t> bytes)
{
    const auto a = bytes[0];
    return a == 0 || a == 127 || (a == 169 && bytes[1] == 254) || (a >= 224 && a <= 239);
}

// The IPv4 address an IPv6 form carries for the kernel or a translator to
// reach: mapped (::ffff:a.b.c.d), compatible (::a.b.c.d), NAT64
// (64:ff9b::a.b.c.d) and 6to4 (2002:a.b.c.d::). Every screen judges it
// as that IPv4 address.
std::optional<std::span<const std::uint8_t>> carriedIPv4(std::span<const std::uint8_t, 16> x)
{
    constexpr std::array<std::uint8_t, 4> nat64Prefix { 0x00, 0x64, 0xFF, 0x9B };
    bool mapped = allZero(x.first(10)) && x[10] == 0xFF && x[11] == 0xFF;
    bool compatible = allZero(x.first(12));
    bool nat64 = std::equal(nat64Prefix.begin(), nat64Prefix.end(), x.begin()) && allZero(x.subspan(4, 8));
    if (mapped || compatible || nat64)
        return x.subspan(kEmbeddedIPv4Offset, IPAddress::kIPv4Bytes);
    if (x[0] == 0x20 && x[1] == 0x02)
        return x.subspan(kSixToFourOffset, IPAddress::kIPv4Bytes);
    return std::nullopt;
}

bool isLocalOnlyAddress(const IPAddress& address)
{
    std::span<const std::uint8_t, 16> x(address.bytes);
    if (address.family == IPAddress::Family::v4)
        return isLocalOnlyIPv4(x.first(IPAddress::kIPv4Bytes));
    if (allZero(x.first(15)) && x[15] <= 1)
        return true;
    if (x[0] == 0xFF || (x[0] == 0xFE && (x[1] & 0xC0) == 0x80))
        return true;
    auto carried = carriedIPv4(x);
    return carried && isLocalOnlyIPv4(*carried);
}

std::expected<http::PinnedAddresses, std::string> screenURL(std::string_view text, const Resolver& resolver, bool (*refused)(const IPAddress&))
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
    const auto a = bytes[0];
    const auto b = bytes[1];
    return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168);
}

bool isPrivateIPv6(std::span<const std::uint8_t, 16> x)
{
    if (x[0] == 0xFC || x[0] == 0xFD)
        return true;
    if (x[0] == 0xFE && x[1] >= 0x80 && x[1] <= 0xBF)
        return true;
    if (allZero(x.first(15)) && x[15] <= 1)
        return true;
    auto carried = carriedIPv4(x);
    return carried && isPrivateIPv4(*carried);
}

std::expected<http::PinnedAddresses, std::string> checkURLForSSRF(std::string_view text, const Resolver& resolver)
{
    return screenURL(text, resolver, &isPrivateAddress);
}

std::expected<http::PinnedAddresses, std::string> checkPeerURLForSSRF(std::string_view text, const Resolver& resolver)
{
    return screenURL(text, resolver, &isLocalOnlyAddress);
}

std::optional<std::string> validateURLForSSRF(std::string_view url, const Resolver& resolver)
{
    auto checked = checkURLForSSRF(url, resolver);
    if (checked)
        return std::nullopt;
    return std::move(checked).error();
}

FetchScreen fetchScreen(const Resolver& resolver)
{
    return [&resolver](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        auto checked = checkURLForSSRF(url, resolver);
        if (!checked)
            return std::unexpected(std::move(checked).error());
        return std::move(*checked);
    };
}

} // namespace kiv::ssrf
