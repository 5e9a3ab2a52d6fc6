#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Gateway/ChunkedBodyDecoder.h"
#include "NoRouteAnswer.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include "KivBrain/Gateway/HTTPRequest.h"

#include "GatewayPoolWait.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivConfig/KIVVersion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace kiv::brain;
using kiv::test::bodyOf;
using kiv::test::roundTrip;
using kiv::test::GatewayTestClient;
using kiv::test::getRequest;
using kiv::test::statusLineOf;
using testing::ElementsAre;

namespace {

// Records what reaches the pairing router and answers only "/pair/echo", so
// the tests can see the body the connection step read.
class RecordingPairingRouter : public PairingRouter {
public:
    std::optional<PairingHTTPResponse> handle(const PairingHTTPRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (request.path != "/pair/echo")
            return std::nullopt;
        return PairingHTTPResponse { 200, { { "Content-Type", "text/plain" } }, request.method + ":" + request.body };
    }
    std::vector<PairingHTTPRequest> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    std::mutex m_mutex;
    std::vector<PairingHTTPRequest> m_requests;
};

GatewayOptions loopbackOptions(ConnectionLimits limits = {})
{
    GatewayOptions options;
    options.bindHost = "127.0.0.1";
    options.port = 0;
    options.limits = limits;
    return options;
}

struct RunningGateway {
    explicit RunningGateway(GatewayServices services = {}, ConnectionLimits limits = {})
        : server(loopbackOptions(limits), std::make_shared<BrainRoutes>(std::move(services)))
    {
        auto started = server.start();
        EXPECT_TRUE(started.has_value());
        port = server.boundPort().value_or(0);
    }
    GatewayServer server;
    std::uint16_t port { 0 };
};

} // namespace

TEST(GatewayServerTests, PortZeroBindsAChosenPortAndStopReleasesIt)
{
    RunningGateway gateway;
    EXPECT_TRUE(gateway.server.isRunning());
    EXPECT_NE(gateway.port, 0);
    EXPECT_TRUE(gateway.server.start().has_value()) << "a second start while listening is a no-op";
    EXPECT_EQ(gateway.server.boundPort(), gateway.port);

    gateway.server.stop();
    EXPECT_FALSE(gateway.server.isRunning());
    EXPECT_FALSE(gateway.server.boundPort().has_value());
    EXPECT_THROW(GatewayTestClient client(gateway.port), boost::system::system_error);
}

