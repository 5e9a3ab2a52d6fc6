#include "KivHttp/ProxyChoice.h"

#include "KivBase/HttpReasons.h"
#include "KivHttp/CurlUrl.h"
#include "KivHttp/HttpClient.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace kiv::http {

namespace {

struct Address {
    int family { 0 };
    std::array<unsigned char, 16> bytes {};
    int bits { 0 };
};

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string_view withoutBrackets(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::optional<Address> addressOf(std::string_view text)
{
    const std::string literal(withoutBrackets(text));
    Address address;
    if (inet_pton(AF_INET, literal.c_str(), address.bytes.data()) == 1)
        return Address { AF_INET, address.bytes, 32 };
    if (inet_pton(AF_INET6, literal.c_str(), address.bytes.data()) == 1)
        return Address { AF_INET6, address.bytes, 128 };
    return std::nullopt;
}

bool samePrefix(const Address& a, const Address& b, int bits)
{
    const auto whole = static_cast<std::size_t>(bits / 8);
    if (std::memcmp(a.bytes.data(), b.bytes.data(), whole) != 0)
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

// An address, or a block "address/bits".
std::optional<Address> blockOf(std::string_view entry)
{
    const auto slash = entry.find('/');
    auto block = addressOf(entry.substr(0, slash));
    if (!block || slash == std::string_view::npos)
        return block;
    int bits = -1;
    const auto digits = entry.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    if (error != std::errc() || end != digits.data() + digits.size() || bits < 0 || bits > block->bits)
        return std::nullopt;
    block->bits = bits;
    return block;
}

// curl's reading of no_proxy: entries split by commas or blanks; "*" alone is
// every host; a name matches itself and its subdomains, a leading dot or not.
bool listedInNoProxy(std::string_view host, std::string_view noProxy)
{
    const auto name = text::asciiLowercased(withoutBrackets(host));
    const auto address = addressOf(host);
    std::string separated(noProxy);
    std::ranges::replace_if(separated, [](char c) { return c == ' ' || c == '\t'; }, ',');
    for (std::string_view entry : text::split(separated, ',', text::EmptyPieces::drop)) {
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        if (address) {
            auto block = blockOf(entry);
            if (block && block->family == address->family && samePrefix(*address, *block, block->bits))
                return true;
            continue;
        }
        auto lowered = text::asciiLowercased(entry);
        std::string_view wanted = lowered;
        if (wanted.starts_with('.'))
            wanted.remove_prefix(1);
        if (name == wanted || (name.size() > wanted.size() && name.ends_with(wanted) && name[name.size() - wanted.size() - 1] == '.'))
            return true;
    }
    return false;
}

} // namespace

const ProxyEnvironment& ProxyEnvironment::process()
{
    static const ProxyEnvironment environment = [] {
        ProxyEnvironment read;
        read.httpProxy = variable("http_proxy");
        read.httpsProxy = variable("https_proxy");
        if (read.httpsProxy.empty()) {
            read.httpsProxy = variable("HTTPS_PROXY");
            read.httpsVariable = "HTTPS_PROXY";
        }
        read.allProxy = variable("all_proxy");
        if (read.allProxy.empty()) {
            read.allProxy = variable("ALL_PROXY");
            read.allVariable = "ALL_PROXY";
        }
        read.noProxy = variable("no_proxy");
        if (read.noProxy.empty())
            read.noProxy = variable("NO_PROXY");
        return read;
    }();
    return environment;
}

bool isLoopbackHostName(std::string_view host)
{
    auto name = text::asciiLowercased(withoutBrackets(host));
    // "localhost." is the same name, written fully qualified.
    if (name.ends_with('.'))
        name.pop_back();
    if (name == "localhost" || name.ends_with(".localhost"))
        return true;
    const auto address = addressOf(name);
    if (!address)
        return false;
    if (address->family == AF_INET)
        return address->bytes[0] == 127;
    static const auto loopback6 = addressOf("::1");
    static const auto mapped127 = blockOf("::ffff:127.0.0.0/104");
    return samePrefix(*address, *loopback6, 128) || samePrefix(*address, *mapped127, mapped127->bits);
}

std::optional<ProxyRoute> proxyFor(std::string_view url, const ProxyEnvironment& environment)
{
    CurlUrl parsed(curl_url());
    const std::string text(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = curlUrlPart(parsed.get(), CURLUPART_SCHEME);
    const auto host = curlUrlPart(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || isLoopbackHostName(*host) || listedInNoProxy(*host, environment.noProxy))
        return std::nullopt;
    const bool secure = text::asciiLowercased(*scheme) == "https";
    if (secure && !environment.httpsProxy.empty())
        return ProxyRoute { environment.httpsProxy, environment.httpsVariable };
    if (!secure && !environment.httpProxy.empty())
        return ProxyRoute { environment.httpProxy, "http_proxy" };
    if (!environment.allProxy.empty())
        return ProxyRoute { environment.allProxy, environment.allVariable };
    return std::nullopt;
}

std::expected<ProxyAddress, std::string> proxyAddressOf(const ProxyRoute& route)
{
    const auto shown = displayUrl(route.proxy);
    auto unreadable = [&](std::string_view why) {
        return std::unexpected(fmt::format("the proxy {} that {} names {}; name an http:// proxy there, or unset it", shown, route.variable, why));
    };
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, route.proxy.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return unreadable("is not a URL");
    const auto scheme = text::asciiLowercased(curlUrlPart(parsed.get(), CURLUPART_SCHEME).value_or("http"));
    if (scheme != "http")
        return unreadable("is a " + scheme + ":// proxy, which this connection cannot use");
    auto host = curlUrlPart(parsed.get(), CURLUPART_HOST);
    if (!host || host->empty())
        return unreadable("has no host");
    ProxyAddress address;
    address.host = std::string(withoutBrackets(*host));
    address.port = 1080;
    if (auto port = curlUrlPart(parsed.get(), CURLUPART_PORT)) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (error != std::errc() || end != port->data() + port->size() || value == 0 || value > 65535)
            return unreadable("has no usable port");
        address.port = static_cast<std::uint16_t>(value);
    }
    auto user = curlUrlPart(parsed.get(), CURLUPART_USER, CURLU_URLDECODE);
    if (user && !user->empty())
        address.credentials = *user + ":" + curlUrlPart(parsed.get(), CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
    return address;
}

namespace {

std::string statusWords(long status)
{
    const auto reason = base::httpReasonPhrase(static_cast<int>(status));
    if (reason.empty())
        return fmt::format("HTTP {}", status);
    return fmt::format("HTTP {} {}", status, reason);
}

// Whether the proxy's address carries "user:password@" already.
bool carriesCredentials(const ProxyRoute& route)
{
    const std::string_view proxy(route.proxy);
    const auto start = proxy.find("://");
    const auto authority = proxy.substr(start == std::string_view::npos ? 0 : start + 3);
    return authority.substr(0, authority.find('/')).find('@') != std::string_view::npos;
}

std::string credentialsAdvice(const ProxyRoute& route)
{
    if (carriesCredentials(route))
        return fmt::format("it did not take the user name and password in {}'s address; check them (characters such as @ or : in them are "
                           "written %40 and %3A)",
            route.variable);
    return fmt::format("give them in the proxy's address in {}, as http://user:password@host:port", route.variable);
}

} // namespace

std::string proxyRefusalText(std::string_view shownUrl, const ProxyRoute& route, long connectStatus)
{
    if (connectStatus == 407) {
        return fmt::format("cannot reach {}: the proxy {} that {} names asks for credentials ({} to CONNECT); {}", shownUrl,
            displayUrl(route.proxy), route.variable, statusWords(connectStatus), credentialsAdvice(route));
    }
    return fmt::format("cannot reach {} through the proxy {} that {} names: the proxy refused to connect to it ({} to CONNECT); check "
                       "that the proxy lets the request through, or list the host in no_proxy",
        shownUrl, displayUrl(route.proxy), route.variable, statusWords(connectStatus));
}

std::string statusAnswerText(std::string_view shownUrl, int status, Answerer answeredBy, const std::optional<ProxyRoute>& route)
{
    if (answeredBy == Answerer::proxy && route) {
        if (status == 407) {
            return fmt::format("the proxy {} that {} names asks for credentials ({}) before it fetches {}; {}", displayUrl(route->proxy),
                route->variable, statusWords(status), shownUrl, credentialsAdvice(*route));
        }
        return fmt::format("the proxy {} that {} names answered {} instead of fetching {}; check that the proxy lets the request "
                           "through, or list the host in no_proxy",
            displayUrl(route->proxy), route->variable, statusWords(status), shownUrl);
    }
    if (answeredBy == Answerer::either && route) {
        return fmt::format("{} came back for {} through the proxy {} that {} names, from the server or from the proxy (the answer does not "
                           "say which); check the address, and that the proxy lets the request through, or list the host in no_proxy",
            statusWords(status), shownUrl, displayUrl(route->proxy), route->variable);
    }
    if (route) {
        return fmt::format(
            "the server at {} answered {} (through the proxy {} that {} names)", shownUrl, statusWords(status), displayUrl(route->proxy), route->variable);
    }
    return fmt::format("the server at {} answered {}", shownUrl, statusWords(status));
}

std::string throughProxyNote(const ProxyRoute& route)
{
    return fmt::format(" (through the proxy {} that {} names: check that it runs and lets the request through, or list the host in no_proxy)",
        displayUrl(route.proxy), route.variable);
}

} // namespace kiv::http
