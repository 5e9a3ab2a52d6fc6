#pragma once

// The user's proxy answering instead of the server, each way an office
// proxy does: 502 with a page of its own, 407 asking for credentials, and
// as one that allows only CONNECT (403 for a plain request and, with no
// tunnel to open here, for CONNECT too). A program started with
// `pointedAt` sends every outside request, http and https alike, to it.

#include "KivTestSupport/TestHttpServer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::test {

struct RefusingProxyCase {
    const char* name;
    ScriptedReply answer;
    // The status the proxy gives, as an error naming it must quote it.
    std::string status;
    // Words of the proxy's own page, which no caller may take for its work.
    std::string page;
};

inline const std::vector<RefusingProxyCase>& refusingProxyCases()
{
    static const std::vector<RefusingProxyCase> cases {
        { "answering 502", { 502, { { "Content-Type", "text/html" } }, "<html>the office proxy has no route</html>" }, "502", "office proxy has no route" },
        { "asking for credentials",
            { 407, { { "Proxy-Authenticate", "Basic realm=\"office\"" }, { "Content-Type", "text/html" } }, "<html>sign in to the office proxy</html>" },
            "407", "sign in to the office proxy" },
        { "allowing only CONNECT", { 403, {}, "" }, "403", "" },
    };
    return cases;
}

// A proxy answering every method, CONNECT included, as the case says.
inline std::unique_ptr<TestHttpServer> refusingProxy(const RefusingProxyCase& c)
{
    auto proxy = std::make_unique<TestHttpServer>();
    for (const char* method : { "GET", "POST", "PUT", "HEAD", "CONNECT" })
        proxy->reply(method, "*", c.answer);
    return proxy;
}

// The variables that send every outside request through `proxyURL`, and
// the program's own loopback calls straight to it.
inline void pointedAt(std::map<std::string, std::string>& environment, const std::string& proxyURL)
{
    for (const char* variable : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY" })
        environment[variable] = proxyURL;
    environment["no_proxy"] = "localhost";
}

} // namespace kiv::test
