#include "KivMesh/Relay/RelayConnection.h"

#include "KivMesh/Relay/RelayConnectionOpeners.h"
#include "KivText/Text.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

namespace kiv::mesh {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The whole text must be digits: "80x" stops before the end, "70000" does not fit sixteen bits and
// comes back as an error, and "0" is refused by the last test.
bool parseRelayPort(std::string_view text, std::uint16_t& port)
{
    const auto* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, port);
    return !text.empty() && error == std::errc() && stop == end && port != 0;
}

} // namespace

bool RelayURL::isLoopbackHost(std::string_view host)
{
    if (text::asciiLowercased(host) == "localhost")
        return true;
    error_code invalid;
    auto address = asio::ip::make_address(std::string(host), invalid);
    return !invalid && address.is_loopback();
}

Expected<RelayURL> RelayURL::parse(std::string_view url)
{
    RelayURL parsed;
    // The lowered copy serves only to match the scheme; the parts are cut from the original text,
    // so the path and query keep their case.
    const auto lowered = text::asciiLowercased(url);
    std::string_view rest = url;
    if (lowered.starts_with("wss://")) {
        parsed.secure = true;
        rest.remove_prefix(6);
    } else if (lowered.starts_with("ws://")) {
        rest.remove_prefix(5);
    } else {
        return fail("A relay URL must begin with wss:// (or ws:// for a relay on this machine): " + std::string(url));
    }
    const auto pathStart = rest.find_first_of("/?#");
    auto authority = rest.substr(0, pathStart);
    parsed.target = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
    // A fragment is not sent to a server. Cutting it can leave the target empty, as with "#a", so
    // this comes before the leading slash is added.
    if (const auto fragment = parsed.target.find('#'); fragment != std::string::npos)
        parsed.target.erase(fragment);
    if (parsed.target.empty() || parsed.target.front() == '?') {
        // Appended, not inserted: g++ 12 at -O3 misreads an insert at 0 as an overlapping copy.
        std::string rooted(1, '/');
        rooted.append(parsed.target);
        parsed.target = std::move(rooted);
    }
    if (authority.find('@') != std::string_view::npos)
        return fail("A relay URL carries no user name or password: " + std::string(url));
    std::string_view portText;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return fail("A relay URL's IPv6 address lacks its closing bracket: " + std::string(url));
        // "[::1]:8443" gives the host "::1" and the port text "8443".
        parsed.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return fail("A relay URL has text after its IPv6 address: " + std::string(url));
        if (!after.empty())
            portText = after.substr(1);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        parsed.host = std::string(authority.substr(0, colon));
        portText = authority.substr(colon + 1);
    } else {
        parsed.host = std::string(authority);
    }
    if (parsed.host.empty())
        return fail("A relay URL names no host: " + std::string(url));
    parsed.port = parsed.secure ? 443 : 80;
    if (!portText.empty() && !parseRelayPort(portText, parsed.port))
        return fail("A relay URL's port is not a number from 1 to 65535: " + std::string(url));
    if (!parsed.secure && !isLoopbackHost(parsed.host))
        return fail("A relay on another machine needs wss://, so its traffic and certificate are protected: " + std::string(url));
    return parsed;
}

RelayExpected<std::unique_ptr<RelayConnection>> RelayConnection::open(std::shared_ptr<MeshIO> io, const RelayURL& url, const Options& options)
{
    if (!url.secure)
        return beast_relay::openPlain(std::move(io), url, options);
    return beast_relay::openSecure(std::move(io), url, options);
}

} // namespace kiv::mesh
