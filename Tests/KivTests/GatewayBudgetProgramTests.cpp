// The "Kiv" program started under a desktop's usual limit of 1,024 open
// files, its two ports flooded one phase of a connection at a time (silent
// heads, bodies trickling in, held streams; silent handshakes, heads and
// bodies over TLS), while health and the desktop's own polls are asked from
// loopback throughout.

#include "KivProgram.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/TLSTestClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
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
    Program()
    {
        raiseOwnFileLimit();
        process::ResourceLimits limits;
        limits.openFiles = desktopFileLimit;
        program = std::make_unique<RunningProgram>(std::map<std::string, std::string> { { "KIV_HEADLESS", "1" } }, std::vector<std::string> { tlsReady },
            R"({"kiv.pairing.tlsPort":0})", std::function<void(const test::TempDir&)> {}, limits);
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

// One flood's connections, plain and over TLS, with a byte sent on each
// every five seconds while it trickles.
struct Flood {
    std::vector<int> sockets;
    std::vector<std::unique_ptr<test::TLSTestClient>> tls;
    std::atomic<bool> trickling { false };
    std::jthread trickler;

    void trickle()
    {
        trickling = true;
        trickler = std::jthread([this] {
            while (trickling) {
                for (auto waited = std::chrono::milliseconds(0); trickling && waited < std::chrono::seconds(5); waited += std::chrono::milliseconds(100))
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (int socket : sockets)
                    if (trickling && socket >= 0)
                        ::send(socket, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                for (auto& client : tls)
                    if (trickling && client->connected())
                        client->send("x");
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

// Health and the desktop's memory poll, asked from loopback a dozen times
// over a few seconds, each answered, while the program keeps clear of its
// descriptor limit; the slowest answer is printed.
void loopbackAsksAreAnswered(std::uint16_t plain, pid_t pid, std::string_view phase)
{
    auto slowest = std::chrono::steady_clock::duration::zero();
    std::size_t mostDescriptors = 0;
    for (int ask = 0; ask < 6; ++ask) {
        mostDescriptors = std::max(mostDescriptors, openDescriptors(pid));
        for (std::string_view target : { "/v1/health", "/v1/memory/stats" }) {
            const auto start = std::chrono::steady_clock::now();
            const auto answer = askFor(plain, target);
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
    Program program;
    ASSERT_TRUE(program.ready()) << program.program->problem;
    const auto taskID = queueTask(program.plain);
    ASSERT_FALSE(taskID.empty());

    {
        // More connections than the pool holds: the oldest silent head makes room.
        Flood flood;
        for (int i = 0; i < 900; ++i)
            flood.sockets.push_back(connectFrom(program.plain, "127.0.0.1", "G"));
        loopbackAsksAreAnswered(program.plain, program.program->pid, "900 silent heads on the plain port");
        EXPECT_TRUE(program.program->sawLines(std::string(poolFull), 1, std::chrono::seconds(30))) << "a full pool says so";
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

} // namespace
} // namespace kiv::gatewaybudget
