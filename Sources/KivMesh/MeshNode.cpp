#include "KivMesh/MeshNode.h"

#include "KivMesh/Transport/MeshAuthenticatedListener.h"

#include <unistd.h>

#include <array>

namespace kiv::mesh {

namespace {

MeshIdentity::KeyAccess keyAccessOf(MeshKeychain& keychain)
{
    return {
        [&keychain](std::string_view account) { return keychain.get(account); },
        [&keychain](std::string_view value, std::string_view account) { return keychain.set(value, account); },
        [&keychain](std::string_view account) { return keychain.remove(account); },
    };
}

// What peers see this node called: the computer's host name.
std::string hostLabel()
{
    std::array<char, 256> name {};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "this Mac";
    return name.data();
}

// The gateway's bind host may be a name; the listener takes an address.
std::string listenAddress(const std::string& host)
{
    if (host.empty() || host == "localhost")
        return "127.0.0.1";
    return host;
}

} // namespace

struct MeshNode::HeldChannel {
    std::unique_ptr<MeshAuthenticatedChannel> channel;
    std::jthread reader;
};

MeshNode::MeshNode(keychain::Keychain& keychain, const std::string& meshDirectory, Log log, PayloadHandler onPayload)
    : m_keychain(keychain)
    , m_log(std::move(log))
    , m_onPayload(std::move(onPayload))
    , m_identity(keyAccessOf(m_keychain), MeshIdentity::AccountNames {}, m_log)
    , m_knownPeers(meshDirectory, m_log)
    , m_consumedInvites(meshDirectory, m_log)
    , m_sameOwnerPeers(meshDirectory, m_log)
    , m_ownerLabel(hostLabel())
{
}

MeshNode::~MeshNode() { stop(); }

void MeshNode::start(std::optional<Listening> listening)
{
    m_identity.initialize();
    if (!m_io)
        m_io = MeshIO::start();
    if (!listening || m_listener || m_identity.nodeID().empty())
        return;
    auto lineLog = [log = m_log](const std::string& line) {
        if (log)
            log(MeshIdentityLogLevel::info, line);
    };
    auto listener = std::make_unique<MeshAuthenticatedListener>(
        m_io, m_identity, MeshAuthenticatedListener::Settings { m_ownerLabel, {}, listening->handshakeTimeout, lineLog,
                  std::make_shared<NoServiceAdvertiser>(), m_identity.nodeID(), {} });
    auto port = listener->start(listenAddress(listening->host), listening->port);
    if (!port) {
        if (m_log)
            m_log(MeshIdentityLogLevel::error, "mesh listener did not start: " + port.error().message);
        return;
    }
    m_listener = std::move(listener);
    {
        std::lock_guard lock(m_mutex);
        m_listenPort = *port;
    }
    if (m_log)
        m_log(MeshIdentityLogLevel::info, "Mesh listening on " + listenAddress(listening->host) + ":" + std::to_string(*port));
    m_inbound = std::jthread([this] { holdInboundChannels(); });
}

void MeshNode::holdInboundChannels()
{
    while (true) {
        auto channel = m_listener->nextChannel();
        if (!channel)
            return;
        if (m_log)
            m_log(MeshIdentityLogLevel::info, "inbound channel from " + (*channel)->peerNodeID().value_or("?"));
        auto held = std::make_unique<HeldChannel>();
        held->channel = std::move(*channel);
        held->reader = std::jthread([this, channel = held->channel.get()] { readChannel(*channel); });
        std::lock_guard lock(m_mutex);
        m_channels.push_back(std::move(held));
    }
}

void MeshNode::readChannel(MeshAuthenticatedChannel& channel)
{
    const auto peer = channel.peerNodeID().value_or("");
    while (true) {
        auto payload = channel.receiveSigned();
        if (!payload) {
            channel.close();
            if (m_log)
                m_log(MeshIdentityLogLevel::info, "channel from " + peer + " ended: " + payload.error().message);
            return;
        }
        if (m_onPayload)
            m_onPayload(peer, *payload);
    }
}

void MeshNode::stop()
{
    if (m_listener)
        m_listener->stop();
    if (m_inbound.joinable())
        m_inbound.join();
    m_listener.reset();
    std::vector<std::unique_ptr<HeldChannel>> channels;
    {
        std::lock_guard lock(m_mutex);
        channels.swap(m_channels);
        m_listenPort.reset();
    }
    // Closing ends each reader's wait; the readers are joined as they go.
    for (auto& held : channels)
        held->channel->close();
    channels.clear();
    m_io.reset();
}

MeshNode::Status MeshNode::status() const
{
    Status status;
    status.nodeID = m_identity.nodeID();
    status.fingerprint = m_identity.humanFingerprint();
    std::lock_guard lock(m_mutex);
    status.listenPort = m_listenPort;
    return status;
}

std::size_t MeshNode::inboundChannelCount() const
{
    std::lock_guard lock(m_mutex);
    return m_channels.size();
}

} // namespace kiv::mesh
