/*
 * Feeds raw request heads through the gateway's own parser and hands what it extracts to the
 * checks that decide who a caller is and whether a route opens. Those checks return an optional
 * response: an empty one lets the request through, a filled one is the refusal to send. The
 * helpers shorten a refusal to its status and its error so that tables can compare them. The first
 * tests cover tokens, mesh identities and access levels, the middle ones the rules for counting as
 * this computer's own caller, and the last ones the guards that combine them.
 */
#include "KivBrain/BrainConfig.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Gateway/ProxyHeaders.h"
#include "KivText/Text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kiv::brain;
using kiv::config::AccessLevel;

namespace {

const std::string meshID(32, 'a');

// What the request reader takes from a head, as the checks get it.
RequestTrust trustOf(const std::string& headerText)
{
    // Heads come here without the closing blank line, and often without a line break after the
    // last field, so the parser must accept text cut off there.
    return parseRequestHead(headerText).trust;
}

// The bearer token the reader finds in a request with these header lines.
std::optional<std::string> request(const std::string& headers)
{
    // The request line and Host stay fixed, so only the lines a test adds can change the token.
    // With no usable Authorization line the result is empty, which the checks report as a missing
    // token.
    return trustOf("GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1:1984\r\n" + headers).bearer;
}

// The body as callers compare it: a token refusal's error alone, once it is
// seen to name the token the route takes and where that token is set.
std::string bodyOf(const std::optional<ResponseBytes>& response)
{
    if (!response)
        return "allowed";
    // The body starts four bytes after the start of the first blank line, so the response must
    // contain one.
    const auto body = response->substr(response->find("\r\n\r\n") + 4);
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no
    // object, so the raw body is returned and a failing comparison shows it.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("fix"))
        return body;
    EXPECT_THAT(parsed.value("fix", ""), testing::HasSubstr("Authorization: Bearer")) << body;
    EXPECT_FALSE(parsed.value("token", "").empty()) << body;
    // The hint's wording is checked above and left out here, so the tables need to spell out only
    // the error.
    return nlohmann::json { { "error", parsed["error"] } }.dump();
}

std::string statusOf(const std::optional<ResponseBytes>& response)
{
    // "HTTP/1.1 " is nine characters long, so the three after it are the status, such as "401".
    // The dashes stand for a request that was let through.
    return response ? response->substr(9, 3) : "---";
}

TokenVerifier acceptOnly(std::string good)
{
    // The closure owns its copy of the token, so the verifier stays valid after the argument is
    // gone. The comparison is exact.
    return [good = std::move(good)](const std::string& token) { return token == good; };
}

} // namespace

