#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivBrain/Routes/ZuraziruStreamRoute.h"

#include "../ChatRoadTestSupport.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "../LocalGateway.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Routes/BrainRoutes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv::brain;
using kiv::test::GatewayTestClient;
using kiv::test::bodyOf;
using kiv::test::getRequest;
using kiv::test::statusLineOf;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

struct ManualTime {
    std::shared_ptr<kiv::ManualScheduler> scheduler { std::make_shared<kiv::ManualScheduler>() };
};

std::vector<std::string> drain(TaskOutputStream& stream)
{
    std::vector<std::string> lines;
    while (auto line = stream.tryNext())
        lines.push_back(std::move(*line));
    return lines;
}

std::vector<std::string> numbered(int from, int to)
{
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

} // namespace

TEST(ZuraziruStreamHubTests, ReaderGetsTheNewest200LinesThenLiveOnesTrimmedAndBlankLinesDropped)
{
    ManualTime time;
    auto hub = ZuraziruStreamHub::create(time.scheduler);
    for (int i = 1; i <= 250; ++i)
        hub->publish("T", "line " + std::to_string(i));
    auto first = hub->subscribe("T");
    auto second = hub->subscribe("T");
    EXPECT_EQ(drain(*first), numbered(51, 250));
    hub->publish("T", "  live one \n");
    hub->publish("T", " \r\n\t ");
    EXPECT_THAT(drain(*first), ElementsAre("live one"));
    EXPECT_EQ(drain(*second).back(), "live one");
    EXPECT_FALSE(first->isFinished());

    // A blank line makes no channel: a reader of that task finds nothing kept.
    hub->publish("blank", "\n  \n");
    EXPECT_TRUE(drain(*hub->subscribe("blank")).empty());
}

TEST(ZuraziruStreamHubTests, FinishSendsTheEndLineClosesReadersAndTheChannelGoesThirtySecondsLater)
{
    ManualTime time;
    auto hub = ZuraziruStreamHub::create(time.scheduler);
    hub->publish("T", "working");
    auto reader = hub->subscribe("T");
    hub->finish("T", "");
    EXPECT_THAT(drain(*reader), ElementsAre("working", "[done] "));
    EXPECT_TRUE(reader->isFinished());

    // A late reader gets the whole tail and is closed at once.
    time.scheduler->advance(std::chrono::seconds(29));
    auto late = hub->subscribe("T");
    EXPECT_THAT(drain(*late), ElementsAre("working", "[done] "));
    EXPECT_TRUE(late->isFinished());

    time.scheduler->advance(std::chrono::seconds(1));
    auto after = hub->subscribe("T");
    EXPECT_TRUE(drain(*after).empty());
    EXPECT_FALSE(after->isFinished());

    // Finishing a task that has no channel leaves no trace.
    hub->finish("never", "summary");
    EXPECT_TRUE(drain(*hub->subscribe("never")).empty());
    EXPECT_EQ(time.scheduler->pending(), 0u);
}

TEST(ZuraziruStreamHubTests, AReaderThatDoesNotKeepUpLosesTheOldestLinesAndIsToldHowMany)
{
    ManualTime time;
    auto hub = ZuraziruStreamHub::create(time.scheduler);
    auto reader = hub->subscribe("T");
    for (int i = 1; i <= 5000; ++i)
        hub->publish("T", "line " + std::to_string(i));
    hub->finish("T", "ok");
    auto lines = drain(*reader);
    ASSERT_EQ(lines.size(), TaskOutputStream::bufferCap + 1);
    EXPECT_EQ(lines.front(), "[… 4001 lines dropped]");
    EXPECT_EQ(lines[1], "line 4002");
    EXPECT_EQ(lines.back(), "[done] ok");
    EXPECT_TRUE(reader->isFinished());
}

TEST(ZuraziruStreamHubTests, AResumedReaderGetsTheLinesAfterTheOneItSawAndNothingOnceItSawTheEnd)
{
    ManualTime time;
    auto hub = ZuraziruStreamHub::create(time.scheduler);
    for (int i = 1; i <= 250; ++i)
        hub->publish("T", "line " + std::to_string(i));
    auto next = [](TaskOutputStream& stream) {
        auto line = stream.tryNextLine();
        return line ? std::to_string(line->number) + " " + line->text : std::string("nothing");
    };
    auto recent = hub->resume("T", 248);
    EXPECT_EQ(next(*recent), "249 line 249");
    EXPECT_EQ(next(*recent), "250 line 250");
    EXPECT_EQ(next(*recent), "nothing");
    // Further behind than the channel keeps: told how many it missed.
    auto behind = hub->resume("T", 10);
    EXPECT_EQ(next(*behind), "0 [… 40 lines dropped]");
    EXPECT_EQ(next(*behind), "51 line 51");
    // No channel: nothing to read.
    EXPECT_EQ(hub->resume("never", 3), nullptr);

    hub->finish("T", "ok");
    EXPECT_EQ(next(*recent), "251 [done] ok");
    auto missedTheEnd = hub->resume("T", 250);
    EXPECT_EQ(next(*missedTheEnd), "251 [done] ok");
    EXPECT_TRUE(missedTheEnd->isFinished());
    EXPECT_EQ(hub->resume("T", 251), nullptr);
}

