/*
 * Exercises the live turn stream twice over: as plain functions that parse the target, filter by
 * surface and encode events, and over real connections to a running gateway. SyncGateway joins one
 * event bus to one server; turns enter through the bus, either published directly or by a
 * conversation store that holds the same bus, and leave as data events read by a test client. A
 * test must publish only after connect has returned, because the open event it waits for marks the
 * stream as subscribed. Several tests rely on order: they wait for the last thing published and
 * then judge everything that came before it.
 */
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "NoRouteAnswer.h"
#include "KivBrain/Routes/SyncStreamRoute.h"

#include "ChatRoadTestSupport.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "LocalGateway.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/TurnEventBus.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <thread>

using namespace kiv::brain;
using kiv::conversation::Role;
using kiv::conversation::Turn;
using kiv::conversation::TurnEventBus;
using kiv::Uuid;
using kiv::test::GatewayTestClient;
using kiv::test::getRequest;
using kiv::test::statusLineOf;
using testing::HasSubstr;

using kiv::brain::test::dataEvents;

namespace {

// The verifier in SyncGateway accepts exactly this value and the header below presents it. The
// gateway's own token is a different string, so streams opened with this header go through the
// device token path.
constexpr std::string_view token = "device-token";
const std::string authorization = "Authorization: Bearer " + std::string(token) + "\r\n";
// As the wire has it: the writer adds the fields every answer carries.
const std::string streamStart = withSecurityHeaders(std::string(syncstreamroute::responseHead)) + "data: {\"event\":\"open\"}\n\n";

// Both ids are random on each call, so turns made here can be told apart by id alone. Without a
// surface argument the turn has none, which is not the same input as an empty surface.
Turn makeTurn(std::optional<std::string> surface = std::nullopt, std::string content = "hello")
{
    Turn turn { Uuid::random(), Uuid::random(), Role::user, std::move(content) };
    turn.createdAt = 1700000000.25;
    turn.surface = std::move(surface);
    return turn;
}

// The target goes into the request line as given, so a caller must percent-encode it first: a
// space in a query is written %20.
std::string syncRequest(std::string_view target = syncstreamroute::path)
{
    return getRequest(target, authorization);
}

struct SyncGateway {
    explicit SyncGateway(ConnectionLimits limits = {})
        : server(kiv::brain::test::localGatewayOptions(limits), std::make_shared<BrainRoutes>(services()))
    {
        // An ASSERT macro returns from its function, which a constructor cannot do, so a failed
        // start is only recorded here and the port then falls back to 0.
        EXPECT_TRUE(server.start().has_value());
        port = server.boundPort().value_or(0);
    }

    // Runs inside the initializer of server, before that member exists, so it may touch only bus,
    // which is already built. The bus is handed over as a bare pointer and stays owned by
    // SyncGateway.
    GatewayServices services()
    {
        GatewayServices services;
        services.gatewayToken = "gateway-token";
        services.tokenVerifier = [](const std::string& presented) { return presented == token; };
        services.turnEventBus = bus.get();
        return services;
    }

    // A client whose stream is open and subscribed.
    std::unique_ptr<GatewayTestClient> connect(std::string_view target = syncstreamroute::path)
    {
        auto client = std::make_unique<GatewayTestClient>(port);
        client->send(syncRequest(target));
        // The client keeps what it has decoded: later reads return text that still begins with
        // streamStart, which is why tests count the open event or cut off streamStart.size()
        // characters.
        EXPECT_EQ(client->readDecodedUntil(streamStart), streamStart);
        return client;
    }

    // Declared first: the gateway's streams must never outlive their bus.
    std::unique_ptr<TurnEventBus> bus = std::make_unique<TurnEventBus>();
    GatewayServer server;
    std::uint16_t port { 0 };
};

} // namespace