TEST(GatewayAuth, SingleTokenCheck)
{
    // The first field is the token the gateway was configured with; the headers are what the
    // caller sends.
    struct Case {
        std::optional<std::string> expected;
        std::string headers;
        std::string status;
        std::string body;
    };
    // The two errors are told apart by whether a token was read at all. "Basic s3cret" has none
    // and is "missing", while "Bearer \t x" still leaves something after the scheme and is
    // "invalid". Unlike the scheme, the token keeps its letter case: S3CRET does not match s3cret.
    const Case cases[] = {
        // Without a gateway token none opens the route: a caller is told which
        // token it takes and how to set one, never that the service is broken.
        { std::nullopt, "Authorization: Bearer s3cret", "401", R"({"error":"invalid token"})" },
        { "", "Authorization: Bearer s3cret", "401", R"({"error":"invalid token"})" },
        { std::nullopt, "", "401", R"({"error":"missing Bearer token"})" },
        { "s3cret", "", "401", R"({"error":"missing Bearer token"})" },
        // The scheme's name is matched without regard to case.
        { "s3cret", "Authorization: bearer s3cret", "---", "allowed" },
        { "s3cret", "Authorization: BEARER s3cret", "---", "allowed" },
        { "s3cret", "Authorization: bearer", "401", R"({"error":"missing Bearer token"})" },
        { "s3cret", "Authorization: Basic s3cret", "401", R"({"error":"missing Bearer token"})" },
        { "s3cret", "Authorization: Bearer wrong", "401", R"({"error":"invalid token"})" },
        { "s3cret", "Authorization: Bearer S3CRET", "401", R"({"error":"invalid token"})" },
        // The header value is trimmed first, so a bare "Bearer " has no token at all.
        { "s3cret", "Authorization: Bearer ", "401", R"({"error":"missing Bearer token"})" },
        { "s3cret", "Authorization: Bearer \t x", "401", R"({"error":"invalid token"})" },
        { "s3cret", "Authorization: Bearer s3cret \t", "---", "allowed" },
        { "s3cret", "AUTHORIZATION: Bearer s3cret", "---", "allowed" },
        { "s3cret", "Authorization:Bearer s3cret", "---", "allowed" },
        // The first Authorization line decides, whatever its scheme, for
        // every check that reads the token.
        { "s3cret", "Authorization: Bearer s3cret\r\nAuthorization: Bearer wrong", "---", "allowed" },
        { "s3cret", "Authorization: Bearer wrong\r\nAuthorization: Bearer s3cret", "401", R"({"error":"invalid token"})" },
        { "s3cret", "Authorization: Basic x\r\nAuthorization: Bearer s3cret", "401", R"({"error":"missing Bearer token"})" },
    };
    for (const auto& c : cases) {
        const auto rejection = authReject(request(c.headers), c.expected);
        EXPECT_EQ(statusOf(rejection), c.status) << c.headers;
        EXPECT_EQ(bodyOf(rejection), c.body) << c.headers;
        // An unset and an empty gateway token are treated alike: whatever the caller sent, the
        // refusal must then also say that the gateway was started without one.
        if (rejection && c.expected.value_or("").empty()) {
            EXPECT_THAT(*rejection, testing::HasSubstr("started without KIV_GATEWAY_TOKEN")) << c.headers;
        }
    }
}

TEST(GatewayAuth, BearerCheckWithoutVerifierFallsBackToGatewayToken)
{
    // The empty braces are an absent verifier, so the gateway token "tok" decides alone. The
    // results must match those of the two-argument form above.
    EXPECT_EQ(bodyOf(authReject(request(""), std::nullopt, {}, std::nullopt)), R"({"error":"missing Bearer token"})");
    EXPECT_EQ(statusOf(authReject(request("Authorization: bearer x"), "tok", {}, std::nullopt)), "401");
    EXPECT_EQ(bodyOf(authReject(request("Authorization: bearer x"), "tok", {}, std::nullopt)), R"({"error":"invalid token"})");
    EXPECT_FALSE(authReject(request("Authorization: bearer tok"), "tok", {}, std::nullopt));
    EXPECT_EQ(bodyOf(authReject(request("Authorization: Bearer nope"), "tok", {}, std::nullopt)), R"({"error":"invalid token"})");
    EXPECT_FALSE(authReject(request("Authorization: Bearer tok"), "tok", {}, std::nullopt));
}

TEST(GatewayAuth, MeshNodeIdentity)
{
    // A valid ID is exactly 32 hexadecimal digits in either letter case; 31, 33 or a single "g"
    // make it invalid.
    EXPECT_TRUE(isValidMeshAuthenticatedNodeID(meshID));
    EXPECT_TRUE(isValidMeshAuthenticatedNodeID("0123456789abcdefABCDEF0123456789"));
    EXPECT_FALSE(isValidMeshAuthenticatedNodeID(std::string(31, 'a')));
    EXPECT_FALSE(isValidMeshAuthenticatedNodeID(std::string(33, 'a')));
    EXPECT_FALSE(isValidMeshAuthenticatedNodeID(std::string(31, 'a') + "g"));
    EXPECT_FALSE(isValidMeshAuthenticatedNodeID(std::nullopt));

    // A mesh identity passes with no credentials at all, even with auth unconfigured.
    EXPECT_FALSE(authReject(request(""), std::nullopt, {}, meshID));
    // A malformed ID counts as no ID: the request is not let through but falls back to the token
    // check, which finds no token.
    EXPECT_EQ(statusOf(authReject(request(""), std::nullopt, {}, std::string(31, 'a'))), "401");
    EXPECT_EQ(resolveAccessLevel(request(""), std::nullopt, {}, meshID), AccessLevel::meshNode);
}

