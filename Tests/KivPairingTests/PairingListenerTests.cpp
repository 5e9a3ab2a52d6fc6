#include "KivPairing/LocalNetworkInfo.h"
#include "KivPairing/PairingListener.h"

#include "KivTestSupport/TLSTestClient.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kiv::pairing {
namespace {

TEST(PairingListener, KnowsWhenARequestIsComplete)
{
    struct Case {
        std::string_view data;
        bool complete;
    };
    const Case cases[] {
        { "GET /pair/status HTTP/1.1\r\nContent-Length: 10\r\n\r\n", true },
        { "GET /pair/status HTTP/1.1\r\nHost: x", false },
        { "POST /pair HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd", false },
        { "POST /pair HTTP/1.1\r\ncontent-length:\t10 \r\n\r\nabcdefghijKL", true },
        { "POST /pair HTTP/1.1\r\n\r\n", true },
        { "POST /pair HTTP/1.1\r\nContent-Length: ten\r\n\r\n", true },
        { "POST /pair HTTP/1.1\r\nX-Name: caf\xc3\xa9\r\n\r\n", false },
    };
    for (const auto& [data, complete] : cases)
        EXPECT_EQ(PairingListener::isRequestComplete(data), complete) << data;
}

TEST(PairingListener, ParsesTheRequestLineHeadersAndBody)
{
    auto request = PairingListener::parseRequest("GET /pair/status?x=1 HTTP/1.1\r\nX-Token: one\r\nx-token:  two \r\nno colon\r\n\r\nbody", "10.0.0.9");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/pair/status");
    EXPECT_EQ(request->headers, (std::map<std::string, std::string> { { "x-token", "two" } }));
    EXPECT_EQ(request->body, "body");
    EXPECT_EQ(request->clientIP, "10.0.0.9");
    EXPECT_FALSE(PairingListener::parseRequest("GARBAGE\r\n\r\n", "10.0.0.9"));

    for (const auto& [endpoint, address] : std::vector<std::pair<std::string, std::string>> {
             { "192.168.1.40:52100", "192.168.1.40" }, { "[fe80::1%en0]:52100", "fe80::1%en0" }, { "::1.52100", "::1" }, { "host", "host" } })
        EXPECT_EQ(PairingListener::stripPort(endpoint), address);
    EXPECT_EQ(PairingListener::statusText(418), "Unknown");
}

TEST(PairingListener, WritesFiveFixedHeadersAndKeepsTheHandlersOwn)
{
    auto bare = PairingListener::serialize({ 200, {}, "hi" });
    EXPECT_EQ(bare, "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: 2\r\nX-Content-Type-Options: nosniff\r\n"
                    "X-Frame-Options: DENY\r\n\r\nhi");
    auto own = PairingListener::serialize({ 418, { { "Cache-Control", "max-age=5" }, { "Content-Length", "99" } }, "" });
    EXPECT_NE(own.find("Cache-Control: max-age=5\r\n"), std::string::npos);
    EXPECT_NE(own.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_TRUE(own.starts_with("HTTP/1.1 418 Unknown\r\n"));
}

struct Listening {
    std::mutex mutex;
    std::vector<std::string> logLines;
    std::vector<PairingHTTPRequest> requests;
    std::unique_ptr<PairingListener> listener;

    explicit Listening(std::string bindHost = "127.0.0.1")
    {
        PairingListener::Settings settings;
        settings.bindHost = std::move(bindHost);
        settings.identity = *PairingCertificate::create();
        settings.log = [this](std::string_view level, std::string_view message) {
            std::lock_guard lock(mutex);
            logLines.push_back(std::string(level) + " " + std::string(message));
        };
        auto started = PairingListener::start(std::move(settings), [this](const PairingHTTPRequest& request) {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            return PairingHTTPResponse { 200, {}, request.body };
        });
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        if (started)
            listener = std::move(*started);
    }
    bool logged(std::string_view text)
    {
        std::lock_guard lock(mutex);
        return std::any_of(logLines.begin(), logLines.end(), [text](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

TEST(PairingListener, AnswersOneRequestOverTLSWithTheCertificateItWasGiven)
{
    Listening listening;
    kiv::test::TLSTestClient client(listening.listener->port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.peerFingerprint().size(), 64u);
    client.send("POST /pair?q=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
    const auto answer = client.readAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nhello")) << answer;
    ASSERT_EQ(listening.requests.size(), 1u);
    EXPECT_EQ(listening.requests[0].path, "/pair");
    EXPECT_EQ(listening.requests[0].clientIP, "127.0.0.1");

    auto malformed = kiv::test::tlsRoundTrip(listening.listener->port(), "NONSENSE\r\n\r\n");
    EXPECT_TRUE(malformed.starts_with("HTTP/1.1 400 Bad Request\r\n")) << malformed;
    EXPECT_TRUE(malformed.ends_with(R"({"error":"Malformed HTTP request"})")) << malformed;
}

TEST(PairingListener, RefusesASixthConnectionInAMinuteFromOneAddressButNeverLoopback)
{
    std::optional<std::string> lanAddress;
    for (const auto& address : localnetwork::all()) {
        if (!address.ip.starts_with("127."))
            lanAddress = address.ip;
    }
    {
        Listening loopback;
        for (int i = 0; i < 7; ++i)
            EXPECT_FALSE(kiv::test::tlsRoundTrip(loopback.listener->port(), "GET /pair/status HTTP/1.1\r\n\r\n").empty()) << i;
    }
    if (!lanAddress)
        GTEST_SKIP() << "this machine has no address besides loopback";
    Listening listening(*lanAddress);
    for (int i = 0; i < 5; ++i) {
        kiv::test::TLSTestClient client(listening.listener->port(), *lanAddress, *lanAddress);
        ASSERT_TRUE(client.connected()) << i;
        client.send("GET /pair/status HTTP/1.1\r\n\r\n");
        EXPECT_FALSE(client.readAll().empty());
    }
    kiv::test::TLSTestClient sixth(listening.listener->port(), *lanAddress, *lanAddress);
    EXPECT_FALSE(sixth.connected());
    EXPECT_TRUE(listening.logged("warn pairing rate-limit hit for " + *lanAddress + " (5 in 60s) — refusing connection"));
}

} // namespace
} // namespace kiv::pairing
