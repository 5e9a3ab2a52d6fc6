// What an attacker can send the gateway from outside: nested JSON, bodies
// declared huge and sent slowly, idle sockets, borrowed loopback addresses,
// log-forging request targets. The process must stay up, within its memory,
// and keep answering this machine.

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/Gateway/ClientAddress.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivText/TextLimits.h"

#include "CapturedBrainLog.h"
#include "GatewayPoolWait.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <sys/resource.h>
#include <thread>

namespace kiv::brain::test {
namespace {

using kiv::test::bodyOf;
using kiv::test::GatewayTestClient;
using kiv::test::getRequest;
using kiv::test::roundTrip;
using kiv::test::statusLineOf;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view okStatus = "HTTP/1.1 200 OK";
constexpr std::size_t mebibyte = 1024 * 1024;

// The brackets balance, so the text is valid JSON and only its depth can be refused: nested(3) is
// "[[[]]]", six bytes.
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// The declared length is independent of what a test then sends, which is how bodies are left
// unfinished. Each extra header must bring its own CRLF, because the next header follows it
// directly.
std::string postHead(std::string_view target, std::size_t contentLength, std::string_view extraHeaders = {})
{
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extraHeaders)
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// The resident set of this process, from the kernel's own count.
std::size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long, and stoul skips the blanks after it and stops at the
        // unit. The kernel counts in kB, so "VmRSS:  2048 kB" gives 2097152 bytes.
        if (line.starts_with("VmRSS:"))
            return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// Collects the gateway's request lines and lets a test wait for a count of
// them: the sign that the gateway has read that many header blocks.
class RequestLines {
public:
    // The returned function holds a pointer to this object, which must therefore outlive whoever
    // calls it. The lock is needed because the gateway calls it from its own threads while the
    // test reads.
    std::function<void(std::string_view)> sink()
    {
        return [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
            m_changed.notify_all();
        };
    }
    // Succeeds at once if enough lines are already there, and returns false after 20 seconds, so
    // callers assert on it. More lines than asked for also satisfy it.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_lines.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can index into it while further lines arrive.
    std::vector<std::string> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// A gateway on a real socket with only the services a test hands in, without the rest of the
// program. With default services there is no agent registry, so a request that gets through to the
// agents route is answered "registry unavailable"; several tests use that text as proof of having
// reached the route.
struct Gateway {
    explicit Gateway(GatewayServices services = {}, ConnectionLimits limits = {}, std::string bindHost = "127.0.0.1")
        : server(options(limits, std::move(bindHost), requestLines.sink()), std::make_shared<BrainRoutes>(std::move(services)))
    {
        EXPECT_TRUE(server.start().has_value());
        port = server.boundPort().value_or(0);
    }
    static GatewayOptions options(ConnectionLimits limits, std::string bindHost, std::function<void(std::string_view)> sink)
    {
        GatewayOptions options;
        options.bindHost = std::move(bindHost);
        // Port 0 lets the system pick a free port, so gateways can run side by side. The
        // constructor asks the started server which one it got.
        options.port = 0;
        options.limits = limits;
        options.requestLog = std::move(sink);
        return options;
    }
    std::string health(std::string_view from = "127.0.0.1") { return statusLineOf(roundTrip(port, getRequest("/v1/health"), from)); }
    bool counted(std::size_t connections) const { return poolCounted(server, connections); }