TEST(GatewayAuth, VerifierReplacesGatewayTokenForBearerButNotForAccessLevel)
{
    const TokenVerifier verifier = acceptOnly("device-token");
    const std::optional<std::string> gatewayToken = "gw-token";

    EXPECT_FALSE(authReject(request("Authorization: Bearer device-token"), gatewayToken, verifier, std::nullopt));
    // Once a verifier is set, this check asks it alone, so even the right gateway token is
    // refused. The access level below accepts either token and gives both the owner's level.
    EXPECT_EQ(bodyOf(authReject(request("Authorization: Bearer gw-token"), gatewayToken, verifier, std::nullopt)),
        R"({"error":"invalid token"})");
    EXPECT_EQ(bodyOf(authReject(request("Authorization: Bearer  "), gatewayToken, verifier, std::nullopt)),
        R"({"error":"missing Bearer token"})");

    EXPECT_EQ(resolveAccessLevel(request("Authorization: Bearer gw-token"), gatewayToken, verifier, std::nullopt), AccessLevel::owner);
    EXPECT_EQ(resolveAccessLevel(request("Authorization: Bearer device-token"), gatewayToken, verifier, std::nullopt), AccessLevel::owner);
    EXPECT_EQ(resolveAccessLevel(request("Authorization: Bearer other"), gatewayToken, verifier, std::nullopt), AccessLevel::anonymous);
    EXPECT_EQ(resolveAccessLevel(request(""), gatewayToken, verifier, std::nullopt), AccessLevel::anonymous);
    // With neither a gateway token nor a verifier no token can match, so the caller is anonymous.
    EXPECT_EQ(resolveAccessLevel(request("Authorization: Bearer x"), std::nullopt, {}, std::nullopt), AccessLevel::anonymous);
}

// The gateway token opens the rows a device's token opens where its road
// takes it: from this computer (a proxy here too) and over the TLS port.
TEST(GatewayAuth, WithAVerifierTheGatewayTokenOpensDeviceRowsWhereItsRoadTakesIt)
{
    const TokenVerifier verifier = acceptOnly("device-token");
    const std::optional<std::string> gatewayToken = "gw-token";
    // Builds credentials that differ only in the token, in whether the caller counts as local, and
    // in whether the gateway token is accepted on this connection. The mesh ID stays empty so that
    // it cannot open a route.
    auto credentials = [&](const std::optional<std::string>& bearer, bool loopback, bool takesToken) {
        return RequestCredentials { bearer, gatewayToken, verifier, std::nullopt, loopback, takesToken };
    };
    const auto gateway = request("Authorization: Bearer gw-token");
    const auto device = request("Authorization: Bearer device-token");
    // The caller is never local here, as a guard that lets local callers in would otherwise pass
    // without looking at the token. All four guards must then agree: the last flag matters to the
    // gateway token only, and it never stands in for a missing or wrong one.
    for (RouteGuard guard : { RouteGuard::bearer, RouteGuard::owner, RouteGuard::guarded, RouteGuard::guardedOwner }) {
        // Names the guard's number in a failure message, since the same checks run for each guard.
        SCOPED_TRACE(static_cast<int>(guard));
        EXPECT_FALSE(guardReject(guard, credentials(gateway, false, true)));
        EXPECT_EQ(statusOf(guardReject(guard, credentials(gateway, false, false))), "401");
        EXPECT_FALSE(guardReject(guard, credentials(device, false, false)));
        EXPECT_EQ(statusOf(guardReject(guard, credentials(std::nullopt, false, true))), "401");
        EXPECT_EQ(statusOf(guardReject(guard, credentials(request("Authorization: Bearer other"), false, true))), "401");
    }
    // This guard ignores the flag both ways: the gateway token passes without it, and a device's
    // token is refused even with it.
    EXPECT_FALSE(guardReject(RouteGuard::gatewayOnly, credentials(gateway, false, false)));
    EXPECT_EQ(statusOf(guardReject(RouteGuard::gatewayOnly, credentials(device, false, true))), "401");

    EXPECT_TRUE(takesGatewayToken("127.0.0.1", CallerTransport::plain));
    EXPECT_TRUE(takesGatewayToken("::ffff:127.0.0.1", CallerTransport::plain));
    EXPECT_TRUE(takesGatewayToken("10.0.0.7", CallerTransport::tls));
    EXPECT_FALSE(takesGatewayToken("10.0.0.7", CallerTransport::plain));
    EXPECT_FALSE(takesGatewayToken("127.0.0.2", CallerTransport::plain));
}

