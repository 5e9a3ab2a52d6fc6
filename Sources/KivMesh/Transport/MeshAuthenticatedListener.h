#pragma once

#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Transport/MeshServiceAdvertiser.h"

#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::mesh {

// The inbound side of the mesh on TCP: every accepted connection runs the
// responder's handshake, at most 50 at once, at most 8 of them from one
// address, each within its time limit, and only authenticated channels reach
// nextChannel(), in order. Anyone on the network can connect, so a
// connection over a limit, or one no worker can be started for, is closed
// at once and said once per address and minute.
class MeshAuthenticatedListener {
public:
    static constexpr std::size_t maxInflightHandshakes = 50;
    static constexpr std::size_t maxInflightHandshakesPerAddress = 8;
    // A real handshake takes milliseconds: this bounds a silent socket.
    static constexpr std::chrono::seconds handshakeTimeout { 10 };
    static constexpr std::chrono::seconds refusalLogInterval { 60 };
    using LogLine = std::function<void(const std::string&)>;

    struct Settings {
        std::string ownerLabel;
        std::vector<std::string> capabilities;
        std::chrono::milliseconds handshakeTimeout { MeshAuthenticatedListener::handshakeTimeout };
        // Where the listener's lines go; standard error when empty.
        LogLine log;
        // Announces the bound port under `serviceName`; none: not announced.
        std::shared_ptr<MeshServiceAdvertiser> advertiser;
        std::string serviceName;
        std::map<std::string, std::string> txtRecord;
    };

    MeshAuthenticatedListener(std::shared_ptr<MeshIO> io, MeshIdentity& identity, Settings settings);
    ~MeshAuthenticatedListener();
    MeshAuthenticatedListener(const MeshAuthenticatedListener&) = delete;
    MeshAuthenticatedListener& operator=(const MeshAuthenticatedListener&) = delete;

    // Listens on host:port (0: any free port) and returns the bound port.
    MeshExpected<std::uint16_t> start(const std::string& host, std::uint16_t port);
    // The next authenticated channel, waiting for one; `closed` once stopped
    // with none pending.
    MeshExpected<std::unique_ptr<MeshAuthenticatedChannel>> nextChannel();
    // Stops accepting and releases every waiter. Handshakes already running
    // may still deliver to the next nextChannel().
    void stop();

    std::size_t inflightCount() const;
    // Handshake workers not yet joined, running or ended.
    std::size_t attemptCount() const;

private:
    struct Attempt;
    void acceptNext();
    // After a failed accept (the process out of descriptors, say): rest, then go on.
    void acceptLater();
    void admit(boost::asio::ip::tcp::socket socket);
    // Null when the connection is to be refused, with the reason.
    std::optional<std::string> refusalReason(const std::string& address) const;
    void noteRefusal(const std::string& address, const std::string& reason);
    void runHandshake(Attempt& attempt, std::shared_ptr<MeshFrameTransport> pipe);
    void release(const std::string& address);
    void reapFinishedAttempts();
    void log(const std::string& line) const;

    const std::shared_ptr<MeshIO> m_io;
    MeshIdentity& m_identity;
    const Settings m_settings;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> m_acceptor;
    std::unique_ptr<boost::asio::steady_timer> m_acceptRetry;

    mutable std::mutex m_mutex;
    std::condition_variable m_delivered;
    std::deque<std::unique_ptr<MeshAuthenticatedChannel>> m_pending;
    std::uint64_t m_nextTicket { 0 };
    std::uint64_t m_servedTicket { 0 };
    std::list<std::unique_ptr<Attempt>> m_attempts;
    std::size_t m_inflight { 0 };
    std::map<std::string, std::size_t> m_inflightByAddress;
    struct RefusalNote {
        std::optional<std::chrono::steady_clock::time_point> loggedAt;
        std::size_t unlogged { 0 };
    };
    std::map<std::string, RefusalNote> m_refusalNotes;
    bool m_started { false };
    bool m_stopped { false };
};

} // namespace kiv::mesh
