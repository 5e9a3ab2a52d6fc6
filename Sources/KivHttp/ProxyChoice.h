#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::http {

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

// Whether `host` (as a URL writes it, an IPv6 literal bracketed or not) is this computer.
bool isLoopbackHostName(std::string_view host);

} // namespace kiv::http
