/*
 * Runs two threads around one listener and one browser: the accept thread passes authenticated
 * inbound channels to the subscribers, and the browse thread keeps the map of found services that
 * connect resolves against. That map, the subscriber lists, the port and the stopped flag are
 * guarded by m_mutex, while the lifecycle mutex keeps start and stop apart. A stop is final: later
 * connects fail, and later subscribers get a channel that is already closed.
 */
#include "KivMesh/Transport/LANTransport.h"

#include "KivText/Text.h"

#include <charconv>

namespace kiv::mesh {

namespace {

// Subscribers hold the same objects through their own shared pointers, so dropping the list alone
// would not tell them that nothing more is coming. Called with m_mutex held.
template <typename Subscriber>
void closeAll(std::vector<std::shared_ptr<Subscriber>>& subscribers)
{
    for (auto& subscriber : subscribers)
        subscriber->close();
    subscribers.clear();
}

} // namespace

LANTransport::LANTransport(
    std::shared_ptr<MeshIO> io, MeshIdentity& identity, std::string ownerLabel, std::shared_ptr<ServiceDirectory> directory, Settings settings)
    : m_io(std::move(io))
    , m_identity(identity)
    , m_ownerLabel(std::move(ownerLabel))
    , m_directory(std::move(directory))
    , m_settings(std::move(settings))
{
}

// Both threads use this object's members, so they have to be joined before any member is
// destroyed.
LANTransport::~LANTransport() { stop(); }

MeshExpected<void> LANTransport::start(std::optional<std::map<std::string, std::string>> txtRecord)
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_listener || m_stopped)
            return {};
    }
    m_identity.initialize();
    const auto nodeID = m_identity.nodeID();
    if (nodeID.empty())
        return meshFail(MeshTransportError::identityNotInitialized);

    MeshAuthenticatedListener::Settings listening { m_ownerLabel, ownMeshCapabilities(), m_settings.handshakeTimeout, m_settings.log,
        m_directory->advertiser(m_settings.host), nodeID, txtRecord.value_or(std::map<std::string, std::string> {}) };
    auto listener = std::make_unique<MeshAuthenticatedListener>(m_io, m_identity, std::move(listening));
    auto port = listener->start(m_settings.host, m_settings.port);
    if (!port)
        return meshFail(MeshTransportError::connectionLost);
    {
        std::lock_guard lock(m_mutex);
        m_listenPort = *port;
    }
    // acceptLoop reads m_listener without a lock, so the pointer has to be set before the thread
    // starts and must stay set until stop has joined it.
    m_listener = std::move(listener);
    m_acceptThread = std::jthread([this] { acceptLoop(); });

    auto browser = std::make_unique<MeshLANBrowser>(m_directory, serviceType);
    auto events = browser->events();
    // The thread gets its own shared pointer to the events and never touches m_browser, which is
    // assigned only further down.
    m_browseThread = std::jthread([this, events](std::stop_token stop) { browseLoop(stop, events); });
    if (auto started = browser->start(); !started) {
        std::lock_guard lock(m_mutex);
        m_discoveryProblem = started.error().message;
    }
    m_browser = std::move(browser);
    return {};
}

void LANTransport::stop()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    std::vector<std::shared_ptr<InboundChannels>> incoming;
    std::vector<std::shared_ptr<DiscoveryEvents>> discovery;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        // Set before the threads are wound down, so connects and subscriptions made meanwhile are
        // already refused.
        m_stopped = true;
        m_listenPort.reset();
    }
    // m_mutex is free again here: both threads take it for each item they handle, so joining them
    // while holding it could deadlock.
    if (m_browser)
        m_browser->stop();
    m_browseThread.request_stop();
    if (m_browseThread.joinable())
        m_browseThread.join();
    // acceptLoop leaves only when nextChannel yields nothing, so the listener is stopped before
    // its thread is joined.
    if (m_listener)
        m_listener->stop();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    m_listener.reset();
    m_browser.reset();
    std::lock_guard lock(m_mutex);
    // With both threads joined, nothing can push to a subscriber any more, and the lists can be
    // closed and emptied.
    closeAll(m_incoming);
    closeAll(m_discoverySubscribers);
    m_discovered.clear();
    m_lastDiscoveryEvents.clear();
}

void LANTransport::acceptLoop()
{
    while (true) {
        auto channel = m_listener->nextChannel();
        if (!channel)
            return;
        std::shared_ptr<MeshAuthenticatedChannel> shared = std::move(*channel);
        bool handed = false;
        {
            std::lock_guard lock(m_mutex);
            // There is no call to unsubscribe: a subscriber closes its channel and is dropped at
            // the next delivery.
            std::erase_if(m_incoming, [](const auto& subscriber) { return subscriber->isClosed(); });
            for (auto& subscriber : m_incoming)
                handed = subscriber->push(shared) || handed;
        }
        // A peer that nobody here listens for is hung up on.
        if (!handed)
            shared->close();
    }
}

void LANTransport::browseLoop(std::stop_token stop, std::shared_ptr<MeshLANBrowser::Events> events)
{
    while (auto event = events->pop(stop))
        handleBrowserEvent(*event);
}

