#pragma once

// A node with a fresh identity of its own, its keys in memory, that dials a
// running brain's mesh port from an address of 127/8 it names and runs the
// real handshake: what a stranger on the network brings, or the owner's own
// second computer once the owner trusts its id.

#include "KivMesh/MeshIdentity.h"
#include "KivMesh/Runtime/MeshLinkMessages.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Transport/MeshIO.h"
#include "KivMesh/Transport/NWFrameTransport.h"
#include "KivText/Text.h"

#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kiv::brain::test {

// Threads of this process now, as the kernel counts them.
inline int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Threads:"))
            return std::stoi(line.substr(8));
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own call (its header is not shipped with g++ 12).
extern "C" void __sanitizer_purge_allocator();
#endif

// The resident set of this process, from the kernel's own count. Under the
// address sanitizer, the blocks it holds back from reuse after they were
// freed are handed back first, so the count is what is still in use.
inline std::size_t residentBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// A connected socket from `source` to 127.0.0.1:port; closed when the
// connection failed.
inline boost::asio::ip::tcp::socket connectFrom(boost::asio::io_context& context, const std::string& source, std::uint16_t port)
{
    namespace asio = boost::asio;
    asio::ip::tcp::socket socket(context);
    boost::system::error_code error;
    socket.open(asio::ip::tcp::v4(), error);
    if (!error)
        socket.bind({ asio::ip::make_address(source), 0 }, error);
    if (!error)
        socket.connect({ asio::ip::make_address("127.0.0.1"), port }, error);
    if (error)
        socket.close(error);
    return socket;
}

// Whether the other end has not closed the connection: a read would wait.
inline bool stillOpen(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code error;
    socket.non_blocking(true, error);
    char byte = 0;
    socket.read_some(boost::asio::buffer(&byte, 1), error);
    return error == boost::asio::error::would_block;
}

class StrangerNode {
public:
    // Many nodes may share one event loop, as the strangers of a flood do.
    explicit StrangerNode(std::shared_ptr<mesh::MeshIO> io = mesh::MeshIO::start())
        : m_io(std::move(io))
    {
        m_identity.initialize();
    }
    StrangerNode(const StrangerNode&) = delete;
    StrangerNode& operator=(const StrangerNode&) = delete;

    std::string nodeID() const { return m_identity.nodeID(); }

    mesh::MeshExpected<std::unique_ptr<mesh::MeshAuthenticatedChannel>> dial(
        std::uint16_t port, const std::string& source, const std::string& label = "Stranger", std::vector<std::string> capabilities = {})
    {
        auto socket = connectFrom(m_io->context(), source, port);
        if (!socket.is_open())
            return mesh::meshFail(mesh::MeshTransportError::connectionLost);
        return mesh::MeshAuthenticatedChannel::connectOver(
            std::make_unique<mesh::NWFrameTransport>(m_io, std::move(socket)), m_identity, label, std::move(capabilities));
    }

    static std::string linkRequest(const std::string& label)
    {
        mesh::MeshLinkRequest request;
        request.id = text::asciiUppercased(Uuid::random().text());
        request.senderLabel = label;
        request.sentAt = mesh::MeshDate::now();
        return request.encode().value_or("");
    }

    static std::string ping(std::uint64_t sequence, const std::string& body)
    {
        mesh::MeshPingMessage ping;
        ping.id = text::asciiUppercased(Uuid::random().text());
        ping.sequence = sequence;
        ping.sentAt = mesh::MeshDate::now();
        ping.body = body;
        return ping.encode().value_or("");
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_keys;
    std::shared_ptr<mesh::MeshIO> m_io;
    mesh::MeshIdentity m_identity {
        { [this](std::string_view account) -> std::optional<std::string> {
             std::lock_guard lock(m_mutex);
             auto found = m_keys.find(account);
             return found == m_keys.end() ? std::nullopt : std::optional(found->second);
         },
            [this](std::string_view value, std::string_view account) {
                std::lock_guard lock(m_mutex);
                m_keys[std::string(account)] = std::string(value);
                return true;
            },
            [this](std::string_view account) {
                std::lock_guard lock(m_mutex);
                return m_keys.erase(std::string(account)) > 0;
            } },
        {}, {}
    };
};

} // namespace kiv::brain::test