    // Must stay ahead of server: the constructor takes the sink from it while building the server,
    // and the server must be gone before the lines it writes to.
    RequestLines requestLines;
    GatewayServer server;
    std::uint16_t port { 0 };
};

GatewayServices tokenGuarded()
{
    GatewayServices services;
    services.gatewayToken = "gateway-secret";
    return services;
}

TEST(HostileInput, DeeplyNestedBodiesAnswer400AndTheProcessStaysUp)
{
    RunningBrain running;
    nlohmann::json tool { { "name", "deep" }, { "description", "d" }, { "input_schema", nlohmann::json::object() } };
    std::string toolText = tool.dump();
    // Spliced in as text, so the test never builds so deep a value itself. The dump holds "{}"
    // once, as the input schema, and those two characters become 300000 brackets.
    toolText.replace(toolText.find("{}"), 2, std::string(150000, '[') + std::string(150000, ']'));
    const std::string chatBody = R"({"messages":[{"role":"user","content":"hi"}],"client_tools":[)" + toolText + "]}";

    auto chat = running.request("POST", "/v1/chat/stream", chatBody);
    EXPECT_EQ(chat.status, 400);
    auto agent = running.request("POST", "/v1/agents", R"({"id":"deep","systemPrompt":)" + nested(200000) + "}");
    EXPECT_EQ(agent.status, 400);
    EXPECT_THAT(agent.body, HasSubstr("nesting depth"));
    auto update = running.request("PUT", "/v1/agents/" + std::string(builtinagents::leadID), R"({"notes":)" + nested(200000) + "}");
    EXPECT_EQ(update.status, 400);

    // Both answers come after the three refusals, which shows that the same process is still
    // serving and its agent list can still be read.
    EXPECT_EQ(running.get("/v1/health").status, 200);
    EXPECT_EQ(running.get("/v1/agents").status, 200);
}

TEST(HostileInput, AStoredAgentFileNestedTooDeepIsSkippedAtStart)
{
    // The file has to be in place before the program loads its agents, so it is written from the
    // setup's script hook and not from the test body.
    RunningBrain running({ .script = [](RunningBrain& brain) {
        const auto agents = std::filesystem::path(brain.data.path()) / "agents";
        std::filesystem::create_directories(agents);
        std::ofstream(agents / "deep.json") << R"({"id":"deep","name":"Deep","systemPrompt":)" << nested(100000) << "}";
    } });
    EXPECT_TRUE(running.waitForLog("skipping bad persona file deep.json"));
    auto list = running.get("/v1/agents");
    EXPECT_EQ(list.status, 200);
    EXPECT_THAT(list.body, Not(HasSubstr("\"deep\"")));
}

TEST(HostileInput, SlowBodiesDeclaredHugeHoldOnlyWhatArrived)
{
    // Together the senders declare 200 times 32 MiB, 6400 MiB in all, yet each sends only two
    // bytes of body. Reserving the declared length up front would show at once in the resident
    // set.
    constexpr std::size_t senders = 200;
    Gateway gateway;
    const std::size_t before = residentBytes();
    std::vector<std::unique_ptr<GatewayTestClient>> clients;
    for (std::size_t i = 0; i < senders; ++i) {
        clients.push_back(std::make_unique<GatewayTestClient>(gateway.port));
        clients.back()->send(postHead("/v1/agents", 32 * mebibyte) + "{");
    }
    // Measuring earlier would prove nothing: only when all 200 request lines are in has the
    // gateway seen every declared length.
    ASSERT_TRUE(gateway.requestLines.waitFor(senders));
    // The next trickle: one more byte each, as a slow sender would.
    for (auto& client : clients)
        client->send("\"");
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, getRequest("/v1/health"))), okStatus);
    const std::size_t after = residentBytes();
    // The sizes are unsigned, so the smaller one is subtracted: if memory shrank from 100 to 90,
    // the growth is 0 and does not wrap around. The 64 MiB allow about 327 KiB for each sender,
    // including the client end, which lives in this process too.
    EXPECT_LT(after - std::min(after, before), 64 * mebibyte) << "resident " << after / mebibyte << " MiB";
    EXPECT_LT(after, 200 * mebibyte + before);
}

