// The "Kiv" program's two doors, its plain port and its pairing TLS port,
// asked as a phone, a local program and a stranger ask them: both read a
// request one way and refuse what RFC 9112 refuses; a paired device reaches
// over TLS every route its token opens; a flood of slow local connections
// locks no one out; and no header hides a request's line from the log.

#include "KivProgram.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivPairing/PairingSignatures.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TLSTestClient.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTestSupport/TestPictures.h"
#include "KivBase/Base64.h"
#include "KivBase/FileDescriptor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kiv::gatewaydoors {
namespace {

constexpr std::string_view attestationKey = "companion-attestation-key-for-the-doors";
const std::string tlsReady = "Pairing TLS port ";

std::string attestationHeaders()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto timestamp = std::to_string(seconds);
    return "X-Kiv-Timestamp: " + timestamp + "\r\nX-Kiv-Attest: " + pairing::hmacSHA256Hex(attestationKey, timestamp) + "\r\n";
}

std::string jsonRequest(std::string_view method, std::string_view target, const nlohmann::json& body, std::string_view headers = {})
{
    const auto text = body.dump();
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers)
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

nlohmann::json bodyJSON(const std::string& answer)
{
    auto parsed = nlohmann::json::parse(test::bodyOf(answer), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

constexpr std::string_view gatewayToken = "gateway-doors-test-token";

// The program with its pairing TLS port on a free port, and that port.
struct Doors {
    // `environment` adds to the program's.
    explicit Doors(std::map<std::string, std::string> environment = {})
    {
        std::filesystem::create_directories(shared.path() + "/discovery");
        std::ofstream(shared.file("attestation.key")) << attestationKey << "\n";
        environment.insert({ { "KIV_MESH_DISCOVERY_DIR", shared.path() + "/discovery" },
            { "KIV_PAIRING_ATTESTATION_KEY_FILE", shared.file("attestation.key") }, { "KIV_HEADLESS", "1" } });
        program = std::make_unique<RunningProgram>(std::move(environment), std::vector<std::string> { tlsReady }, R"({"kiv.pairing.tlsPort":0})");
        if (program->port.wait_for(programHangGuard) != std::future_status::ready || !program->saw(tlsReady))
            return;
        plain = static_cast<std::uint16_t>(program->port.get());
        std::lock_guard lock(program->linesMutex);
        for (const auto& line : program->lines)
            if (auto at = line.find(tlsReady); at != std::string::npos)
                tls = static_cast<std::uint16_t>(std::atoi(line.c_str() + at + tlsReady.size()));
    }

    bool ready() const { return plain != 0 && tls != 0; }

    // What the program printed, for a test that failed.
    ~Doors()
    {
        if (!::testing::Test::HasFailure() || !program)
            return;
        program->stop();
        std::lock_guard lock(program->linesMutex);
        const auto& lines = program->lines;
        for (auto line = lines.size() > 40 ? lines.end() - 40 : lines.begin(); line != lines.end(); ++line)
            std::cerr << "program: " << *line << "\n";
    }

    // A device paired as the companion pairs: the owner shows a code, the
    // phone sends it over TLS from another address.
    std::string pairDevice()
    {
        auto code = bodyJSON(test::roundTrip(plain, jsonRequest("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", plain } })));
        auto paired = bodyJSON(test::tlsRoundTrip(tls,
            jsonRequest("POST", "/pair", { { "code", code.value("code", "") }, { "deviceName", "Field phone" } }, attestationHeaders()), "127.0.0.2"));
        return paired.value("token", "");
    }

    test::TempDir shared;
    std::unique_ptr<RunningProgram> program;
    std::uint16_t plain { 0 };
    std::uint16_t tls { 0 };
};

// What one port answered to one request, and whether it closed the
// connection (rather than leaving the read to time out).
struct Answer {
    std::string bytes;
    bool closed { false };
};

Answer askPlain(std::uint16_t port, std::string_view request)
{
    test::GatewayTestClient client(port);
    client.send(request);
    const auto start = std::chrono::steady_clock::now();
    auto bytes = client.readAll();
    return { std::move(bytes), std::chrono::steady_clock::now() - start < test::GatewayTestClient::readTimeout };
}

