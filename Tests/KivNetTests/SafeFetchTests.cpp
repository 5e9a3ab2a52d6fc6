/*
 * Drives safefetch and withDeadline against a scripted HTTP server on this machine and checks the
 * bodies, errors and limits that come back. A test registers its replies by method and path,
 * fetches through get() or the library call itself, then compares the text from describe() or the
 * typed FetchError. What went over the wire is read afterwards from server.requests(), in order of
 * arrival. Fetches without special needs share one session from plainSession(); those that need a
 * screen, a CA file or a redirect policy build their own. Two tests cancel from a second thread,
 * one of them with no server at all.
 */
#include "KivNet/SafeFetch.h"

#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace kiv::net {
namespace {

using namespace std::chrono_literals;
using test::HttpChunk;
using test::ReplyEnding;
using test::ScriptedReply;
using test::TestHttpServer;
using test::Transport;

// Limits only a broken exchange reaches, even on a loaded machine under
// sanitizers; tests of a limit set that one limit short.
constexpr double kGenerousIdle = 10;
// Twice the idle limit, so a peer that falls silent at once meets the idle limit first and the
// error tells which limit ended the exchange.
constexpr double kGenerousDeadline = 20;
// The expected messages spell this out as "64 bytes" and "peer declared 65", so a new value here
// means new strings there.
constexpr std::int64_t kCap = 64;

// Built on first use and const, so no test can leave a changed setting behind for the next one.
const FetchSession& plainSession()
{
    static const FetchSession session;
    return session;
}

// A plain GET with no body, headers or token. The default session is a reference to a static
// object, so it outlives the call.
FetchResult<std::string> get(const std::string& url, std::int64_t maxBytes = kCap, const FetchSession& session = plainSession())
{
    return safefetch::data(url, "GET", std::nullopt, {}, std::nullopt, maxBytes, kGenerousIdle, kGenerousDeadline, session);
}

// Folds both outcomes into one string, so a single comparison checks which one it was and what it
// carried. The "body: " prefix keeps a body that happens to read like an error from passing as
// one.
std::string describe(const FetchResult<std::string>& result)
{
    return result ? "body: " + *result : result.error().description();
}

// The reply streamed in pieces, with no Content-Length to warn of its size.
ScriptedReply streamed(const std::string& body)
{
    ScriptedReply reply;
    // substr stops at the end of the string, so the last piece may be short: 64 bytes go out as
    // six tens and a four, 65 as six tens and a five. The cap is thus crossed only in the seventh
    // piece, and a count that started afresh with each piece would miss it.
    for (std::size_t offset = 0; offset < body.size(); offset += 10)
        reply.chunks.push_back({ 0ms, body.substr(offset, 10) });
    return reply;
}

TEST(SafeFetch, EnforcesTheByteCap)
{
    TestHttpServer server;
    // The parentheses matter: in braces the two values would be taken as two characters instead of
    // a count and a fill character.
    const std::string atCap(kCap, 'a');
    const std::string overCap(kCap + 1, 'b');
    server.reply("GET", "/streamed-at-cap", streamed(atCap));
    server.reply("GET", "/streamed-over-cap", streamed(overCap));
    server.reply("GET", "/declared-at-cap", { .body = atCap });
    // Stalls after half its body: reading any of it would end in the idle limit instead.
    server.reply("GET", "/declared-over-cap", { .body = overCap, .ending = ReplyEnding::stall });
    server.reply("GET", "/declared-garbage", { .headers = { { "Content-Length", "99999999999999999999999" } }, .body = "tiny", .ending = ReplyEnding::hangUp });

    // Exactly 64 bytes pass both with and without a declared length, so the cap is inclusive.
    EXPECT_EQ(describe(get(server.url("/streamed-at-cap"))), "body: " + atCap);
    EXPECT_EQ(describe(get(server.url("/declared-at-cap"))), "body: " + atCap);
    // Without a declared length the excess shows only while reading, hence the "mid-stream"
    // wording; the declared case below is refused on the header alone and names the 65.
    EXPECT_EQ(describe(get(server.url("/streamed-over-cap"))), "SafeFetch: response body exceeded cap of 64 bytes mid-stream");
    auto declared = get(server.url("/declared-over-cap"));
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error().description(), "SafeFetch: response body exceeds cap of 64 bytes (peer declared 65)");
    EXPECT_EQ(declared.error().declared(), 65);
    // A length too large for 64 bits is no declaration; the body itself is under the cap.
    EXPECT_EQ(describe(get(server.url("/declared-garbage"))), "body: ti");

