/*
 * Runs the TLS listener over loopback sockets and checks the limit on attempts from one address.
 * Relayed starts a listener with a new certificate and passes the plain end of a relayed caller to
 * a reader thread, which answers with the request line it received. A TLS client on the other side
 * sends the request and reads that answer, so the bytes cross the relay both ways. The limit is
 * tested without sockets, on a clock that the test moves.
 */
#include "KivPairing/PairingAttemptLimit.h"
#include "KivPairing/PairingListener.h"

#include "KivTestSupport/TLSTestClient.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kiv::pairing {
namespace {

// A reader on the plain end of each relayed caller: it takes the head and
// answers with what it read and who sent it, then closes its end.
struct Relayed {
    std::mutex mutex;
    std::vector<std::string> callers;
    // These threads join when the vector is destroyed. The listener is declared after them and so
    // goes first, since its handler adds to this vector.
    std::vector<std::jthread> readers;
    std::unique_ptr<PairingListener> listener;

    Relayed()
    {
        PairingListener::Settings settings;
        settings.identity = *PairingCertificate::create();
        auto started = PairingListener::start(std::move(settings), [this](base::FileDescriptor plainEnd, const boost::asio::ip::tcp::endpoint& caller, net::SharedHold) {
            std::lock_guard lock(mutex);
            callers.push_back(caller.address().to_string());
            // The closure owns the descriptor, so it stays open while answer works with the bare
            // number.
            readers.emplace_back([end = std::make_shared<base::FileDescriptor>(std::move(plainEnd))] { answer(end->get()); });
        });
        // A constructor cannot use ASSERT, so after a failed start the listener stays null and the
        // test checks for that.
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        if (started)
            listener = std::move(*started);
    }

    static void answer(int descriptor)
    {
        std::string head;
        char chunk[4096];
        // One read may bring only part of the head, so chunks are collected until the blank line
        // that ends it.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd wanted { descriptor, POLLIN, 0 };
            // Ten seconds without data, or an error, ends the reader with no answer. A silent
            // caller thus cannot block the join for ever.
            if (::poll(&wanted, 1, 10000) <= 0)
                return;
            const auto got = ::read(descriptor, chunk, sizeof chunk);
            if (got <= 0)
                return;
            head.append(chunk, static_cast<std::size_t>(got));
        }
        // The body is the request line. For GET /pair/status HTTP/1.1 that is 25 bytes, the
        // Content-Length the test expects.
        const auto body = head.substr(0, head.find("\r\n"));
        const auto answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)::send(descriptor, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::shutdown(descriptor, SHUT_RDWR);
    }
};

TEST(PairingListener, EndsTLSAndRelaysTheCallersBytesToTheReaderAndItsAnswerBack)
{
    Relayed relayed;
    ASSERT_TRUE(relayed.listener);
    for (std::string_view from : { "127.0.0.1", "127.0.0.2" }) {
        kiv::test::TLSTestClient client(relayed.listener->port(), from);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.peerFingerprint().size(), 64u);
        client.send("GET /pair/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(client.readAll(), "HTTP/1.1 200 OK\r\nContent-Length: 25\r\n\r\nGET /pair/status HTTP/1.1");
    }
    std::lock_guard lock(relayed.mutex);
    EXPECT_EQ(relayed.callers, (std::vector<std::string> { "127.0.0.1", "127.0.0.2" }));
}

// The limit counts on the TLS port, where a forwarder on this computer
// brings every caller from loopback: loopback is counted like any address.
// While one caller's relay is held up on a network thread, the others'
// handshakes and relays go on, on other threads: an answer does not wait
// behind another caller's work.
TEST(PairingListener, CallersAreRelayedOnMoreThanOneThread)
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::jthread> readers;
    PairingListener::Settings settings;
    settings.identity = *PairingCertificate::create();
    auto started = PairingListener::start(std::move(settings), [&](base::FileDescriptor plainEnd, const boost::asio::ip::tcp::endpoint&, net::SharedHold) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            // Decided under the lock so that just one caller counts as first. The sleep comes
            // after the lock is released, or the others would queue on the mutex and not show
            // whether their threads are free.
            first = threads.empty();
            threads.insert(std::this_thread::get_id());
            readers.emplace_back([end = std::make_shared<base::FileDescriptor>(std::move(plainEnd))] { Relayed::answer(end->get()); });
        }
        // The first caller holds its thread until the others are through.
        if (first)
            std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    ASSERT_TRUE(started) << started.error().message;
    std::vector<std::string> answers(6);
    {
        // Leaving this scope joins the callers, so the answers are complete when they are read
        // below. Each caller writes its own element, which needs no lock.
        std::vector<std::jthread> callers;
        for (std::size_t index = 0; index < answers.size(); ++index) {
            callers.emplace_back([&, index] {
                kiv::test::TLSTestClient client((*started)->port(), "127.0.0.1");
                client.send("GET /pair/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                answers[index] = client.readAll();
            });
            // A head start, so that the first caller is likely to be the one holding its thread
            // when the others arrive.
            if (index == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
    std::lock_guard lock(mutex);
    EXPECT_GE(threads.size(), 2u);
    // Joins the readers while the mutex is held, which cannot deadlock because answer never takes
    // it.
    readers.clear();
}

TEST(PairingAttemptLimit, RefusesASixthAttemptInAMinuteFromOneAddressLoopbackToo)
{
    auto now = std::chrono::steady_clock::time_point {} + std::chrono::hours(1);
    std::vector<std::string> lines;
    PairingAttemptLimit limit([&](std::string_view level, std::string_view message) { lines.push_back(std::string(level) + " " + std::string(message)); },
        [&] { return now; });
    // Each address has its own count: five attempts pass and the sixth is refused, for IPv4 and
    // IPv6 loopback as well.
    for (const char* address : { "192.168.1.40", "127.0.0.1", "::1" }) {
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(limit.admit(address)) << address << " " << i;
        EXPECT_FALSE(limit.admit(address)) << address;
    }
    EXPECT_TRUE(limit.admit("192.168.1.41"));
    // Three addresses were refused once each, which makes three lines. Admitted attempts log
    // nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "warn pairing rate-limit hit for 192.168.1.40 (5 in 60s) — refusing the attempt");
    // One full window later the old attempts no longer count, to the exact tick.
    now += PairingAttemptLimit::window;
    EXPECT_TRUE(limit.admit("192.168.1.40"));
    EXPECT_TRUE(limit.admit("127.0.0.1"));
}

} // namespace
} // namespace kiv::pairing