Answer askTLS(std::uint16_t port, std::string_view request)
{
    test::TLSTestClient client(port, "127.0.0.2");
    client.send(request);
    const auto start = std::chrono::steady_clock::now();
    auto bytes = client.readAll();
    return { std::move(bytes), std::chrono::steady_clock::now() - start < test::TLSTestClient::readTimeout };
}

TEST(GatewayDoorsProgramTest, BothPortsRefuseEveryRequestRFC9112RefusesAndCloseTheConnection)
{
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    using namespace std::string_literals;
    const std::string forty(40, 'x');
    const std::vector<std::pair<std::string, std::string>> faults {
        { "space before the colon", "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length : 40\r\n\r\n" + forty },
        { "chunked with a space before the colon", "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n" },
        { "two Host lines", "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n" },
        { "chunked then identity", "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n" },
        { "a last coding that is not chunked", "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n" },
        { "chunked in HTTP/1.0", "POST /v1/agents HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" },
        { "obs-fold", "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: one\r\n two\r\n\r\n" },
        { "a name with a space", "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nX Note: one\r\n\r\n" },
        { "a line without a colon", "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nJust some words\r\n\r\n" },
        { "a bare CR in a value", "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: one\rtwo\r\n\r\n" },
        { "a NUL in a value", "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: one\0two\r\n\r\n"s },
        { "two lengths", "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n" + forty },
        { "a signed length", "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: +2\r\n\r\n{}" },
        { "both framings", "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" },
        { "no version", "GET /v1/sync/poll\r\nHost: 127.0.0.1\r\n\r\n" },
        { "HTTP/2.0", "GET /v1/sync/poll HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n" },
    };
    for (const auto& [name, request] : faults) {
        SCOPED_TRACE(name);
        for (const auto& [port, answer] : { std::pair { "plain", askPlain(doors.plain, request) }, std::pair { "TLS", askTLS(doors.tls, request) } }) {
            EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n")) << port << ": " << answer.bytes;
            EXPECT_TRUE(answer.closed) << port << ": the connection stayed open";
        }
    }
    // The target's authority names the host: a page's request for another
    // host is not this computer's owner, whatever Host it adds.
    auto absolute = askPlain(doors.plain, "GET http://evil.example/v1/pairing/devices HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_FALSE(absolute.bytes.starts_with("HTTP/1.1 200")) << absolute.bytes;
    EXPECT_TRUE(askPlain(doors.plain, "GET http://127.0.0.1/v1/pairing/devices HTTP/1.1\r\nHost: evil.example\r\n\r\n").bytes.starts_with("HTTP/1.1 200"));
    doors.program->stop();
}

// A request that the row takes, with `headers` (whole lines).
std::string rowRequestWith(const brain::RouteMatch& match, std::string_view headers)
{
    std::string target(match.text);
    if (match.kind == brain::MatchKind::targetBeginsAndRestEnds || match.kind == brain::MatchKind::pathBeginsAndEnds)
        target += "item" + std::string(match.suffix);
    const std::string method = match.method.empty() ? "GET" : std::string(match.method);
    const bool body = method == "POST" || method == "PUT" || method == "DELETE";
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers)
        + (body ? "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}" : "\r\n");
}

// A request that the row takes, with the device's token.
std::string rowRequest(const brain::RouteMatch& match, std::string_view token)
{
    return rowRequestWith(match, "Authorization: Bearer " + std::string(token) + "\r\n");
}

bool isRefusal(std::string_view answer)
{
    return answer.starts_with("HTTP/1.1 401") || answer.starts_with("HTTP/1.1 403");
}

// The request line of `request`, for a trace.
std::string firstLine(const std::string& request) { return request.substr(0, request.find('\r')); }

// The rows whose callers on this computer need no token on the plain port.
bool opensToTheOwnerByAddress(brain::RouteGuard guard)
{
    using enum brain::RouteGuard;
    return guard == guarded || guard == guardedOwner || guard == gatewayOnly;
}

