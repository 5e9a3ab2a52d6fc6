/*
 * Exercises the HTTP client over real sockets against scripted local servers: plain exchanges,
 * streaming, time-outs, size caps, cancellation, TLS and peers that do not speak HTTP. A test
 * scripts a reply for a method and path, sends a request with explicit limits, and checks either
 * the response or the kind and wording of the error. Many tests also read the server's list of
 * received requests, which shows whether a refusal came before or after anything was sent. The
 * streaming test passes network chunks on to the SSE and NDJSON parsers, which have to join pieces
 * cut at awkward places.
 */
#include "KivHttp/HttpClient.h"

#include "KivHttp/NdjsonSplitter.h"
#include "KivHttp/SseParser.h"
#include "KivTestSupport/NotHttpPeer.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kiv::http {
namespace {

using namespace std::chrono_literals;
using test::HttpChunk;
using test::ReplyEnding;
using test::ScriptedReply;
using test::TestHttpServer;
using test::Transport;

// Limits that only a broken exchange reaches, even on a loaded machine under
// sanitizers; tests of a limit set that one limit short.
RequestOptions quickOptions()
{
    RequestOptions options;
    options.connectTimeout = 10'000ms;
    options.idleTimeout = 10'000ms;
    // Longer than the idle limit, so a server that falls silent is reported as idle and not as
    // past the deadline.
    options.absoluteTimeout = 20'000ms;
    return options;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheReply)
{
    TestHttpServer server;
    // Replies are found by method and path alone: the request below adds ?limit=5 and still gets
    // this one.
    server.reply("POST", "/v1/items", { .status = 201, .headers = { { "X-Reply", "yes" }, { "Content-Type", "application/json" } }, .body = "{\"id\":1}" });
    server.reply("GET", "/v1/items", { .body = "[]" });
    HttpClient client;

    // C3 A9 is the UTF-8 form of é; the server must receive these two bytes unchanged.
    HttpRequest post { .method = "POST", .url = server.url("/v1/items?limit=5"), .headers = { { "Content-Type", "application/json" }, { "X-Kiv", "1" } }, .body = "{\"name\":\"caf\xC3\xA9\"}" };
    auto created = client.send(post, quickOptions());
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(created->status, 201);
    EXPECT_EQ(created->body, "{\"id\":1}");
    // Header names are compared without regard to case, as HTTP requires; a missing one gives
    // nullopt, not an empty string.
    EXPECT_EQ(created->headers.find("x-reply"), "yes");
    EXPECT_EQ(created->headers.find("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(created->headers.find("X-Absent"), std::nullopt);

    // No method is set here, and the server's record below shows that it went out as GET.
    auto listed = client.send({ .url = server.url("/v1/items") }, quickOptions());
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed->body, "[]");

    // A 4xx is no reply to read as one: an error naming who answered and
    // the status, the answer kept for a caller that reads refusals.
    server.reply("DELETE", "/nowhere", { .status = 404, .headers = { { "Content-Type", "application/json" } }, .body = R"({"error":"no such item"})" });
    auto missing = client.send({ .method = "DELETE", .url = server.url("/nowhere") }, quickOptions());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, HttpErrorKind::status);
    EXPECT_EQ(missing.error().message, "the server at " + server.url("/nowhere") + " answered HTTP 404 Not Found");
    EXPECT_FALSE(missing.error().throughProxy);
    // The checks below dereference the answer, so the test has to stop here if there is none.
    ASSERT_TRUE(missing.error().answer);
    EXPECT_EQ(missing.error().answer->status, 404);
    EXPECT_EQ(missing.error().answer->answeredBy, Answerer::server);
    EXPECT_EQ(missing.error().answer->body, R"({"error":"no such item"})");
    std::string streamed;
    bool headSeen = false;
    // Streaming treats a refusal the same way: neither callback runs, so a consumer is not fed an
    // error page as if it were data.
    auto streamedMissing = client.stream({ .method = "DELETE", .url = server.url("/nowhere") }, quickOptions(),
        [&](std::string_view chunk) {
            streamed.append(chunk);
            return true;
        },
        [&](const ResponseHead&) {
            headSeen = true;
            return true;
        });
    ASSERT_FALSE(streamedMissing);
    EXPECT_EQ(streamedMissing.error().kind, HttpErrorKind::status);
    EXPECT_FALSE(headSeen);
    EXPECT_EQ(streamed, "");
    // This call hands back the same 404 as an ordinary response, for callers that want to read the
    // refusal themselves.
    auto read = client.sendReadingRefusals({ .method = "DELETE", .url = server.url("/nowhere") }, quickOptions());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->status, 404);
    EXPECT_EQ(read->body, R"({"error":"no such item"})");

