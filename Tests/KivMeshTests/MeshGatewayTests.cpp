// HTTP requests over the mesh: the wire records, the calling side against a
// hand-driven peer on a real channel, and the answering side's refusals.

#include "RuntimeNode.h"

#include "KivBase/Json.h"
#include "KivMesh/Runtime/MeshGatewayMessages.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kiv::mesh {
namespace {

using Headers = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// Checks the condition before the clock, so one that already holds returns at once, and then again
// about every 20 ms. False means that runtimePatience ran out first; the caller has to assert on
// the result, because nothing here fails the test.
bool soon(const std::function<bool()>& condition)
{
    // The steady clock only moves forward, so a change of the system time can neither shorten nor
    // stretch the wait.
    const auto until = std::chrono::steady_clock::now() + runtimePatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The next request on `channel`; nothing (and the channel closed) when none
// comes within the hang guard.
std::optional<MeshGatewayRequest> requestOn(MeshAuthenticatedChannel& channel)
{
    // The receive blocks, so it runs on a second thread while this one limits the wait. The
    // explicit async launch matters: a deferred task would never report ready, and the channel
    // would be closed before anything had been read.
    auto payload = std::async(std::launch::async, [&] { return channel.receiveSigned(); });
    // Closing releases a receive that is still blocked, so that get() below can return instead of
    // hanging.
    if (payload.wait_for(runtimePatience) != std::future_status::ready)
        channel.close();
    auto received = payload.get();
    if (!received)
        return std::nullopt;
    // A payload that does not decode gives nothing as well, but leaves the channel open.
    auto request = MeshGatewayRequest::decode(*received);
    return request ? std::optional(std::move(*request)) : std::nullopt;
}

// An absent status or header map differs from an empty one: std::nullopt says nothing about the
// field, while Headers {} states that there are no headers. The gathering test relies on that
// difference.
MeshGatewayResponseChunk chunkOf(const std::string& id, std::optional<int> status, std::optional<Headers> headers, std::string body, bool eof)
{
    MeshGatewayResponseChunk chunk;
    chunk.requestID = id;
    chunk.statusCode = status;
    chunk.headers = std::move(headers);
    chunk.bodyChunk = std::move(body);
    chunk.eof = eof;
    return chunk;
}

// A runtime on 127.0.0.1 that trusts two hand-dialled peers, each holding
// its own end of a channel to it.
struct TrustedPeers {
    TrustedPeers()
        : node(0, [this](MeshRuntime::Settings& settings) {
            settings.onPayload = [this](const std::string& peer, const std::string& payload) {
                // The hook runs before the line is noted, so a test that has waited for "payload
                // from" knows that its hook has finished with that payload.
                if (onPayload)
                    onPayload(peer, payload);
                node.said.add("payload from " + peer);
            };
        })
    {
        node.runtime.start();
        // Both peers become known before either dials, so they are already trusted when their
        // channels come up.
        for (auto* peer : { &first, &second })
            node.runtime.knownPeers().add(peer->id(), "Studio");
        firstChannel = first.dial(node.port());
        secondChannel = second.dial(node.port());
        // dial() hands back the peer's end only. The node's own end must also be in the pool
        // before a test calls requestOverMesh, or the call could find no channel to use.
        EXPECT_TRUE(soon([&] { return node.runtime.channelPool().current(first.id()) && node.runtime.channelPool().current(second.id()); }));
    }
    // requestOverMesh blocks until it is answered or gives up, so it runs on its own thread while
    // the test plays the peer. The strings are moved into the task and outlive the caller's
    // arguments. A future from std::async waits in its destructor, so each call must be answered
    // or left to time out before the test can end.
    std::future<std::optional<MeshRuntime::GatewayAnswer>> call(
        std::string path, std::string body = {}, std::chrono::duration<double> timeout = 30s, std::string method = "GET")
    {
        return std::async(std::launch::async, [this, path = std::move(path), body = std::move(body), timeout, method = std::move(method)] {
            return node.runtime.requestOverMesh(first.id(), method, path, { { "Accept", "application/json" } }, body, timeout);
        });
    }
    // Takes the next request on the first peer's channel, with no time limit of its own. Tests
    // with several calls open read after each call, which ties every request ID to its future.
    MeshGatewayRequest received() { return MeshGatewayRequest::decode(firstChannel->receiveSigned().value()).value(); }
    // A request as the first peer sends it, and the chunks that answer it.
    std::vector<MeshGatewayResponseChunk> ask(const std::string& path, const std::string& id = "req-1")
    {
        MeshGatewayRequest request;
        request.requestID = id;
        request.method = "GET";
        request.path = path;
        EXPECT_TRUE(firstChannel->sendSigned(request.encode()));
        std::vector<MeshGatewayResponseChunk> chunks;
        // Testing for an empty list first keeps back() off an empty vector. The loop ends at the
        // chunk marked eof; if the channel ends earlier, the chunks so far are returned, so
        // callers check the count.
        while (chunks.empty() || !chunks.back().eof) {
            auto payload = firstChannel->receiveSigned();
            if (!payload)
                break;
            chunks.push_back(MeshGatewayResponseChunk::decode(*payload).value());
        }
        return chunks;
    }

    // Declared before the node, whose payload callback reads it: it exists before the node is
    // built and is destroyed after it.
    std::function<void(const std::string&, const std::string&)> onPayload;
    RuntimeNode node;
    DialingPeer first;
    DialingPeer second;
    std::unique_ptr<MeshAuthenticatedChannel> firstChannel;
    std::unique_ptr<MeshAuthenticatedChannel> secondChannel;
};

TEST(MeshGatewayMessages, RecordsRoundTripAndAnAnswerIsCutIntoChunksTheChannelCarries)
{
    // The explicit length keeps the leading NUL in the body. Built from the literal alone, the
    // string would stop at that byte and be empty, and the round trip would show nothing about
    // binary bodies.
    MeshGatewayRequest request { "gw-request", "r1", "POST", "/v1/chat?x=1", { { "Content-Type", "application/json" } }, std::string("\0body", 5) };
    EXPECT_EQ(MeshGatewayRequest::decode(request.encode()).value(), request);
    // This record has no request_id, without which an answer could not be matched to its call.
    EXPECT_FALSE(MeshGatewayRequest::decode(R"({"kind":"gw-request","method":"GET","path":"/","headers":{},"body":""})"));

    // Null reads the same as a missing field, and the body travels as base64: "cGFydA==" is
    // "part".
    auto nulls = MeshGatewayResponseChunk::decode(
        R"({"kind":"gw-response-chunk","request_id":"r1","status_code":null,"headers":null,"body_chunk":"cGFydA==","eof":true})");
    ASSERT_TRUE(nulls) << nulls.error().message;
    EXPECT_EQ(*nulls, chunkOf("r1", std::nullopt, std::nullopt, "part", true));
    // Encoding leaves absent fields out altogether, although decoding accepts null for them.
    auto bare = json::parse(chunkOf("r1", std::nullopt, std::nullopt, "x", false).encode()).value();
    EXPECT_FALSE(bare.contains("status_code") || bare.contains("headers"));
    EXPECT_FALSE(MeshGatewayResponseChunk::decode(R"({"kind":"gw-response-chunk","request_id":"r1","body_chunk":"","eof":"yes"})"));

    const std::string fiveMiB(5 * 1024 * 1024, 'k');
    auto chunks = MeshGatewayResponseChunk::answer("r2", 200, { { "Content-Type", "application/json" } }, fiveMiB);
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks.front().statusCode, 200);
    // The status and headers travel on the first chunk; the second leaves both out, and the
    // receiver keeps what it already has.
    EXPECT_FALSE(chunks[1].statusCode || chunks[1].headers);
    EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.eof; }), 1);
    EXPECT_TRUE(chunks.back().eof);
    // The limit is held against the encoded record, not the raw body, because base64 turns every
    // three bytes into four.
    EXPECT_LT(chunks.front().encode().size(), MeshAuthenticatedChannel::maxPayloadSize);
    // An empty body still needs one chunk, since eof is what tells the caller that the answer is
    // complete.
    auto empty = MeshGatewayResponseChunk::answer("r3", 204, {}, "");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].eof);
}