TEST(SyncStreamRouteTests, ParsePathSplitsAndDecodesTheQuery)
{
    struct Case {
        std::string_view target;
        std::string path;
        QueryParams query;
    };
    // Empty pairs vanish, and a pair with no name before its equals sign uses the word after it as
    // the name: "=word" gives word with an empty value. Otherwise the first equals sign splits, so
    // "a==b=c" gives a the value "=b=c". Names and values are both percent-decoded (n%61me is
    // name), a plus stays a plus, a broken escape stays as written, and the last of two equal
    // names wins.
    const Case cases[] = {
        { "/v1/sync/stream", "/v1/sync/stream", {} },
        { "/v1/sync/stream?", "/v1/sync/stream", {} },
        { "/v1/sync/stream?surfaces=ios&&x=1", "/v1/sync/stream", { { "surfaces", "ios" }, { "x", "1" } } },
        { "/p?=word", "/p", { { "word", "" } } },
        { "/p?flag&a=", "/p", { { "flag", "" }, { "a", "" } } },
        { "/p?=", "/p", {} },
        { "/p?a==b=c", "/p", { { "a", "=b=c" } } },
        { "/p?s=ios%2C%20web&n%61me=a+b", "/p", { { "s", "ios, web" }, { "name", "a+b" } } },
        { "/p?bad=%zz&half=%4", "/p", { { "bad", "%zz" }, { "half", "%4" } } },
        { "/p?a=1&a=2", "/p", { { "a", "2" } } },
        { "/v1/sync/stream/?x=1", "/v1/sync/stream/", { { "x", "1" } } },
    };
    for (const auto& c : cases) {
        auto parsed = syncstreamroute::parsePath(c.target);
        EXPECT_EQ(parsed.path, c.path) << c.target;
        EXPECT_EQ(parsed.queryParams, c.query) << c.target;
    }
}

TEST(SyncStreamRouteTests, SurfaceFilter)
{
    using Filter = std::optional<std::set<std::string>>;
    struct Case {
        std::optional<std::string> surfaces;
        Filter filter;
    };
    // No filter at all (nullopt) lets every turn through. A list holding nothing but commas and
    // blanks must give that too, not an empty set.
    const Case cases[] = {
        { std::nullopt, std::nullopt },
        { "", std::nullopt },
        { ",,,", std::nullopt },
        { " , \t,", std::nullopt },
        { "ios, web", Filter { { "ios", "web" } } },
        { ",ios,,", Filter { { "ios" } } },
    };
    for (const auto& c : cases) {
        QueryParams query;
        if (c.surfaces)
            query["surfaces"] = *c.surfaces;
        EXPECT_EQ(syncstreamroute::surfaceFilter(query), c.filter) << c.surfaces.value_or("(absent)");
    }

    // Only a turn that names another surface is held back. One with a missing or empty surface
    // passes, since it cannot be said to belong elsewhere.
    Filter iosAndWeb { { "ios", "web" } };
    EXPECT_TRUE(syncstreamroute::passesFilter(makeTurn("ios"), iosAndWeb));
    EXPECT_FALSE(syncstreamroute::passesFilter(makeTurn("desktop"), iosAndWeb));
    EXPECT_TRUE(syncstreamroute::passesFilter(makeTurn(), iosAndWeb));
    EXPECT_TRUE(syncstreamroute::passesFilter(makeTurn(""), iosAndWeb));
    EXPECT_TRUE(syncstreamroute::passesFilter(makeTurn("desktop"), std::nullopt));
}