TEST(HostileInput, BodiesPastTheSharedCapAnswer503AndReleaseTheirBytes)
{
    ConnectionLimits limits;
    // Small enough that one body can pass the shared cap: 100 KiB arrive against 64 KiB that may
    // be held.
    limits.maxHeldBodyBytes = 64 * 1024;
    limits.uncheckedBodyBytes = 16 * 1024;
    Gateway gateway({}, limits);

    GatewayTestClient big(gateway.port);
    // Half of the declared body is never sent, so the refusal has to come while the request is
    // still incomplete.
    big.send(postHead("/v1/agents", 200 * 1024) + std::string(100 * 1024, ' '));
    auto answer = big.readAll();
    EXPECT_EQ(statusLineOf(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_THAT(bodyOf(answer), HasSubstr("too many request bodies"));

    // What the refused body held is free again.
    auto fits = roundTrip(gateway.port, postHead("/v1/agents", 40 * 1024) + std::string(40 * 1024, ' '));
    // The status is the same 503, but the text differs: this one comes from the route, so the body
    // was read to its end. Its 40 KiB fit under the 64 KiB cap only if the refused body no longer
    // counts.
    EXPECT_EQ(statusLineOf(fits), "HTTP/1.1 503 Service Unavailable");
    EXPECT_THAT(bodyOf(fits), HasSubstr("registry unavailable"));
}

TEST(HostileInput, ALargeBodyFromAnotherHostIsRefusedBeforeItIsRead)
{
    Gateway gateway(tokenGuarded());
    // Only the head is sent: the answer cannot wait for the body.
    GatewayTestClient stranger(gateway.port, "127.0.0.2");
    stranger.send(postHead("/v1/agents", 10 * mebibyte));
    EXPECT_EQ(statusLineOf(stranger.readAll()), "HTTP/1.1 401 Unauthorized");

    // With the token the body is read and the route answers.
    auto withToken
        = roundTrip(gateway.port, postHead("/v1/agents", 100 * 1024, "Authorization: Bearer gateway-secret\r\n") + std::string(100 * 1024, ' '),
            "127.0.0.2");
    // The route's own answer, not a 401, shows that the token let the 100 KiB through from the
    // same address.
    EXPECT_THAT(bodyOf(withToken), HasSubstr("registry unavailable"));
}

TEST(HostileInput, AWholeBodyHasADeadlineHoweverSteadilyItTrickles)
{
    ConnectionLimits limits;
    // The two limits lie far apart on purpose: with 60 seconds of idle time allowed, only the 200
    // millisecond limit on the whole body can end this connection so soon.
    limits.bodyDeadline = std::chrono::milliseconds(200);
    limits.bodyIdleTimeout = std::chrono::seconds(60);
    Gateway gateway({}, limits);
    GatewayTestClient client(gateway.port);
    client.send(postHead("/v1/agents", 1000) + "{");
    EXPECT_EQ(client.readAll(), "") << "dropped at the body deadline, long before the idle timeout";
}

// Both ends of hundreds of sockets live in this one process: more descriptors
// than the common soft limit of 1024, well within the usual hard limit.
void allowDescriptors(rlim_t wanted)
{
    rlimit limit {};
    // Only ever raises the limit, and never beyond the hard limit, which an ordinary process may
    // not exceed. If the limit cannot be read, it is left alone.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(HostileInput, IdleSocketsFromOneAddressLeaveHealthToThisMachine)
{
    allowDescriptors(8192);
    Gateway gateway;
    // The vector keeps every client alive, and with it its socket, until both health checks are
    // done.
    std::vector<std::unique_ptr<GatewayTestClient>> idle;
    for (int i = 0; i < 300; ++i)
        idle.push_back(std::make_unique<GatewayTestClient>(gateway.port, "127.0.0.2"));
    EXPECT_EQ(gateway.health("127.0.0.1"), okStatus);
    EXPECT_EQ(gateway.health("127.0.0.3"), okStatus) << "another host still gets a slot";
}

TEST(HostileInput, IdleSocketsFromManyHostsCannotLockOutATokenHolder)
{
    constexpr int hosts = 16;
    constexpr int socketsPerHost = 32;
    allowDescriptors(8192);
    // Set before the program is built, so that it finds the token in its environment at start.
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    RunningBrain running;
    // 127.0.0.2 and up are other hosts to the gateway; together they hold
    // more than their whole share of the pool.
    std::vector<std::unique_ptr<GatewayTestClient>> idle;
    for (int host = 0; host < hosts; ++host) {
        const std::string from = "127.0.0." + std::to_string(2 + host);
        for (int i = 0; i < socketsPerHost; ++i)
            idle.push_back(std::make_unique<GatewayTestClient>(running.port, from));
    }
    // Accepted after every idle socket: it finds the pool full and gets in
    // by dropping the oldest connection still waiting for its header block.
    // From another host the gateway token opens only the owner's rows.
    auto answer = roundTrip(running.port, getRequest("/v1/pairing/devices", "Authorization: Bearer gateway-secret\r\n"), "127.0.0.100");
    EXPECT_EQ(statusLineOf(answer), okStatus);
    EXPECT_EQ(running.get("/v1/health").status, 200);
}

// Two slots for loopback, four for other hosts, two per host.
ConnectionLimits smallPool()
{
    ConnectionLimits limits;
    limits.maxConnections = 6;
    limits.loopbackReservedConnections = 2;
    limits.maxConnectionsPerAddress = 2;
    // With both deadlines equal, a crowded pool does not shorten the wait for a header block. Idle
    // sockets then leave only because a newcomer needs room, which is what these tests count.
    limits.crowdedHeaderDeadline = limits.headerDeadline;
    return limits;
}

TEST(HostileInput, AFullShareDropsTheOldestSocketStillWithoutItsHead)
{
    Gateway gateway({}, smallPool());
    std::vector<std::unique_ptr<GatewayTestClient>> idle;
    for (const auto* from : { "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3" })
        idle.push_back(std::make_unique<GatewayTestClient>(gateway.port, from));
    // A client is connected before the server has necessarily accepted it. Without this wait the
    // next request could be taken in ahead of the idle sockets and find a free slot.
    ASSERT_TRUE(gateway.counted(idle.size()));
    // That host holds its two: its newcomer takes the place of its own
    // oldest, which leaves room in the pool for another host's.
    EXPECT_EQ(gateway.health("127.0.0.2"), okStatus);
    // Once the dropped socket and the answered one are gone, as a slow
    // machine may still count them when the next host comes.
    ASSERT_TRUE(gateway.counted(idle.size() - 1));

    // Three sockets are left of a share of four, so this host fits in without pushing anyone out.
    // That is why exactly one drop is expected below.
    EXPECT_EQ(gateway.health("127.0.0.5"), okStatus);
    // Every network loop accepts on its own, so the server may take in two
    // sockets connected just after each other in either order: the oldest it
    // accepted made room, and every other one is still served.
    int dropped = 0;
    // A dropped socket reads as empty, while a surviving one can still send its request late and
    // be served. Asking each of them finds the victim without assuming which it was.
    for (auto& socket : idle) {
        socket->send(getRequest("/v1/health"));
        auto answer = socket->readAll();
        if (answer.empty())
            ++dropped;
        else
            EXPECT_EQ(statusLineOf(answer), okStatus);
    }
    EXPECT_EQ(dropped, 1) << "the oldest made room";
    // The slots reserved for loopback are not touched by what the other hosts hold.
    EXPECT_EQ(gateway.health("127.0.0.1"), okStatus);
}

// However fast its start, a body that has stopped is judged by its pace now.
TEST(HostileInput, ABodyThatStopsAfterAFastStartIsTheFirstEndedForANewcomer)
{
    Gateway gateway({}, smallPool());
    GatewayTestClient body(gateway.port, "127.0.0.2");
    body.send(postHead("/v1/agents", 60000) + std::string(20000, ' '));
    ASSERT_TRUE(gateway.counted(1));
    // Lets the body fall silent: 20000 of 60000 bytes came at once and then nothing, so its
    // average still looks good while its present pace is zero.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<std::unique_ptr<GatewayTestClient>> idle;
    for (const auto* from : { "127.0.0.3", "127.0.0.3", "127.0.0.4" })
        idle.push_back(std::make_unique<GatewayTestClient>(gateway.port, from));
    // One body and three idle sockets fill the share of four. The newcomer's address holds none of
    // them, so room has to come from another host.
    ASSERT_TRUE(gateway.counted(4));
    EXPECT_EQ(gateway.health("127.0.0.5"), okStatus);
    EXPECT_EQ(body.readAll(), "") << "the stopped body made room";
    // All three idle sockets must still be served, although none has sent a header block: the
    // stalled body was chosen ahead of them.
    for (auto& socket : idle) {
        socket->send(getRequest("/v1/health"));
        EXPECT_EQ(statusLineOf(socket->readAll()), okStatus);
    }
}

TEST(HostileInput, ANearlyFullShareShortensTheHeaderDeadline)
{
    auto limits = smallPool();
    // The normal deadline is set far beyond the test's patience, so a quick end can only come from
    // the crowded one.
    limits.headerDeadline = std::chrono::seconds(60);
    limits.crowdedHeaderDeadline = std::chrono::milliseconds(200);
    Gateway gateway({}, limits);
    std::vector<std::unique_ptr<GatewayTestClient>> idle;
    for (const auto* from : { "127.0.0.2", "127.0.0.2", "127.0.0.3" })
        idle.push_back(std::make_unique<GatewayTestClient>(gateway.port, from));
    ASSERT_TRUE(gateway.counted(idle.size()));
    const auto started = std::chrono::steady_clock::now();
    // Three of the four slots for other hosts are taken, and this connection takes the last. It
    // sends nothing, so its header block never arrives.
    GatewayTestClient crowded(gateway.port, "127.0.0.4");
    EXPECT_EQ(crowded.readAll(), "");
    // Ending within the client's own read timeout shows that the server closed the connection and
    // the client did not merely stop waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, GatewayTestClient::readTimeout);
}

TEST(HostileInput, AnIPv6HostIsCountedByItsSlash64AndAnIPv4HostAsItselfMappedOrNot)
{
    struct Case {
        std::string_view address;
        std::string_view group;
    };
    // An IPv6 address keeps its first four groups, so the first two cases fall together and
    // 2001:db8:1:3 stands apart. A mapped IPv4 address loses its ::ffff: prefix; grouped by /64
    // instead, all IPv4 hosts would share one count. Text that is no address is its own group.
    const Case cases[] = {
        { "2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64" },
        { "2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64" },
        { "2001:db8:1:3::1", "2001:db8:1:3::/64" },
        { "::ffff:127.0.0.2", "127.0.0.2" },
        { "::ffff:10.9.10.1", "10.9.10.1" },
        { "10.9.10.1", "10.9.10.1" },
        { "192.0.2.7", "192.0.2.7" },
        { "unknown", "unknown" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressGroup(c.address), c.group) << c.address;
}

TEST(HostileInput, OtherLoopbackAddressesAreNotLoopbackCallers)
{
    // All interfaces: an IPv4 peer arrives as "::ffff:a.b.c.d" on the dual-stack socket.
    Gateway gateway(tokenGuarded(), {}, "0.0.0.0");
    auto request = getRequest("/v1/mesh/status");
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, request, "127.0.0.2")), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, request, "127.0.0.1")), okStatus);
    ASSERT_TRUE(gateway.requestLines.waitFor(2));
    // The first round trip was answered before the second began, so the first line belongs to
    // 127.0.0.2. It shows the plain IPv4 form even though the peer may arrive mapped.
    EXPECT_THAT(gateway.requestLines.lines()[0], HasSubstr("from 127.0.0.2"));

    // Binding to loopback alone does not relax the rule: the peer's address decides, not the
    // interface the server listens on.
    Gateway loopbackOnly(tokenGuarded());
    EXPECT_EQ(statusLineOf(roundTrip(loopbackOnly.port, request, "127.0.0.2")), "HTTP/1.1 401 Unauthorized");
}

