/*
 * Brings the mesh node up and down and answers questions about its state. A start does its slow
 * work on the caller's thread, gathers what it makes in a Started, and installs it in one task on
 * the main queue. A stop works the other way round: one main-queue task moves everything into a
 * Teardown, which is then closed and joined off that thread. A generation number, raised by each
 * start that goes ahead and by each stop, tells a start that it has been overtaken. The getters at
 * the end copy state out through the same queue.
 */
#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivBase/Uuid.h"
#include "KivMesh/Discovery/AvahiServiceDirectory.h"
#include "KivMesh/Transport/MeshConnectFallback.h"
#include "KivMesh/Trust/MeshOwnerBeacon.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>

namespace kiv::mesh {

namespace {

// The three callbacks hold a reference, so the keychain must outlive the identity that gets them.
// The order of the members sees to that: m_keychain is declared before m_identity, hence built
// first and destroyed last.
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
    // The buffer starts zeroed and its last byte is kept from gethostname, so the text is
    // terminated even when a long name is cut off.
    std::array<char, 256> name {};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "this computer";
    return name.data();
}

// The gateway's bind host may be a name; the listener takes an address.
std::string listenAddress(const std::string& host)
{
    // A host left empty falls back to loopback, not to every interface.
    if (host.empty() || host == "localhost")
        return "127.0.0.1";
    return host;
}

} // namespace

std::string MeshRuntime::Status::description() const
{
    switch (kind) {
    case Kind::stopped: return "stopped";
    case Kind::starting: return "starting";
    case Kind::running: return "running";
    case Kind::error: return "error: " + errorText;
    }
    return "stopped";
}

// What one start made, held until it is installed or abandoned.
struct MeshRuntime::Started {
    // Compared with m_generation at each step that publishes something; a difference means a stop
    // came in between.
    std::uint64_t generation { 0 };
    std::shared_ptr<LANTransport> lan;
    std::shared_ptr<InboundChannels> lanIncoming;
    std::shared_ptr<LANTransport::DiscoveryEvents> lanDiscovery;
    std::shared_ptr<MeshTransport> tailnet;
    std::shared_ptr<MeshRelayTransport> relay;
    std::shared_ptr<InboundChannels> relayIncoming;
};

// What a stop took out of the runtime, ended off the main thread.
struct MeshRuntime::Teardown {
    std::shared_ptr<LANTransport> lan;
    std::shared_ptr<MeshTransport> tailnet;
    std::shared_ptr<MeshRelayTransport> relay;
    notify::ObserverToken tailnetObserver;
    std::vector<std::jthread> loops;
    std::vector<std::unique_ptr<ReceiveTask>> receiveTasks;
    std::vector<Pool::Pointer> channels;
};

// The identity's initializer already uses m_keychain and m_log, so those must stay declared ahead
// of it. The reply sender starts in the body, not in the list, because by then every member it
// could touch exists, m_main included, which is built last.
MeshRuntime::MeshRuntime(keychain::Keychain& keychain, const std::string& meshDirectory, notify::NotificationCenter& notifications, Log log,
    Settings settings)
    : m_keychain(keychain)
    , m_notifications(notifications)
    , m_log(std::move(log))
    , m_settings(std::move(settings))
    , m_identity(keyAccessOf(m_keychain), MeshIdentity::AccountNames {}, m_log)
    , m_knownPeers(meshDirectory, m_log)
    , m_consumedInvites(meshDirectory, m_log)
    , m_sameOwnerPeers(meshDirectory, m_log)
    , m_ownerLabel(hostLabel())
    , m_io(MeshIO::start())
{
    m_replySender = std::jthread([this](std::stop_token stop) { runReplySender(stop); });
}

// Empty settings carry no runtimeEnabled, which start() reads as off.
MeshRuntime::MeshRuntime(keychain::Keychain& keychain, const std::string& meshDirectory, notify::NotificationCenter& notifications, Log log)
    : MeshRuntime(keychain, meshDirectory, notifications, std::move(log), Settings {})
{
}

MeshRuntime::~MeshRuntime()
{
    // The order matters. stop() ends the loops first, then the reply queue is closed, and
    // assigning an empty jthread asks the sender to stop and joins it. Only then does the last
    // main-queue task run, with none of these threads left to add work behind it.
    stop();
    m_replies.close();
    m_replySender = {};
    m_main.run([this] {
        endPendingGatewayCalls();
        // Their timers go while the queue they wait on is still there.
        m_setAside.clear();
    });
}

void MeshRuntime::logLine(MeshIdentityLogLevel level, const std::string& line) const
{
    // Runs on whichever thread calls it, without the main queue, so the log function must bear
    // calls from several threads.
    if (m_log)
        m_log(level, line);
}