    auto received = server.requests();
    // One POST, one GET and three DELETEs: send, stream and sendReadingRefusals each made a
    // request of their own.
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/v1/items?limit=5");
    EXPECT_EQ(received[0].header("x-kiv"), "1");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    // An Expect header would ask the server for an interim 100 answer before the body is sent,
    // which costs a round trip or a wait.
    EXPECT_EQ(received[0].header("Expect"), std::nullopt);
    EXPECT_EQ(received[0].body, "{\"name\":\"caf\xC3\xA9\"}");
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_EQ(received[1].body, "");
    EXPECT_EQ(received[2].method, "DELETE");
}

TEST(HttpClient, BodyWithoutContentTypeIsNotLabelledAsAForm)
{
    TestHttpServer server;
    server.reply("PUT", "/raw", { .status = 204 });
    HttpClient client;
    // The caller names no type, so the server must see no Content-Type at all; a guessed one would
    // misdescribe the bytes.
    auto sent = client.send({ .method = "PUT", .url = server.url("/raw"), .body = "bytes" }, quickOptions());
    ASSERT_TRUE(sent) << sent.error().message;
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "PUT");
    EXPECT_EQ(received[0].body, "bytes");
    EXPECT_EQ(received[0].header("Content-Type"), std::nullopt);
}