TEST(HostileInput, ARequestTargetCannotForgeALogLine)
{
    Gateway gateway;
    // A bare LF ends the request line, as HTTP lets it; a bare CR is the
    // target's own byte.
    roundTrip(gateway.port, "GET /x\r[Brain.INFO]forged\x1b[2J HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    roundTrip(gateway.port, "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(gateway.requestLines.waitFor(2));
    auto lines = gateway.requestLines.lines();
    // The carriage return and the escape byte appear as visible text, so the forged prefix stays
    // inside the one line that names the real caller.
    EXPECT_EQ(lines[0], "[Brain.INFO] [Gateway] GET /x\\r[Brain.INFO]forged\\x1b[2J from 127.0.0.1\n");
    // The target is a slash and 10000 letters, 10001 bytes. The line is cut below 1024 bytes but
    // still gives the full length.
    EXPECT_LT(lines[1].size(), 1024u);
    EXPECT_THAT(lines[1], HasSubstr("(10001 bytes) from 127.0.0.1"));
}

// Who asks decides whether a request writes its line, not what it asks:
// the routes the desktop polls and the chat turn write theirs for anyone
// else. (The caller holds no token, so no turn runs.)
TEST(HostileInput, EveryPathWritesItsRequestLineForACallerThatIsNotTheDesktop)
{
    Gateway gateway(tokenGuarded());
    const std::vector<std::string> asked { "POST /v1/chat/stream", "GET /v1/health", "GET /v1/activity/brain-events", "GET /v1/memory/stats",
        "GET /v1/mainline/instances", "GET /v1/activity/agents", "GET /v1/memory/health" };
    std::vector<std::string> expected;
    for (const auto& line : asked) {
        // Every request carries the same two-byte body, the GETs too, so one loop covers both
        // methods.
        roundTrip(gateway.port, line + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", "127.0.0.2");
        expected.push_back("[Brain.INFO] [Gateway] " + line + " from 127.0.0.2\n");
    }
    ASSERT_TRUE(gateway.requestLines.waitFor(asked.size()));
    // Matches the whole set in any order, so an additional line fails as much as a lacking one.
    EXPECT_THAT(gateway.requestLines.lines(), testing::UnorderedElementsAreArray(expected));
}

TEST(HostileInput, HealthAnswersWhileEveryWorkerIsBusyAndAThrowingHandlerIsOne500)
{
    class BlockingPairingRouter : public PairingRouter {
    public:
        std::optional<PairingHTTPResponse> handle(const PairingHTTPRequest& request) override
        {
            if (request.path == "/pair/throw")
                throw std::runtime_error("boom");
            // Holds the calling thread until the latch opens. The throwing path is checked first,
            // so it never waits.
            release.wait();
            return PairingHTTPResponse { 200, {}, "slow" };
        }
        std::latch release { 1 };
    };
    auto router = std::make_shared<BlockingPairingRouter>();
    GatewayServices services;
    services.pairingRouter = router;
    Gateway gateway(services);

    std::vector<std::unique_ptr<GatewayTestClient>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<GatewayTestClient>(gateway.port));
        slow.back()->send(getRequest("/pair/slow"));
    }
    // All forty requests have been read by now and none can be answered, since the latch is still
    // closed.
    ASSERT_TRUE(gateway.requestLines.waitFor(40));
    EXPECT_EQ(gateway.health(), okStatus);
    // An unknown path is answered as well, so this reply does not wait for a busy worker either.
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, getRequest("/no/such/route"))), "HTTP/1.1 404 Not Found");
    // An opened latch stays open, so this one call releases every waiting handler and those that
    // have yet to start.
    router->release.count_down();
    for (auto& client : slow)
        EXPECT_EQ(statusLineOf(client->readAll()), okStatus);
    EXPECT_EQ(statusLineOf(roundTrip(gateway.port, getRequest("/pair/throw"))), "HTTP/1.1 500 Internal Server Error");
    // The exception became the answer to its own request and left the gateway serving.
    EXPECT_EQ(gateway.health(), okStatus);
}

