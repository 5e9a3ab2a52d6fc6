// A relay session against a real WebSocket relay on 127.0.0.1: signing in
// with its scripted answers, routing sealed payloads between two real
// identities, what it drops, the back-off after a lost connection, and TLS.

#include "KivMesh/Relay/RelaySession.h"
#include "KivText/Text.h"
#include "KivTestSupport/FakeRelayServer.h"
#include "KivTestSupport/NameResolvingProxy.h"
#include "RelayTestNode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <thread>
#include <vector>

namespace kiv::mesh {
namespace {

using meshtest::eventually;
using meshtest::RelayTestNode;
using meshtest::SleepRecorder;
using test::FakeRelayServer;
using Answer = FakeRelayServer::SignInAnswer;
using namespace std::chrono_literals;

// Drives sessions from start to stop against a scripted relay and checks both ends: the session's
// state and errors, and the sign-ins, forwards and close codes the relay recorded. Script entries
// are used up in order, one per sign-in, and a sign-in beyond the script is accepted, so a script
// has to be set before the sign-in it is meant for. This helper builds the entry for a refusal,
// with or without a reason. Where back-off matters, a SleepRecorder stands in for the waits, so no
// test sleeps for the real delays.
Answer refusal(std::optional<std::string> reason) { return { Answer::Action::answer, false, std::move(reason), false }; }

// Builds the session without starting it. The identity's key callbacks point into the node, so the
// node has to outlive the session.
std::shared_ptr<RelaySession> sessionOn(RelayTestNode& node, const std::string& url, RelaySession::Settings settings = {})
{
    return std::make_shared<RelaySession>(node.io, url, node.identity, std::move(settings));
}

TEST(RelaySession, SignsInAsTheRelayScriptsIt)
{
    struct Case {
        const char* name;
        std::vector<Answer> script;
        std::optional<RelayClientError> error;
        std::size_t signIns;
    };
    // A refusal for clock skew earns one more sign-in; any second refusal is final, whether for
    // skew again or for another reason. Other refusals end the start after one attempt, and a
    // missing reason is reported as "unknown". The last row accepts, but sends its answer as a
    // text message.
    const Case cases[] = {
        { "accepted", {}, std::nullopt, 1 },
        { "clock resync", { refusal("timestamp_skew") }, std::nullopt, 2 },
        { "clock still off", { refusal("timestamp_skew"), refusal("timestamp_skew") }, RelayClientError::clockSkewAfterResync(), 2 },
        { "resync then refused", { refusal("timestamp_skew"), refusal("nonce_replayed") }, RelayClientError::authRejected("nonce_replayed"), 2 },
        { "no reason", { refusal(std::nullopt) }, RelayClientError::authRejected("unknown"), 1 },
        { "not admitted", { refusal("not_allowlisted") }, RelayClientError::authRejected("not_allowlisted"), 1 },
        { "answer as text", { { Answer::Action::answer, true, std::nullopt, true } }, std::nullopt, 1 },
    };
    RelayTestNode node;
    for (const auto& test : cases) {
        // A new relay for each case, so that the sign-in count starts at zero and no leftover
        // script reaches the next case.
        FakeRelayServer relay;
        relay.scriptSignIns(test.script);
        auto session = sessionOn(node, relay.url());
        auto started = session->start();
        EXPECT_EQ(started.has_value(), !test.error) << test.name;
        if (test.error) {
            EXPECT_EQ(started.error(), *test.error) << test.name;
            EXPECT_EQ(session->state(), RelaySession::State::failed) << test.name;
        } else {
            EXPECT_EQ(session->state(), RelaySession::State::authenticated) << test.name;
            EXPECT_TRUE(relay.waitUntil([&](const auto& r) { return r.isSignedIn(node.nodeID()); })) << test.name;
        }
        const auto signIns = relay.signIns();
        ASSERT_EQ(signIns.size(), test.signIns) << test.name;
        EXPECT_EQ(signIns.front()["node_id"], node.nodeID());
        EXPECT_EQ(signIns.front()["nonce"].get<std::string>().size(), 64u);
        // The second attempt goes over the same connection but needs a fresh nonce.
        if (signIns.size() == 2) {
            EXPECT_NE(signIns[0]["nonce"], signIns[1]["nonce"]) << test.name;
            EXPECT_EQ(signIns[0]["connection"], signIns[1]["connection"]) << test.name;
        }
    }
}

TEST(RelaySession, FailsWithTimestampSkewAsItsReasonAndIgnoresARepeatedStart)
{
    RelayTestNode node;
    FakeRelayServer relay;
    relay.scriptSignIns({ refusal("timestamp_skew"), refusal("timestamp_skew") });
    auto session = sessionOn(node, relay.url());
    ASSERT_FALSE(session->start());
    // The start fails with its own error for a clock that is still off, yet the failure reason
    // keeps the relay's word for it.
    EXPECT_EQ(session->failureReason(), "timestamp_skew");

    auto second = sessionOn(node, relay.url());
    ASSERT_TRUE(second->start());
    ASSERT_TRUE(second->start());
    // Two sign-ins from the failed session and one from the second: starting a session that is
    // already signed in succeeds without signing in again.
    EXPECT_EQ(relay.signIns().size(), 3u);
}

TEST(RelaySession, ARelayThatNeverAnswersTheSignInFailsTheStart)
{
    RelayTestNode node;
    FakeRelayServer relay;
    relay.scriptSignIns({ { Answer::Action::silence, false, std::nullopt, false } });
    RelaySession::Settings settings;
    // Short, because this test has to sit out the whole timeout.
    settings.signInTimeout = 200ms;
    auto session = sessionOn(node, relay.url(), settings);
    auto started = session->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, RelayClientError::Case::connectionFailed);
    EXPECT_EQ(session->state(), RelaySession::State::failed);
}

TEST(RelaySession, RefusesPlainWebSocketsToOtherMachinesAndUnusableURLs)
{
    RelayTestNode node;
    // In order: unencrypted to another machine, a scheme that is not WebSocket, a port above
    // 65535, and a user name in the URL.
    for (const char* url : { "ws://relay.example.com/", "http://127.0.0.1:1/", "ws://127.0.0.1:99999/", "wss://user@relay.example.com/" }) {
        auto started = sessionOn(node, url)->start();
        ASSERT_FALSE(started) << url;
        EXPECT_EQ(started.error().kind, RelayClientError::Case::connectionFailed) << url;
    }
    // The brackets around an IPv6 address belong to the URL and not to the host, so they are
    // stripped. The query stays in the request target, and a URL without a path asks for "/".
    auto parsed = RelayURL::parse("wss://[::1]:8443/path?x=1");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, "::1");
    EXPECT_EQ(parsed->port, 8443);
    EXPECT_EQ(parsed->target, "/path?x=1");
    EXPECT_EQ(RelayURL::parse("ws://localhost")->target, "/");
}