TEST(GatewayAuth, LoopbackAddress)
{
    for (const char* address : { "127.0.0.1", "::1", "localhost", "::ffff:127.0.0.1" })
        EXPECT_TRUE(isLoopbackAddress(address)) << address;
    for (const char* address : { "127.0.0.2", "::ffff:127.0.0.2", "::ffff:127.1.2.3", "10.0.0.1", "::ffff:10.0.0.1", "unknown", "" })
        EXPECT_FALSE(isLoopbackAddress(address)) << address;
}

TEST(GatewayAuth, LoopbackCallerNeedsLoopbackHostAndTrustedOrigin)
{
    const std::vector<std::string> allowed { "http://localhost:5173" };
    struct Case {
        const char* address;
        std::string headers;
        bool loopback;
    };
    const Case cases[] = {
        { "127.0.0.1", "Host: 127.0.0.1:1984", true },
        { "127.0.0.1", "Host: 127.0.0.1", true },
        { "::1", "Host: [::1]:1984", true },
        { "::ffff:127.0.0.1", "Host: LOCALHOST", true },
        { "127.0.0.1", "Host: localhost:1984\r\nOrigin: http://localhost:5173", true },
        { "127.0.0.2", "Host: 127.0.0.1:1984", false },
        { "10.0.0.7", "Host: 127.0.0.1:1984", false },
        { "127.0.0.1", "", false },
        { "127.0.0.1", "Host: evil.example", false },
        { "127.0.0.1", "Host: localhost.evil.example", false },
        { "127.0.0.1", "Host: 127.0.0.1:", false },
        { "127.0.0.1", "Host: 127.0.0.1:80x", false },
        { "127.0.0.1", "Host: 127.0.0.1:1984\r\nOrigin: https://evil.example", false },
        { "127.0.0.1", "Host: 127.0.0.1:1984\r\nOrigin: null", false },
    };
    for (const auto& c : cases) {
        // The path in the request line repeats the path argument of the call below, so keep the
        // two the same.
        const std::string text = "POST /v1/x HTTP/1.1\r\n" + c.headers;
        EXPECT_EQ(isLoopbackCaller(c.address, "/v1/x", trustOf(text), allowed), c.loopback) << c.address << " | " << c.headers;
    }
}