TEST(ZuraziruStreamHubTests, StopClosesEveryReaderAndCancelsTheRemovals)
{
    ManualTime time;
    auto hub = ZuraziruStreamHub::create(time.scheduler);
    hub->publish("done", "x");
    hub->finish("done", "ok");
    auto reader = hub->subscribe("open");
    int wakeups = 0;
    reader->setWakeup([&wakeups] { ++wakeups; });
    hub->stop();
    EXPECT_TRUE(reader->isFinished());
    EXPECT_EQ(wakeups, 2);
    EXPECT_EQ(time.scheduler->pending(), 0u);
}

namespace {

constexpr std::string_view gatewayToken = "gateway-token";
const std::string openEvent = "data: {\"event\":\"open\",\"task_id\":\"ABC\"}\n\n";
const std::string closeEvent = "data: {\"event\":\"close\",\"task_id\":\"ABC\"}\n\n";

struct TaskStreamGateway {
    explicit TaskStreamGateway(ConnectionLimits limits = {})
        : server(kiv::brain::test::localGatewayOptions(limits), std::make_shared<BrainRoutes>(services()))
    {
        EXPECT_TRUE(server.start().has_value());
        port = server.boundPort().value_or(0);
    }

    GatewayServices services()
    {
        GatewayServices services;
        services.gatewayToken = std::string(gatewayToken);
        services.taskStreamHub = hub;
        return services;
    }

    std::unique_ptr<GatewayTestClient> connect(std::string_view target = "/v1/mainline/tasks/ABC/stream")
    {
        auto client = std::make_unique<GatewayTestClient>(port);
        client->send(getRequest(target));
        return client;
    }

    ManualTime time;
    std::shared_ptr<ZuraziruStreamHub> hub { ZuraziruStreamHub::create(time.scheduler) };
    GatewayServer server;
    std::uint16_t port { 0 };
};

} // namespace

TEST(ZuraziruStreamRouteTests, TaskOutputArrivesAsNumberedEventsUntilTheCloseEventAndTheLastChunk)
{
    TaskStreamGateway gateway;
    gateway.hub->publish("ABC", "kept before");
    auto client = gateway.connect();
    const std::string start = withSecurityHeaders(std::string(zurazirustreamroute::responseHead)) + openEvent;
    EXPECT_EQ(client->readDecodedUntil("kept before"), start + "id: 1\ndata: {\"event\":\"line\",\"line\":\"kept before\",\"task_id\":\"ABC\"}\n\n");
    gateway.hub->publish("ABC", "src/a.cpp");
    gateway.hub->finish("ABC", "12s");
    auto received = client->readDecodedUntil(closeEvent);
    auto events = kiv::brain::test::dataEvents(received);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[2].value("line", ""), "src/a.cpp");
    EXPECT_EQ(events[3].value("line", ""), "[done] 12s");
    EXPECT_THAT(received, HasSubstr("id: 3\ndata: {\"event\":\"line\",\"line\":\"[done] 12s\""));
    EXPECT_TRUE(received.ends_with("\n\n" + closeEvent)) << received;
    client->readDecodedToEnd();
    EXPECT_TRUE(client->readUntil("").ends_with("\r\n0\r\n\r\n"));
}

TEST(ZuraziruStreamRouteTests, AReconnectGoesOnAfterItsLastEventIDAndOneToAnEndedTaskThatItSawWholeGets204)
{
    TaskStreamGateway gateway;
    for (const auto* line : { "one", "two", "three" })
        gateway.hub->publish("ABC", line);
    auto linesAfter = [&](std::string_view lastEventID) {
        GatewayTestClient client(gateway.port);
        client.send(getRequest("/v1/mainline/tasks/ABC/stream", "Last-Event-ID: " + std::string(lastEventID) + "\r\n"));
        std::vector<std::string> lines;
        for (const auto& event : kiv::brain::test::dataEvents(client.readDecodedUntil("\"line\":\"three\"")))
            lines.push_back(event.value("line", ""));
        return lines;
    };
    // Live: what came after the id; an id that is not one of ours is no place to go on from.
    EXPECT_THAT(linesAfter("1"), ElementsAre("", "two", "three"));
    EXPECT_THAT(linesAfter("an id of someone else"), ElementsAre("", "one", "two", "three"));

    gateway.hub->finish("ABC", "ok");
    // Ended, with its end line unseen: the rest, then the close event.
    auto rest = kiv::test::roundTrip(gateway.port, getRequest("/v1/mainline/tasks/ABC/stream", "Last-Event-ID: 3\r\n"));
    EXPECT_THAT(bodyOf(rest), HasSubstr("id: 4\ndata: {\"event\":\"line\",\"line\":\"[done] ok\""));
    EXPECT_TRUE(bodyOf(rest).ends_with(closeEvent)) << rest;
    // Seen whole: nothing more, said so that an EventSource stops; also once the channel is gone.
    const std::string nothingMore = "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(kiv::test::roundTrip(gateway.port, getRequest("/v1/mainline/tasks/ABC/stream", "Last-Event-ID: 4\r\n")), nothingMore);
    gateway.time.scheduler->advance(ZuraziruStreamHub::finishedChannelLifetime);
    EXPECT_EQ(kiv::test::roundTrip(gateway.port, getRequest("/v1/mainline/tasks/ABC/stream", "Last-Event-ID: 4\r\n")), nothingMore);
}