    // The errors are built directly, which checks the wording for the default cap of 10 * 1024 *
    // 1024 = 10485760 bytes without sending that much.
    EXPECT_EQ(FetchError::bodyExceedsCapMidStream(safefetch::defaultMaxBytes).description(),
        "SafeFetch: response body exceeded cap of 10485760 bytes mid-stream");
    EXPECT_EQ(FetchError::bodyExceedsCap(safefetch::defaultMaxBytes, 10485761).description(),
        "SafeFetch: response body exceeds cap of 10485760 bytes (peer declared 10485761)");
    // With no declared size the bracketed part is left out altogether, not filled with a zero.
    EXPECT_EQ(FetchError::bodyExceedsCap(5, std::nullopt).description(), "SafeFetch: response body exceeds cap of 5 bytes");
}

TEST(SafeFetch, NonSuccessCarriesAShortSnippet)
{
    TestHttpServer server;
    // Longer than both the 64-byte cap of get() and the 200-byte snippet, so the expected text
    // shows which of the two limits applies to an error body.
    const std::string large(1000, 'e');
    server.reply("GET", "/missing", { .status = 404, .body = "Not Found" });
    server.reply("GET", "/large", { .status = 500, .body = large });
    server.reply("GET", "/binary", { .status = 502, .body = "\xFF\xFE\x00\x01 gateway" });
    // "é" straddles the 200-byte cut, so the snippet is no valid text.
    server.reply("GET", "/split", { .status = 503, .body = std::string(199, 's') + "\xC3\xA9" + std::string(50, 't') });
    // The status is reported even when the body breaks off.
    server.reply("GET", "/broken", { .status = 500, .body = "half and half", .ending = ReplyEnding::hangUp });
    // An oversized body is no reason to hide the status.
    server.reply("GET", "/huge-error", { .status = 500, .body = std::string(kCap * 2, 'h') });

    EXPECT_EQ(describe(get(server.url("/missing"))), "SafeFetch: HTTP 404: Not Found");
    // 200 of the 1000 bytes appear although the cap is 64: data() holds the bodies of failed
    // statuses to the snippet length, not to the caller's cap.
    EXPECT_EQ(describe(get(server.url("/large"))), "SafeFetch: HTTP 500: " + std::string(200, 'e'));
    // 0xFF occurs nowhere in UTF-8, so the snippet is dropped whole; the status, the colon and the
    // space after it remain.
    EXPECT_EQ(describe(get(server.url("/binary"))), "SafeFetch: HTTP 502: ");
    // 199 bytes of "s" plus the first of the two bytes of "é" make 200. The cut leaves half a
    // character, and the whole snippet is dropped rather than just its last byte.
    EXPECT_EQ(describe(get(server.url("/split"))), "SafeFetch: HTTP 503: ");
    // hangUp breaks off halfway: 13 / 2 = 6 bytes, which is "half a".
    EXPECT_EQ(describe(get(server.url("/broken"))), "SafeFetch: HTTP 500: half a");
    // 2 * 64 = 128 bytes are over the cap but under the snippet length, so they show in full.
    EXPECT_EQ(describe(get(server.url("/huge-error"))), "SafeFetch: HTTP 500: " + std::string(kCap * 2, 'h'));

    // Fetched again because describe() gives back text only, while callers branch on the kind and
    // the status code.
    auto missing = get(server.url("/missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), FetchError::Kind::nonSuccess);
    EXPECT_EQ(missing.error().statusCode(), 404);
}

// Two results are nested here: the outer one says whether the exchange worked and kept to the cap,
// the inner one from body() whether the status was a success. Unlike with data(), the cap holds
// for error pages too.
TEST(SafeFetch, DataAllowingNonSuccessReturnsAnyStatusUnderTheCap)
{
    TestHttpServer server;
    const std::string page(300, 'p');
    server.reply("GET", "/missing", { .status = 404, .body = page });
    server.reply("GET", "/oversized", { .status = 404, .body = std::string(kCap + 1, 'o') });
    server.reply("GET", "/empty", { .status = 204 });

    auto fetch = [&](const std::string& path, std::int64_t cap) {
        return safefetch::dataAllowingNonSuccess(server.url(path), "GET", std::nullopt, {}, std::nullopt, cap, kGenerousIdle,
            kGenerousDeadline, plainSession());
    };
    auto missing = fetch("/missing", 1000);
    ASSERT_TRUE(missing) << missing.error().description();
    // The page of a 404 is reached only as the refusal it is.
    auto missingPage = missing->body();
    ASSERT_FALSE(missingPage);
    EXPECT_EQ(missingPage.error().statusCode, 404);
    // All 300 bytes come back, not the 200 of a snippet.
    EXPECT_EQ(missingPage.error().data, page);

    auto oversized = fetch("/oversized", kCap);
    ASSERT_FALSE(oversized);
    // 65 bytes against a cap of 64: the 404 does not excuse the size, so the outer result fails
    // and there is no reply to ask for a body.
    EXPECT_EQ(oversized.error().description(), "SafeFetch: response body exceeds cap of 64 bytes (peer declared 65)");

    auto empty = fetch("/empty", kCap);
    ASSERT_TRUE(empty) << empty.error().description();
    EXPECT_EQ(empty->statusCode(), 204);
    // A 204 has no body and still counts as success, with an empty string as its content.
    EXPECT_EQ(empty->body(), std::string());
}

TEST(SafeFetch, JsonAcceptsOnlyObjectsAndArrays)
{
    TestHttpServer server;
    struct Case {
        std::string body;
        // nullopt marks a body that must be refused.
        std::optional<nlohmann::json> parsed;
    };
    // In a nlohmann initializer list, pairs that start with a string make an object and other
    // lists an array, so the extra braces around "name" are the array. "42" and "\"text\"" are
    // valid JSON by themselves and are refused for having neither an object nor an array at the
    // top.
    const std::vector<Case> cases {
        { R"({"models":[{"name":"a"}]})", nlohmann::json { { "models", { { { "name", "a" } } } } } },
        { "[1,2]", nlohmann::json { 1, 2 } },
        { "", std::nullopt },
        { "42", std::nullopt },
        { "\"text\"", std::nullopt },
        { "{\"open\":", std::nullopt },
    };
    // Each case is served under its own index, so "[1,2]" is at "/1", and the second loop finds
    // the reply by the same number. The empty body goes out as a 204, which makes it a success
    // that has nothing to parse.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        KIV_GCC_STRING_CONCAT_BEGIN
        server.reply("GET", "/" + std::to_string(index), { .status = cases[index].body.empty() ? 204 : 200, .body = cases[index].body });
        KIV_GCC_STRING_CONCAT_END
    }

    for (std::size_t index = 0; index < cases.size(); ++index) {
        KIV_GCC_STRING_CONCAT_BEGIN
        auto result = safefetch::json(server.url("/" + std::to_string(index)), "GET", std::nullopt, {}, std::nullopt, kCap,
            kGenerousIdle, kGenerousDeadline, plainSession());
        KIV_GCC_STRING_CONCAT_END
        if (cases[index].parsed) {
            ASSERT_TRUE(result) << result.error().description();
            EXPECT_EQ(*result, *cases[index].parsed);
        } else {
            ASSERT_FALSE(result) << cases[index].body;
            EXPECT_EQ(result.error().description(), "SafeFetch: response is not valid JSON") << cases[index].body;
        }
    }
    // A failed fetch keeps its own error.
    auto missing = safefetch::json(server.url("/nothing"), "GET", std::nullopt, {}, std::nullopt, 1000, kGenerousIdle,
        kGenerousDeadline, plainSession());
    // No reply is registered for this path. The status is judged before any parsing, so the error
    // is nonSuccess and not the complaint about JSON.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), FetchError::Kind::nonSuccess);
}

// The token becomes a Bearer header and replaces an Authorization header given by the caller. An
// empty token counts as none: the caller's header then goes out as it is, and with neither of the
// two no such header is sent.
TEST(SafeFetch, SendsMethodBodyHeadersAndToken)
{
    TestHttpServer server;
    server.reply("PUT", "/item", { .body = "ok" });
    server.reply("GET", "/item", { .body = "ok" });

    struct Case {
        std::string method;
        std::optional<std::string> body;
        HeaderMap headers;
        std::optional<std::string> token;
        // The value the server must see; nullopt means the header must be absent, which is not the
        // same as empty.
        std::optional<std::string> authorization;
    };
    const std::vector<Case> cases {
        { "PUT", "{\"a\":1}", { { "Authorization", "Basic dXNlcg==" }, { "Content-Type", "application/json" } }, "secret", "Bearer secret" },
        { "GET", std::nullopt, { { "authorization", "Basic dXNlcg==" } }, "", "Basic dXNlcg==" },
        { "GET", std::nullopt, {}, "", std::nullopt },
        { "GET", std::nullopt, {}, std::nullopt, std::nullopt },
    };
    // The fetches run one after another, so the request at an index belongs to the case at that
    // index.
    for (const auto& c : cases) {
        auto result = safefetch::data(server.url("/item"), c.method, c.body, c.headers, c.token, kCap, kGenerousIdle,
            kGenerousDeadline, plainSession());
        ASSERT_TRUE(result) << result.error().description();
    }
    auto received = server.requests();
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(received.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(received[index].method, cases[index].method);
        // On the server's side a missing body and an empty one look the same, so both compare as
        // "".
        EXPECT_EQ(received[index].body, cases[index].body.value_or(""));
        EXPECT_EQ(received[index].header("Authorization"), cases[index].authorization) << index;
    }
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
}

// The idle limit covers the silence between pieces, the deadline the whole operation. Each half of
// the test makes one of them short and leaves the other out of reach.
TEST(SafeFetch, IdleLimitAndAbsoluteDeadline)
{
    TestHttpServer server;
    server.reply("GET", "/stall", { .chunks = { { 0ms, "head and a little" } }, .ending = ReplyEnding::stall });
    ScriptedReply trickle;
    // 30 pieces 200 ms apart last about 6 seconds. The gaps stay well under the idle limit of 1.0
    // and the 30 bytes under the cap of 64, so only the 2.5-second deadline can end this fetch.
    for (int index = 0; index < 30; ++index)
        trickle.chunks.push_back({ 200ms, "x" });
    server.reply("GET", "/trickle", trickle);

    auto stalled = safefetch::data(server.url("/stall"), "GET", std::nullopt, {}, std::nullopt, kCap, 0.3, kGenerousDeadline, plainSession());
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind(), FetchError::Kind::underlying);
    // underlyingError() is set only for some errors, so it is asserted before the next line
    // dereferences it.
    ASSERT_TRUE(stalled.error().underlyingError());
    EXPECT_EQ(stalled.error().underlyingError()->kind, http::HttpErrorKind::idleTimeout);
    EXPECT_TRUE(stalled.error().description().starts_with("SafeFetch: no data from")) << stalled.error().description();

    auto trickled = safefetch::data(server.url("/trickle"), "GET", std::nullopt, {}, std::nullopt, kCap, 1.0, 2.5, plainSession());
    ASSERT_FALSE(trickled);
    // The message gives whole seconds, so the limit of 2.5 reads as "2s".
    EXPECT_EQ(trickled.error().description(), "SafeFetch: operation exceeded absolute deadline of 2s");
}