bool MeshRuntime::stillStarting(std::uint64_t generation) const
{
    // The answer can be out of date as soon as it is returned. It spares useless work; the binding
    // check is the one in installTransports.
    return m_main.run([&] { return m_generation == generation && m_status.kind == Status::Kind::starting; });
}

void MeshRuntime::start()
{
    auto generation = m_main.run([&]() -> std::optional<std::uint64_t> {
        if (!m_settings.runtimeEnabled || !m_settings.runtimeEnabled()) {
            m_status = Status::stopped();
            return std::nullopt;
        }
        // An error status passes this test, so a failed start can be tried again without a stop.
        if (m_status.kind == Status::Kind::starting || m_status.kind == Status::Kind::running)
            return std::nullopt;
        m_status = Status::starting();
        // With the count at 4, this start becomes 5. A stop during it makes the count 6, and the
        // comparisons of 5 with 6 that follow keep this start from publishing anything.
        return ++m_generation;
    });
    if (!generation)
        return;
    Started started;
    started.generation = *generation;

    m_identity.initialize();
    const auto nodeID = m_identity.nodeID();
    const auto fingerprint = m_identity.humanFingerprint();
    const bool published = m_main.run([&] {
        if (m_generation != started.generation)
            return false;
        if (nodeID.empty()) {
            m_status = Status::error("identity initialization failed");
            return false;
        }
        m_myNodeID = nodeID;
        m_myHumanFingerprint = fingerprint;
        return true;
    });
    if (!published)
        return;
    auto sameOwner = m_sameOwnerPeers.allNodeIDs();
    // Capturing locals by reference is sound here because run() returns only after the work has
    // ended.
    m_main.run([&] { m_sameOwnerNodeIDs = std::move(sameOwner); });
    auto directory = serviceDirectory();
    // The probe must come before the directory is moved into the LAN transport below.
    if (m_settings.seams.localNetworkProbe)
        m_settings.seams.localNetworkProbe(directory);

    std::optional<std::string> ownerSubject;
    if (m_settings.pairing.localAppleSubProvider)
        ownerSubject = m_settings.pairing.localAppleSubProvider();
    std::optional<std::map<std::string, std::string>> txtRecord;
    // Without a beacon the record stays unset, and the node is started without one.
    if (auto beacon = MeshOwnerBeacon::compute(ownerSubject, nodeID))
        txtRecord = std::map<std::string, std::string> { { "owner_beacon", *beacon } };

    // Last look before sockets are opened: up to here an overtaken start has no transport to undo.
    if (!stillStarting(started.generation))
        return;
    const auto& listening = m_settings.listening;
    LANTransport::Settings lanSettings;
    lanSettings.host = listenAddress(listening.host);
    lanSettings.port = listening.port;
    lanSettings.handshakeTimeout = listening.handshakeTimeout;
    lanSettings.dialDeadline = listening.dialDeadline;
    lanSettings.log = [this](const std::string& line) { logLine(MeshIdentityLogLevel::info, line); };
    started.lan = std::make_shared<LANTransport>(m_io, m_identity, m_ownerLabel, std::move(directory), lanSettings);
    // Both streams are kept in Started because the threads that read them begin only in
    // installTransports.
    started.lanIncoming = started.lan->incoming();
    started.lanDiscovery = started.lan->discoveryEvents();
    // The LAN transport is the one that must start. Its failure ends the whole start with an error
    // status, unless a stop has overtaken it, in which case the status is left alone.
    if (auto lanStarted = started.lan->start(txtRecord); !lanStarted) {
        started.lan->stop();
        m_main.run([&] {
            if (m_generation == started.generation)
                m_status = Status::error("lan transport: " + lanStarted.error().message);
        });
        return;
    }
    // With port 0 configured the system picks the port, so the log asks the transport for the real
    // one.
    logLine(MeshIdentityLogLevel::info, "Mesh listening on " + lanSettings.host + ":" + std::to_string(started.lan->listenPort().value_or(0)));
    if (auto problem = started.lan->discoveryProblem(); !problem.empty())
        logLine(MeshIdentityLogLevel::warn, "discovery unavailable: " + problem);

    if (m_settings.seams.tailnet)
        started.tailnet = m_settings.seams.tailnet(m_io);
    if (auto& discovery = m_settings.seams.tailnetDiscovery)
        discovery->start();
    if (m_settings.seams.relay) {
        started.relay = m_settings.seams.relay(m_io, m_identity, m_ownerLabel);
        if (started.relay) {
            started.relayIncoming = started.relay->incoming();
            // A relay that fails to start costs only a log line: it is kept, registration is still
            // tried, and the node goes on with its other transports.
            if (auto relayStarted = started.relay->start(); !relayStarted)
                logLine(MeshIdentityLogLevel::info, "relay transport did not start: " + relayStarted.error().message);
            for (const auto& failure : started.relay->ensureInboundRegistration(m_settings.relayURLs))
                logLine(MeshIdentityLogLevel::warn, "not signed in at the relay " + failure);
        }
    }
    // Cleared ahead of the hydration, which notes skipped nodes once per start.
    m_main.run([&] { m_forgottenPairedNoted.clear(); });
    // The relay is passed along because m_relay is not set until installTransports.
    hydratePairedMeshPeers(started.relay);
    m_preferences.start();
    installTransports(started);
}

