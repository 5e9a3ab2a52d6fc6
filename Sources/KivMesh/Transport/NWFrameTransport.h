#pragma once

#include "KivMesh/Transport/MeshFrameTransport.h"
#include "KivMesh/Transport/MeshIO.h"

#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kiv::mesh {

// The framed connection over one TCP socket: each frame goes out in one
// write, and each read asks for exactly the bytes still missing, so nothing
// of the next frame is read ahead. Reads have no time-out of their own; the
// handshake's owner bounds them, and close() ends a waiting one.
class NWFrameTransport final : public MeshFrameTransport {
public:
    static constexpr std::chrono::seconds connectDeadline { 10 };

    // Connects to host:port, failing with `connectionLost` when the peer
    // refuses or the connection is not up within `deadline`.
    static MeshExpected<std::unique_ptr<NWFrameTransport>> connect(
        std::shared_ptr<MeshIO> io, const std::string& host, std::uint16_t port, std::chrono::milliseconds deadline = connectDeadline);

    // Wraps a connected socket, as a listener accepted it.
    NWFrameTransport(std::shared_ptr<MeshIO> io, boost::asio::ip::tcp::socket socket);
    ~NWFrameTransport() override;
    NWFrameTransport(const NWFrameTransport&) = delete;
    NWFrameTransport& operator=(const NWFrameTransport&) = delete;

    MeshExpected<void> sendFrame(std::string_view frame) override;
    MeshExpected<std::string> receiveFrame() override;
    MeshExpected<std::string> receiveFrameWithin(std::size_t limit) override;
    bool receivesAsynchronously() const override { return true; }
    void receiveFrameAsync(FrameHandler done) override;
    void close() override;
    void closeSending() override;
    std::string remoteAddress() const override { return m_remoteAddress; }
    bool hasWaitingInput() const override;
    std::uint64_t receivedBytes() const override { return m_received.load(); }

    bool isClosed() const { return m_closed; }

private:
    // Each read asks for at most this much more, so a buffer holds about
    // what has arrived, never what a length prefix alone claims.
    static constexpr std::size_t readStep = 64 * 1024;
    struct Reading {
        std::string bytes;
        std::size_t wanted { 0 };
        FrameHandler done;
    };
    static MeshExpected<std::size_t> frameLength(std::string_view header, std::size_t limit);
    // On the strand: reads `count` bytes in steps and hands them to `done`.
    void readOnStrand(std::size_t count, FrameHandler done);
    void readNextStep(std::shared_ptr<Reading> reading);
    MeshExpected<std::string> receiveExactly(std::size_t count);
    void closeOnLoop();
    // Runs `step` on the strand and waits for it, or at once on the loop's thread.
    void onStrand(const std::function<void()>& step);

    std::shared_ptr<MeshIO> m_io;
    boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
    boost::asio::ip::tcp::socket m_socket;
    const std::string m_remoteAddress;
    std::atomic<bool> m_closed { false };
    std::atomic<std::uint64_t> m_received { 0 };
};

} // namespace kiv::mesh
