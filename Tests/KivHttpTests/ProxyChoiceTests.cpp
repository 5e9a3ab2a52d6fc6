/*
 * Runs a table of URLs through proxyFor and compares both the proxy chosen and the variable it
 * came from. routeOf folds the two into one string, so the right proxy credited to the wrong
 * variable still fails. The table uses separate http and https proxies with a mixed noProxy list.
 * The checks after it share one environment whose noProxy is reassigned between them, so their
 * order matters.
 */
#include "KivHttp/ProxyChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kiv::http::ProxyEnvironment;
using kiv::http::proxyFor;

namespace {

// An empty route reads as "straight", so "not a url" gives the same answer as a URL that is
// reached directly.
std::string routeOf(std::string_view url, const ProxyEnvironment& environment)
{
    auto route = proxyFor(url, environment);
    return route ? route->proxy + " (" + route->variable + ")" : "straight";
}

} // namespace

// Where each request goes under one set of variables a user behind a proxy
// has: this computer always straight, the rest as curl reads no_proxy.
TEST(ProxyChoice, ThisComputerIsReachedStraightAndTheRestAsCurlReadsTheVariables)
{
    ProxyEnvironment environment;
    environment.httpProxy = "http://proxy.lan:3128";
    environment.httpsProxy = "http://proxy.lan:3129";
    environment.noProxy = "localhost, .corp.example,intranet ,10.0.0.0/8,192.168.1.7,fd00::/8";
    const std::pair<const char*, std::string> cases[] = {
        { "http://127.0.0.1:11434/api/tags", "straight" },
        { "http://127.9.8.7:1984/v1/health", "straight" },
        { "http://localhost:8188/prompt", "straight" },
        { "http://LOCALHOST./x", "straight" },
        { "http://[::1]:1984/v1/agents", "straight" },
        { "http://[::ffff:127.0.0.1]:1984/", "straight" },
        { "http://kiv.localhost/", "straight" },
        { "https://example.com/", "http://proxy.lan:3129 (https_proxy)" },
        { "http://example.com/", "http://proxy.lan:3128 (http_proxy)" },
        { "https://93.184.215.14/", "http://proxy.lan:3129 (https_proxy)" },
        { "https://git.corp.example/", "straight" },
        { "https://corp.example/", "straight" },
        { "https://notcorp.example/", "http://proxy.lan:3129 (https_proxy)" },
        { "http://intranet/", "straight" },
        { "http://intranet.other/", "http://proxy.lan:3128 (http_proxy)" },
        { "http://10.20.30.40/", "straight" },
        { "http://11.20.30.40/", "http://proxy.lan:3128 (http_proxy)" },
        { "http://192.168.1.7/", "straight" },
        { "http://192.168.1.8/", "http://proxy.lan:3128 (http_proxy)" },
        { "http://[fd12::1]/", "straight" },
        { "http://[2001:db8::1]/", "http://proxy.lan:3128 (http_proxy)" },
        { "not a url", "straight" },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(routeOf(url, environment), expected) << url;

    ProxyEnvironment everywhere;
    everywhere.allProxy = "socks5h://proxy.lan:1080";
    // The reported name is taken from this field, whereas the table's routes name http_proxy and
    // https_proxy without the test setting them.
    everywhere.allVariable = "ALL_PROXY";
    EXPECT_EQ(routeOf("https://example.com/", everywhere), "socks5h://proxy.lan:1080 (ALL_PROXY)");
    EXPECT_EQ(routeOf("http://127.0.0.1:11434/", everywhere), "straight");
    everywhere.noProxy = "*";
    EXPECT_EQ(routeOf("https://example.com/", everywhere), "straight");
    // Blanks part entries as commas do, as curl reads them.
    everywhere.noProxy = "foo.test origin.test\tother.test";
    for (const char* listed : { "http://origin.test/", "http://foo.test/", "https://other.test/" })
        EXPECT_EQ(routeOf(listed, everywhere), "straight") << listed;
    EXPECT_EQ(routeOf("http://nothere.test/", everywhere), "socks5h://proxy.lan:1080 (ALL_PROXY)");
    EXPECT_EQ(routeOf("https://example.com/", ProxyEnvironment {}), "straight");
}