TEST(SafeFetch, RunsOnTheCallersThreadAndSendsNothingPastItsDeadline)
{
    TestHttpServer server;
    server.reply("GET", "/ok", { .body = "fine" });
    FetchSession session;
    std::vector<std::thread::id> screenedOn;
    // The screen sees the URL before the fetch connects. nullopt means go on without pinned
    // addresses, and an unexpected string would refuse the URL.
    session.screen = [&](std::string_view) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        screenedOn.push_back(std::this_thread::get_id());
        return std::nullopt;
    };
    EXPECT_EQ(describe(get(server.url("/ok"), kCap, session)), "body: fine");
    // Comparing with a list of one id checks two things: the screen was called once, and on the
    // thread that called the fetch. The vector needs no lock for the same reason.
    EXPECT_EQ(screenedOn, std::vector<std::thread::id> { std::this_thread::get_id() });

    // Zero, a negative number and NaN all count as a deadline already past. NaN compares false
    // with every number, so a bare "deadline <= 0" would let it through.
    for (double deadline : { 0.0, -1.0, std::nan("") }) {
        auto late = safefetch::data(server.url("/ok"), "GET", std::nullopt, {}, std::nullopt, kCap, kGenerousIdle, deadline, plainSession());
        ASSERT_FALSE(late) << deadline;
        EXPECT_EQ(late.error().kind(), FetchError::Kind::absoluteTimeout) << deadline;
    }
    auto caller = http::CancellationToken::create();
    // Cancelled before the fetch starts, so the token has to be looked at before anything is sent
    // and not just while waiting for data.
    caller->cancel();
    auto cancelled = safefetch::data(
        server.url("/ok"), "GET", std::nullopt, {}, std::nullopt, kCap, kGenerousIdle, kGenerousDeadline, plainSession(), caller);
    ASSERT_FALSE(cancelled);
    ASSERT_TRUE(cancelled.error().underlyingError());
    EXPECT_EQ(cancelled.error().underlyingError()->kind, http::HttpErrorKind::cancelled);
    // Five fetches were made but one request arrived, the first; the three late ones and the
    // cancelled one never reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(SafeFetch, TransportFailuresAndBadURLs)
{
    // Fails without a server, and the message quotes the input as it was given.
    auto bad = get("not a url");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().description(), "SafeFetch: invalid URL 'not a url'");

    // A port nothing listens on: bind one, then let it go.
    std::uint16_t freePort = 0;
    {
        // The port number is copied out before the scope ends, because the destructor gives up the
        // listening socket.
        TestHttpServer closed;
        freePort = closed.port();
    }
    auto refused = get("http://127.0.0.1:" + std::to_string(freePort) + "/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), FetchError::Kind::underlying);
    // A refused connection has its own kind, apart from the timeouts and from a bad URL.
    EXPECT_EQ(refused.error().underlyingError()->kind, http::HttpErrorKind::connect);
}