TEST(HostileInput, OverLongStoredTextsAreRefusedNamingTheirFieldAndNothingIsStored)
{
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    RunningBrain running;
    // The count below is the baseline for "nothing stored", so memories the program adds by itself
    // at start must all be in first.
    ASSERT_TRUE(running.waitForSeededLibrary());
    auto& index = *running.brain->context().memory->vectorMemory->index;
    const auto before = index.count();

    const std::string huge(20 * mebibyte, 'x');
    // One byte past the cap, the smallest text that must be refused: 65536 plus 1 gives the 65537
    // named in the expected messages.
    const std::string overCap(text::maxStoredTextBytes + 1, 'c');
    const std::string overChatCap(text::maxChatMessageBytes + 1, 'u');
    struct Case {
        std::string_view target;
        nlohmann::json body;
        std::string expected;
    };
    const Case cases[] = {
        { "/v1/zuz/teach", { { "text", huge } }, "text exceeds 65536-byte cap (got 20971520)" },
        { "/v1/zuz/teach", { { "text", "fits" }, { "entities", { "a", overCap } } }, "entities[1] exceeds 65536-byte cap (got 65537)" },
        { "/v1/memory/add", { { "text", "fits" }, { "category", overCap } }, "category exceeds 65536-byte cap (got 65537)" },
        { "/memory/person", { { "name", "Ada" }, { "notes", overCap } }, "notes exceeds 65536-byte cap (got 65537)" },
        // An exchange to learn from holds chat messages, and has their cap.
        { "/v1/memory/exchange", { { "user", overChatCap } }, "user exceeds 1048576-byte cap (got 1048577)" },
    };
    for (const auto& c : cases) {
        auto answer = running.request("POST", c.target, c.body.dump(), bearer);
        EXPECT_EQ(answer.status, 400) << c.target;
        EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false).value("error", ""), c.expected) << c.target;
    }
    EXPECT_EQ(index.count(), before);
    // The name itself was fine and only the notes were too long. This checks that the person was
    // not saved without them, which the memory count alone might not show.
    EXPECT_NE(running.request("GET", "/memory/person/Ada", {}, bearer).status, 200);

    // A text right at the cap is a memory like any other.
    auto atCap = running.request("POST", "/v1/zuz/teach", nlohmann::json { { "text", std::string(text::maxStoredTextBytes, 'y') } }.dump(), bearer);
    EXPECT_EQ(atCap.status, 200) << atCap.body.substr(0, 200);
    // The cap is inclusive: exactly 65536 bytes are accepted and add one entry.
    EXPECT_EQ(index.count(), before + 1);
}