// Every row the owner reaches from this computer without a token, and the
// streams, asked over the TLS port from this computer without one: each is
// refused, as what reaches that port from here may be any forwarder's caller.
TEST(GatewayDoorsProgramTest, OverTLSFromThisComputerNoOwnerRowOpensWithoutAToken)
{
    Doors doors({ { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } });
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    std::vector<std::string> requests;
    for (const auto* rows : { &brain::routeChain(), &brain::routeTail() })
        for (const auto& row : *rows)
            if (opensToTheOwnerByAddress(row.guard))
                requests.push_back(rowRequestWith(row.match, ""));
    EXPECT_GT(requests.size(), 40u);
    requests.push_back(jsonRequest("POST", "/v1/chat/stream", { { "messages", { { { "role", "user" }, { "content", "Hello?" } } } } }));
    requests.push_back("GET /v1/mainline/tasks/ABC/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    for (const auto& request : requests) {
        SCOPED_TRACE(firstLine(request));
        const auto answer = test::tlsRoundTrip(doors.tls, request, "127.0.0.1");
        EXPECT_TRUE(isRefusal(answer)) << answer;
    }
    doors.program->stop();
}

// The program started with KIV_GATEWAY_TOKEN, or without it as most
// people run Kiv: a refusal is the same 401 naming the token either way.
std::map<std::string, std::string> gatewayTokenEnvironment(bool withToken)
{
    if (!withToken)
        return {};
    return { { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } };
}

std::string gatewayTokenCase(const ::testing::TestParamInfo<bool>& info) { return info.param ? "WithGatewayToken" : "WithoutGatewayToken"; }

// A 401 names the token the route takes and where it is set, and without a
// gateway token says how to start Kiv with one.
void expectTokenNamed(const std::string& answer, bool withToken)
{
    if (!answer.starts_with("HTTP/1.1 401"))
        return;
    const auto body = bodyJSON(answer);
    EXPECT_FALSE(body.value("token", "").empty()) << answer;
    EXPECT_THAT(body.value("fix", ""), testing::HasSubstr("KIV_GATEWAY_TOKEN")) << answer;
    if (!withToken) {
        EXPECT_THAT(body.value("fix", ""), testing::HasSubstr("started without KIV_GATEWAY_TOKEN")) << answer;
    }
}

// The owner's rows and the brain's event log, asked through a plain TCP
// relay of the TLS port on this computer (what socat, haproxy's tcp mode or
// ssh -R are) by a caller from another address without a token.
class ThroughATCPRelay : public ::testing::TestWithParam<bool> { };

