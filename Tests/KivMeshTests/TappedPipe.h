#pragma once

// A framed pipe that passes every frame through to a real socket and keeps a
// copy of each one sent, so a test can play a captured frame again, or an
// altered copy of it, on the same connection.

#include "KivMesh/Transport/NWFrameTransport.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::meshtest {

using mesh::MeshExpected;
using mesh::MeshFrameTransport;
using mesh::NWFrameTransport;

class TappedPipe final : public MeshFrameTransport {
public:
    explicit TappedPipe(std::unique_ptr<NWFrameTransport> pipe)
        : m_pipe(std::move(pipe))
    {
    }
    MeshExpected<void> sendFrame(std::string_view frame) override
    {
        std::string copy(frame);
        {
            std::lock_guard lock(m_mutex);
            m_sent.push_back(copy);
            if (m_flipAt && *m_flipAt < copy.size())
                copy[*m_flipAt] ^= 0x01;
            m_flipAt.reset();
        }
        return m_pipe->sendFrame(copy);
    }
    MeshExpected<std::string> receiveFrame() override { return m_pipe->receiveFrame(); }
    MeshExpected<std::string> receiveFrameWithin(std::size_t limit) override { return m_pipe->receiveFrameWithin(limit); }
    void close() override { m_pipe->close(); }
    void closeSending() override { m_pipe->closeSending(); }

    // The frames sent so far, the handshake's first: hello (or helloAck) is 0.
    std::string sent(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_sent.at(index);
    }
    MeshExpected<void> sendRaw(std::string_view frame) { return m_pipe->sendFrame(frame); }
    // The next frame goes out with the byte at `offset` flipped.
    void flipByteOfNextFrame(std::size_t offset)
    {
        std::lock_guard lock(m_mutex);
        m_flipAt = offset;
    }

private:
    std::unique_ptr<NWFrameTransport> m_pipe;
    std::mutex m_mutex;
    std::vector<std::string> m_sent;
    std::optional<std::size_t> m_flipAt;
};

} // namespace kiv::meshtest