TEST(HostileInput, AnOverLongChatMessageSystemTextOrBodyIsRefusedBeforeAnyModelSeesIt)
{
    // A local model is on offer, so a message that slipped through would have somewhere to go, and
    // the check of the model servers at the end means something.
    RunningBrain running({ .localModels = { "llama3.2:3b" } });
    const std::string marker = "needle-of-a-long-message";
    const std::string message = marker + std::string(2 * mebibyte, 'x');
    const std::string question = "What is on my list for today?";
    // Many messages that each fit, together far over the body's cap.
    nlohmann::json many = nlohmann::json::array();
    // Each message has about 700000 bytes, below the 1048576 allowed for one, but 25 of them make
    // some 17.5 million against a body cap of 4194304. Only the rule for the whole body can refuse
    // them.
    for (int index = 0; index < 25; ++index)
        many.push_back({ { "role", index % 2 == 0 ? "user" : "assistant" }, { "content", marker + std::string(700'000, 'm') } });
    many.push_back({ { "role", "user" }, { "content", question } });
    const nlohmann::json manyBody { { "messages", many } };
    const std::string manyText = manyBody.dump();
    struct Case {
        std::string body;
        std::string refusal;
    };
    const Case cases[] = {
        { nlohmann::json { { "messages", { { { "role", "user" }, { "content", message } } } } }.dump(),
            "messages[0].content exceeds 1048576-byte cap (got " + std::to_string(message.size()) + ")" },
        { nlohmann::json { { "system", message }, { "messages", { { { "role", "user" }, { "content", question } } } } }.dump(),
            "system exceeds 1048576-byte cap (got " + std::to_string(message.size()) + ")" },
        { manyText, "body exceeds 4194304-byte cap (got " + std::to_string(manyText.size()) + ")" },
    };
    for (const Case& c : cases) {
        auto answer = running.request("POST", "/v1/chat/stream", c.body);
        EXPECT_EQ(answer.status, 400) << c.refusal;
        // The whole body is compared, so the refusal is plain text that names the field, the cap
        // and the size received.
        EXPECT_EQ(answer.body, c.refusal);
    }
    // The marker stands at the front of each long text, so even a shortened copy passed on to a
    // model server would be found.
    for (const auto* server : { &running.ollama, &running.messages }) {
        for (const auto& request : server->requests())
            EXPECT_EQ(request.body.find(marker), std::string::npos) << request.target;
    }
}

TEST(HostileInput, AnAgentIDNoFileNameCanHoldIsRefusedAndNoAnswerShowsAPath)
{
    RunningBrain running;
    // One byte over the limit, tried on creating, changing, deleting and resetting, since each
    // takes the ID by its own route.
    const std::string longID(AgentRegistry::maxAgentIDBytes + 1, 'A');
    const HTTPAnswer answers[] = {
        running.request("POST", "/v1/agents", nlohmann::json { { "id", longID } }.dump()),
        running.request("PUT", "/v1/agents/" + longID, R"({"name":"x"})"),
        running.request("DELETE", "/v1/agents/" + longID),
        running.request("POST", "/v1/agents/" + longID + "/reset"),
    };
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.status, 400) << answer.raw;
        EXPECT_THAT(answer.body, HasSubstr("at most 200"));
        // Errors from the file system tend to quote the path they failed on, so the data directory
        // must not turn up in the answer.
        EXPECT_THAT(answer.body, Not(HasSubstr(running.data.path())));
    }
    // An ID of exactly the limit has to work as a file name too, which the 200 answers to creating
    // and resetting confirm.
    const std::string longest(AgentRegistry::maxAgentIDBytes, 'B');
    EXPECT_EQ(running.request("POST", "/v1/agents", nlohmann::json { { "id", longest } }.dump()).status, 200);
    EXPECT_EQ(running.request("POST", "/v1/agents/" + longest + "/reset").status, 200);
}

TEST(HostileInput, LineAndParagraphSeparatorsReachTheLogEscaped)
{
    kiv::test::ScopedEnv token("KIV_GATEWAY_TOKEN", "gateway-secret");
    // The query text is logged only at debug level.
    RunningBrain running({ .verbosity = Verbosity::verbose });
    // The bytes E2 80 A8 and E2 80 A9 are UTF-8 for U+2028 and U+2029, which some viewers show as
    // line breaks although neither is a newline byte.
    auto recall = running.request("GET", "/v1/zuz/recall?q=one\xE2\x80\xA8two\xE2\x80\xA9three", {}, "Authorization: Bearer gateway-secret\r\n");
    EXPECT_EQ(recall.status, 200);
    ASSERT_TRUE(running.waitForLog("[Recall] START q="));
    const auto output = running.log.output();
    EXPECT_THAT(output, HasSubstr("q=one\\u2028two\\u2029three"));
    // Finding the escaped form is not enough, as the raw bytes could still appear in another line
    // about the same request.
    EXPECT_THAT(output, Not(HasSubstr("\xE2\x80\xA8")));
    EXPECT_THAT(output, Not(HasSubstr("\xE2\x80\xA9")));
}

TEST(HostileInput, LogLinesAreBoundedScrubbedAndOneLineEach)
{
    CapturedBrainLog captured;
    const std::string huge = "[ChatStream] IN  model=" + std::string(5 * mebibyte, 'm') + " agent=kiv";
    captured.log().emit(Severity::info, huge);
    // Cut inside the prompt: what remains of it is still scrubbed.
    captured.log().emit(Severity::info, R"(body {"system":"SECRET)" + std::string(20000, 'S') + "\"}");
    captured.log().emit(Severity::info, "line one\nline two\x1b]0;title\x07");
    const auto output = captured.output();
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    // Three calls, three lines: an unescaped newline in the last message would have made a fourth.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_LT(lines[0].size(), 10000u);
    // The count is that of the message before it was cut, so a reader can tell how much is left
    // out.
    EXPECT_THAT(lines[0], HasSubstr("(" + std::to_string(huge.size()) + " bytes)"));
    EXPECT_THAT(lines[1], Not(HasSubstr("SECRET")));
    // The prompt's closing quote was lost to the cut, yet the value is replaced whole and closed
    // again.
    EXPECT_THAT(lines[1], HasSubstr(R"("system":"<redacted>")"));
    EXPECT_EQ(lines[2], "[Brain.INFO] line one\\nline two\\x1b]0;title\\x07");
    // The feed is a second way out for the same events, so the bound has to hold there as well as
    // in the written output.
    for (const auto& event : captured.feed().snapshot())
        EXPECT_LT(event.message.size(), 10000u);
}

TEST(HostileInput, RedactionIsLinearAndCatchesValuesCutShort)
{
    // Each of these once made every match attempt scan to the end of the text.
    for (std::string_view unit : { R"("messages":[)", R"("content":")", "Bearer ", "sk-" }) {
        std::string text;
        // Each text is nothing but openings, repeated to 416 KiB. If every one were followed to
        // the end, the work would grow with the square of the length and this loop would hardly
        // finish.
        while (text.size() < 416 * 1024)
            text += unit;
        EXPECT_FALSE(BrainLog::redact(text).empty());
    }
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // A value cut short is replaced and closed, with a quote or with the array's bracket, even
    // when it ends in a lone backslash. A complete value leaves what follows it, such as "x":1,
    // untouched. The last case has no header name before the word Bearer and stays as it is.
    const Case cases[] = {
        { R"({"content":"half a prom)", R"({"content":"<redacted>")" },
        { R"({"prompt":"ends in \)", R"({"prompt":"<redacted>")" },
        { R"({"messages":[{"role":"user")", R"({"messages":[<redacted>])" },
        { "Authorization: Bearer abc", "Authorization: Bearer <redacted>" },
        { "key sk-abcdef", "key <key-redacted>" },
        { R"({"content":"done","x":1})", R"({"content":"<redacted>","x":1})" },
        { "Bearer abc and more", "Bearer abc and more" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrainLog::redact(c.text), c.expected) << c.text;
}

TEST(HostileInput, ARedactionPatternThatDoesNotCompileStopsStartUp)
{
    // The program's own rules must all compile; the broken rule below shows that the same kind of
    // check can fail.
    EXPECT_TRUE(BrainLog::checkRedactions().has_value());
    const RedactionRule broken[] = { { "(unclosed", "x" } };
    auto checked = checkRedactionRules(broken);
    ASSERT_FALSE(checked.has_value());
    // The message quotes the pattern, so the rule at fault can be found from the error alone.
    EXPECT_THAT(checked.error().message, HasSubstr("(unclosed"));
}

} // namespace
} // namespace kiv::brain::test
