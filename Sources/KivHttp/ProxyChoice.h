#pragma once

#include "KivHttp/HttpError.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::http {

// The person's network settings as a child that calls outside (the coding
// agent, npm, a publisher) reads them: the proxies in both cases and the
// certificates to trust. Passed on as they stand; this program reads them
// for itself through ProxyEnvironment and the certificate store.
inline constexpr std::array<std::string_view, 12> networkEnvironmentNames { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
    "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR", "NODE_EXTRA_CA_CERTS", "REQUESTS_CA_BUNDLE" };

// The proxy variables as curl reads them: http_proxy (lower case only, as a
// CGI program's HTTP_PROXY could come from a request's "Proxy:" header),
// https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, and no_proxy or NO_PROXY.
struct ProxyEnvironment {
    std::string httpProxy;
    std::string httpsProxy;
    std::string httpsVariable { "https_proxy" };
    std::string allProxy;
    std::string allVariable { "all_proxy" };
    std::string noProxy;

    // This process's variables, read once.
    static const ProxyEnvironment& process();
};

// The proxy a request goes through, and the variable that named it.
struct ProxyRoute {
    std::string proxy;
    std::string variable;
};

// Where a request to `url` goes: nothing for straight to the server. A
// loopback host ("localhost", 127.0.0.0/8, ::1) is always reached straight,
// as Ollama's client and Chromium do, since a proxy elsewhere cannot reach
// this computer's own servers and one here would stand between Kiv and
// itself; any other host goes through the variable for its scheme unless
// no_proxy lists it ("*", a name and its subdomains, an address, or an
// address block such as 10.0.0.0/8).
std::optional<ProxyRoute> proxyFor(std::string_view url, const ProxyEnvironment& environment);

// Where a connection of our own (not curl's) reaches an HTTP proxy: the
// proxy's host (an IPv6 literal without brackets), its port (curl's 1080
// when the variable names none), and "user:password" when the variable
// carries them, for a Basic Proxy-Authorization.
struct ProxyAddress {
    std::string host;
    std::uint16_t port { 0 };
    std::string credentials;
};
// A refusal naming the proxy when the variable names no http:// proxy
// (socks5://, https://) or cannot be read.
std::expected<ProxyAddress, std::string> proxyAddressOf(const ProxyRoute& route);

// The words every outside call uses for the proxy: a refused tunnel (the
// proxy's status to CONNECT; a 407 says how to give it credentials), and
// what is added to a failure of a connection that went to the proxy.
std::string proxyRefusalText(std::string_view shownUrl, const ProxyRoute& route, long connectStatus);
// A 4xx or 5xx answer to a request that went through `route` (or straight,
// without one): who answered, the status, and what to do about a proxy's.
std::string statusAnswerText(std::string_view shownUrl, int status, Answerer answeredBy, const std::optional<ProxyRoute>& route);
std::string throughProxyNote(const ProxyRoute& route);

// Whether `host` (as a URL writes it, an IPv6 literal bracketed or not) is this computer.
bool isLoopbackHostName(std::string_view host);

} // namespace kiv::http