TEST(MeshGateway, ModuleDistributionPathsAreTheOnesUnderV1ModulesExactly)
{
    // The path is matched as written: upper case and percent escapes do not match, and the slash
    // after "modules" is required. A match inside the query does not count, as the "next=" case
    // shows, yet a leading "?" does not hide the path that follows it.
    const std::pair<const char*, bool> cases[] = {
        { "/v1/modules/published", true },
        { "/v1/modules/x?y=1", true },
        { "?/v1/modules/x", true },
        { "/V1/modules/x", false },
        { "/v1/modulesx", false },
        { "/v1/modules", false },
        { "/v1/creations/manifest?next=/v1/modules/", false },
        { "/v1/%6dodules/x", false },
    };
    for (const auto& [path, gated] : cases)
        EXPECT_EQ(MeshRuntime::isModuleDistributionPath(path), gated) << path;
}

TEST(MeshGateway, AnAnswerGathersItsPeersChunksKeepingTheLastStatusAndHeaders)
{
    TrustedPeers nodes;
    auto answer = nodes.call("/v1/creations/manifest");
    auto sent = nodes.received();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/v1/creations/manifest");
    EXPECT_EQ(sent.headers, (Headers { { "Accept", "application/json" } }));
    const Headers a { { "X-Part", "A" } };
    // The first part sets status 206 and headers; the closing part leaves both out, so they stand,
    // and the bodies join as "ab" + "cd".
    ASSERT_TRUE(nodes.firstChannel->sendSigned(chunkOf(sent.requestID, 206, a, "ab", false).encode()));
    // The same id from another trusted node counts for nothing.
    ASSERT_TRUE(nodes.secondChannel->sendSigned(chunkOf(sent.requestID, 500, Headers {}, "zz", true).encode()));
    // The stray chunk must have reached the node before the closing one is sent. Otherwise the
    // call could finish first and the test would prove nothing. Had the stray counted, its status
    // 500 and body "zz" would show in the answer.
    ASSERT_TRUE(nodes.node.said.waitFor("payload from " + nodes.second.id()));
    ASSERT_TRUE(nodes.firstChannel->sendSigned(chunkOf(sent.requestID, std::nullopt, std::nullopt, "cd", true).encode()));
    EXPECT_EQ(answer.get(), (MeshRuntime::GatewayAnswer { 206, a, "abcd" }));

    auto replaced = nodes.call("/v1/creations/manifest");
    sent = nodes.received();
    // Neither chunk gives a status, so the answer falls back to 200. The second header map
    // replaces the first as a whole: X-Part is gone, not merged with X-Other.
    ASSERT_TRUE(nodes.firstChannel->sendSigned(chunkOf(sent.requestID, std::nullopt, a, "x", false).encode()));
    ASSERT_TRUE(nodes.firstChannel->sendSigned(chunkOf(sent.requestID, std::nullopt, Headers { { "X-Other", "B" } }, "y", true).encode()));
    EXPECT_EQ(replaced.get(), (MeshRuntime::GatewayAnswer { 200, { { "X-Other", "B" } }, "xy" }));
}