// A stop overtook this start: what the start began ends here, as the stop
// could not see it.
void MeshRuntime::abandon(Started& started)
{
    m_preferences.stop();
    if (auto& discovery = m_settings.seams.tailnetDiscovery)
        discovery->stop();
    if (started.lan)
        started.lan->stop();
    if (started.tailnet)
        started.tailnet->stop();
    if (started.relay)
        started.relay->stop();
}

void MeshRuntime::installTransports(Started& started)
{
    // Check and installation are one task, so a stop falls wholly before it, and the generation
    // differs, or wholly after it, and finds every member to take out. Splitting them would let a
    // stop slip between and miss a transport.
    const bool installed = m_main.run([&] {
        // Refusing before anything is moved leaves the transports in `started`, where abandon()
        // looks for them.
        if (m_generation != started.generation || m_status.kind != Status::Kind::starting)
            return false;
        m_lan = started.lan;
        m_tailnet = std::move(started.tailnet);
        m_relay = std::move(started.relay);
        if (auto discovery = m_settings.seams.tailnetDiscovery) {
            m_tailscaleCandidates = discovery->candidates();
            m_tailnetObserver = m_notifications.addObserver(std::string(MeshTailnetDiscovery::didUpdateCandidates),
                [this, discovery](const notify::Notification&) {
                    // Only the main queue may write the candidates, so the observer posts. The
                    // list is read when the task runs, so a late one still stores the newest.
                    m_main.post([this, discovery] { m_tailscaleCandidates = discovery->candidates(); });
                });
        }
        // The threads start while this task holds the main thread, so whatever they hand to the
        // queue waits until the status says running.
        m_lanIncomingTask = std::jthread([this, inbound = started.lanIncoming] { followInbound(inbound); });
        m_lanDiscoveryTask = std::jthread([this, events = started.lanDiscovery] { followDiscovery(events); });
        m_reconnectTask = std::jthread([this](std::stop_token stop) { runReconnectLoop(stop); });
        if (started.relayIncoming)
            m_relayIncomingTask = std::jthread([this, inbound = started.relayIncoming] { followInbound(inbound); });
        refreshPeerList();
        m_status = Status::running();
        return true;
    });
    if (!installed)
        abandon(started);
}

void MeshRuntime::stop()
{
    // One task empties the runtime, so a second stop finds nothing left to end twice.
    auto teardown = m_main.run([&] {
        ++m_generation;
        Teardown taken;
        for (auto* loop : { &m_lanIncomingTask, &m_lanDiscoveryTask, &m_relayIncomingTask, &m_reconnectTask }) {
            // Loops that were never started, such as the relay's on a node without one, are not
            // joinable and are skipped.
            if (loop->joinable()) {
                loop->request_stop();
                taken.loops.push_back(std::move(*loop));
            }
        }
        for (auto& [peer, task] : m_receiveTasks) {
            task->requestStop();
            taken.receiveTasks.push_back(std::move(task));
        }
        m_receiveTasks.clear();
        // Retired loops may be reading a set-aside channel to its end; closing that channel below
        // is what ends them.
        for (auto& task : m_retiredTasks)
            taken.receiveTasks.push_back(std::move(task));
        m_retiredTasks.clear();
        m_pool.drainAll([&](const Pool::Pointer& channel) { taken.channels.push_back(channel); });
        // The limits are cancelled and dropped inside this task because a runAfter cancel belongs
        // on the main thread.
        for (auto& [peer, setAside] : m_setAside) {
            if (setAside.cancelLimit)
                setAside.cancelLimit();
        }
        m_setAside.clear();
        m_gatewayRequestsToAnswer.clear();
        taken.lan = std::move(m_lan);
        taken.tailnet = std::move(m_tailnet);
        taken.relay = std::move(m_relay);
        taken.tailnetObserver = std::move(m_tailnetObserver);
        return taken;
    });
    // Closing ends each loop's wait; the loop then clears up after its peer
    // on the main thread, which is free for it.
    for (const auto& channel : teardown.channels)
        channel->close();
    // Reaches the channels that have left the pool. One that is still pooled may be closed a
    // second time here.
    for (const auto& task : teardown.receiveTasks)
        task->channel->close();
    if (teardown.lan)
        teardown.lan->stop();
    if (teardown.tailnet)
        teardown.tailnet->stop();
    teardown.tailnetObserver.reset();
    if (auto& discovery = m_settings.seams.tailnetDiscovery)
        discovery->stop();
    if (teardown.relay)
        teardown.relay->stop();
    // Clearing joins the threads. It must stay outside m_main.run: a loop that finishes on the
    // main thread while that thread waits to join it would deadlock.
    teardown.loops.clear();
    teardown.receiveTasks.clear();
    m_preferences.stop();
    m_preferences.invalidateAll();
    // A second task, because the ending loops may still use this state. Until it runs, a node that
    // was running still says so, and a start() called meanwhile returns without effect.
    m_main.run([&] {
        m_discovered.clear();
        m_lanEndpointHints.clear();
        m_untrustedChannels.clear();
        refreshPeerList();
        m_status = Status::stopped();
    });
}