TEST(RelaySession, SignsInOverTLSOnlyWithATrustedCertificate)
{
    RelayTestNode node;
    FakeRelayServer relay(FakeRelayServer::Transport::tls);
    // The same relay is tried twice and just the extra authority differs, so the first failure is
    // down to trust in the certificate.
    auto untrusted = sessionOn(node, relay.url())->start();
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, RelayClientError::Case::connectionFailed);

    RelaySession::Settings settings;
    settings.connection.extraCertificateAuthorityPem = relay.certificatePem();
    auto session = sessionOn(node, relay.url(), settings);
    ASSERT_TRUE(session->start()) << relay.url();
}

// Behind the person's proxy, the relay is reached as every outside call is:
// a CONNECT to the proxy by the relay's name, TLS and the upgrade inside the
// tunnel; a proxy that cannot reach it is named in the proxy's words.
TEST(RelaySession, SignsInThroughThePersonsProxyByNameAndNamesTheProxysRefusal)
{
    // Names under .test are reserved and do not resolve in public DNS, so the sign-in can work
    // only if the name is left to the proxy.
    constexpr std::string_view madeUp = "relay.kiv-made-up.test";
    RelayTestNode node;
    FakeRelayServer relay(FakeRelayServer::Transport::tls);
    auto url = relay.url();
    const auto port = url.substr(url.rfind(':') + 1, url.find('/', url.rfind(':')) - url.rfind(':') - 1);
    url.replace(url.find("127.0.0.1"), 9, madeUp);
    struct Case {
        const char* name;
        std::map<std::string, std::uint16_t> known;
        std::string variable;
        bool signsIn;
    };
    // The map is what the proxy can resolve; with an empty one it has to refuse. The variable is
    // spelled differently in the two rows because the error must repeat the spelling it was given.
    const Case cases[] = {
        { "the proxy knows the relay", { { std::string(madeUp), static_cast<std::uint16_t>(std::stoi(port)) } }, "https_proxy", true },
        { "the proxy cannot reach it", {}, "HTTPS_PROXY", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        test::NameResolvingProxy proxy(test.known);
        RelaySession::Settings settings;
        settings.connection.extraCertificateAuthorityPem = relay.certificatePem();
        // Starts from empty proxy settings, so that just the two fields set next have an effect.
        settings.connection.proxies = {};
        settings.connection.proxies.httpsProxy = proxy.url();
        settings.connection.proxies.httpsVariable = test.variable;
        auto session = sessionOn(node, url, settings);
        auto started = session->start();
        // Checked before the outcome, since both cases must ask the proxy for the name and not for
        // an address.
        EXPECT_THAT(proxy.requestLines(), testing::HasSubstr("CONNECT " + std::string(madeUp) + ":" + port + " HTTP/1.1"));
        if (test.signsIn) {
            ASSERT_TRUE(started) << started.error().description();
            EXPECT_TRUE(relay.waitUntil([&](const auto& r) { return r.isSignedIn(node.nodeID()); }));
            session->stop();
            continue;
        }
        ASSERT_FALSE(started);
        // Compares the full sentence: the address appears as https although the session was given
        // wss, and the proxy, the variable and the proxy's own status are all named.
        EXPECT_EQ(started.error().description(),
            "The relay connection failed: cannot reach https://" + std::string(madeUp) + ":" + port + "/relay through the proxy " + proxy.url() + " that "
                + test.variable + " names: the proxy refused to connect to it (HTTP 502 Bad Gateway to CONNECT); check that the proxy lets the request through, or list the host in no_proxy");
    }
}

// A relay with two signed-in nodes. Members are built in the order declared and destroyed in
// reverse, so relay and nodes must stay above the sessions that use them.
struct TwoSessions {
    TwoSessions()
    {
        EXPECT_TRUE(a->start());
        EXPECT_TRUE(b->start());
    }
    FakeRelayServer relay;
    RelayTestNode nodeA;
    RelayTestNode nodeB;
    std::shared_ptr<RelaySession> a = sessionOn(nodeA, relay.url());
    std::shared_ptr<RelaySession> b = sessionOn(nodeB, relay.url());
};

TEST(RelaySession, CarriesSealedPayloadsToTheSendersSubscriberAndDropsTheRest)
{
    TwoSessions pair;
    RelayTestNode stranger;
    auto strangerSession = sessionOn(stranger, pair.relay.url());
    ASSERT_TRUE(strangerSession->start());

    // Subscribing in lower case and then in upper case names the same peer, so the second call
    // replaces the first. The replaced stream must end, or its reader would wait forever.
    auto replaced = pair.a->subscribe(text::asciiLowercased(pair.nodeB.nodeID()));
    std::string upper = pair.nodeB.nodeID();
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto fromB = pair.a->subscribe(upper);
    EXPECT_FALSE(replaced->pop()) << "a replaced subscriber's reader is released";

    // Base64 alone turns 6000 bytes into 8000 characters, which is over the 7000 a single frame
    // may carry.
    const std::string long_(6000, 'p');
    // This and the two deliveries after it must be dropped: a sender without a subscriber, text
    // that is not JSON, and a frame of the wrong kind. That "first words" is the first thing
    // popped shows that they were dropped and that the session read on.
    ASSERT_TRUE(strangerSession->sendSealedPayload("nobody listens for me", pair.nodeA.nodeID(), pair.nodeA.keyAgreementKey()));
    ASSERT_TRUE(pair.relay.deliver(pair.nodeA.nodeID(), "not json"));
    ASSERT_TRUE(pair.relay.deliver(pair.nodeA.nodeID(), R"({"kind":"relay-auth-result","ok":true})"));
    ASSERT_TRUE(pair.b->sendSealedPayload("first words", pair.nodeA.nodeID(), pair.nodeA.keyAgreementKey()));
    ASSERT_TRUE(pair.b->sendSealedPayload(long_, pair.nodeA.nodeID(), pair.nodeA.keyAgreementKey()));
    EXPECT_EQ(fromB->pop(), "first words");
    EXPECT_EQ(fromB->pop(), long_);

    // The long one went as two pieces of one chunk id; nothing was readable.
    const auto forwards = pair.relay.forwards();
    std::vector<nlohmann::json> pieces;
    for (const auto& text : forwards) {
        EXPECT_EQ(text.find("first words"), std::string::npos);
        auto message = nlohmann::json::parse(text);
        if (message.contains("chunk_id"))
            pieces.push_back(message);
    }
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]["chunk_id"], pieces[1]["chunk_id"]);
    EXPECT_EQ(pieces[0]["chunk_total"], 2);

    // A key that is too short fails while sealing, which is reported apart from connection errors.
    EXPECT_EQ(pair.b->sendSealedPayload("x", pair.nodeA.nodeID(), "abcd").error(), RelayClientError::sealingFailed());
}