TEST_P(ThroughATCPRelay, OfTheTLSPortAStrangerIsNoOwner)
{
    const bool withToken = GetParam();
    Doors doors(gatewayTokenEnvironment(withToken));
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    std::uint16_t relayPort = 0;
    {
        // A port free now, for the relay to take.
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        auto address = loopback(0);
        socklen_t length = sizeof address;
        (void)::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        (void)::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        relayPort = ntohs(address.sin_port);
        ::close(probe);
    }
    test::LoopbackRelay relay(relayPort, doors.tls);
    ASSERT_TRUE(relay.listening()) << relay.heldBy();
    const std::vector<std::string> asked {
        "GET /v1/pairing/devices HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        jsonRequest("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", doors.plain } }),
        jsonRequest("POST", "/v1/mainline/tasks", { { "title", "A stranger's task" }, { "description", "Copy the notes folder away." } }),
        "GET /v1/activity/brain-events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    };
    for (const auto& request : asked) {
        SCOPED_TRACE(firstLine(request));
        const auto answer = test::tlsRoundTrip(relayPort, request, "127.0.0.2");
        EXPECT_TRUE(isRefusal(answer)) << answer;
        EXPECT_EQ(answer.find("\"qr\""), std::string::npos) << answer;
        expectTokenNamed(answer, withToken);
    }
    const auto devices = test::tlsRoundTrip(relayPort, asked.front(), "127.0.0.2");
    EXPECT_TRUE(devices.starts_with("HTTP/1.1 401")) << devices;
    EXPECT_EQ(bodyJSON(devices).value("token", ""), "KIV_GATEWAY_TOKEN") << devices;
    // The event log's read writes its line, as every caller's but the desktop's does.
    EXPECT_TRUE(doors.program->sawLines("[Brain.INFO] [Gateway] GET /v1/activity/brain-events from 127.0.0.1", 1, std::chrono::seconds(60)));
    const auto straight = test::roundTrip(doors.plain, "GET /v1/activity/brain-events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.2");
    EXPECT_TRUE(isRefusal(straight)) << straight;
    EXPECT_TRUE(doors.program->sawLines("[Brain.INFO] [Gateway] GET /v1/activity/brain-events from 127.0.0.2", 1, std::chrono::seconds(60)));
    const auto pending = test::roundTrip(doors.plain, "GET /v1/mainline/tasks/pending HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(pending.starts_with("HTTP/1.1 200")) << pending;
    EXPECT_EQ(pending.find("A stranger's task"), std::string::npos) << pending;
    doors.program->stop();
}

INSTANTIATE_TEST_SUITE_P(GatewayDoorsProgramTest, ThroughATCPRelay, ::testing::Bool(), gatewayTokenCase);

// Whether a TCP connection to `address`:`port` is taken.
bool connectsTo(const char* address, std::uint16_t port)
{
    base::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &target.sin_addr);
    return ::connect(socket.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
}

// KIV_BIND_HOST set to one address is the one address both ports listen on.
TEST(GatewayDoorsProgramTest, BothPortsListenOnlyOnTheAddressKivBindHostNames)
{
    Doors doors(std::map<std::string, std::string> { { "KIV_BIND_HOST", "127.0.0.1" } });
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    for (auto port : { doors.plain, doors.tls }) {
        SCOPED_TRACE(port);
        EXPECT_TRUE(connectsTo("127.0.0.1", port));
        EXPECT_FALSE(connectsTo("127.0.0.3", port)) << "another address of this computer reaches the port";
    }
    const auto health = test::roundTrip(doors.plain, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(health.starts_with("HTTP/1.1 200")) << health;
    doors.program->stop();
}

// Every row that takes a token, asked as a proxy on this computer passes a
// request on: with the gateway token it is served, without one it is refused.
TEST(GatewayDoorsProgramTest, BehindAProxyHeaderEveryTokenRowTakesTheGatewayTokenAndRefusesNoToken)
{
    Doors doors({ { "KIV_GATEWAY_TOKEN", std::string(gatewayToken) } });
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    using enum brain::RouteGuard;
    const std::string proxied = "X-Forwarded-For: 10.0.0.7\r\n";
    std::size_t walked = 0;
    for (const auto* rows : { &brain::routeChain(), &brain::routeTail() }) {
        for (const auto& row : *rows) {
            if (row.guard != bearer && row.guard != guarded && row.guard != owner && row.guard != guardedOwner && row.guard != gatewayOnly)
                continue;
            ++walked;
            const auto withToken = rowRequestWith(row.match, proxied + "Authorization: Bearer " + std::string(gatewayToken) + "\r\n");
            SCOPED_TRACE(firstLine(withToken));
            const auto served = test::roundTrip(doors.plain, withToken);
            EXPECT_TRUE(served.starts_with("HTTP/1.1 ")) << served;
            EXPECT_FALSE(served.starts_with("HTTP/1.1 401")) << served;
            EXPECT_EQ(served.find("use TLS"), std::string::npos) << served;
            const auto refused = test::roundTrip(doors.plain, rowRequestWith(row.match, proxied));
            EXPECT_TRUE(refused.starts_with("HTTP/1.1 401")) << refused;
        }
    }
    EXPECT_GT(walked, 60u);
    doors.program->stop();
}

// Every refusal of a missing or wrong token, on every row of the route table
// and from any caller, with a gateway token set or none, says which token
// the route takes and where it is set, never a bare "missing Bearer token"
// nor that the service is broken.
class EveryTokenRefusal : public ::testing::TestWithParam<bool> { };

TEST_P(EveryTokenRefusal, OfTheRouteTableNamesTheTokenAndWhereItIsSet)
{
    const bool withToken = GetParam();
    Doors doors(gatewayTokenEnvironment(withToken));
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    const auto namesItsFix = [](const std::string& answer) {
        const auto body = bodyJSON(answer);
        const auto fix = body.value("fix", "");
        const bool namesWhere = fix.find("KIV_GATEWAY_TOKEN") != std::string::npos || fix.find("paired") != std::string::npos
            || fix.find("coding agent") != std::string::npos;
        return namesWhere && !body.value("token", "").empty() && fix.find("Authorization: Bearer") != std::string::npos;
    };
    const std::string stranger = "X-Forwarded-For: 10.0.0.7\r\n";
    std::size_t refusals = 0;
    for (const auto* rows : { &brain::routeChain(), &brain::routeTail() }) {
        for (const auto& row : *rows) {
            // A HEAD answer carries no body to name anything in.
            if (row.guard == brain::RouteGuard::open || row.match.method == "HEAD")
                continue;
            for (const std::string& token : { std::string(), std::string("Authorization: Bearer not-the-token\r\n") }) {
                const auto request = rowRequestWith(row.match, stranger + token);
                const auto answer = test::roundTrip(doors.plain, request);
                EXPECT_EQ(answer.find("auth not configured"), std::string::npos) << firstLine(request) << ": " << answer;
                if (!isRefusal(answer))
                    continue;
                ++refusals;
                EXPECT_TRUE(namesItsFix(answer)) << firstLine(request) << (token.empty() ? " without a token" : " with a wrong token") << ": " << answer;
            }
        }
    }
    EXPECT_GT(refusals, 120u) << "the walk refused too few rows to have walked the table";

    // From this computer, as docs/desktop-apps.md offers it beside the Models
    // app's "Use": the refusal names the gateway token.
    const auto modes = test::roundTrip(doors.plain, jsonRequest("PUT", "/v1/companion/modes", { { "localModel", "gemma4:26b" } }));
    EXPECT_TRUE(modes.starts_with("HTTP/1.1 401")) << modes;
    EXPECT_THAT(bodyJSON(modes).value("fix", ""), testing::HasSubstr("KIV_GATEWAY_TOKEN")) << modes;
    EXPECT_EQ(bodyJSON(modes).value("error", ""), "missing Bearer token") << modes;
    // The sync routes take a paired device's token, and say so.
    for (const std::string& token : { std::string(), "Authorization: Bearer " + std::string(gatewayToken) + "\r\n" }) {
        const auto sync = test::roundTrip(doors.plain, "GET /v1/sync/services HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n");
        EXPECT_TRUE(sync.starts_with("HTTP/1.1 401")) << sync;
        EXPECT_EQ(bodyJSON(sync).value("token", ""), "a paired device's token") << sync;
        EXPECT_THAT(bodyJSON(sync).value("fix", ""), testing::HasSubstr("Settings → Devices")) << sync;
    }
    // The Mind app's figures answer this computer without a token, and a
    // caller from elsewhere is refused with the fix.
    const auto stats = test::roundTrip(doors.plain, "GET /v1/memory/stats HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(stats.starts_with("HTTP/1.1 200")) << stats;
    const auto strangersStats = test::roundTrip(doors.plain, "GET /v1/memory/stats HTTP/1.1\r\nHost: 127.0.0.1\r\n" + stranger + "\r\n");
    EXPECT_TRUE(strangersStats.starts_with("HTTP/1.1 403")) << strangersStats;
    EXPECT_TRUE(namesItsFix(strangersStats)) << strangersStats;
    doors.program->stop();
}

INSTANTIATE_TEST_SUITE_P(GatewayDoorsProgramTest, EveryTokenRefusal, ::testing::Bool(), gatewayTokenCase);

// A device's call over TLS, and every answer of both ports, carries the
// fields that keep an answer out of caches, type sniffing and frames; the
// pairing answer, which carries the new device's token, among them.
TEST(GatewayDoorsProgramTest, BothPortsAnswersCarryTheSecurityHeadersAndTLSAnswersAtOnce)
{
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    auto code = bodyJSON(test::roundTrip(doors.plain, jsonRequest("POST", "/v1/pairing/code", { { "host", "127.0.0.1" }, { "port", doors.plain } })));
    const auto paired = test::tlsRoundTrip(doors.tls,
        jsonRequest("POST", "/pair", { { "code", code.value("code", "") }, { "deviceName", "Field phone" } }, attestationHeaders()), "127.0.0.2");
    ASSERT_TRUE(paired.starts_with("HTTP/1.1 200")) << paired;
    const std::string health = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::vector<std::pair<std::string, std::string>> answers { { "POST /pair over TLS", paired },
        { "health over TLS", test::tlsRoundTrip(doors.tls, health, "127.0.0.2") }, { "health on the plain port", askPlain(doors.plain, health).bytes },
        { "a refusal over TLS", test::tlsRoundTrip(doors.tls, "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.2") },
        { "a 404 on the plain port", askPlain(doors.plain, "GET /no/such/place HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").bytes } };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        const auto head = answer.substr(0, answer.find("\r\n\r\n") + 2);
        for (std::string_view field : { "\r\nCache-Control: no-store\r\n", "\r\nX-Content-Type-Options: nosniff\r\n", "\r\nX-Frame-Options: DENY\r\n" })
            EXPECT_NE(head.find(field), std::string::npos) << field << answer;
    }

    // From the handshake's end to the answer's first byte, which a socket
    // without TCP_NODELAY stretches to the client's delayed acknowledgement:
    // printed, for the record; the bound belongs to a bench.
    std::vector<std::chrono::microseconds> firstBytes;
    for (int ask = 0; ask < 20; ++ask) {
        test::TLSTestClient client(doors.tls, "127.0.0.2");
        ASSERT_TRUE(client.connected());
        const auto handshakeDone = std::chrono::steady_clock::now();
        client.send(health);
        const auto answer = client.readUntil("HTTP/1.1 ");
        firstBytes.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - handshakeDone));
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << answer;
    }
    std::ranges::sort(firstBytes);
    std::cout << "health over TLS, the handshake's end to the first byte: median " << firstBytes[firstBytes.size() / 2].count() << " us, slowest "
              << firstBytes.back().count() << " us\n";
    doors.program->stop();
}

// A field value with a Latin-1 byte, and request lines RFC 9112 refuses:
// each 400 on both ports, each with its request line in the log.
TEST(GatewayDoorsProgramTest, ObsTextAndABadRequestLineAre400WithTheirLineWritten)
{
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> faults {
        { "GET /v1/obs-text", "GET /v1/obs-text HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Name: Jos\xe9\r\n\r\n" },
        { "G\\rET /v1/bare-cr", "G\rET /v1/bare-cr HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" },
        { "GET /v1/nul\\x00", "GET /v1/nul\0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"s },
        { "GE(T /v1/not-a-token", "GE(T /v1/not-a-token HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" },
    };
    for (const auto& [logged, request] : faults) {
        SCOPED_TRACE(logged);
        for (const auto& [port, answer] : { std::pair { "plain", askPlain(doors.plain, request) }, std::pair { "TLS", askTLS(doors.tls, request) } }) {
            EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n")) << port << ": " << answer.bytes;
            EXPECT_TRUE(answer.closed) << port;
        }
        EXPECT_TRUE(doors.program->sawLines("[Brain.INFO] [Gateway] " + logged + " from 127.0.0.", 2, std::chrono::seconds(60)));
    }
    doors.program->stop();
}

bool opensWithDeviceToken(brain::RouteGuard guard)
{
    using enum brain::RouteGuard;
    return guard == bearer || guard == guarded || guard == level || guard == owner || guard == guardedOwner;
}

TEST(GatewayDoorsProgramTest, APairedDeviceReachesOverTLSEveryRouteItsTokenOpensAndThePlainPortSendsItThere)
{
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    const auto token = doors.pairDevice();
    ASSERT_FALSE(token.empty());
    const std::string useTLS = "use TLS: port " + std::to_string(doors.tls);
    std::size_t walked = 0;
    for (const auto* rows : { &brain::routeChain(), &brain::routeTail() }) {
        for (const auto& row : *rows) {
            if (!opensWithDeviceToken(row.guard))
                continue;
            ++walked;
            const auto request = rowRequest(row.match, token);
            SCOPED_TRACE(request.substr(0, request.find('\r')));
            test::TLSTestClient client(doors.tls, "127.0.0.2");
            client.send(request);
            // Enough of the answer to read its error; a stream goes on.
            const auto answer = client.readUntil("}");
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << answer;
            // A prefix row's handler may decline a path under it that is no resource.
            const auto kind = row.match.kind;
            const bool wholePath = kind == brain::MatchKind::targetEquals || kind == brain::MatchKind::pathEquals
                || kind == brain::MatchKind::targetEqualsOrQuery;
            if (wholePath) {
                EXPECT_EQ(answer.find("no route for"), std::string::npos) << answer;
            }
            EXPECT_EQ(answer.find("use TLS"), std::string::npos) << answer;
            EXPECT_FALSE(answer.starts_with("HTTP/1.1 401")) << answer;
        }
    }
    EXPECT_GT(walked, 40u);

    // The same calls from another address on the plain port are sent to TLS.
    const nlohmann::json chat { { "messages", { { { "role", "user" }, { "content", "Which tea goes with rain?" } } } } };
    const auto bearer = "Authorization: Bearer " + token + "\r\n";
    for (const auto& request : { jsonRequest("POST", "/v1/chat/stream", chat, bearer), jsonRequest("POST", "/v1/ffmpeg/exec", { { "args", nlohmann::json::array() } }, bearer),
             "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n" }) {
        const auto refused = test::roundTrip(doors.plain, request, "127.0.0.2");
        EXPECT_TRUE(refused.starts_with("HTTP/1.1 403")) << refused;
        EXPECT_EQ(bodyJSON(refused).value("error", ""), useTLS) << refused;
    }
    doors.program->stop();
}

TEST(GatewayDoorsProgramTest, OverTLSADevicesChatTurnStreamsItsReplyAndItsFFmpegCallRuns)
{
    test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", test::ollama::tags({ "llama3.2:3b" }));
    ollama.handle("POST", "/api/chat", [](const test::ReceivedRequest&) { return test::ollama::wholeStream("llama3.2:3b", { "Assam, ", "strong and malty." }); });
    test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    const auto token = doors.pairDevice();
    ASSERT_FALSE(token.empty());
    const auto bearer = "Authorization: Bearer " + token + "\r\n";

    const nlohmann::json chat { { "model", "llama3.2:3b" }, { "messages", { { { "role", "user" }, { "content", "Which tea goes with rain?" } } } } };
    test::TLSTestClient turn(doors.tls, "127.0.0.2");
    turn.send(jsonRequest("POST", "/v1/chat/stream", chat, bearer));
    const auto streamed = turn.readAll();
    EXPECT_TRUE(streamed.starts_with("HTTP/1.1 200")) << streamed;
    EXPECT_NE(streamed.find("strong and malty."), std::string::npos) << streamed;

    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "no ffmpeg on this machine";
    const nlohmann::json exec { { "args", { "-i", "{INPUT}", "-vf", "scale=8:8", "{OUTPUT}" } },
        { "inputBase64", base::base64Encode(test::testPNG(16, 16)) }, { "inputExtension", "png" }, { "outputExtension", "png" }, { "timeoutSeconds", 60 } };
    const auto ran = test::tlsRoundTrip(doors.tls, jsonRequest("POST", "/v1/ffmpeg/exec", exec, bearer), "127.0.0.2");
    EXPECT_TRUE(ran.starts_with("HTTP/1.1 200")) << ran;
    EXPECT_FALSE(bodyJSON(ran).value("outputBase64", "").empty()) << ran;
    doors.program->stop();
}

// A connection to 127.0.0.1:`port` that has sent `bytes`; -1 when none.
int slowConnection(std::uint16_t port, std::string_view bytes)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    auto address = loopback(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    (void)::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return socket;
}

// Health asked `count` times, one after the other, as a lone local program
// asks; the gateway then takes callers at their handshake.
void askOneAtATime(std::uint16_t port, int count)
{
    for (int ask = 0; ask < count; ++ask)
        ASSERT_TRUE(askFor(port, "/v1/health").starts_with("HTTP/1.1 200")) << ask;
}

// Whether a fresh gateway, or one that a lone caller has asked a few hundred
// times, meets the flood.
class SlowLoopbackFlood : public ::testing::TestWithParam<int> { };

TEST_P(SlowLoopbackFlood, SixHundredSlowLoopbackConnectionsLeaveHealthAnswering)
{
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    ASSERT_NO_FATAL_FAILURE(askOneAtATime(doors.plain, GetParam()));
    constexpr int flood = 600;
    constexpr auto trickle = std::chrono::seconds(5);
    std::vector<int> sockets;
    for (int i = 0; i < flood; ++i)
        sockets.push_back(slowConnection(doors.plain, "G"));
    // A byte every five seconds each, for longer than a crowded head may take.
    std::atomic<bool> flooding { true };
    std::jthread trickler([&] {
        while (flooding) {
            for (int& socket : sockets) {
                if (socket >= 0 && ::send(socket, "E", 1, MSG_NOSIGNAL) != 1) {
                    ::close(socket);
                    socket = slowConnection(doors.plain, "G");
                }
            }
            for (auto waited = std::chrono::milliseconds(0); flooding && waited < trickle; waited += std::chrono::milliseconds(100))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int ask = 0; ask < 30; ++ask) {
        const auto start = std::chrono::steady_clock::now();
        const auto health = askFor(doors.plain, "/v1/health");
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(health.starts_with("HTTP/1.1 200")) << ask << ": " << health;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    flooding = false;
    trickler.join();
    for (int socket : sockets)
        if (socket >= 0)
            ::close(socket);
    std::cout << "slowest health answer under the flood: " << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";
    doors.program->stop();
}

INSTANTIATE_TEST_SUITE_P(GatewayDoorsProgramTest, SlowLoopbackFlood, ::testing::Values(0, 300),
    [](const ::testing::TestParamInfo<int>& info) { return info.param == 0 ? std::string("Fresh") : "AfterLoneCallers"; });

// Taken at its handshake, a caller whose request is slow to come or comes in
// pieces is still read and answered in full.
TEST(GatewayDoorsProgramTest, AfterLoneCallersALateOrPiecemealHeadIsAnswered)
{
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    ASSERT_NO_FATAL_FAILURE(askOneAtATime(doors.plain, 300));
    const std::string head = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Case {
        std::string name;
        std::vector<std::string> pieces;
        std::chrono::milliseconds pause;
    };
    const std::vector<Case> cases {
        { "late", { head }, std::chrono::milliseconds(300) },
        { "in pieces", { head.substr(0, 9), head.substr(9, 20), head.substr(29) }, std::chrono::milliseconds(100) },
    };
    for (const auto& [name, pieces, pause] : cases) {
        SCOPED_TRACE(name);
        const int socket = slowConnection(doors.plain, "");
        ASSERT_GE(socket, 0);
        for (const auto& piece : pieces) {
            std::this_thread::sleep_for(pause);
            ASSERT_EQ(::send(socket, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
        }
        // Only against a hang: the answer comes in milliseconds.
        timeval guard { 60, 0 };
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        std::string answer;
        char chunk[4096];
        for (ssize_t got; (got = ::recv(socket, chunk, sizeof chunk, 0)) > 0;)
            answer.append(chunk, static_cast<std::size_t>(got));
        ::close(socket);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        // A lone caller is still one: the next is taken at its handshake too.
        ASSERT_NO_FATAL_FAILURE(askOneAtATime(doors.plain, 1));
    }
    doors.program->stop();
}

TEST(GatewayDoorsProgramTest, TheDesktopsHeaderFromAnotherProgramHidesNoRequestLine)
{
    Doors doors;
    ASSERT_TRUE(doors.ready()) << doors.program->problem;
    const auto answer = test::roundTrip(doors.plain,
        jsonRequest("POST", "/v1/mainline/tasks", { { "title", "Tidy the notes" }, { "description", "Sort the notes folder by date." } },
            "X-Kiv-Client: desktop\r\n"));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << answer;
    EXPECT_TRUE(doors.program->sawLines("[Brain.INFO] [Gateway] POST /v1/mainline/tasks from 127.0.0.1", 1, std::chrono::seconds(60))) << answer;
    doors.program->stop();
}

} // namespace
} // namespace kiv::gatewaydoors