TEST(HttpClient, RefusesRequestsThatCannotBeSentSafely)
{
    TestHttpServer server;
    HttpClient client;
    // Each row would change the meaning of the request if it were written out as given. The line
    // break would turn the rest of the value into a header of its own, and the space in the method
    // would put a second target into the request line. The last two have a URL that the client
    // cannot use at all.
    const std::vector<std::pair<const char*, HttpRequest>> cases = {
        { "line break in a header value", { .url = server.url("/x"), .headers = { { "X-Evil", "a\r\nX-Injected: 1" } } } },
        { "separator in a header name", { .url = server.url("/x"), .headers = { { "Bad Name", "v" } } } },
        { "method with a space", { .method = "GET /other", .url = server.url("/x") } },
        { "scheme other than http", { .url = "file:///etc/passwd" } },
        { "malformed URL", { .url = "http://[::1" } },
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        auto result = client.send(request, quickOptions());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, HttpErrorKind::invalidRequest) << result.error().message;
    }
    // The first three rows point at a running server, so its empty list shows that they were
    // refused before sending.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, EachLimitEndsTheRequestWithItsOwnError)
{
    const std::string hundred(100, 'x');
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::chrono::milliseconds idle;
        std::chrono::milliseconds absolute;
        // Counts body bytes. The cap is tested both on a length the server declares and on what
        // has arrived so far.
        std::size_t maxBody;
        bool cancelAfterFirstChunk;
        HttpErrorKind expected;
        // Only a part of the message is compared, the part that names the limit or the cause; the
        // URL is checked separately for all rows.
        const char* messagePart;
    };
    // 40 chunks at 50 ms apart take 2000 ms, far past the 400 ms deadline. No gap comes near the
    // idle limit of 10 s, and 40 * 5 = 200 bytes stay under the cap of 1000, so only the absolute
    // limit can end it.
    std::vector<HttpChunk> slowTrickle;
    for (int i = 0; i < 40; ++i)
        slowTrickle.push_back({ 50ms, "tick\n" });
    // The two size rows fail at different moments. Two chunks of 100 bytes each fit under 150 and
    // only their sum of 200 does not, so that row fails while reading; the plain body declares its
    // 100 bytes up front and is refused against the cap of 50 by that number.
    const std::vector<Case> cases = {
        { "silent after the first chunk", { .chunks = { { 0ms, "data: 1\n\n" } }, .ending = ReplyEnding::stall },
            300ms, 20'000ms, 1000, false, HttpErrorKind::idleTimeout, "for 300 ms (idle time-out)" },
        { "silent mid-body", { .body = hundred, .ending = ReplyEnding::stall },
            300ms, 20'000ms, 1000, false, HttpErrorKind::idleTimeout, "(idle time-out)" },
        { "steady trickle past the deadline", { .chunks = slowTrickle },
            10'000ms, 400ms, 1000, false, HttpErrorKind::absoluteTimeout, "within 400 ms (absolute time-out)" },
        { "streamed body over the cap", { .chunks = { { 0ms, hundred }, { 0ms, hundred } } },
            10'000ms, 20'000ms, 150, false, HttpErrorKind::tooLarge, "larger than the limit of 150 bytes" },
        { "declared length over the cap", { .body = hundred },
            10'000ms, 20'000ms, 50, false, HttpErrorKind::tooLarge, "declares 100 bytes" },
        { "cancelled while the server stalls", { .chunks = { { 0ms, "data: 1\n\n" } }, .ending = ReplyEnding::stall },
            10000ms, 20000ms, 1000, true, HttpErrorKind::cancelled, "was cancelled" },
        { "server hangs up mid-body", { .body = hundred, .ending = ReplyEnding::hangUp },
            10'000ms, 20'000ms, 1000, false, HttpErrorKind::connectionLost, "before the reply was complete" },
    };

    TestHttpServer server;
    HttpClient client;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server.reply("GET", "/limit", testCase.reply);
        RequestOptions options = quickOptions();
        options.idleTimeout = testCase.idle;
        options.absoluteTimeout = testCase.absolute;
        options.maxBodyBytes = testCase.maxBody;
        // A fresh token for each row: one that has been cancelled would stop the next request
        // before it started.
        options.cancellation = CancellationToken::create();

        // Carries the signal from the chunk callback to the cancelling thread, so the cancel comes
        // after the first chunk has arrived and while the server stalls, not before the transfer
        // has begun.
        std::promise<void> firstChunk;
        bool sawChunk = false;
        // Declared after the promise, so it is destroyed first: its destructor joins the thread
        // while the promise still exists.
        std::jthread canceller;
        if (testCase.cancelAfterFirstChunk) {
            // The thread owns the future and its own copy of the token handle, so it does not
            // touch the options that the transfer is using.
            canceller = std::jthread([future = firstChunk.get_future(), token = options.cancellation]() mutable {
                future.wait();
                token->cancel();
            });
        }
        auto result = client.stream({ .url = server.url("/limit") }, options, [&](std::string_view) {
            // The callback runs for each chunk, but a promise may be set only once and throws the
            // second time; exchange lets just the first call through.
            if (!std::exchange(sawChunk, true))
                firstChunk.set_value();
            return true;
        });
        // Covers a transfer that ended before any chunk came. Without this the cancelling thread
        // would wait forever, and its join at the end of the row would hang the test.
        if (!sawChunk)
            firstChunk.set_value();
        // Comes after the promise is set, since a failed ASSERT returns from the test and joins
        // the thread on the way out.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, testCase.expected) << result.error().message;
        EXPECT_NE(result.error().message.find(testCase.messagePart), std::string::npos) << result.error().message;
        EXPECT_NE(result.error().message.find(server.url("/limit")), std::string::npos) << result.error().message;
    }
    // The server outlived every client that left early.
    server.reply("GET", "/after", { .body = "still here" });
    auto after = client.send({ .url = server.url("/after") }, quickOptions());
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, "still here");
}