TEST(SyncStreamRouteTests, EncodeCarriesOptionalKeysOnlyWhenPresent)
{
    // Parsed from lower case on purpose: the encoded event must carry ids in upper case.
    auto id = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    auto conversationId = *Uuid::parse("ffffffff-0000-4000-8000-000000000001");
    Turn full { id, conversationId, Role::assistant, "answer" };
    // The fourth decimal does not survive: 1700000000.1234 seconds is written with milliseconds,
    // as 22:13:20.123Z.
    full.createdAt = 1700000000.1234;
    full.agentId = "vello";
    full.surface = "desktop";
    full.costUSD = 0.5;
    EXPECT_EQ(syncstreamroute::encode(full),
        nlohmann::json({ { "event", "turn" }, { "id", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D" },
            { "conversationId", "FFFFFFFF-0000-4000-8000-000000000001" }, { "role", "assistant" }, { "content", "answer" },
            { "createdAt", "2023-11-14T22:13:20.123Z" }, { "agentId", "vello" }, { "surface", "desktop" }, { "costUSD", 0.5 } }));

    // Empty strings count as absent, so their keys are left out rather than sent empty. The
    // creation time is not optional: left unset, it is written as the epoch.
    Turn bare { id, conversationId, Role::system, "" };
    bare.agentId = "";
    bare.surface = "";
    auto encoded = syncstreamroute::encode(bare);
    EXPECT_FALSE(encoded.contains("agentId"));
    EXPECT_FALSE(encoded.contains("surface"));
    EXPECT_FALSE(encoded.contains("costUSD"));
    EXPECT_EQ(encoded["createdAt"], "1970-01-01T00:00:00.000Z");

    // Text that is not UTF-8 cannot be written; its event is skipped.
    EXPECT_EQ(syncstreamroute::event(syncstreamroute::encode(makeTurn(std::nullopt, "\xff\xfe"))), std::nullopt);
    EXPECT_EQ(syncstreamroute::event({ { "event", "close" } }), "data: {\"event\":\"close\"}\n\n");
}

TEST(SyncStreamRouteTests, StoredTurnReachesTheClientAndAGoneClientIsUnsubscribed)
{
    // One connection at most: the health request below is served only once
    // the stream has let go of its connection, and with it of its writer,
    // its heartbeat and its bus subscription.
    ConnectionLimits limits;
    limits.maxConnections = 1;
    SyncGateway gateway(limits);
    kiv::test::TempDir dir;
    kiv::conversation::StoreOptions storeOptions;
    // The store publishes each appended turn to the gateway's bus. It is declared after the
    // gateway and so destroyed before it, which keeps this pointer valid for the store's whole
    // life.
    storeOptions.bus = gateway.bus.get();
    auto store = kiv::conversation::ConversationStore::create(dir.path(), storeOptions);
    ASSERT_TRUE(store.has_value());
    auto conversation = (*store)->createConversation("chat");
    ASSERT_TRUE(conversation.has_value());

    auto client = gateway.connect();
    Turn turn { Uuid::random(), conversation->id, Role::assistant, "stored on the desktop" };
    // Half a second is exact both in a double and in milliseconds, so rounding cannot upset the
    // comparisons below.
    turn.createdAt = 1700000000.5;
    turn.agentId = "vello";
    turn.surface = "desktop";
    turn.costUSD = 0.25;
    ASSERT_TRUE((*store)->appendTurn(turn).has_value());

    auto received = client->readDecodedUntil("stored on the desktop\"");
    auto events = dataEvents(received);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], syncstreamroute::encode(turn));
    // Compares bytes where the line above compares parsed JSON, so stray text between the open
    // event and the turn would show.
    EXPECT_EQ(received.substr(streamStart.size()), *syncstreamroute::event(syncstreamroute::encode(turn)));

    client.reset();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string response;
    // While the old stream still holds the only connection, the request comes back empty and is
    // tried again. If the slot is never freed, the response is still empty at the deadline and the
    // status check fails.
    while (response.empty() && std::chrono::steady_clock::now() < deadline) {
        response = kiv::test::roundTrip(gateway.port, getRequest("/v1/health"));
        if (response.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(statusLineOf(response), "HTTP/1.1 200 OK");
    // Turns stored after the client left go nowhere and stall nothing.
    ASSERT_TRUE((*store)->appendTurn(makeTurn()).has_value());
}

TEST(SyncStreamRouteTests, StreamNeedsAGatewayOrDeviceTokenEvenFromThisMachine)
{
    SyncGateway gateway;
    struct Case {
        std::string headers;
        std::string statusLine;
    };
    const Case cases[] = {
        { "", "HTTP/1.1 401 Unauthorized" },
        { "Authorization: Bearer wrong\r\n", "HTTP/1.1 401 Unauthorized" },
        { authorization, "HTTP/1.1 200 OK" },
    };
    for (const auto& c : cases) {
        // An accepted stream stays open, so each case reads only to the blank line after the
        // headers; waiting for the end would hang on the 200.
        GatewayTestClient client(gateway.port);
        client.send(getRequest(syncstreamroute::path, c.headers));
        EXPECT_EQ(statusLineOf(client.readUntil("\r\n\r\n")), c.statusLine) << c.headers;
    }
}

TEST(SyncStreamRouteTests, OtherTargetsGoOnToTheRouteChain)
{
    SyncGateway gateway;
    // Near misses: a trailing slash or one more letter is a different path, so the match is exact
    // and not by prefix. The right path with the wrong method is told that GET is the one allowed.
    const std::pair<std::string, std::string> cases[] = {
        { syncRequest("/v1/sync/stream/"), kiv::brain::test::noRouteAnswer("GET", "/v1/sync/stream/") },
        { syncRequest("/v1/sync/streams"), kiv::brain::test::noRouteAnswer("GET", "/v1/sync/streams") },
        { "POST /v1/sync/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization + "\r\n", kiv::brain::test::methodNotAllowedAnswer("POST", "/v1/sync/stream", "GET") },
    };
    for (const auto& [request, answer] : cases)
        EXPECT_EQ(kiv::test::roundTrip(gateway.port, request), withSecurityHeaders(answer)) << request;
}

TEST(SyncStreamRouteTests, SurfacesParameterFiltersTurnsWithAnotherSurface)
{
    SyncGateway gateway;
    // The encoded space is decoded and then trimmed, so this asks for ios and web. The commas
    // alone in the next target ask for no filter.
    auto filtered = gateway.connect("/v1/sync/stream?surfaces=ios,%20web");
    auto unfiltered = gateway.connect("/v1/sync/stream?surfaces=,,");
    auto desktop = makeTurn("desktop", "from desktop");
    auto ios = makeTurn("ios", "from ios");
    auto none = makeTurn(std::nullopt, "from nowhere");
    for (const auto& turn : { desktop, ios, none })
        gateway.bus->publish(turn);

    // The open event has no content, so it appears under its event name.
    auto contents = [](const std::string& stream) {
        std::vector<std::string> result;
        for (const auto& event : dataEvents(stream))
            result.push_back(event.value("content", event.value("event", "")));
        return result;
    };
    // The turn without a surface was published last and passes both filters. Once it has arrived,
    // a desktop turn let through by mistake would already be in the text.
    EXPECT_EQ(contents(filtered->readDecodedUntil("from nowhere")), (std::vector<std::string> { "open", "from ios", "from nowhere" }));
    EXPECT_EQ(contents(unfiltered->readDecodedUntil("from nowhere")), (std::vector<std::string> { "open", "from desktop", "from ios", "from nowhere" }));
}

TEST(SyncStreamRouteTests, IdleStreamSendsHeartbeatComments)
{
    ConnectionLimits limits;
    limits.syncHeartbeatInterval = std::chrono::milliseconds(20);
    SyncGateway gateway(limits);
    auto client = gateway.connect();
    const std::string twoBeats = streamStart + std::string(syncstreamroute::heartbeatComment) + std::string(syncstreamroute::heartbeatComment);
    EXPECT_EQ(client->readDecodedUntil(twoBeats), twoBeats);
}

TEST(SyncStreamRouteTests, EndOfTheSubscriptionSendsCloseAndEndsTheResponse)
{
    SyncGateway gateway;
    auto client = gateway.connect();
    // Published before the bus goes away, so this also checks that a turn still waiting is
    // delivered ahead of the close event.
    gateway.bus->publish(makeTurn(std::nullopt, "last words"));
    // A bus that goes away ends every subscription it holds.
    gateway.bus.reset();
    auto received = client->readDecodedToEnd();
    EXPECT_THAT(received, HasSubstr("last words"));
    EXPECT_TRUE(received.ends_with("\"}\n\ndata: {\"event\":\"close\"}\n\n")) << received;
    // Looks at the raw bytes, framing included: the zero-length chunk tells a client that the
    // response finished and was not cut off.
    EXPECT_TRUE(client->readUntil("").ends_with("\r\n0\r\n\r\n"));
}

TEST(SyncStreamRouteTests, SlowClientLosesTheOldestTurnsWithoutHoldingUpThePublisher)
{
    SyncGateway gateway;
    auto client = gateway.connect();
    // Far more than the socket buffers and the bus's 64 buffered turns hold.
    constexpr int turnCount = 250;
    // 250 turns of 128 KiB come to about 31 MiB.
    const std::string bulk(128 * 1024, 'x');
    std::vector<std::string> ids;
    // Nothing reads from the client during this loop, and the same thread does the reading
    // afterwards. A publisher that waited for the client would therefore never get out of it.
    for (int i = 0; i < turnCount; ++i) {
        auto turn = makeTurn(std::nullopt, bulk);
        ids.push_back(turn.id.text());
        gateway.bus->publish(turn);
    }

    // The oldest turns are the ones dropped, so the newest is sure to arrive and is safe to wait
    // for.
    const auto& received = client->readUntil(ids.back() + "\",\"role\"");
    // The ids in arrival order; parsing megabytes of events would only slow the test.
    std::vector<long> order;
    // The opening quote keeps this from matching inside the conversationId key.
    constexpr std::string_view idKey = "\"id\":\"";
    // Each id becomes its place in publishing order. An id that was never published would become
    // 250, which the checks below reject.
    for (auto at = received.find(idKey); at != std::string::npos; at = received.find(idKey, at + 1))
        order.push_back(std::find(ids.begin(), ids.end(), received.substr(at + idKey.size(), Uuid::kTextLength)) - ids.begin());
    ASSERT_FALSE(order.empty());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // is_sorted accepts equal neighbours, so a turn delivered twice has to be caught separately.
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
    EXPECT_EQ(order.back(), turnCount - 1);
    // Shows that turns really were dropped; without it the test would also pass if everything had
    // fitted in the buffers.
    EXPECT_LT(order.size(), static_cast<std::size_t>(turnCount));
}
