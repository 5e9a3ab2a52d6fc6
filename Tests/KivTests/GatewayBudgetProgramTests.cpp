// The "Kiv" program started under a desktop's usual limit of 1,024 open
// files, its two ports flooded one phase of a connection at a time (silent
// heads, bodies trickling in, held streams; silent handshakes, heads and
// bodies over TLS), while health and the desktop's own polls are asked from
// loopback throughout.

#include "KivProgram.h"
#include "KivPairing/PairingSignatures.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TLSTestClient.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTestSupport/TestPictures.h"
#include "KivBase/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <tuple>
#include <deque>
#include <fstream>
#include <map>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace kiv::gatewaybudget {
namespace {

const std::string tlsReady = "Pairing TLS port ";
constexpr std::uint64_t desktopFileLimit = 1024;
constexpr std::string_view poolFull = "[Gateway] The connection pool is full: ";

// The floods hold more descriptors than a desktop's soft limit allows this
// process.
void raiseOwnFileLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

struct Program {
    // `environment` adds to the program's.
    explicit Program(std::map<std::string, std::string> environment = {})
    {
        raiseOwnFileLimit();
        process::ResourceLimits limits;
        limits.openFiles = desktopFileLimit;
        environment.insert({ "KIV_HEADLESS", "1" });
        program = std::make_unique<RunningProgram>(std::move(environment), std::vector<std::string> { tlsReady }, R"({"kiv.pairing.tlsPort":0})",
            std::function<void(const test::TempDir&)> {}, limits);
        if (program->port.wait_for(programHangGuard) != std::future_status::ready || !program->saw(tlsReady))
            return;
        plain = static_cast<std::uint16_t>(program->port.get());
        std::lock_guard lock(program->linesMutex);
        for (const auto& line : program->lines)
            if (auto at = line.find(tlsReady); at != std::string::npos)
                tls = static_cast<std::uint16_t>(std::atoi(line.c_str() + at + tlsReady.size()));
    }

    ~Program()
    {
        if (!::testing::Test::HasFailure() || !program)
            return;
        program->stop();
        std::lock_guard lock(program->linesMutex);
        const auto& lines = program->lines;
        for (auto line = lines.size() > 40 ? lines.end() - 40 : lines.begin(); line != lines.end(); ++line)
            std::cerr << "program: " << *line << "\n";
    }

    bool ready() const { return plain != 0 && tls != 0; }