TEST(HttpClient, TokenCancelledBeforeTheStartSendsNothing)
{
    TestHttpServer server;
    RequestOptions options = quickOptions();
    options.cancellation = CancellationToken::create();
    // Cancelled before the call, so the client has to look at the token before it sends and not
    // only while it waits for data.
    options.cancellation->cancel();
    auto result = HttpClient().send({ .url = server.url("/x") }, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::cancelled);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, CallbacksCanStopTheTransferWithoutAnError)
{
    TestHttpServer server;
    // The server stalls after the second chunk instead of ending the reply, so only a callback can
    // bring a quick and successful end. Without one the idle limit would turn this into an error.
    server.reply("GET", "/events", { .headers = { { "Content-Type", "text/event-stream" } }, .chunks = { { 0ms, "one" }, { 50ms, "two" } }, .ending = ReplyEnding::stall });
    HttpClient client;

    std::string received;
    auto stoppedInBody = client.stream({ .url = server.url("/events") }, quickOptions(), [&](std::string_view chunk) {
        received.append(chunk);
        // False means that enough was read. The second chunk, due 50 ms later, must not be
        // delivered any more.
        return false;
    });
    // A stop by the caller counts as success, and the status that was already received is still
    // returned.
    ASSERT_TRUE(stoppedInBody) << stoppedInBody.error().message;
    EXPECT_EQ(stoppedInBody->status, 200);
    EXPECT_EQ(received, "one");

    int chunks = 0;
    // The head callback returns false when the type is text/event-stream, as it is here, so the
    // transfer ends before the body callback runs even once. The body callback counts its calls to
    // prove that.
    auto stoppedAtHead = client.stream(
        { .url = server.url("/events") }, quickOptions(), [&](std::string_view) { return ++chunks, true; },
        [](const ResponseHead& head) { return head.headers.find("content-type") != "text/event-stream"; });
    ASSERT_TRUE(stoppedAtHead) << stoppedAtHead.error().message;
    EXPECT_EQ(chunks, 0);
}

TEST(HttpClient, StreamsSseAndNdjsonWholeAcrossNetworkChunks)
{
    TestHttpServer server;
    // The cuts fall inside "data:", inside the CRLF and inside "é" (C3 A9) and "😀" (F0 9F 98 80).
    server.reply("POST", "/sse", { .headers = { { "Content-Type", "text/event-stream" } },
                                     .chunks = { { 0ms, "event: delta\r\nda" }, { 20ms, "ta: caf\xC3" }, { 20ms, "\xA9\r" }, { 20ms, "\n\r\ndata: \xF0\x9F" }, { 20ms, "\x98\x80\n\n" } } });
    server.reply("POST", "/ndjson", { .chunks = { { 0ms, "{\"t\":\"\xC3" }, { 20ms, "\xA9\"}\n{\"done\"" }, { 20ms, ":true}\n" } } });
    HttpClient client;

    // The parser keeps unfinished input between calls, so one object must serve the whole stream.
    // With a new one for each chunk, "da" and "ta: caf" would never meet.
    SseParser parser;
    std::vector<SseEvent> events;
    auto sse = client.stream({ .method = "POST", .url = server.url("/sse"), .body = "{}" }, quickOptions(), [&](std::string_view chunk) {
        // One chunk may complete no event, one or several, so the result is walked as a list.
        for (auto& event : parser.feed(chunk))
            events.push_back(std::move(event));
        return true;
    });
    ASSERT_TRUE(sse) << sse.error().message;
    // The first event ends with a blank CRLF line and the second with a bare LF one; the parser
    // has to take both.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "delta");
    EXPECT_EQ(events[0].data, "caf\xC3\xA9");
    EXPECT_EQ(events[1].data, "\xF0\x9F\x98\x80");

    // Works like the parser above: the second chunk completes the first line and begins the next,
    // which waits in the splitter for the third chunk. The line breaks are not part of the
    // results.
    NdjsonSplitter splitter;
    std::vector<std::string> lines;
    auto ndjson = client.stream({ .method = "POST", .url = server.url("/ndjson"), .body = "{}" }, quickOptions(), [&](std::string_view chunk) {
        for (auto& line : splitter.feed(chunk))
            lines.push_back(std::move(line));
        return true;
    });
    ASSERT_TRUE(ndjson) << ndjson.error().message;
    EXPECT_EQ(lines, (std::vector<std::string> { "{\"t\":\"\xC3\xA9\"}", "{\"done\":true}" }));
}