TEST(MeshGateway, ASilentPeerAnUnsendableRequestAndTooManyCallsEndWithNothing)
{
    TrustedPeers nodes;
    auto silent = nodes.call("/v1/creations/manifest", {}, 1s);
    // Reading the request keeps its ID, which the late answer below needs.
    auto unanswered = nodes.received();
    EXPECT_EQ(silent.get(), std::nullopt);
    // Its late answer is ignored, and the next call gets its own.
    ASSERT_TRUE(nodes.firstChannel->sendSigned(chunkOf(unanswered.requestID, 200, std::nullopt, "late", true).encode()));
    auto next = nodes.call("/v1/creations/manifest");
    auto sent = nodes.received();
    ASSERT_TRUE(nodes.firstChannel->sendSigned(chunkOf(sent.requestID, 200, std::nullopt, "fresh", true).encode()));
    EXPECT_EQ(next.get()->body, "fresh");

    // A request larger than one payload fails to send and ends at once, long
    // before its two minutes.
    EXPECT_EQ(nodes.call("/v1/creations/item", std::string(3 * 1024 * 1024, 'b'), 120s).get(), std::nullopt);
    // The note tells a failed send from a timeout, since both give the caller nothing.
    EXPECT_TRUE(nodes.node.said.waitFor("not sent"));

    std::vector<std::future<std::optional<MeshRuntime::GatewayAnswer>>> pending;
    std::vector<std::string> ids;
    // Reading each request before making the next call proves that it is already pending, so the
    // loop fills the peer's limit exactly.
    for (std::size_t index = 0; index < MeshRuntime::maxPendingGatewayCallsPerPeer; ++index) {
        pending.push_back(nodes.call("/v1/creations/manifest"));
        ids.push_back(nodes.received().requestID);
    }
    // One call above the limit ends with nothing, and the note checked next names the limit as the
    // reason.
    EXPECT_EQ(nodes.call("/v1/creations/manifest", {}, 120s).get(), std::nullopt);
    EXPECT_TRUE(nodes.node.said.waitFor("already await their answer"));
    // The calls already waiting are not disturbed by the refusal: each still accepts its own
    // answer.
    for (const auto& id : ids)
        ASSERT_TRUE(nodes.firstChannel->sendSigned(chunkOf(id, 200, std::nullopt, "ok", true).encode()));
    for (auto& call : pending)
        EXPECT_EQ(call.get()->body, "ok");
}