TEST(RelaySession, BacksOffLongerAfterEveryFailedReconnectionUpToAMinute)
{
    RelayTestNode node;
    FakeRelayServer relay;
    SleepRecorder recorder;
    // The first seven waits return at once and the eighth holds, which keeps the session in
    // back-off while the test looks at it.
    recorder.holdFrom = 8;
    RelaySession::Settings settings;
    settings.backoffSleep = recorder.sleep();
    auto session = sessionOn(node, relay.url(), settings);
    ASSERT_TRUE(session->start());
    auto stream = session->subscribe("peer");
    // Set after the first sign-in, which must succeed, and before the connection is dropped, so
    // that no reconnection slips through. Seven of the ten refusals are used.
    relay.scriptSignIns(std::vector<Answer>(10, refusal("already_connected")));
    relay.dropConnections();
    recorder.waitFor(8);

    EXPECT_EQ(session->state(), RelaySession::State::backingOff);
    // A send during back-off fails at once; it is not queued for later.
    EXPECT_EQ(session->sendSealedPayload("x", "peer", node.keyAgreementKey()).error(), RelayClientError::alreadyClosed());
    // The middle of each range doubles from 2 to 32 seconds and then stays at 60, with a quarter
    // either way: 2 gives 1.5 to 2.5, 32 gives 24 to 40, 60 gives 45 to 75.
    const std::pair<double, double> bounds[] = { { 1.5, 2.5 }, { 3, 5 }, { 6, 10 }, { 12, 20 }, { 24, 40 }, { 45, 75 }, { 45, 75 }, { 45, 75 } };
    for (std::size_t step = 1; step <= 8; ++step) {
        EXPECT_GE(recorder.seconds(step), bounds[step - 1].first) << step;
        EXPECT_LT(recorder.seconds(step), bounds[step - 1].second) << step;
    }
    EXPECT_EQ(relay.signIns().size(), 8u) << "one refused sign-in after each of the first seven waits";

    // The recorder is not released here, so stopping has to end the held wait through its stop
    // token. The second stop further down must do no harm.
    session->stop();
    EXPECT_EQ(session->state(), RelaySession::State::stopped);
    EXPECT_FALSE(stream->pop()) << "stopping ends every subscriber's stream";
    EXPECT_EQ(session->sendSealedPayload("x", "peer", node.keyAgreementKey()).error(), RelayClientError::alreadyClosed());
    session->stop();
    // The second argument places the delay within its range: 0.0 gives the lower edge, 2 s x 0.75.
    // A step as high as 30 must still respect the cap.
    EXPECT_EQ(RelayBackoff::delayNanoseconds(1, 0.0), 1'500'000'000u);
    EXPECT_LT(RelayBackoff::delayNanoseconds(30, 0.999999), 75'000'000'000u);
}

TEST(RelaySession, ReconnectsAfterALostConnectionAndKeepsItsSubscribers)
{
    // Declared before the sessions because their sleep function points to it, so it must be
    // destroyed after them.
    SleepRecorder recorder;
    RelaySession::Settings settings;
    settings.backoffSleep = recorder.sleep();
    FakeRelayServer relay;
    RelayTestNode nodeA;
    RelayTestNode nodeB;
    auto a = sessionOn(nodeA, relay.url(), settings);
    auto b = sessionOn(nodeB, relay.url(), settings);
    ASSERT_TRUE(a->start());
    ASSERT_TRUE(b->start());
    auto fromB = a->subscribe(nodeB.nodeID());
    auto fromA = b->subscribe(nodeA.nodeID());

    relay.dropConnections();
    // Both sessions report to this recorder. Without this wait, the states checked next could
    // still be the ones from before the drop.
    recorder.waitFor(2);
    ASSERT_TRUE(eventually([&] { return a->state() == RelaySession::State::authenticated && b->state() == RelaySession::State::authenticated; }));
    // The relay must also list both nodes as signed in before it can route between them.
    ASSERT_TRUE(relay.waitUntil([&](const auto& r) { return r.isSignedIn(nodeA.nodeID()) && r.isSignedIn(nodeB.nodeID()); }));
    // Two sign-ins per node: the first one and one reconnection.
    EXPECT_EQ(relay.signIns().size(), 4u);
    ASSERT_TRUE(b->sendSealedPayload("after the outage", nodeA.nodeID(), nodeA.keyAgreementKey()));
    ASSERT_TRUE(a->sendSealedPayload("and back", nodeB.nodeID(), nodeB.keyAgreementKey()));
    EXPECT_EQ(fromB->pop(), "after the outage");
    EXPECT_EQ(fromA->pop(), "and back");

    b->stop();
    EXPECT_TRUE(relay.waitUntil([](const auto& r) { return !r.closeCodes().empty(); }));
    EXPECT_EQ(relay.closeCodes(), std::vector<int> { 1001 }) << "a stopped session says it is going away; a lost one said nothing";
}

} // namespace
} // namespace kiv::mesh