// Every network loop listens; a stop closes them all and a second start
// opens them all again.
TEST(GatewayServerTests, ListensAgainAfterAStopAndAnswersConcurrentCallers)
{
    RunningGateway gateway;
    gateway.server.stop();
    ASSERT_TRUE(gateway.server.start().has_value());
    const auto port = gateway.server.boundPort().value_or(0);

    constexpr int callers = 4;
    constexpr int requestsEach = 25;
    std::atomic<int> answered { 0 };
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&] {
            for (int i = 0; i < requestsEach; ++i) {
                if (statusLineOf(roundTrip(port, getRequest("/v1/health"))) == "HTTP/1.1 200 OK")
                    ++answered;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(answered.load(), callers * requestsEach);
    gateway.server.stop();
    EXPECT_THROW(GatewayTestClient client(port), boost::system::system_error);
}

// Many connections open make the second network thread accept on a copy of
// the listening socket; every caller is still answered, and once stopped no
// copy keeps the port.
TEST(GatewayServerTests, BusyGatewayAnswersEveryCallerAndStopReleasesThePort)
{
    RunningGateway gateway;
    const auto port = gateway.port;
    std::vector<std::unique_ptr<GatewayTestClient>> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back(std::make_unique<GatewayTestClient>(port));
    ASSERT_TRUE(kiv::brain::test::poolCounted(gateway.server, 40));

    constexpr int callers = 4;
    constexpr int requestsEach = 20;
    std::atomic<int> answered { 0 };
    const auto callAll = [&] {
        std::vector<std::thread> threads;
        for (int caller = 0; caller < callers; ++caller) {
            threads.emplace_back([&] {
                for (int i = 0; i < requestsEach; ++i) {
                    if (statusLineOf(roundTrip(port, getRequest("/v1/health"))) == "HTTP/1.1 200 OK")
                        ++answered;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    };
    callAll();
    EXPECT_EQ(answered.load(), callers * requestsEach);
    idle.clear();
    callAll();
    EXPECT_EQ(answered.load(), 2 * callers * requestsEach) << "answered again once the gateway is quiet";
    gateway.server.stop();
    EXPECT_THROW(GatewayTestClient client(port), boost::system::system_error);
}

TEST(GatewayServerTests, PortHeldByAnotherListenerFailsWithPortInUse)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io, { boost::asio::ip::make_address("127.0.0.1"), 0 });
    auto heldPort = holder.local_endpoint().port();

    auto options = loopbackOptions();
    options.port = heldPort;
    GatewayServer server(options, std::make_shared<BrainRoutes>(GatewayServices {}));
    auto started = server.start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), BrainError::portInUse(heldPort));
    EXPECT_EQ(started.error().description(), BrainError::portInUse(heldPort).description());
    EXPECT_FALSE(server.isRunning());
}

// Every network loop accepts on the port: a second gateway (another copy of
// the program) must not quietly take a share of the callers.
TEST(GatewayServerTests, PortOfARunningGatewayIsInUseForASecondOne)
{
    RunningGateway first;
    auto options = loopbackOptions();
    options.port = first.port;
    GatewayServer second(options, std::make_shared<BrainRoutes>(GatewayServices {}));
    auto started = second.start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), BrainError::portInUse(first.port));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(statusLineOf(roundTrip(first.port, getRequest("/v1/health"))), "HTTP/1.1 200 OK");
}

TEST(GatewayServerTests, HealthAnswersOnlineWithVersionAndFeaturesWithOrWithoutCredentials)
{
    RunningGateway gateway;
    for (auto extra : { "", "Authorization: Bearer not-a-token\r\n", "Authorization: bearer x\r\n" }) {
        for (auto target : { "/v1/health", "/v1/health?x=1" }) {
            auto response = roundTrip(gateway.port, getRequest(target, extra));
            ASSERT_EQ(statusLineOf(response), "HTTP/1.1 200 OK") << target << " " << extra;
            EXPECT_THAT(response, testing::HasSubstr("Content-Type: application/json\r\n"));
            auto body = nlohmann::json::parse(bodyOf(response));
            EXPECT_EQ(body["status"], "online");
            EXPECT_EQ(body["brain"], "kiv");
            EXPECT_EQ(body["version"], std::string(kiv::config::KIVVersion::current));
            EXPECT_EQ(body["features"],
                nlohmann::json({ "sync", "chatStream", "recalling", "relational", "projects", "selfbook", "ccPeer", "modulePublish", "tts" }));
            EXPECT_EQ(body["availableLocalModels"], nlohmann::json::array());
            EXPECT_EQ(body["walkie_talkie_visible"], false);
            EXPECT_FALSE(body.contains("latest_zuz_cursor"));
        }
    }
}