TEST(SafeFetch, TrustsTheSessionsCertificates)
{
    TestHttpServer server(Transport::tls);
    server.reply("GET", "/secure", { .body = "sealed" });
    FetchSession trusting;
    // Trust is set for each session: only fetches made with this one accept the certificate of the
    // test server.
    trusting.caFile = server.caFile();
    EXPECT_EQ(describe(get(server.url("/secure"), kCap, trusting)), "body: sealed");
    // The same URL right after a success, so trust or an open connection carried over from the
    // other session would show up here as a body.
    auto untrusted = get(server.url("/secure"));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().underlyingError()->kind, http::HttpErrorKind::tls);
}

// Names under ".invalid" never resolve, so reaching the server through one
// proves the fetch connected to the addresses the screen handed out.
TEST(SafeFetch, ScreensAndPinsEveryHop)
{
    TestHttpServer server;
    // Pinning replaces the address of a host, not the port in the URL, so each made-up host name
    // must carry the server's real port.
    const auto port = std::to_string(server.port());
    server.reply("POST", "/start", { .status = 303, .headers = { { "Location", "http://second.invalid:" + port + "/next" } } });
    // A relative Location: it must be resolved against second.invalid, the host that sent it, and
    // not against the host the fetch began with.
    server.reply("GET", "/next", { .status = 302, .headers = { { "Location", "/last?x=1" } } });
    server.reply("GET", "/last", { .body = "arrived" });
    server.reply("GET", "/loop", { .status = 307, .headers = { { "Location", "/loop" } } });
    server.reply("GET", "/to-private", { .status = 302, .headers = { { "Location", "http://internal.invalid:" + port + "/last" } } });

    std::vector<std::string> screened;
    FetchSession session;
    // Leaves room for the two redirects from /start to /last, while /loop runs over it.
    session.maxRedirects = 3;
    session.screen = [&](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        // Recorded before the verdict, so the list holds each URL the fetch asked about, in order.
        screened.emplace_back(url);
        if (url.find("internal.invalid") != std::string_view::npos)
            return std::unexpected(std::string("Blocked: internal.invalid resolves to private IP 10.0.0.1 (SSRF protection)"));
        auto hostStart = url.find("://") + 3;
        auto host = std::string(url.substr(hostStart, url.find(':', hostStart) - hostStart));
        return http::PinnedAddresses { host, server.port(), { "127.0.0.1" } };
    };

    auto followed = safefetch::data("http://first.invalid:" + port + "/start", "POST", "{\"q\":1}", { { "Content-Type", "application/json" } },
        "secret", kCap, kGenerousIdle, kGenerousDeadline, session);
    ASSERT_TRUE(followed) << followed.error().description();
    EXPECT_EQ(*followed, "arrived");
    // Three hops, three screenings. The relative redirect reaches the screen as a full URL, query
    // included, so the screen never has to judge a bare path.
    EXPECT_EQ(screened, (std::vector<std::string> { "http://first.invalid:" + port + "/start", "http://second.invalid:" + port + "/next",
                            "http://second.invalid:" + port + "/last?x=1" }));
    auto received = server.requests();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].header("Authorization"), "Bearer secret");
    // 303 continues as a body-less GET, and the token stays with the origin it was meant for.
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_EQ(received[1].body, "");
    EXPECT_EQ(received[1].header("Content-Type"), std::nullopt);
    // Both names lead to the same server, yet the token is gone: the origin is judged by the URL,
    // not by the address behind it.
    EXPECT_EQ(received[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(received[2].target, "/last?x=1");

    auto blocked = get("http://first.invalid:" + port + "/to-private", kCap, session);
    ASSERT_FALSE(blocked);
    // The first hop was allowed and the second refused, which ends the whole fetch. The text of
    // the screen is passed on behind the usual prefix.
    EXPECT_EQ(blocked.error().description(), "SafeFetch: Blocked: internal.invalid resolves to private IP 10.0.0.1 (SSRF protection)");

    auto looping = get("http://first.invalid:" + port + "/loop", kCap, session);
    ASSERT_FALSE(looping);
    // Three redirects are followed, and the fourth is one more than maxRedirects allows.
    EXPECT_EQ(looping.error().description(), "SafeFetch: http://first.invalid:" + port + "/loop redirected more than 3 times");

    // Addresses for one host are no licence to connect to another.
    session.screen = [&](std::string_view) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
        // Address and port are right and only the host differs from the one in the URL, so the
        // name alone must cause the refusal.
        return http::PinnedAddresses { "other.invalid", server.port(), { "127.0.0.1" } };
    };
    auto mismatched = get("http://first.invalid:" + port + "/last", kCap, session);
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().underlyingError()->kind, http::HttpErrorKind::invalidRequest);
}