// The peer dials anew, so its old channel gives way and, once the peer lets
// it go, ends: what was asked on it and may be asked twice goes again on
// the new one, a POST does not, and the peer never counted as gone.
TEST(MeshGateway, ACallWhoseChannelGivesWayIsAskedAgainOnTheNewOneOnlyWhenItMayBeRepeated)
{
    TrustedPeers nodes;
    // Both requests are read from the old channel before the peer redials, so each has certainly
    // been sent there once.
    auto posted = nodes.call("/v1/creations/item", "{}", 120s, "POST");
    const auto post = nodes.received();
    auto manifest = nodes.call("/v1/creations/manifest");
    const auto asked = nodes.received();
    auto again = nodes.first.dial(nodes.node.port());
    ASSERT_TRUE(again);
    // The node sends nothing more on channel 1, and the peer lets it go as
    // a node does once it reads that end.
    EXPECT_FALSE(requestOn(*nodes.firstChannel).has_value());
    nodes.firstChannel->close();
    auto repeated = requestOn(*again);
    ASSERT_TRUE(repeated);
    // The repeat keeps its request ID, so an answer on the new channel still finds the call that
    // has been waiting since the old one.
    EXPECT_EQ(repeated->requestID, asked.requestID);
    EXPECT_EQ(repeated->method, "GET");
    EXPECT_EQ(repeated->path, "/v1/creations/manifest");
    ASSERT_TRUE(again->sendSigned(chunkOf(asked.requestID, 200, std::nullopt, "the manifest", true).encode()));
    EXPECT_EQ(manifest.get(), (MeshRuntime::GatewayAnswer { 200, {}, "the manifest" }));

    // Requests arrive in order, so a repeated POST would be read here ahead of this new call and
    // be recognised by its ID.
    auto next = nodes.call("/v1/creations/manifest");
    auto fresh = requestOn(*again);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->requestID, post.requestID) << "the POST went again";
    ASSERT_TRUE(again->sendSigned(chunkOf(fresh->requestID, 200, std::nullopt, "again", true).encode()));
    EXPECT_EQ(next.get(), (MeshRuntime::GatewayAnswer { 200, {}, "again" }));
    // The POST is not sent again, but its call is still waiting. An answer with its ID is accepted
    // on the new channel although the question went out on the old one.
    ASSERT_TRUE(again->sendSigned(chunkOf(post.requestID, 201, std::nullopt, "stored", true).encode()));
    EXPECT_EQ(posted.get(), (MeshRuntime::GatewayAnswer { 201, {}, "stored" }));

    for (const auto& event : nodes.node.runtime.activity())
        EXPECT_NE(event.kind, MeshActivityLog::EventKind::disconnection) << event.message;
}