void LANTransport::handleBrowserEvent(const MeshLANBrowser::Event& event)
{
    // Services are announced under their node id, and resolveEndpoint looks ids up in lower case:
    // a service named "AB12" is stored as "ab12" and found for a peer given as "Ab12".
    const auto key = text::asciiLowercased(event.endpoint.serviceName);
    std::lock_guard lock(m_mutex);
    DiscoveryEvent discovery { DiscoveryEvent::Kind::appeared, event.endpoint.serviceName, event.endpoint.endpoint.description(), event.endpoint.txtRecord };
    if (event.kind == MeshLANBrowser::Event::Kind::appeared) {
        m_discovered[key] = event.endpoint.endpoint;
        m_lastDiscoveryEvents[key] = discovery;
    } else {
        discovery.kind = DiscoveryEvent::Kind::disappeared;
        discovery.txtRecord.clear();
        m_discovered.erase(key);
        m_lastDiscoveryEvents.erase(key);
    }
    std::erase_if(m_discoverySubscribers, [](const auto& subscriber) { return subscriber->isClosed(); });
    for (auto& subscriber : m_discoverySubscribers)
        subscriber->push(discovery);
}

std::shared_ptr<InboundChannels> LANTransport::incoming()
{
    auto subscriber = std::make_shared<InboundChannels>();
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        subscriber->close();
    else
        m_incoming.push_back(subscriber);
    return subscriber;
}

std::shared_ptr<LANTransport::DiscoveryEvents> LANTransport::discoveryEvents()
{
    auto subscriber = std::make_shared<DiscoveryEvents>();
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        subscriber->close();
        return subscriber;
    }
    // Joining the list and replaying happen under one lock, so a live event from
    // handleBrowserEvent can neither be missed between the two nor arrive ahead of the replay.
    m_discoverySubscribers.push_back(subscriber);
    for (const auto& [key, event] : m_lastDiscoveryEvents)
        subscriber->push(event);
    return subscriber;
}

std::map<std::string, std::string> LANTransport::discoveredSnapshot() const
{
    std::map<std::string, std::string> snapshot;
    std::lock_guard lock(m_mutex);
    for (const auto& [key, record] : m_discovered)
        snapshot[key] = record.description();
    return snapshot;
}

std::optional<std::uint16_t> LANTransport::listenPort() const
{
    std::lock_guard lock(m_mutex);
    return m_listenPort;
}

std::string LANTransport::discoveryProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_discoveryProblem;
}

std::optional<ServiceAddress> LANTransport::parseHostPort(std::string_view text)
{
    // Splitting at the last colon keeps colons inside the host: "[::1]:80" gives host "[::1]",
    // brackets included, and port 80.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto portText = text.substr(colon + 1);
    if (portText.starts_with('+'))
        portText.remove_prefix(1);
    if (portText.empty())
        return std::nullopt;
    std::uint16_t port = 0;
    const auto* end = portText.data() + portText.size();
    // The 16-bit target makes "65536" an out-of-range error, and comparing stop with end refuses
    // trailing text: "80a" stops at the "a".
    auto [stop, error] = std::from_chars(portText.data(), end, port);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return ServiceAddress { std::string(text.substr(0, colon)), port };
}

MeshExpected<ServiceAddress> LANTransport::resolveEndpoint(const PeerEndpoint& endpoint)
{
    std::optional<ServiceRecord> discovered;
    {
        // The record is copied out so that the lookup in the directory runs without m_mutex, which
        // the accept and browse threads need.
        std::lock_guard lock(m_mutex);
        if (auto found = m_discovered.find(text::asciiLowercased(endpoint.nodeID)); found != m_discovered.end())
            discovered = found->second;
    }
    if (discovered) {
        // The address comes from whoever answers on the network: only an
        // address or a local name is dialled.
        if (auto address = m_directory->resolve(*discovered); address && isDialableHost(address->host))
            return *address;
    }
    // Also reached when a discovered service did not resolve or its host may not be dialled, so a
    // bad announcement does not block the given LAN address.
    if (endpoint.lanHostPort) {
        if (auto address = parseHostPort(*endpoint.lanHostPort))
            return *address;
    }
    return meshFail(MeshTransportError::notStarted);
}

MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> LANTransport::connect(
    const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel)
{
    {
        // Released before dialling, so a stop does not have to wait for a connect in progress.
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return meshFail(MeshTransportError::closed);
    }
    auto address = KIV_TRY(resolveEndpoint(endpoint));
    std::shared_ptr<MeshAuthenticatedChannel> channel = KIV_TRY(MeshAuthenticatedChannel::connect(m_io, address.host, address.port, identity, ownerLabel, ownMeshCapabilities(), m_settings.dialDeadline));
    // The address only says where to dial; the handshake says who answered. Another node's channel
    // is closed instead of returned.
    if (text::asciiLowercased(channel->peerNodeID().value_or("")) != text::asciiLowercased(endpoint.nodeID)) {
        channel->close();
        return meshFail(MeshTransportError::identityDocumentInvalid);
    }
    return channel;
}

} // namespace kiv::mesh