TEST(SafeFetch, RefusedRedirectsAreTheResponse)
{
    TestHttpServer server;
    server.reply("GET", "/moved", { .status = 301, .headers = { { "Location", "/elsewhere" } }, .body = "moved" });
    FetchSession refusing;
    refusing.redirects = RedirectPolicy::refuse;
    // With redirects refused, a 301 is handled like any other non-success status, with its own
    // body as the snippet.
    EXPECT_EQ(describe(get(server.url("/moved"), kCap, refusing)), "SafeFetch: HTTP 301: moved");
    // /elsewhere was never asked for.
    ASSERT_EQ(server.requests().size(), 1u);

    // The caller that walks the chain itself gets the hop it was offered.
    auto reply = safefetch::dataAllowingNonSuccess(server.url("/moved"), "GET", std::nullopt, {}, std::nullopt, kCap, 5, 5, refusing);
    ASSERT_TRUE(reply);
    auto hop = reply->body();
    ASSERT_FALSE(hop);
    EXPECT_EQ(hop.error().statusCode, 301);
    EXPECT_EQ(hop.error().data, "moved");
    // The Location is handed over as the server sent it, still relative, so the caller has to
    // resolve it against the URL it fetched.
    EXPECT_EQ(hop.error().location, "/elsewhere");
    EXPECT_EQ(server.requests().size(), 2u);
}