TEST(GatewayServerTests, UnmatchedRequestsAreNamedAndAWrongMethodIsToldTheRightOne)
{
    RunningGateway gateway;
    const std::pair<std::string, std::string> cases[] = {
        { getRequest("/no/such/route"), kiv::brain::test::noRouteAnswer("GET", "/no/such/route") },
        { getRequest("/v1/mesh/status?x=1"), kiv::brain::test::noRouteAnswer("GET", "/v1/mesh/status?x=1") },
        { "POST /v1/memory/count HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
            kiv::brain::test::methodNotAllowedAnswer("POST", "/v1/memory/count", "GET") },
        { "PATCH /v1/agents/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kiv::brain::test::noRouteAnswer("PATCH", "/v1/agents/x") },
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(roundTrip(gateway.port, request), withSecurityHeaders(answer)) << request;
}

TEST(GatewayServerTests, HeaderBlockLimitAndEncoding)
{
    RunningGateway gateway;
    {
        // 16384 bytes without the blank line: 431, with the rest of the
        // header block still coming.
        GatewayTestClient client(gateway.port);
        std::string head = "GET /v1/health HTTP/1.1\r\nCookie: ";
        head.append(maxHeaderBlockBytes + 2048 - head.size(), 'a');
        client.send(head + "\r\n\r\n");
        auto answer = client.readAll();
        EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 431 Request Header Fields Too Large");
        EXPECT_THAT(bodyOf(answer), testing::HasSubstr("16384 bytes"));
    }
    {
        // Just under the limit and then the blank line: still a request.
        std::string head = "GET /v1/health HTTP/1.1\r\nX-Filler: ";
        head.append(maxHeaderBlockBytes - 400 - head.size(), 'a');
        EXPECT_EQ(statusLineOf(roundTrip(gateway.port, head + "\r\n\r\n")), "HTTP/1.1 200 OK");
    }
    // Bytes above 0x7F in a value (obs-text): refused by name, even for the health path.
    const auto obsText = roundTrip(gateway.port, "GET /v1/health HTTP/1.1\r\nX-Bad: \xff\xfe\r\n\r\n");
    EXPECT_EQ(statusLineOf(obsText), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(obsText.find("obs-text"), std::string::npos) << obsText;
    // A peer that closes before the blank line gets nothing.
    GatewayTestClient client(gateway.port);
    client.send("GET /v1/health HTTP/1.1\r\n");
    client.finishSending();
    EXPECT_EQ(client.readAll(), "");
}

TEST(GatewayServerTests, BodiesAreReadByContentLengthForPostPutAndDelete)
{
    auto router = std::make_shared<RecordingPairingRouter>();
    GatewayServices services;
    services.pairingRouter = router;
    RunningGateway gateway(services);

    struct Case {
        std::string request;
        std::string expectedBody;
    };
    const Case cases[] = {
        { "POST /pair/echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "POST:hello" },
        { "PUT /pair/echo HTTP/1.1\r\ncontent-length: 3\r\n\r\nabcdef", "PUT:abc" },
        { "DELETE /pair/echo HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", "DELETE:body" },
        { "DELETE /pair/echo HTTP/1.1\r\n\r\n", "DELETE:" },
        { "GET /pair/echo HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", "GET:" },
    };
    for (const auto& c : cases) {
        auto response = roundTrip(gateway.port, c.request);
        EXPECT_EQ(statusLineOf(response), "HTTP/1.1 200 OK") << c.request;
        EXPECT_EQ(bodyOf(response), c.expectedBody) << c.request;
    }

    // A body sent in pieces is gathered; one cut short is handled as sent.
    {
        GatewayTestClient client(gateway.port);
        client.send("POST /pair/echo HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
        client.send(std::string(40, 'x'));
        client.finishSending();
        EXPECT_EQ(bodyOf(client.readAll()), "POST:" + std::string(40, 'x'));
    }

    // A declined pairing path goes on down the route chain; the router saw it.
    EXPECT_EQ(roundTrip(gateway.port, getRequest("/pair/status")), withSecurityHeaders(kiv::brain::test::noRouteAnswer("GET", "/pair/status")));
    auto seen = router->requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().path, "/pair/status");
    EXPECT_EQ(seen.back().headers.at("host"), "127.0.0.1");
    EXPECT_EQ(seen.back().clientIP, "127.0.0.1");
}

// A size or trailer line is held to 4,096 bytes however its bytes arrive,
// and the refusal names the kind of line.
TEST(GatewayServerTests, TheChunkedLineCapHoldsWhateverThePiecesAndNamesTheLine)
{
    const std::string longExtension = "5;" + std::string(5000, 'x') + "\r\nhello\r\n0\r\n\r\n";
    const std::string longTrailer = "5\r\nhello\r\n0\r\nX-Long: " + std::string(5000, 'y') + "\r\n\r\n";
    const std::string fitting = "5;" + std::string(4000, 'x') + "\r\nhello\r\n0\r\nX-Fits: " + std::string(4000, 'y') + "\r\n\r\n";
    struct Case {
        const std::string* body;
        std::string problem; // empty: read whole
    };
    const Case cases[] = {
        { &longExtension, "chunk size line longer than 4096 bytes" },
        { &longTrailer, "trailer line longer than 4096 bytes" },
        { &fitting, "" },
    };
    for (const auto& c : cases) {
        for (std::size_t pieces : { 1u, 2u, 3u, 7u }) {
            SCOPED_TRACE(c.problem + " in " + std::to_string(pieces) + " pieces");
            ChunkedBodyDecoder decoder(1 << 20);
            std::string body;
            const auto size = (c.body->size() + pieces - 1) / pieces;
            for (std::size_t at = 0; at < c.body->size(); at += size)
                decoder.feed(std::string_view(*c.body).substr(at, size), body);
            if (c.problem.empty()) {
                EXPECT_EQ(decoder.state(), ChunkedBodyDecoder::State::done);
                EXPECT_EQ(body, "hello");
            } else {
                EXPECT_EQ(decoder.state(), ChunkedBodyDecoder::State::malformed);
                EXPECT_EQ(decoder.problem(), c.problem);
            }
        }
    }
}

// What ordinary HTTP/1.1 clients send: bodies in chunks, a wait for
// "100 Continue", HEAD, an absolute-form target and bare-LF line ends.
TEST(GatewayServerTests, ChunkedBodiesAreReadAndAMalformedOneIsNamed)
{
    auto router = std::make_shared<RecordingPairingRouter>();
    GatewayServices services;
    services.pairingRouter = router;
    RunningGateway gateway(services);
    const std::string head = "POST /pair/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";

    struct Case {
        std::string chunks;
        std::string expected; // status line, then the echoed body or the error
    };
    const Case cases[] = {
        { "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "HTTP/1.1 200 OK POST:hello world" },
        { "5;name=value\r\nhello\r\n0\r\nX-Trailer: yes\r\n\r\n", "HTTP/1.1 200 OK POST:hello" },
        { "A\nabcdefghij\n0\n\n", "HTTP/1.1 200 OK POST:abcdefghij" },
        { "0\r\n\r\n", "HTTP/1.1 200 OK POST:" },
        { "zz\r\nhello\r\n0\r\n\r\n", R"(HTTP/1.1 400 Bad Request {"error":"malformed chunked body: chunk size line is not a hexadecimal size: \"zz\""})" },
        { "3\r\nhello\r\n0\r\n\r\n", R"(HTTP/1.1 400 Bad Request {"error":"malformed chunked body: chunk data longer than its size line says"})" },
        { "5\r\nhel", R"(HTTP/1.1 400 Bad Request {"error":"malformed chunked body: it ended before its last chunk"})" },
        { "2000001\r\n", R"(HTTP/1.1 413 Payload Too Large {"error":"the body is over the gateway's 33554432-byte cap"})" },
    };
    for (const auto& c : cases) {
        GatewayTestClient client(gateway.port);
        client.send(head);
        // In two pieces, the second split inside the first size line or chunk.
        client.send(c.chunks.substr(0, 2));
        client.send(c.chunks.substr(2));
        client.finishSending();
        auto answer = client.readAll();
        EXPECT_EQ(statusLineOf(answer) + " " + bodyOf(answer), c.expected) << c.chunks;
    }
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "POST /pair/echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n")), "HTTP/1.1 501 Not Implemented");
    // Without chunked last the body has no end to find (RFC 9112 section 6.3).
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "POST /pair/echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "POST /pair/echo HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n")), "HTTP/1.1 413 Payload Too Large");
}

TEST(GatewayServerTests, ExpectContinueIsAnsweredBeforeTheBodyOrWithTheFinalStatusTheHeadDecides)
{
    auto router = std::make_shared<RecordingPairingRouter>();
    GatewayServices services;
    services.pairingRouter = router;
    services.gatewayToken = "secret-token";
    RunningGateway gateway(services);

    {
        GatewayTestClient client(gateway.port);
        client.send("POST /pair/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
        EXPECT_EQ(client.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        client.send("hello");
        auto answer = client.readAll();
        EXPECT_EQ(bodyOf(answer.substr(answer.find("HTTP/1.1 200"))), "POST:hello");
    }
    {
        // A chunked body waits for the word too.
        GatewayTestClient client(gateway.port);
        client.send("POST /pair/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-Continue\r\n\r\n");
        EXPECT_EQ(client.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        client.send("2\r\nhi\r\n0\r\n\r\n");
        EXPECT_THAT(client.readAll(), testing::EndsWith("POST:hi"));
    }
    // What the head alone decides is answered at once, the body never sent.
    const std::pair<std::string, std::string> decided[] = {
        { "POST /v1/nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", "HTTP/1.1 404 Not Found" },
        { "POST /v1/tts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer wrong\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n",
            "HTTP/1.1 401 Unauthorized" },
        { "POST /pair/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40000000\r\nExpect: 100-continue\r\n\r\n", "HTTP/1.1 413 Payload Too Large" },
    };
    for (const auto& [request, status] : decided) {
        GatewayTestClient client(gateway.port);
        client.send(request);
        EXPECT_EQ(statusLineOf(client.readAll()), status) << request;
    }
}

TEST(GatewayServerTests, HeadAbsoluteFormAndBareLineFeedsAreReadAsHttpAllows)
{
    GatewayServices services;
    services.gatewayToken = "secret-token";
    RunningGateway gateway(services);
    const auto get = roundTrip(gateway.port, getRequest("/v1/health"));
    ASSERT_EQ(statusLineOf(get), "HTTP/1.1 200 OK");

    // HEAD: GET's head, to the byte, and no body; wherever GET answers.
    const auto head = roundTrip(gateway.port, "HEAD /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(head, get.substr(0, get.find("\r\n\r\n") + 4));
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "HEAD /v1/mesh/status HTTP/1.1\r\nHost: evil.example\r\n\r\n")), "HTTP/1.1 401 Unauthorized");

    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "GET http://127.0.0.1:1984/v1/health HTTP/1.1\r\nHost: 127.0.0.1:1984\r\n\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "GET HTTP://localhost HTTP/1.1\r\nHost: localhost\r\n\r\n")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "GET /v1/health HTTP/1.1\nHost: 127.0.0.1\n\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, "GET /v1/mesh/status HTTP/1.1\nHost: 127.0.0.1\r\nAuthorization: Bearer secret-token\n\r\n")), "HTTP/1.1 200 OK");
}

// A credential a route takes is taken whatever the size of the body it
// comes with; only a caller the route would refuse is refused before it.
TEST(GatewayServerTests, TheLargeBodyScreenAppliesTheRoutesOwnRule)
{
    GatewayServices services;
    services.gatewayToken = "secret-token";
    services.tokenVerifier = [](const std::string& token) { return token == "device-token"; };
    RunningGateway gateway(services);
    // Python's json.dumps writes each of these characters as a six-byte
    // escape: 70 KB on the wire for a text well under the library's cap.
    std::string text;
    while (text.size() < 36 * 1024)
        text += "今日は梨を買いました。";
    const std::string large = nlohmann::json { { "text", text } }.dump(-1, ' ', true);
    ASSERT_GT(large.size(), 70000u);
    auto post = [&](std::string_view target, std::string_view token, const std::string& body) {
        std::string headers = "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (!token.empty())
            headers += "Authorization: Bearer " + std::string(token) + "\r\n";
        return statusLineOf(roundTrip(gateway.port, "POST " + std::string(target) + " HTTP/1.1\r\n" + headers + "\r\n" + body, "127.0.0.2"));
    };
    // The memory routes judge the caller's level: the gateway token is the owner's.
    EXPECT_EQ(post("/v1/zuz/teach", "secret-token", large), post("/v1/zuz/teach", "secret-token", R"({"text":"I like pears"})"));
    EXPECT_NE(post("/v1/zuz/teach", "secret-token", large), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(post("/v1/zuz/teach", "", large), "HTTP/1.1 401 Unauthorized");
    // A guarded route from off this machine takes the device token, not the gateway token.
    EXPECT_EQ(post("/v1/tts", "secret-token", large), "HTTP/1.1 401 Unauthorized");
    EXPECT_NE(post("/v1/tts", "device-token", large), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(post("/v1/nowhere", "", large), "HTTP/1.1 404 Not Found");
}

TEST(GatewayServerTests, StalledPeersAreDroppedWithoutAnAnswer)
{
    ConnectionLimits limits;
    limits.headerDeadline = std::chrono::milliseconds(200);
    limits.bodyIdleTimeout = std::chrono::milliseconds(200);
    RunningGateway gateway({}, limits);

    auto started = std::chrono::steady_clock::now();
    {
        GatewayTestClient client(gateway.port);
        client.send("GET /v1/health HTTP/1.1\r\n");
        EXPECT_EQ(client.readAll(), "");
    }
    {
        GatewayTestClient client(gateway.port);
        client.send("POST /v1/health HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
        EXPECT_EQ(client.readAll(), "");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, GatewayTestClient::readTimeout);
}

// A connection whose deadline comes before one already waiting is dropped at
// its own, and the earlier connection is not dropped with it.
TEST(GatewayServerTests, AStalledBodyIsDroppedBeforeALongerHeaderDeadlineOfAnother)
{
    ConnectionLimits limits;
    limits.headerDeadline = std::chrono::seconds(60);
    limits.bodyIdleTimeout = std::chrono::milliseconds(200);
    RunningGateway gateway({}, limits);

    GatewayTestClient waitingForHead(gateway.port);
    waitingForHead.send("GET /v1/health HTTP/1.1\r\n");
    ASSERT_TRUE(kiv::brain::test::poolCounted(gateway.server, 1));
    auto started = std::chrono::steady_clock::now();
    {
        GatewayTestClient stalledBody(gateway.port);
        stalledBody.send("POST /v1/health HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
        EXPECT_EQ(stalledBody.readAll(), "");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, GatewayTestClient::readTimeout);
    waitingForHead.send("Host: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusLineOf(waitingForHead.readAll()), "HTTP/1.1 200 OK");
}

TEST(GatewayServerTests, ANewcomerToAFullPoolTakesTheSlotOfTheOldestConnectionWithoutAHead)
{
    ConnectionLimits limits;
    limits.maxConnections = 2;
    // Two of two is crowded, and a crowded pool gives a head 5 s: the second
    // caller, which speaks only after the newcomer's answer, is given as long
    // as a loaded machine may take to come to it.
    limits.crowdedHeaderDeadline = limits.headerDeadline;
    RunningGateway gateway({}, limits);

    // Each begins its head, so the gateway takes it in (it takes a caller
    // once its first bytes are in), and is counted before the next comes,
    // so which one is the oldest is not left to the order two loops take them.
    auto first = std::make_unique<GatewayTestClient>(gateway.port);
    first->send("GET /v1/health HTTP/1.1\r\n");
    ASSERT_TRUE(kiv::brain::test::poolCounted(gateway.server, 1));
    auto second = std::make_unique<GatewayTestClient>(gateway.port);
    second->send("GET /v1/health HTTP/1.1\r\n");
    ASSERT_TRUE(kiv::brain::test::poolCounted(gateway.server, 2));
    // Loopback callers too: a local program's slow sockets lock no one out.
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, getRequest("/v1/health"))), "HTTP/1.1 200 OK");
    EXPECT_EQ(first->readAll(), "");
    second->send("Host: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusLineOf(second->readAll()), "HTTP/1.1 200 OK");
}

// Past the head too: a body that trickles in, or an answer its caller does
// not take, is not progress, and the oldest such gives way to a newcomer.
TEST(GatewayServerTests, ANewcomerToAFullPoolTakesTheSlotOfTheOldestBodyTricklingIn)
{
    ConnectionLimits limits;
    limits.maxConnections = 2;
    limits.crowdedHeaderDeadline = limits.headerDeadline;
    RunningGateway gateway({}, limits);
    const std::string head = "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{";
    std::vector<std::unique_ptr<GatewayTestClient>> trickling;
    for (std::size_t i = 1; i <= 2; ++i) {
        trickling.push_back(std::make_unique<GatewayTestClient>(gateway.port));
        trickling.back()->send(head);
        ASSERT_TRUE(kiv::brain::test::poolCounted(gateway.server, i));
    }
    // A body is given half a second before its pace is judged.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, getRequest("/v1/health"))), "HTTP/1.1 200 OK");
    EXPECT_EQ(trickling.front()->readAll(), "") << "the oldest made room";
}

TEST(GatewayServerTests, LoopbackExemptionNeedsALoopbackHostAndNoForeignOrigin)
{
    GatewayServices services;
    services.gatewayToken = "secret-token";
    services.allowedOrigins = [] { return std::vector<std::string> { "http://127.0.0.1:1984" }; };
    RunningGateway gateway(services);

    struct Case {
        std::string headers;
        std::string expectedStatusLine;
    };
    const Case cases[] = {
        { "Host: 127.0.0.1\r\n", "HTTP/1.1 200 OK" },
        { "Host: localhost:1984\r\nOrigin: http://127.0.0.1:1984\r\n", "HTTP/1.1 200 OK" },
        { "Host: evil.example\r\n", "HTTP/1.1 401 Unauthorized" },
        { "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n", "HTTP/1.1 401 Unauthorized" },
        { "Host: evil.example\r\nAuthorization: Bearer secret-token\r\n", "HTTP/1.1 200 OK" },
    };
    for (const auto& c : cases) {
        auto response = roundTrip(gateway.port, "GET /v1/mesh/status HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_EQ(statusLineOf(response), c.expectedStatusLine) << c.headers;
    }
}

namespace {

// Answers every request at once, on the network thread, with one large body.
class LargeAnswerHandler : public GatewayRequestHandler {
public:
    explicit LargeAnswerHandler(std::size_t bodyBytes)
        : m_answer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\nConnection: close\r\n\r\n")
    {
        for (std::size_t i = 0; i < bodyBytes; ++i)
            m_answer += static_cast<char>('a' + i % 26);
    }
    GatewayAccess access() const override { return {}; }
    std::string respond(RouteRequest, const std::string&) const override { return m_answer; }
    std::optional<StreamRoute> matchStream(std::string_view, std::string_view) const override { return std::nullopt; }
    bool answersAtOnce(const RouteRequest&) const override { return true; }
    const std::string& answer() const { return m_answer; }

private:
    std::string m_answer;
};

} // namespace

// An answer far larger than the socket's buffers goes out in part at once and
// the rest as the caller drains them; a caller that reads late gets it whole.
TEST(GatewayServerTests, AnAnswerLargerThanTheSocketTakesReachesALateReaderWhole)
{
    auto handler = std::make_shared<LargeAnswerHandler>(32 * 1024 * 1024);
    GatewayServer server(loopbackOptions(), handler);
    ASSERT_TRUE(server.start().has_value());
    GatewayTestClient client(server.boundPort().value_or(0));
    client.send(getRequest("/large"));
    // Not a wait for a state: the reader only stalls so the buffers fill; the
    // check below holds however far the writer got meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto received = client.readAll();
    const auto sent = withSecurityHeaders(handler->answer());
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the answer's bytes differ";
}

// A child the brain starts (a model server, a tool) must not hold a caller's
// connection: the gateway's side of an accepted connection closes on exec.
TEST(GatewayServerTests, AcceptedConnectionsAreClosedOnExec)
{
    RunningGateway gateway;
    GatewayTestClient client(gateway.port);
    client.send("GET /v1/health HTTP/1.1\r\n");
    ASSERT_TRUE(kiv::brain::test::poolCounted(gateway.server, 1));
    int accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        sockaddr_in local {};
        socklen_t length = sizeof local;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET
            || ntohs(local.sin_port) != gateway.port)
            continue;
        sockaddr_in peer {};
        length = sizeof peer;
        // The listeners have no peer.
        if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        ++accepted;
        EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << "descriptor " << descriptor;
    }
    EXPECT_EQ(accepted, 1);
}