    std::unique_ptr<RunningProgram> program;
    std::uint16_t plain { 0 };
    std::uint16_t tls { 0 };
};

// A TCP connection to 127.0.0.1:`port` from the loopback address `from`,
// which first sends `bytes`; -1 when it could not be made.
int connectFrom(std::uint16_t port, const std::string& from, std::string_view bytes)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    auto remote = loopback(port);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0
        || (!bytes.empty() && ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// One flood's connections, plain and over TLS, with `piece` (a byte unless
// said otherwise) sent on each every five seconds while it trickles.
struct Flood {
    std::vector<int> sockets;
    std::vector<std::unique_ptr<test::TLSTestClient>> tls;
    std::atomic<bool> trickling { false };
    std::jthread trickler;

    void trickle(std::chrono::milliseconds every = std::chrono::seconds(5), std::string piece = "x")
    {
        trickling = true;
        trickler = std::jthread([this, every, piece] {
            while (trickling) {
                for (auto waited = std::chrono::milliseconds(0); trickling && waited < every; waited += std::chrono::milliseconds(100))
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        for (int socket : sockets)
                    if (trickling && socket >= 0)
                        ::send(socket, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                for (auto& client : tls)
                    if (trickling && client->connected())
                        client->send(piece);
            }
        });
    }

    ~Flood()
    {
        trickling = false;
        if (trickler.joinable())
            trickler.join();
        for (int socket : sockets)
            if (socket >= 0)
                ::close(socket);
    }
};

// The descriptors the program holds open now.
std::size_t openDescriptors(pid_t pid)
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end; !error && entry != end; entry.increment(error))
        ++count;
    return count;
}

// The token the floods' owner shows, as the desktop shows its own: tokenless
// callers, of this computer or not, are strangers the pool may turn away.
constexpr std::string_view pollToken = "desktop-poll-token-of-the-flood-phases";

// Health and the desktop's memory poll, asked from loopback with the owner's
// token a dozen times over a few seconds, each answered, while the program
// keeps clear of its descriptor limit; the slowest answer is printed.
void loopbackAsksAreAnswered(std::uint16_t plain, pid_t pid, std::string_view phase)
{
    auto slowest = std::chrono::steady_clock::duration::zero();
    std::size_t mostDescriptors = 0;
    for (int ask = 0; ask < 6; ++ask) {
        mostDescriptors = std::max(mostDescriptors, openDescriptors(pid));
        for (std::string_view target : { "/v1/health", "/v1/memory/stats" }) {
            const auto start = std::chrono::steady_clock::now();
            const auto answer = test::roundTrip(plain,
                "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + std::string(pollToken)
                    + "\r\nConnection: close\r\n\r\n");
            slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << phase << ", " << target << ", ask " << ask << ": " << answer.substr(0, 200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_LT(mostDescriptors, desktopFileLimit) << phase;
    std::cout << phase << ": slowest loopback answer " << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms, "
              << mostDescriptors << " descriptors open at most\n";
}

std::string queueTask(std::uint16_t port)
{
    const auto body = nlohmann::json { { "prompt", "Sort the notes folder by date." } }.dump();
    const auto answer = test::roundTrip(port,
        "POST /v1/mainline/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n\r\n" + body);
    auto parsed = nlohmann::json::parse(test::bodyOf(answer), nullptr, false);
    return parsed.is_object() ? parsed.value("id", "") : "";
}

const std::string trickledHead = "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";

TEST(GatewayBudgetProgramTest, EveryPhaseFloodedOnEitherPortLeavesHealthAndTheDesktopsPollsAnswering)
{
    Program program({ { "KIV_GATEWAY_TOKEN", std::string(pollToken) } });
    ASSERT_TRUE(program.ready()) << program.program->problem;
    const auto taskID = queueTask(program.plain);
    ASSERT_FALSE(taskID.empty());

    {
        // More connections than the pool holds: the oldest silent head makes room.
        Flood flood;
        for (int i = 0; i < 900; ++i)
            flood.sockets.push_back(connectFrom(program.plain, "127.0.0.1", "G"));
        loopbackAsksAreAnswered(program.plain, program.program->pid, "900 silent heads on the plain port");
        std::size_t ended = 0;
        for (int socket : flood.sockets) {
            char byte = 0;
            ended += socket >= 0 && ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
        }
        EXPECT_GT(ended, 0u) << "the oldest silent heads are ended for newcomers";
    }
    {
        Flood flood;
        for (int i = 0; i < 600; ++i)
            flood.sockets.push_back(connectFrom(program.plain, "127.0.0.1", trickledHead));
        flood.trickle();
        loopbackAsksAreAnswered(program.plain, program.program->pid, "600 loopback bodies trickling a byte every 5 s");
    }
    {
        // Streams whose callers read nothing; past their share the rest are refused.
        Flood flood;
        const auto request = "GET /v1/mainline/tasks/" + taskID + "/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < 600; ++i)
            flood.sockets.push_back(connectFrom(program.plain, "127.0.0.1", request));
        loopbackAsksAreAnswered(program.plain, program.program->pid, "600 held streams on the plain port");
        std::map<std::string, int> statuses;
        for (int socket : flood.sockets) {
            char head[12] {};
            const auto got = ::recv(socket, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
            ++statuses[got > 0 ? std::string(head, static_cast<std::size_t>(got)) : "nothing yet"];
        }
        for (const auto& [status, count] : statuses)
            std::cout << "  " << count << " streams: " << status << "\n";
        EXPECT_GT(statuses["HTTP/1.1 200"], 0) << "streams are held";
        EXPECT_GT(statuses["HTTP/1.1 503"], 0) << "past their share, streams are refused";
    }
    {
        Flood flood;
        for (int i = 0; i < 1100; ++i)
            flood.sockets.push_back(connectFrom(program.tls, "127.0.0." + std::to_string(10 + i % 40), ""));
        loopbackAsksAreAnswered(program.plain, program.program->pid, "1,100 silent connections to the TLS port from 40 addresses");
    }
    {
        // Each relayed caller holds three descriptors: these pass the pool.
        Flood flood;
        for (int i = 0; i < 300; ++i) {
            flood.tls.push_back(std::make_unique<test::TLSTestClient>(program.tls));
            if (flood.tls.back()->connected())
                flood.tls.back()->send("GET /v1/health HTTP/1.1\r\n");
        }
        loopbackAsksAreAnswered(program.plain, program.program->pid, "300 silent heads over TLS");
    }
    {
        Flood flood;
        const std::string head = "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
        for (int i = 0; i < 200; ++i) {
            flood.tls.push_back(std::make_unique<test::TLSTestClient>(program.tls));
            if (flood.tls.back()->connected())
                flood.tls.back()->send(head);
        }
        flood.trickle();
        loopbackAsksAreAnswered(program.plain, program.program->pid, "200 bodies trickling over TLS");
    }
    // Once the floods are gone, both ports take callers as before.
    EXPECT_TRUE(askFor(program.plain, "/v1/health").starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(test::tlsRoundTrip(program.tls, "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").starts_with("HTTP/1.1 200"));
    program.program->stop();
}

constexpr std::string_view attestationKey = "companion-attestation-key-for-the-budget";
constexpr std::string_view chatBody = R"({"messages":[{"role":"user","content":"What is on my list for today?"}]})";
const std::string healthRequest = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr auto answeredWithin = std::chrono::seconds(1);

std::string jsonPost(std::string_view target, std::string_view body, std::string_view headers = {})
{
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers)
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string attestationHeaders()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto timestamp = std::to_string(seconds);
    return "X-Kiv-Timestamp: " + timestamp + "\r\nX-Kiv-Attest: " + pairing::hmacSHA256Hex(attestationKey, timestamp) + "\r\n";
}

// The program beside a model server whose replies run long, with a paired device.
struct HoldingsProgram {
    // `environment` adds to the program's.
    explicit HoldingsProgram(std::map<std::string, std::string> environment = {})
        : ollama(std::make_unique<test::TestHttpServer>())
    {
        std::vector<std::string> pieces(20000, "word ");
        ollama->reply("GET", "/api/tags", test::ollama::tags({ "gemma4:26b" }));
        ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", pieces));
        modelServer = std::make_unique<test::LoopbackRelay>(11434, ollama->port());
        std::filesystem::create_directories(shared.path() + "/discovery");
        std::ofstream(shared.file("attestation.key")) << attestationKey << "\n";
        environment.insert({ "KIV_MESH_DISCOVERY_DIR", shared.path() + "/discovery" });
        environment.insert({ "KIV_PAIRING_ATTESTATION_KEY_FILE", shared.file("attestation.key") });
        program = std::make_unique<Program>(std::move(environment));
    }

    // A device paired as the companion pairs: the owner shows a code, the
    // phone sends it over TLS from another address.
    // Pairing attempts are spaced per address: each device pairs from its own.
    std::string pairDevice(const std::string& from = "127.0.0.2") const
    {
        const auto code = nlohmann::json::parse(
            test::bodyOf(test::roundTrip(program->plain, jsonPost("/v1/pairing/code", "{}"))), nullptr, false);
        const nlohmann::json pair { { "code", code.is_object() ? code.value("code", "") : "" }, { "deviceName", "Field phone" } };
        const auto paired = nlohmann::json::parse(
            test::bodyOf(test::tlsRoundTrip(program->tls, jsonPost("/pair", pair.dump(), attestationHeaders()), from)), nullptr, false);
        return paired.is_object() ? paired.value("token", "") : "";
    }

    test::TempDir shared;
    std::unique_ptr<test::TestHttpServer> ollama;
    std::unique_ptr<test::LoopbackRelay> modelServer;
    std::unique_ptr<Program> program;
};

// How many of `asks` calls answered 200 within a second, each a moment
// apart; the slowest is printed.
std::size_t answeredInTime(std::string_view what, int asks, const std::function<std::string()>& ask)
{
    std::size_t inTime = 0;
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < asks; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto answer = ask();
        const auto took = std::chrono::steady_clock::now() - start;
        slowest = std::max(slowest, took);
        if (answer.starts_with("HTTP/1.1 200") && took <= answeredWithin)
            ++inTime;
        else
            std::cout << "  " << what << " ask " << i << ": " << answer.substr(0, answer.find("\r\n")) << " after "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::cout << what << ": " << inTime << "/" << asks << " within 1 s, slowest "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";
    return inTime;
}

// Callers of the TLS port that read their health answer and keep the
// connection without TLS's closing words, each opening anew every 130 ms
// (eight open about 60 a second) and letting its oldest go past `heldEach`.
struct SilentAfterAnswer {
    SilentAfterAnswer(std::uint16_t tls, int callers, std::size_t heldEach, std::function<std::string(int, int)> from)
    {
        for (int caller = 0; caller < callers; ++caller) {
            threads.emplace_back([this, tls, caller, heldEach, from](std::stop_token stop) {
                std::deque<std::unique_ptr<test::TLSTestClient>> held;
                for (int opened = 0; !stop.stop_requested(); ++opened) {
                    auto client = std::make_unique<test::TLSTestClient>(tls, from(caller, opened));
                    if (client->connected()) {
                        client->send(healthRequest);
                        client->readAll();
                        held.push_back(std::move(client));
                        ++answered;
                    }
                    if (held.size() > heldEach)
                        held.pop_front();
                    std::this_thread::sleep_for(std::chrono::milliseconds(130));
                }
            });
        }
    }
    std::atomic<std::size_t> answered { 0 };
    std::vector<std::jthread> threads;
};

int connectReadingNothing(std::uint16_t port, std::string_view request)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto remote = loopback(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0
        || ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// What reached a caller that reads nothing, up to its buffer's worth.
std::string waitingBytes(int socket)
{
    char bytes[65536];
    const auto got = ::recv(socket, bytes, sizeof bytes, MSG_DONTWAIT);
    return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
}

// One request to 127.0.0.1:`port` whose answer is read at `bytesPerSecond`
// until the server closes, through a small receive buffer, as a phone on a
// slow network takes it.
std::string pacedRoundTrip(std::uint16_t port, std::string_view request, std::size_t bytesPerSecond)
{
    std::string answer;
    const int socket = connectReadingNothing(port, request);
    if (socket < 0)
        return answer;
    // Only against a hang: the answer comes once the work behind it is done.
    timeval timeout { 90, 0 };
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    constexpr auto tick = std::chrono::milliseconds(50);
    const std::size_t perTick = bytesPerSecond * tick.count() / 1000;
    std::vector<char> chunk(perTick);
    for (auto next = std::chrono::steady_clock::now();; next += tick) {
        std::this_thread::sleep_until(next);
        std::size_t taken = 0;
        ssize_t got = 1;
        while (taken < perTick && (got = ::recv(socket, chunk.data(), perTick - taken, 0)) > 0) {
            answer.append(chunk.data(), static_cast<std::size_t>(got));
            taken += static_cast<std::size_t>(got);
        }
        if (got <= 0)
            break;
    }
    ::close(socket);
    return answer;
}

TEST(GatewayBudgetProgramTest, EachHoldingFloodedLeavesHealthADeviceAndTheDesktopAnsweringWithinASecond)
{
    HoldingsProgram holdings;
    ASSERT_TRUE(holdings.modelServer->listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    auto& program = *holdings.program;
    ASSERT_TRUE(program.ready()) << program.program->problem;
    const auto pid = program.program->pid;
    const auto device = holdings.pairDevice();
    ASSERT_FALSE(device.empty());
    const auto deviceAgents = "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + device + "\r\n\r\n";
    std::size_t mostDescriptors = 0;
    auto descriptorsSeen = [&] { mostDescriptors = std::max(mostDescriptors, openDescriptors(pid)); };

    for (const auto& [flood, from] : std::vector<std::pair<std::string, std::function<std::string(int, int)>>> {
             { "eight local callers", [](int, int) { return std::string("127.0.0.1"); } } }) {
        SilentAfterAnswer silent(program.tls, 8, 40, from);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_GE(answeredInTime("TLS health from another address beside " + flood, 20,
                      [&] {
                          descriptorsSeen();
                          return test::tlsRoundTrip(program.tls, healthRequest, "127.0.0.200");
                      }),
            19u);
        EXPECT_GE(answeredInTime("a paired device's agents over TLS beside " + flood, 20,
                      [&] {
                          descriptorsSeen();
                          return test::tlsRoundTrip(program.tls, deviceAgents, "127.0.0.2");
                      }),
            19u);
        EXPECT_GE(answeredInTime("the desktop's poll beside " + flood, 5, [&] { return askFor(program.plain, "/v1/memory/stats"); }), 5u);
        EXPECT_GT(silent.answered.load(), 100u) << flood << " did reach the program";
    }
    EXPECT_LT(mostDescriptors, desktopFileLimit) << "silent TLS callers";

    {
        // Four uploads stop short and trickle; small turns still stream to their end.
        Flood uploads;
        const std::string chunk(1024 * 1024, ' ');
        for (int i = 0; i < 4; ++i) {
            uploads.sockets.push_back(connectFrom(program.plain, "127.0.0.1",
                "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(32 * 1024 * 1024)
                    + "\r\n\r\n"));
            for (int mebibyte = 0; mebibyte < 17 && uploads.sockets.back() >= 0; ++mebibyte)
                ::send(uploads.sockets.back(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        }
        uploads.trickle(std::chrono::seconds(10));
        holdings.ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", { "Milk, ", "bread." }));
        for (int turn = 0; turn < 10; ++turn) {
            test::GatewayTestClient client(program.plain);
            client.send(jsonPost("/v1/chat/stream", chatBody));
            const auto answer = client.readAll();
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << "turn " << turn << ": " << answer.substr(0, 300);
            EXPECT_NE(answer.find(R"("type":"done")"), std::string::npos) << "turn " << turn << ": " << answer.substr(0, 300);
        }
    }
    {
        // Streams whose callers read nothing while the model's replies run long.
        std::vector<std::string> pieces(20000, "word ");
        holdings.ollama->reply("POST", "/api/chat", test::ollama::wholeStream("gemma4:26b", pieces));
        Flood streams;
        for (int i = 0; i < 600; ++i)
            streams.sockets.push_back(connectReadingNothing(program.plain, jsonPost("/v1/chat/stream", chatBody)));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_GE(answeredInTime("health from loopback beside 600 unread chat streams", 14,
                      [&] {
                          descriptorsSeen();
                          return askFor(program.plain, "/v1/health");
                      }),
            13u);
        EXPECT_LT(mostDescriptors, desktopFileLimit) << "unread chat streams";
        std::map<std::string, int> statuses;
        for (int socket : streams.sockets) {
            const auto bytes = socket >= 0 ? waitingBytes(socket) : std::string();
            ++statuses[bytes.substr(0, 12).empty() ? "nothing yet" : bytes.substr(0, 12)];
            EXPECT_EQ(bytes.find("cannot be reached"), std::string::npos) << bytes.substr(0, 400);
            EXPECT_EQ(bytes.find("Too many open files"), std::string::npos) << bytes.substr(0, 400);
        }
        for (const auto& [status, count] : statuses)
            std::cout << "  " << count << " chat streams: " << status << "\n";
        EXPECT_GT(statuses["HTTP/1.1 200"], 0) << "streams are held";
    }
    if (::access("/usr/bin/ffmpeg", X_OK) == 0) {
        // A large answer read at a good pace while silent callers fill both ports.
        Flood flood;
        for (int i = 0; i < 1100; ++i)
            flood.sockets.push_back(connectFrom(program.tls, "127.0.0." + std::to_string(10 + i % 40), ""));
        for (int i = 0; i < 1100; ++i)
            flood.sockets.push_back(connectFrom(program.plain, "127.0.0.1", "G"));
        // Once the flood holds both ports, and those it pushed out have closed.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto exec = nlohmann::json { { "args", { "-i", "{INPUT}", "-vf", "scale=3000:2500", "{OUTPUT}" } },
            { "inputBase64", base::base64Encode(test::testPNG(16, 16)) }, { "inputExtension", "png" }, { "outputExtension", "bmp" },
            { "timeoutSeconds", 60 } }.dump();
        const auto answer = pacedRoundTrip(program.plain, jsonPost("/v1/ffmpeg/exec", exec, "Authorization: Bearer " + device + "\r\n"), 2'000'000);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 300);
        const auto body = nlohmann::json::parse(test::bodyOf(answer), nullptr, false);
        const auto picture = body.is_object() ? body.value("outputBase64", "") : "";
        EXPECT_GT(picture.size(), 30'000'000u) << "a " << answer.size() << "-byte answer";
        EXPECT_EQ(picture.size() % 4, 0u) << "the answer arrived whole";
        std::cout << "a " << answer.size() << "-byte answer read at 2 MB/s beside 1,100 silent callers on each port\n";
    }
    EXPECT_TRUE(askFor(program.plain, "/v1/health").starts_with("HTTP/1.1 200"));
    program.program->stop();
}

constexpr std::string_view ownerToken = "owner-gateway-token-of-the-budget-test";
constexpr std::string_view ownersQuestion = "What is the owner's plan for today?";

// Strangers' connections from `addresses` other loopback addresses, `each`
// from every one, sending `head` and then its body at `bytesPerSecond`; one
// the program ends is opened again a second later, as a flood keeps its hold.
struct PacedBodies {
    PacedBodies(std::uint16_t port, int addresses, int each, std::string head, std::size_t bytesPerSecond)
        : head(std::move(head))
    {
        for (int address = 0; address < addresses; ++address)
            for (int i = 0; i < each; ++i)
                callers.push_back({ "127.0.0." + std::to_string(10 + address), connectFrom(port, "127.0.0." + std::to_string(10 + address), this->head) });
        sender = std::jthread([this, port, bytesPerSecond](std::stop_token stop) {
            constexpr auto tick = std::chrono::milliseconds(100);
            const std::string piece(bytesPerSecond * tick.count() / 1000, ' ');
            for (auto next = std::chrono::steady_clock::now(); !stop.stop_requested(); next += tick) {
                std::this_thread::sleep_until(next);
                const auto now = std::chrono::steady_clock::now();
                for (auto& caller : callers) {
                    if (caller.socket >= 0 && ::send(caller.socket, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) {
                        ::close(caller.socket);
                        caller.socket = -1;
                        caller.endedAt = now;
                        ++ended;
                    }
                    if (caller.socket < 0 && now - caller.endedAt > std::chrono::seconds(1))
                        caller.socket = connectFrom(port, caller.address, this->head);
                }
            }
        });
    }

    ~PacedBodies()
    {
        sender.request_stop();
        sender.join();
        for (const auto& caller : callers)
            if (caller.socket >= 0)
                ::close(caller.socket);
    }

    struct Caller {
        std::string address;
        int socket { -1 };
        std::chrono::steady_clock::time_point endedAt {};
    };
    const std::string head;
    std::vector<Caller> callers;
    std::atomic<std::size_t> ended { 0 };
    std::jthread sender;
};

std::size_t threadsOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:"))
            return static_cast<std::size_t>(std::atoi(line.c_str() + 8));
    return 0;
}

TEST(GatewayBudgetProgramTest, TheOwnerAndADeviceFindRoomWhateverStrangersHoldAtAnyPace)
{
    HoldingsProgram holdings({ { "KIV_GATEWAY_TOKEN", std::string(ownerToken) } });
    ASSERT_TRUE(holdings.modelServer->listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    auto& program = *holdings.program;
    ASSERT_TRUE(program.ready()) << program.program->problem;
    const auto pid = program.program->pid;
    const auto device = holdings.pairDevice();
    ASSERT_FALSE(device.empty());
    const auto deviceAgents = "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + device + "\r\n\r\n";
    const auto ownerHeader = "Authorization: Bearer " + std::string(ownerToken) + "\r\n";

    {
        // More strangers than the pool holds, each body just above the pace
        // any live caller keeps, and sent again once it is ended.
        PacedBodies bodies(program.plain, 24, 32,
            "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 65536\r\n\r\n", 200);
        // Past the time a body of that size may take.
        std::this_thread::sleep_for(std::chrono::seconds(12));
        EXPECT_GE(answeredInTime("a paired device's agents over TLS beside 24 addresses x 32 bodies at 200 B/s", 15,
                      [&] { return test::tlsRoundTrip(program.tls, deviceAgents, "127.0.0.2"); }),
            14u);
        // A tokenless caller from elsewhere is a stranger among them; the
        // gateway token, which another machine sends over TLS, finds room.
        const auto ownersHealth = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n" + ownerHeader + "\r\n";
        EXPECT_GE(answeredInTime("the gateway token's health over TLS from another address beside the bodies", 5,
                      [&] { return test::tlsRoundTrip(program.tls, ownersHealth, "127.0.0.200"); }),
            4u);
        std::cout << bodies.ended.load() << " strangers' bodies ended for newcomers\n";
    }
    {
        // Over TLS each stranger holds three descriptors: eight addresses fill the pool.
        Flood bodies;
        for (int address = 0; address < 8; ++address) {
            for (int i = 0; i < 32; ++i) {
                bodies.tls.push_back(std::make_unique<test::TLSTestClient>(program.tls, "127.0.0." + std::to_string(40 + address)));
                if (bodies.tls.back()->connected())
                    bodies.tls.back()->send(
                        "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 65536\r\n\r\n");
            }
        }
        bodies.trickle(std::chrono::milliseconds(100), std::string(20, ' '));
        std::this_thread::sleep_for(std::chrono::seconds(12));
        EXPECT_GE(answeredInTime("a paired device's agents over TLS beside 8 addresses x 32 bodies over TLS at 200 B/s", 15,
                      [&] { return test::tlsRoundTrip(program.tls, deviceAgents, "127.0.0.2"); }),
            14u);
    }
    {
        // Four tokenless uploads from this computer stop short and trickle.
        Flood uploads;
        const std::string chunk(1024 * 1024, ' ');
        for (int i = 0; i < 4; ++i) {
            uploads.sockets.push_back(connectFrom(program.plain, "127.0.0.1",
                "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(32 * 1024 * 1024)
                    + "\r\n\r\n"));
            for (int mebibyte = 0; mebibyte < 17 && uploads.sockets.back() >= 0; ++mebibyte)
                ::send(uploads.sockets.back(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
        }
        uploads.trickle(std::chrono::seconds(10));
        const std::string mebibyte = "{\"name\":\"" + std::string(1024 * 1024, 'a') + "\"}";
        for (const auto& [caller, answer] : std::vector<std::pair<std::string, std::string>> {
                 { "the gateway token from loopback", test::roundTrip(program.plain, jsonPost("/v1/agents", mebibyte, ownerHeader)) },
                 { "a device over TLS",
                     test::tlsRoundTrip(program.tls, jsonPost("/v1/agents", mebibyte, "Authorization: Bearer " + device + "\r\n"), "127.0.0.2") } }) {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 ")) << caller << ": " << answer.substr(0, 200);
            EXPECT_FALSE(answer.starts_with("HTTP/1.1 503")) << caller << ": " << answer.substr(0, 300);
        }
    }
    {
        // A long reply streamed quickly to callers that never read; the
        // owner's own question gets a short one.
        holdings.ollama->handle("POST", "/api/chat", [](const test::ReceivedRequest& request) {
            if (request.body.find(ownersQuestion) != std::string::npos)
                return test::ollama::wholeStream("gemma4:26b", { "Milk, ", "bread." });
            // Four minutes at least: a stream that ends sooner was ended, not done.
            auto reply = test::ollama::wholeStream("gemma4:26b", std::vector<std::string>(24000, std::string(40, 'w') + " "));
            for (auto& chunk : reply.chunks)
                chunk.pauseBefore = std::chrono::milliseconds(10);
            return reply;
        });
        const auto descriptorsBefore = openDescriptors(pid);
        const auto threadsBefore = threadsOf(pid);
        Flood streams;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
            streams.sockets.push_back(connectReadingNothing(program.plain, jsonPost("/v1/chat/stream", chatBody)));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::cout << "100 unread chat streams: " << openDescriptors(pid) << " descriptors (" << descriptorsBefore << " before), " << threadsOf(pid)
                  << " threads (" << threadsBefore << " before)\n";
        std::this_thread::sleep_until(start + std::chrono::seconds(20));
        const auto ownersChat = jsonPost("/v1/chat/stream", nlohmann::json { { "messages", { { { "role", "user" }, { "content", ownersQuestion } } } } }.dump(),
            ownerHeader);
        int done = 0;
        for (int turn = 0; turn < 5; ++turn) {
            test::GatewayTestClient client(program.plain);
            client.send(ownersChat);
            const auto answer = client.readAll();
            if (answer.starts_with("HTTP/1.1 200") && answer.find(R"("type":"done")") != std::string::npos)
                ++done;
            else
                std::cout << "  owner's turn " << turn << ": " << answer.substr(0, 300) << "\n";
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        EXPECT_GE(done, 4) << "the owner's turns beside 100 unread streams";
        // Ended, their model sockets given back: the program holds what it
        // held before. A minute on an unloaded machine; the limit only
        // guards against a hang, well short of the replies' own length.
        auto descriptors = openDescriptors(pid);
        while (descriptors > descriptorsBefore + 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(180)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            descriptors = openDescriptors(pid);
        }
        EXPECT_LE(descriptors, descriptorsBefore + 20) << "the unread streams are ended within a minute";
        std::cout << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() << " s on: " << descriptors
                  << " descriptors, " << threadsOf(pid) << " threads\n";
    }
    EXPECT_TRUE(askFor(program.plain, "/v1/health").starts_with("HTTP/1.1 200"));
    program.program->stop();
}

// Strangers' bodies, each inside every bound: `each` connections from every
// one of `addresses`, each sending `head` and then its body of
// `bodyBytes` at `bytesPerSecond`, reading its answer and sending again on
// a new connection a second later, as a flood that keeps to the rules does
// (a refusal says to retry shortly).
struct BodiesSentAgain {
    BodiesSentAgain(std::uint16_t port, std::vector<std::string> addresses, int each, std::string head, std::size_t bodyBytes, std::size_t bytesPerSecond)
        : head(std::move(head))
    {
        for (const auto& address : addresses)
            for (int i = 0; i < each; ++i)
                callers.push_back({ address, connectFrom(port, address, this->head), 0, {} });
        sender = std::jthread([this, port, bodyBytes, bytesPerSecond](std::stop_token stop) {
            constexpr auto tick = std::chrono::milliseconds(100);
            const std::size_t perTick = bytesPerSecond * tick.count() / 1000;
            const std::string piece(perTick, ' ');
            char answer[512];
            for (auto next = std::chrono::steady_clock::now(); !stop.stop_requested(); next += tick) {
                std::this_thread::sleep_until(next);
                for (auto& caller : callers) {
                    if (caller.socket < 0) {
                        if (std::chrono::steady_clock::now() - caller.answeredAt < std::chrono::seconds(1))
                            continue;
                        caller.socket = connectFrom(port, caller.address, this->head);
                        caller.sent = 0;
                        continue;
                    }
                    if (caller.sent < bodyBytes) {
                        const auto size = std::min(perTick, bodyBytes - caller.sent);
                        const auto sent = ::send(caller.socket, piece.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
                        if (sent > 0)
                            caller.sent += static_cast<std::size_t>(sent);
                        else if (errno != EAGAIN)
                            caller.sent = bodyBytes;
                        continue;
                    }
                    const auto got = ::recv(caller.socket, answer, sizeof answer, MSG_DONTWAIT);
                    if (got >= 0 || errno != EAGAIN) {
                        ::close(caller.socket);
                        caller.socket = -1;
                        caller.answeredAt = std::chrono::steady_clock::now();
                        ++answered;
                    }
                }
            }
        });
    }

    ~BodiesSentAgain()
    {
        sender.request_stop();
        sender.join();
        for (const auto& caller : callers)
            if (caller.socket >= 0)
                ::close(caller.socket);
    }

    struct Caller {
        std::string address;
        int socket { -1 };
        std::size_t sent { 0 };
        std::chrono::steady_clock::time_point answeredAt {};
    };
    const std::string head;
    std::vector<Caller> callers;
    std::atomic<std::size_t> answered { 0 };
    std::jthread sender;
};

std::vector<std::string> otherAddresses(int count, int first)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i)
        addresses.push_back("127.0.0." + std::to_string(first + i));
    return addresses;
}

const std::string agentsBody64K
    = "POST /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 65536\r\n\r\n";

TEST(GatewayBudgetProgramTest, TheOwnerAndEveryDeviceFindRoomBesideStrangersAndADeviceThatKeepInsideEveryBound)
{
    HoldingsProgram holdings({ { "KIV_GATEWAY_TOKEN", std::string(ownerToken) } });
    auto& program = *holdings.program;
    ASSERT_TRUE(program.ready()) << program.program->problem;
    const auto first = holdings.pairDevice();
    const auto second = holdings.pairDevice("127.0.0.4");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    auto agentsAs = [](const std::string& token) { return "GET /v1/agents HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n"; };
    const auto owners = agentsAs(std::string(ownerToken));

    for (const auto& [flood, addresses, each] : std::vector<std::tuple<std::string, std::vector<std::string>, int>> {
             { "24 addresses x 32", otherAddresses(24, 10), 32 }, { "900 tokenless from 127.0.0.1", { "127.0.0.1" }, 900 } }) {
        // Each body ends inside its allowance (5 s and a second for every 16 KiB).
        BodiesSentAgain bodies(program.plain, addresses, each, agentsBody64K, 65536, 8192);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        EXPECT_GE(answeredInTime("the gateway token over TLS from another address beside " + flood + " bodies at 8 KB/s", 15,
                      [&] { return test::tlsRoundTrip(program.tls, owners, "127.0.0.3"); }),
            14u);
        EXPECT_GE(answeredInTime("a paired device over TLS beside " + flood, 15, [&] { return test::tlsRoundTrip(program.tls, agentsAs(first), "127.0.0.2"); }),
            14u);
        EXPECT_GE(answeredInTime("the gateway token from 127.0.0.1 beside " + flood, 15, [&] { return test::roundTrip(program.plain, owners); }), 14u);
        EXPECT_GT(bodies.answered.load(), 0u) << flood << " was answered and sent again";
        std::cout << flood << ": " << bodies.answered.load() << " bodies answered\n";
    }
    {
        // One device from eight addresses, its bodies trickling in: it is one caller.
        Flood bodies;
        const std::string head = "POST /v1/memory/search HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + first
            + "\r\nContent-Type: application/json\r\nContent-Length: 65536\r\n\r\n";
        for (const auto& address : otherAddresses(8, 40)) {
            for (int i = 0; i < 32; ++i) {
                bodies.tls.push_back(std::make_unique<test::TLSTestClient>(program.tls, address));
                if (bodies.tls.back()->connected())
                    bodies.tls.back()->send(head);
            }
        }
        bodies.trickle(std::chrono::milliseconds(100), std::string(20, ' '));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_GE(answeredInTime("a second device over TLS beside one device from 8 addresses x 32", 15,
                      [&] { return test::tlsRoundTrip(program.tls, agentsAs(second), "127.0.0.2"); }),
            14u);
    }
    program.program->stop();
}

TEST(GatewayBudgetProgramTest, UnreadChatStreamsOfADeviceOverTLSAreEndedByKivAndGiveBackTheirModelSockets)
{
    HoldingsProgram holdings;
    ASSERT_TRUE(holdings.modelServer->listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";
    auto& program = *holdings.program;
    ASSERT_TRUE(program.ready()) << program.program->problem;
    const auto pid = program.program->pid;
    const auto device = holdings.pairDevice();
    ASSERT_FALSE(device.empty());
    holdings.ollama->handle("POST", "/api/chat", [](const test::ReceivedRequest&) {
        // Four minutes at least: a stream that ends sooner was ended, not done.
        auto reply = test::ollama::wholeStream("gemma4:26b", std::vector<std::string>(24000, std::string(40, 'w') + " "));
        for (auto& chunk : reply.chunks)
            chunk.pauseBefore = std::chrono::milliseconds(10);
        return reply;
    });
    const auto descriptorsBefore = openDescriptors(pid);
    const auto chat = jsonPost("/v1/chat/stream", chatBody, "Authorization: Bearer " + device + "\r\n");
    std::vector<std::unique_ptr<test::TLSTestClient>> streams;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 24; ++i) {
        streams.push_back(std::make_unique<test::TLSTestClient>(program.tls, "127.0.0.2", "127.0.0.1", 4096));
        ASSERT_TRUE(streams.back()->connected());
        streams.back()->send(chat);
    }
    // The limit only guards against a hang, well short of the replies' own length.
    auto descriptors = openDescriptors(pid);
    while (descriptors > descriptorsBefore + 8 && std::chrono::steady_clock::now() - start < std::chrono::seconds(150)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        descriptors = openDescriptors(pid);
    }
    EXPECT_LE(descriptors, descriptorsBefore + 8) << "the unread streams and their model sockets are given back";
    std::cout << "24 unread chat streams over TLS given back " << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()
              << " s on\n";
    // Past a burst, the turns' lines are folded into counts by how each ended.
    EXPECT_TRUE(program.program->sawLines("the caller took nothing for 30 s", 1, std::chrono::seconds(30))) << "told as Kiv's";
    EXPECT_EQ(program.program->linesHolding("stopped by its caller"), 0u);
    program.program->stop();
}

} // namespace
} // namespace kiv::gatewaybudget