// withDeadline returns the operation's own value or error when that comes first. Otherwise it
// cancels the token it handed to the operation and reports the limit or the caller's cancellation
// instead.
TEST(WithDeadline, FirstToFinishDecides)
{
    auto value = withDeadline<int>(5, [](const auto&) -> FetchResult<int> { return 7; });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);

    auto ownError = withDeadline<int>(5, [](const auto&) -> FetchResult<int> { return std::unexpected(FetchError::nonSuccess(418, "teapot")); });
    ASSERT_FALSE(ownError);
    EXPECT_EQ(ownError.error().description(), "SafeFetch: HTTP 418: teapot");

    // An operation that only ends when told to: the deadline wins and waits for it.
    bool sawCancellation = false;
    // The lambda writes to a local variable by reference, which works only because withDeadline
    // does not return before the operation has ended.
    auto late = withDeadline<int>(0.05, [&](const std::shared_ptr<http::CancellationToken>& cancellation) -> FetchResult<int> {
        while (!cancellation->isCancelled())
            std::this_thread::sleep_for(1ms);
        sawCancellation = true;
        // Arrives after the deadline and is thrown away: a late value does not turn the timeout
        // into a success.
        return 1;
    });
    ASSERT_FALSE(late);
    EXPECT_TRUE(sawCancellation);
    EXPECT_EQ(late.error().kind(), FetchError::Kind::absoluteTimeout);
    EXPECT_EQ(late.error().description(), "SafeFetch: operation exceeded absolute deadline of 0s");

    auto caller = http::CancellationToken::create();
    // jthread joins in its destructor, and caller is declared before it, so the token is still
    // there when the thread uses it.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(20ms);
        caller->cancel();
    });
    // 60 seconds is far beyond the 20 ms of the canceller, so only the caller's token can end this
    // wait. The operation watches the token it was given and must see the cancellation through
    // that one.
    auto cancelled = withDeadline<int>(
        60, [](const std::shared_ptr<http::CancellationToken>& cancellation) -> FetchResult<int> {
            while (!cancellation->isCancelled())
                std::this_thread::sleep_for(1ms);
            return 1;
        },
        caller);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().underlyingError()->kind, http::HttpErrorKind::cancelled);
}

TEST(SafeFetch, CallerCancellationEndsAFetch)
{
    TestHttpServer server;
    // One byte and then silence, so the fetch is waiting for more when the cancellation comes. The
    // idle limit of 10 seconds is too far off to end it first.
    server.reply("GET", "/stall", { .chunks = { { 0ms, "x" } }, .ending = ReplyEnding::stall });
    auto caller = http::CancellationToken::create();
    std::jthread canceller([&] {
        std::this_thread::sleep_for(50ms);
        caller->cancel();
    });
    auto result = safefetch::data(server.url("/stall"), "GET", std::nullopt, {}, std::nullopt, kCap, kGenerousIdle, kGenerousDeadline,
        plainSession(), caller);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().underlyingError()->kind, http::HttpErrorKind::cancelled);
}

} // namespace
} // namespace kiv::net