TEST(MeshGateway, ATrustedPeersRequestMeetsTheModuleRefusalTheBridgeAndTrustAgain)
{
    TrustedPeers nodes;
    // No handler is set on the bridge yet, so the node answers by itself with a single 503 chunk.
    auto unwired = nodes.ask("/v1/creations/manifest");
    ASSERT_EQ(unwired.size(), 1u);
    EXPECT_EQ(unwired[0], chunkOf("req-1", 503, Headers { { "Content-Type", "application/json" } }, R"({"error":"mesh_gateway_bridge_unavailable"})", true));

    std::vector<std::pair<std::string, std::string>> handled;
    nodes.node.runtime.gatewayBridge().handler.set(
        [&](const MeshGatewayRequest& request, const std::string& peer, const MeshGatewayBridge::ChunkSink& sink) {
            // Recorded before the sink is called, because the chunk is what lets ask() return and
            // the test read the list.
            handled.emplace_back(request.path, peer);
            sink(chunkOf(request.requestID, 200, std::nullopt, "forwarded", true));
        });
    for (const char* gated : { "/v1/modules/published", "/v1/modules/x?y=1" }) {
        auto refused = nodes.ask(gated);
        ASSERT_EQ(refused.size(), 1u) << gated;
        EXPECT_EQ(refused[0].statusCode, 403);
        EXPECT_EQ(refused[0].bodyChunk, R"({"error":"module distribution is gated to the Vir Urodo — mesh forwarding refused"})");
    }
    // These paths only resemble the gated ones, so they reach the handler, together with the ID of
    // the peer that asked.
    for (const char* forwarded : { "/V1/modules/x", "/v1/modulesx" })
        EXPECT_EQ(nodes.ask(forwarded).at(0).bodyChunk, "forwarded") << forwarded;
    EXPECT_EQ(handled, (std::vector<std::pair<std::string, std::string>> { { "/V1/modules/x", nodes.first.id() }, { "/v1/modulesx", nodes.first.id() } }));

    // Untrusted after the request was taken: refused; after that, its
    // requests are dropped unanswered.
    nodes.onPayload = [&](const std::string& peer, const std::string& payload) {
        if (payload.find("/untrust-me") != std::string::npos)
            nodes.node.runtime.knownPeers().remove(peer);
    };
    auto untrusted = nodes.ask("/untrust-me");
    ASSERT_EQ(untrusted.size(), 1u);
    EXPECT_EQ(untrusted[0].statusCode, 403);
    EXPECT_EQ(untrusted[0].bodyChunk, R"({"error":"peer not trusted"})");
    MeshGatewayRequest dropped { "gw-request", "req-2", "GET", "/v1/creations/manifest", {}, {} };
    // Sent directly and not through ask(), which would wait for a closing chunk that is not
    // coming.
    ASSERT_TRUE(nodes.firstChannel->sendSigned(dropped.encode()));
    EXPECT_TRUE(nodes.node.said.waitFor("dropping messages from untrusted node " + nodes.first.id()));
    // Still the two forwarded requests: neither the module paths nor those sent around the loss of
    // trust reached the handler.
    EXPECT_EQ(handled.size(), 2u);
}

TEST(MeshGateway, AFiveMebibyteAnswerCrossesBetweenTwoNodesInFiveChunks)
{
    // Both nodes share one directory, through which they discover each other inside the process.
    auto directory = std::make_shared<InProcessServiceDirectory>();
    auto onDirectory = [directory](MeshRuntime::Settings& settings) { settings.listening.discovery = directory; };
    RuntimeNode caller(0, onDirectory);
    RuntimeNode answerer(0, onDirectory);
    caller.runtime.start();
    answerer.runtime.start();
    const auto callerID = caller.runtime.myNodeID();
    const auto answererID = answerer.runtime.myNodeID();
    // The answerer has to know the caller beforehand, or it would not serve its request; the
    // caller's side is set up by connectPeer below.
    answerer.runtime.knownPeers().add(callerID, "Caller");
    // Atomic because the handler counts outside the test's own thread.
    std::atomic<int> sunk { 0 };
    const std::string item(5 * 1024 * 1024, 'i');
    answerer.runtime.gatewayBridge().handler.set(
        [&](const MeshGatewayRequest& request, const std::string&, const MeshGatewayBridge::ChunkSink& sink) {
            for (const auto& chunk : MeshGatewayResponseChunk::answer(request.requestID, 200, { { "Content-Type", "application/json" } }, item)) {
                ++sunk;
                sink(chunk);
            }
        });
    // The answerer must have been discovered before connectPeer is called, and the channel must be
    // in the pool before the request is made.
    ASSERT_TRUE(soon([&] { return !caller.runtime.discovered().empty(); }));
    caller.runtime.connectPeer(answererID, "Answerer");
    ASSERT_TRUE(soon([&] { return caller.runtime.channelPool().current(answererID) != nullptr; }));

    auto answer = caller.runtime.requestOverMesh(answererID, "GET", "/v1/creations/item?kind=image&uuid=u1", {}, {}, 60s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusCode, 200);
    EXPECT_EQ(answer->body.size(), item.size());
    EXPECT_EQ(answer->body, item);
    EXPECT_EQ(sunk.load(), 5);
}

} // namespace
} // namespace kiv::mesh
