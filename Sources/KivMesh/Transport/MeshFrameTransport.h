#pragma once

#include "KivMesh/Transport/MeshTransportError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// The first byte of every payload the authenticated channel writes.
enum class MeshTransportMessageType : std::uint8_t {
    hello = 0x01,
    helloAck = 0x02,
    complete = 0x03,
    signedFrame = 0x10,
};
std::optional<MeshTransportMessageType> meshTransportMessageType(std::uint8_t raw);

// A pipe of whole frames: a four-byte big-endian length, then the payload.
// Calls block the calling thread; one receiver at a time.
class MeshFrameTransport {
public:
    static constexpr std::size_t maxFrameSize = 4 * 1024 * 1024;

    using FrameHandler = std::function<void(MeshExpected<std::string> frame)>;

    virtual ~MeshFrameTransport() = default;
    virtual MeshExpected<void> sendFrame(std::string_view frame) = 0;
    virtual MeshExpected<std::string> receiveFrame() = 0;
    // The next frame, `payloadTooLarge` when longer than `limit`. A pipe that
    // reads a length first refuses from the length alone, so a peer cannot
    // make it hold a large buffer with four bytes; the stream is then out of
    // step and the caller closes it.
    virtual MeshExpected<std::string> receiveFrameWithin(std::size_t limit);
    // Whether `receiveFrameAsync` waits on the mesh's event loop, holding no
    // thread while the other end is silent.
    virtual bool receivesAsynchronously() const { return false; }
    // Hands the next frame, or why there is none, to `done` on the event
    // loop's thread. Only where `receivesAsynchronously`; one receive at a
    // time, never alongside `receiveFrame`.
    virtual void receiveFrameAsync(FrameHandler done) { done(meshFail(MeshTransportError::notStarted)); }
    // Never fails; a receive or send waiting then ends with an error.
    virtual void close() = 0;
    // Sends nothing more and goes on receiving: the other end reads what was
    // sent before, then the end. A pipe that cannot end one way closes.
    virtual void closeSending() { close(); }
    // The address the other end's connection comes from, when the pipe runs
    // over one; empty otherwise.
    virtual std::string remoteAddress() const { return {}; }
    // Whether bytes the other end sent wait to be read, as far as the pipe
    // can tell without reading them; asked while no read is under way.
    virtual bool hasWaitingInput() const { return false; }
    // How many bytes the pipe has read from the other end so far.
    virtual std::uint64_t receivedBytes() const { return 0; }
};

} // namespace kiv::mesh