TEST(HttpClient, HttpsWorksWithTheServersCaFileAndFailsCleanlyWithoutIt)
{
    TestHttpServer server(Transport::tls);
    server.reply("GET", "/secure", { .body = "secret" });
    HttpClient client;

    RequestOptions trusting = quickOptions();
    // The test server's certificate is vouched for by its own CA file, so trust has to be granted
    // for this request by naming that file.
    trusting.caFile = server.caFile();
    auto trusted = client.send({ .url = server.url("/secure") }, trusting);
    ASSERT_TRUE(trusted) << trusted.error().message;
    EXPECT_EQ(trusted->body, "secret");

    // Same server and path but without the CA file: the trust given above must not carry over to
    // later requests of the same client.
    auto untrusted = client.send({ .url = server.url("/secure") }, quickOptions());
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, HttpErrorKind::tls) << untrusted.error().message;
    EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
    // Only the trusted request was recorded. The other ended in the TLS handshake, before any HTTP
    // was sent.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, ClosedPortGivesAConnectError)
{
    std::string url;
    {
        // The server lives only inside this block. Its end closes the port, while the URL outlives
        // it and now points at a port where nobody listens.
        TestHttpServer gone;
        url = gone.url("/x");
    }
    auto result = HttpClient().send({ .url = url }, quickOptions());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::connect) << result.error().message;
    EXPECT_NE(result.error().message.find("cannot connect to " + url), std::string::npos) << result.error().message;

    // Modules that report plain errors pass it on with KIV_TRY.
    auto fetchBody = [&]() -> Expected<std::string> {
        // On failure KIV_TRY returns from the lambda with the error, here turned from the client's
        // own type into the plain one of Expected. The message must survive that, as it is all
        // that such a caller gets; the return below is reached only on success.
        auto response = KIV_TRY(HttpClient().send({ .url = url }, quickOptions()));
        return response.body;
    };
    auto passedOn = fetchBody();
    ASSERT_FALSE(passedOn);
    EXPECT_TRUE(passedOn.error().message.starts_with("cannot connect to " + url)) << passedOn.error().message;
}

// ".invalid" never resolves, as no name does on a machine without a network.
TEST(HttpClient, ANameThatDoesNotResolvePointsAtTheNetwork)
{
    auto result = HttpClient().send({ .url = "http://kiv-test.invalid/v1/messages" }, quickOptions());
    ASSERT_FALSE(result);
    // Shares its kind with the closed port above; only the wording, "cannot reach" against "cannot
    // connect to", tells the two apart.
    EXPECT_EQ(result.error().kind, HttpErrorKind::connect) << result.error().message;
    EXPECT_TRUE(result.error().message.starts_with("cannot reach http://kiv-test.invalid/v1/messages: ")) << result.error().message;
    EXPECT_TRUE(result.error().message.ends_with("; check this computer's network connection (the name did not resolve)")) << result.error().message;
}

TEST(HttpClient, APeerThatAnswersSomethingOtherThanHttpIsAProtocolErrorNotABadRequest)
{
    // Bytes with no status line (read as HTTP/0.9), and a status line of another protocol.
    for (const auto* answer : { "hello there, this is not a web server\n", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "HTTP/1.1 abc OK\r\n\r\n" }) {
        // The third answer names the right protocol but has "abc" where the status number belongs,
        // so it must fail in the same way as the other two.
        test::NotHttpPeer peer(answer);
        const auto url = peer.baseUrl() + "/v1/tools";
        auto result = HttpClient().send({ .url = url }, quickOptions());
        ASSERT_FALSE(result) << answer;
        EXPECT_EQ(result.error().kind, HttpErrorKind::protocol) << answer << ": " << result.error().message;
        // The message puts the fault in the reply and names the full URL, which points to a wrong
        // address or port and not to the request.
        EXPECT_TRUE(result.error().message.starts_with("the reply from " + url + " is not valid HTTP")) << result.error().message;
    }
    // A URL no client can send stays the caller's fault.
    auto unsent = HttpClient().send({ .url = "gopher://127.0.0.1/x" }, quickOptions());
    // The scheme is refused before any connection is made, so the kind differs from that of the
    // peers above.
    ASSERT_FALSE(unsent);
    EXPECT_EQ(unsent.error().kind, HttpErrorKind::invalidRequest) << unsent.error().message;
}

TEST(HttpClient, MessagesNeverShowCredentialsOrQueries)
{
    // User name, password, query and fragment are dropped, while scheme, host, port and path stay,
    // enough to tell which endpoint a message is about.
    EXPECT_EQ(displayUrl("https://user:pw@api.example.com:8443/v1/x?key=SECRET#frag"), "https://api.example.com:8443/v1/x");
    EXPECT_EQ(displayUrl("http://127.0.0.1:1984/v1/chat"), "http://127.0.0.1:1984/v1/chat");
    EXPECT_EQ(displayUrl("http://host?token=a@b"), "http://host");
}

} // namespace
} // namespace kiv::http