std::vector<std::string> MeshRuntime::destroyIdentity()
{
    // First, so that no receive loop is still at work on the registries while they are emptied.
    stop();
    auto left = m_identity.destroy();
    // A registry that cannot be cleared adds its file name but does not keep the rest from being
    // tried; an empty answer means nothing remained.
    if (!m_knownPeers.clear())
        left.emplace_back(MeshKnownPeersRegistry::fileName);
    if (!m_consumedInvites.clear())
        left.emplace_back(MeshConsumedInvitesRegistry::fileName);
    if (!m_sameOwnerPeers.clear())
        left.emplace_back(MeshSameOwnerRegistry::fileName);
    // A plain stop does not clear these, so links and notes tied to the old node id have to go
    // here.
    m_main.run([&] {
        m_myNodeID.clear();
        m_myHumanFingerprint.clear();
        m_pendingLinkRequests.clear();
        m_outgoingLinkRequests.clear();
        m_takenLinkAccepts.clear();
        m_sameOwnerNodeIDs.clear();
        m_notedAt.clear();
        m_forgottenPairedNoted.clear();
        refreshPeerList();
    });
    return left;
}

std::shared_ptr<ServiceDirectory> MeshRuntime::serviceDirectory()
{
    if (m_settings.listening.discovery)
        return m_settings.listening.discovery;
    // Made on the main thread so that two callers at once cannot each create a directory.
    return m_main.run([&] {
        if (!m_defaultDirectory)
            m_defaultDirectory = std::make_shared<AvahiServiceDirectory>();
        return m_defaultDirectory;
    });
}

void MeshRuntime::appendActivity(MeshActivityLog::EventKind kind, const std::string& peerID, const std::string& label, std::string message)
{
    m_activity.append({ Uuid::random().text(), kind, peerID, label, std::move(message), MeshDate::now() });
}

// These getters return copies made on the main thread and block until it is free. Two calls in a
// row can straddle a change; overview() takes its values in one task, so they belong together.
MeshRuntime::Status MeshRuntime::status() const { return m_main.run([&] { return m_status; }); }

std::string MeshRuntime::myNodeID() const { return m_main.run([&] { return m_myNodeID; }); }

MeshRuntime::Overview MeshRuntime::overview() const
{
    return m_main.run([&] {
        Overview overview;
        overview.status = m_status;
        overview.myNodeID = m_myNodeID;
        overview.myHumanFingerprint = m_myHumanFingerprint;
        // Counts online rows only: five known peers with two connected give 2.
        overview.peerCount = std::count_if(m_peers.begin(), m_peers.end(), [](const PeerSnapshot& peer) { return peer.isOnline; });
        overview.discoveredCount = static_cast<std::int64_t>(m_discovered.size());
        // No transport is installed while the node is stopped, which leaves the port unset.
        if (m_lan)
            overview.listenPort = m_lan->listenPort();
        return overview;
    });
}

std::vector<MeshRuntime::DiscoveredPeer> MeshRuntime::discovered() const { return m_main.run([&] { return m_discovered; }); }
std::vector<MeshRuntime::PeerSnapshot> MeshRuntime::peers() const { return m_main.run([&] { return m_peers; }); }
std::vector<MeshRuntime::PendingLinkRequest> MeshRuntime::pendingLinkRequests() const { return m_main.run([&] { return m_pendingLinkRequests; }); }
std::set<std::string> MeshRuntime::sameOwnerNodeIDs() const { return m_main.run([&] { return m_sameOwnerNodeIDs; }); }
std::vector<MeshTailnetCandidate> MeshRuntime::tailscaleCandidates() const { return m_main.run([&] { return m_tailscaleCandidates; }); }
// The caller shares ownership, so the object stays valid after a stop, though the stop has ended
// its work.
std::shared_ptr<LANTransport> MeshRuntime::lanTransport() const { return m_main.run([&] { return m_lan; }); }
std::shared_ptr<MeshRelayTransport> MeshRuntime::relayTransport() const { return m_main.run([&] { return m_relay; }); }

} // namespace kiv::mesh