// A proxy on this machine passes on other machines' requests, and a page the
// gateway serves runs whatever script a downloaded template brought: neither
// speaks for the owner, though the page may still load the served pages.
TEST(GatewayAuth, ForwardedRequestsAndServedPagesAreNotTheOwner)
{
    struct Case {
        const char* path;
        std::string headers;
        bool loopback;
    };
    // A proxy's header refuses any path, even a served page. The Referer and Sec-Fetch rows depend
    // on the target: a Referer under /web/ is refused for /v1/foreman/tasks but accepted for
    // /web/ab12/style.css. A same-origin request to a /v1 path passes only when its destination is
    // a whole document; with a missing destination, or with "empty" or "iframe", it is refused.
    const Case cases[] = {
        { "/v1/foreman/tasks", "X-Forwarded-For: 10.0.0.7", false },
        { "/v1/foreman/tasks", "x-real-ip: 10.0.0.7", false },
        { "/v1/foreman/tasks", "Forwarded: for=10.0.0.7;proto=https", false },
        { "/v1/foreman/tasks", "Via: 1.1 nginx", false },
        { "/web/ab12/index.html", "X-Forwarded-For: 10.0.0.7", false },
        { "/v1/foreman/tasks", "Referer: http://127.0.0.1:1984/web/ab12/index.html", false },
        { "/v1/foreman/tasks", "Referer: /web/ab12/", false },
        { "/v1/foreman/tasks", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty", false },
        { "/v1/foreman/tasks", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: iframe", false },
        { "/v1/foreman/tasks", "Sec-Fetch-Site: same-origin", false },
        // What the user opens from the address bar, and the desktop's own calls.
        { "/v1/foreman/tasks", "Sec-Fetch-Site: none\r\nSec-Fetch-Dest: document", true },
        { "/v1/foreman/tasks", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: document", true },
        { "/v1/foreman/tasks", "Referer: http://127.0.0.1:1984/v1/health", true },
        { "/v1/foreman/tasks", "Accept: */*", true },
        // The served page's own files and pages.
        { "/web/ab12/style.css", "Referer: http://127.0.0.1:1984/web/ab12/index.html\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: style", true },
        { "/web/ab12/about.html", "Referer: http://127.0.0.1:1984/web/ab12/index.html\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: document", true },
    };
    for (const auto& c : cases) {
        const std::string text = std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:1984\r\n" + c.headers;
        // The list of allowed origins is empty because no row sends an Origin, so the outcome
        // rests on the other headers.
        EXPECT_EQ(isLoopbackCaller("127.0.0.1", c.path, trustOf(text), {}), c.loopback) << c.path << " | " << c.headers;
    }
}

// Every field of the one list, and the family members its prefixes stand
// for, makes a stranger of a loopback peer, alone and in any letter case.
TEST(GatewayAuth, EveryProxyHeaderMakesAStranger)
{
    std::vector<std::string> fields;
    // A name that ends in a dash is a prefix. It is replaced by four sample members, so
    // "x-forwarded-" becomes "x-forwarded-For", "x-forwarded-Host" and so on; other names are used
    // as they are.
    for (std::string_view name : proxyHeaderNames()) {
        if (!name.ends_with('-')) {
            fields.emplace_back(name);
            continue;
        }
        for (std::string_view member : { "For", "Host", "Proto", "Url" })
            fields.push_back(std::string(name) + std::string(member));
    }
    // The loop below tests whatever the list holds, so a name dropped from the list would go
    // unnoticed without this check.
    ASSERT_THAT(fields, testing::IsSupersetOf({ "x-forwarded-Host", "x-forwarded-Proto", "x-original-Url", "true-client-ip", "cf-connecting-ip",
                            "x-client-ip", "client-ip", "x-proxyuser-ip", "forwarded", "via", "x-real-ip" }));
    for (const auto& field : fields) {
        for (const auto& spelled : { field, kiv::text::asciiUppercased(field) }) {
            // Everything else in this head is what a local caller would send, so the added field
            // alone must cause the refusal.
            const std::string text = "GET /v1/mesh/status HTTP/1.1\r\nHost: 127.0.0.1:1984\r\n" + spelled + ": kiv.example";
            EXPECT_FALSE(isLoopbackCaller("127.0.0.1", "/v1/mesh/status", trustOf(text), {})) << spelled;
            // Checks the parser's own flag too, which shows that the refusal comes from the header
            // and not from some other rule.
            EXPECT_TRUE(trustOf(text).forwarded) << spelled;
        }
    }
    // Names that only look alike are a browser's own.
    EXPECT_TRUE(isLoopbackCaller("127.0.0.1", "/v1/mesh/status", trustOf("GET /v1/mesh/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded: no\r\nViaduct: 1"), {}));
}

// A sandboxed page says Origin "null": the served pages take it, no owner's
// route does, even when the configured list names "null".
TEST(GatewayAuth, AnOpaqueOriginReachesOnlyTheServedPages)
{
    const std::vector<std::string> allowed { "null" };
    const std::string head = " HTTP/1.1\r\nHost: 127.0.0.1:1984\r\nOrigin: null";
    EXPECT_TRUE(isLoopbackCaller("127.0.0.1", "/web/ab12/cards.json", trustOf("GET /web/ab12/cards.json" + head), allowed));
    // "/webhook" is in the list because it starts with the same letters as the served pages' path
    // but does not lie under "/web/".
    for (const char* path : { "/v1/foreman/tasks", "/v1/activity/brain-events", "/v1/chat/stream", "/webhook" })
        EXPECT_FALSE(isLoopbackCaller("127.0.0.1", path, trustOf(std::string("GET ") + path + head), allowed)) << path;
}

// An HTTP/1.0 client may leave Host out; no browser does.
TEST(GatewayAuth, AnHTTP10CallerWithoutHostIsThisComputersAsWithOne)
{
    EXPECT_TRUE(isLoopbackCaller("127.0.0.1", "/v1/sync/stream", trustOf("GET /v1/sync/stream HTTP/1.0\r\nAccept: */*"), {}));
    // A head that is just the request line, with no fields and no line break, must parse as well.
    EXPECT_TRUE(isLoopbackCaller("127.0.0.1", "/v1/sync/stream", trustOf("GET /v1/sync/stream HTTP/1.0"), {}));
    EXPECT_FALSE(isLoopbackCaller("127.0.0.1", "/v1/sync/stream", trustOf("GET /v1/sync/stream HTTP/1.1\r\nAccept: */*"), {}));
    // Only a missing Host is excused: one that is sent must still name this computer, and the
    // peer's address must still be loopback.
    EXPECT_FALSE(isLoopbackCaller("127.0.0.1", "/v1/sync/stream", trustOf("GET /v1/sync/stream HTTP/1.0\r\nHost: evil.example"), {}));
    EXPECT_FALSE(isLoopbackCaller("127.0.0.2", "/v1/sync/stream", trustOf("GET /v1/sync/stream HTTP/1.0"), {}));
}

TEST(GatewayAuth, RouteGuards)
{
    const auto noToken = request("");
    // Starts as a local caller with no token and no mesh ID. The steps below change this one
    // object, so their order matters.
    RequestCredentials credentials { noToken, "tok", {}, std::nullopt, true };

    EXPECT_FALSE(guardReject(RouteGuard::open, credentials));
    EXPECT_FALSE(guardReject(RouteGuard::level, credentials));
    EXPECT_FALSE(guardReject(RouteGuard::own, credentials));
    EXPECT_FALSE(guardReject(RouteGuard::guarded, credentials));
    // Being local does not help with these two guards; they want a token from every caller without
    // a mesh ID.
    EXPECT_EQ(statusOf(guardReject(RouteGuard::bearer, credentials)), "401");
    EXPECT_EQ(statusOf(guardReject(RouteGuard::mcp, credentials)), "401");

    // The guarded route opened above only because the caller was local. Without that it asks for a
    // token, until the mesh ID set next opens it again.
    credentials.loopbackCaller = false;
    EXPECT_EQ(bodyOf(guardReject(RouteGuard::guarded, credentials)), R"({"error":"missing Bearer token"})");
    credentials.meshNodeID = meshID;
    EXPECT_FALSE(guardReject(RouteGuard::guarded, credentials));

    const auto mcp = request("Authorization: Bearer " + BrainConfig::runtimeMCPToken());
    // Replacing the whole object also clears the mesh ID, so the outcome now depends on the token
    // alone.
    credentials = { mcp, "tok", {}, std::nullopt, false };
    EXPECT_FALSE(guardReject(RouteGuard::mcp, credentials));
    // The runtime token opens the mcp guard only; on a bearer route it is just a wrong token.
    EXPECT_EQ(bodyOf(guardReject(RouteGuard::bearer, credentials)), R"({"error":"invalid token"})");
}

TEST(GatewayAuth, ConstantTimeEquals)
{
    // Covers the answers, not the timing. Texts of different length are unequal even when one
    // begins with the other, as "abc" and "abcd" do, and two empty texts are equal, so a caller
    // must itself rule out an empty expected token.
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(constantTimeEquals("abc", ""));
}