TEST(ZuraziruStreamRouteTests, OnlyThisMachineOrABearerTokenIsAdmitted)
{
    TaskStreamGateway gateway;
    struct Case {
        std::string from;
        std::string headers;
        std::string statusLine;
    };
    const Case cases[] = {
        { "127.0.0.1", "", "HTTP/1.1 200 OK" },
        { "127.0.0.2", "", "HTTP/1.1 401 Unauthorized" },
        { "127.0.0.2", "Authorization: Bearer wrong\r\n", "HTTP/1.1 401 Unauthorized" },
        { "127.0.0.2", "Authorization: Bearer " + std::string(gatewayToken) + "\r\n", "HTTP/1.1 200 OK" },
        // A web page in a browser on this machine is not this machine's own caller.
        { "127.0.0.1", "Origin: https://evil.example\r\n", "HTTP/1.1 401 Unauthorized" },
    };
    for (const auto& c : cases) {
        GatewayTestClient client(gateway.port, c.from);
        client.send(getRequest("/v1/mainline/tasks/ABC/stream", c.headers));
        EXPECT_EQ(statusLineOf(client.readUntil("\r\n\r\n")), c.statusLine) << c.from << " " << c.headers;
    }
}

TEST(ZuraziruStreamRouteTests, TargetsThatAreNotAStreamOfAnAcceptableIdGetANamed404)
{
    TaskStreamGateway gateway;
    for (const auto& target : { std::string("/v1/mainline/tasks/ABC/stream?x=1"), std::string("/v1/mainline/tasks//stream"),
             std::string("/v1/mainline/tasks/stream"), "/v1/mainline/tasks/" + std::string(129, 'a') + "/stream" }) {
        auto answer = kiv::test::roundTrip(gateway.port, getRequest(target));
        EXPECT_EQ(kiv::test::statusLineOf(answer), "HTTP/1.1 404 Not Found") << target;
    }
    // An id of 128 bytes is streamed, slashes and all.
    auto client = gateway.connect("/v1/mainline/tasks/a/" + std::string(126, 'b') + "/stream");
    EXPECT_THAT(client->readDecodedUntil("\"}\n\n"), HasSubstr("\"task_id\":\"a\\/" + std::string(126, 'b') + "\""));
}

TEST(ZuraziruStreamRouteTests, IdleStreamSendsKeepAliveComments)
{
    ConnectionLimits limits;
    limits.taskStreamKeepAliveInterval = std::chrono::milliseconds(20);
    TaskStreamGateway gateway(limits);
    auto client = gateway.connect();
    const std::string twoComments = withSecurityHeaders(std::string(zurazirustreamroute::responseHead)) + openEvent
        + std::string(zurazirustreamroute::keepAliveComment) + std::string(zurazirustreamroute::keepAliveComment);
    EXPECT_EQ(client->readDecodedUntil(twoComments), twoComments);
}

TEST(ZuraziruStreamRouteTests, StreamEndsWithTheCloseEventAfterItsLongestRun)
{
    ConnectionLimits limits;
    limits.taskStreamMaxDuration = std::chrono::milliseconds(20);
    TaskStreamGateway gateway(limits);
    auto received = gateway.connect()->readAll();
    EXPECT_EQ(kiv::test::decoded(received), withSecurityHeaders(std::string(zurazirustreamroute::responseHead)) + openEvent + closeEvent);
}

TEST(ZuraziruStreamRouteTests, AClientThatStopsReadingIsDroppedAndFreesItsConnection)
{
    // One connection at most: health is served again only once the stalled
    // stream has let go of its connection, its writer and its reader.
    ConnectionLimits limits;
    limits.maxConnections = 1;
    limits.maxQueuedStreamBytes = 64 * 1024;
    TaskStreamGateway gateway(limits);
    auto stalled = gateway.connect();
    ASSERT_THAT(stalled->readDecodedUntil(openEvent), HasSubstr(openEvent));
    const std::string bulk(16 * 1024, 'x');
    std::string response;
    for (int i = 0; i < 20000 && response.empty(); ++i) {
        gateway.hub->publish("ABC", bulk + std::to_string(i));
        response = kiv::test::roundTrip(gateway.port, getRequest("/v1/health"));
    }
    EXPECT_EQ(statusLineOf(response), "HTTP/1.1 200 OK");
}
