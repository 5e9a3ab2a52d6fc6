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
        return "this computer";
    return name.data();
}

// The gateway's bind host may be a name; the listener takes an address.
std::string listenAddress(const std::string& host)
{
    if (host.empty() || host == "localhost")
        return "127.0.0.1";
    return host;
}

// The envelope's "kind", when the payload is an object that has a text one.
std::optional<std::string> envelopeKind(const std::string& payload)
{
    auto envelope = nlohmann::json::parse(payload, nullptr, false);
    if (!envelope.is_object())
        return std::nullopt;
    auto kind = envelope.find("kind");
    if (kind == envelope.end() || !kind->is_string())
        return std::nullopt;
    return kind->get<std::string>();
}

// What a node the owner has not trusted may send: its link messages, and
// the receipts of what this node sent it.
bool isTakenFromStrangers(std::string_view kind)
{
    return kind == "link-request" || kind == "link-accept" || kind == "link-reject" || kind == MeshReceipt::receiptKind;
}


bool isNodeIDText(std::string_view name)
{
    return name.size() == MeshIdentity::nodeIDLength
        && std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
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

MeshRuntime::MeshRuntime(keychain::Keychain& keychain, const std::string& meshDirectory, notify::NotificationCenter& notifications, Log log)
    : MeshRuntime(keychain, meshDirectory, notifications, std::move(log), Settings {})
{
}

MeshRuntime::~MeshRuntime()
{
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
    if (m_log)
        m_log(level, line);
}

bool MeshRuntime::stillStarting(std::uint64_t generation) const
{
    return m_main.run([&] { return m_generation == generation && m_status.kind == Status::Kind::starting; });
}

void MeshRuntime::start()
{
    auto generation = m_main.run([&]() -> std::optional<std::uint64_t> {
        if (!m_settings.runtimeEnabled || !m_settings.runtimeEnabled()) {
            m_status = Status::stopped();
            return std::nullopt;
        }
        if (m_status.kind == Status::Kind::starting || m_status.kind == Status::Kind::running)
            return std::nullopt;
        m_status = Status::starting();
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
    m_main.run([&] { m_sameOwnerNodeIDs = std::move(sameOwner); });
    auto directory = serviceDirectory();
    if (m_settings.seams.localNetworkProbe)
        m_settings.seams.localNetworkProbe(directory);

    std::optional<std::string> ownerSubject;
    if (m_settings.pairing.localAppleSubProvider)
        ownerSubject = m_settings.pairing.localAppleSubProvider();
    std::optional<std::map<std::string, std::string>> txtRecord;
    if (auto beacon = MeshOwnerBeacon::compute(ownerSubject, nodeID))
        txtRecord = std::map<std::string, std::string> { { "owner_beacon", *beacon } };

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
    started.lanIncoming = started.lan->incoming();
    started.lanDiscovery = started.lan->discoveryEvents();
    if (auto lanStarted = started.lan->start(txtRecord); !lanStarted) {
        started.lan->stop();
        m_main.run([&] {
            if (m_generation == started.generation)
                m_status = Status::error("lan transport: " + lanStarted.error().message);
        });
        return;
    }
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
            if (auto relayStarted = started.relay->start(); !relayStarted)
                logLine(MeshIdentityLogLevel::info, "relay transport did not start: " + relayStarted.error().message);
            for (const auto& failure : started.relay->ensureInboundRegistration(m_settings.relayURLs))
                logLine(MeshIdentityLogLevel::warn, "not signed in at the relay " + failure);
        }
    }
    m_main.run([&] { m_forgottenPairedNoted.clear(); });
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
    const bool installed = m_main.run([&] {
        if (m_generation != started.generation || m_status.kind != Status::Kind::starting)
            return false;
        m_lan = started.lan;
        m_tailnet = std::move(started.tailnet);
        m_relay = std::move(started.relay);
        if (auto discovery = m_settings.seams.tailnetDiscovery) {
            m_tailscaleCandidates = discovery->candidates();
            m_tailnetObserver = m_notifications.addObserver(std::string(MeshTailnetDiscovery::didUpdateCandidates),
                [this, discovery](const notify::Notification&) {
                    m_main.post([this, discovery] { m_tailscaleCandidates = discovery->candidates(); });
                });
        }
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
    auto teardown = m_main.run([&] {
        ++m_generation;
        Teardown taken;
        for (auto* loop : { &m_lanIncomingTask, &m_lanDiscoveryTask, &m_relayIncomingTask, &m_reconnectTask }) {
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
        for (auto& task : m_retiredTasks)
            taken.receiveTasks.push_back(std::move(task));
        m_retiredTasks.clear();
        m_pool.drainAll([&](const Pool::Pointer& channel) { taken.channels.push_back(channel); });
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
    teardown.loops.clear();
    teardown.receiveTasks.clear();
    m_preferences.stop();
    m_preferences.invalidateAll();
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
    stop();
    auto left = m_identity.destroy();
    if (!m_knownPeers.clear())
        left.emplace_back(MeshKnownPeersRegistry::fileName);
    if (!m_consumedInvites.clear())
        left.emplace_back(MeshConsumedInvitesRegistry::fileName);
    if (!m_sameOwnerPeers.clear())
        left.emplace_back(MeshSameOwnerRegistry::fileName);
    m_main.run([&] {
        m_myNodeID.clear();
        m_myHumanFingerprint.clear();
        m_pendingLinkRequests.clear();
        m_outgoingLinkRequests.clear();
        m_sameOwnerNodeIDs.clear();
        m_notedAt.clear();
        m_forgottenPairedNoted.clear();
        refreshPeerList();
    });
    return left;
}

void MeshRuntime::followInbound(const std::shared_ptr<InboundChannels>& inbound)
{
    while (auto channel = inbound->pop()) {
        const auto peer = (*channel)->peerNodeID().value_or("");
        logLine(MeshIdentityLogLevel::info, "inbound channel from " + (peer.empty() ? std::string("?") : peer));
        acceptInboundChannel(*channel);
    }
}

void MeshRuntime::acceptInboundChannel(std::shared_ptr<MeshAuthenticatedChannel> channel)
{
    m_main.run([&] { acceptOnMain(channel); });
}

std::shared_ptr<ServiceDirectory> MeshRuntime::serviceDirectory()
{
    if (m_settings.listening.discovery)
        return m_settings.listening.discovery;
    return m_main.run([&] {
        if (!m_defaultDirectory)
            m_defaultDirectory = std::make_shared<AvahiServiceDirectory>();
        return m_defaultDirectory;
    });
}

void MeshRuntime::EventLoopReads::finish()
{
    {
        std::lock_guard guard(lock);
        ended = true;
    }
    changed.notify_all();
}

void MeshRuntime::EventLoopReads::waitEnded()
{
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return ended; });
}

// Never on the main thread while reads are outstanding: their last step
// runs there. The runtime ends them by closing the channel first.
MeshRuntime::ReceiveTask::~ReceiveTask()
{
    if (reads)
        reads->waitEnded();
}

void MeshRuntime::ReceiveTask::requestStop()
{
    thread.request_stop();
    if (reads)
        reads->stopRequested = true;
}

bool MeshRuntime::ReceiveTask::hasEnded() const
{
    if (!reads)
        return ended.load();
    std::lock_guard guard(reads->lock);
    return reads->ended;
}

void MeshRuntime::reapEndedLoops()
{
    std::erase_if(m_retiredTasks, [](const std::unique_ptr<ReceiveTask>& task) { return task->hasEnded(); });
}

// Every channel the pool was offered gets a loop: the peer's current one,
// or one set aside since, which is read to its end beside it.
void MeshRuntime::startReceiveLoop(const std::string& peerID, std::shared_ptr<MeshAuthenticatedChannel> channel, LoopStart start)
{
    reapEndedLoops();
    const bool current = m_pool.current(peerID) == channel;
    if (!current && !m_knownPeers.contains(peerID))
        return;
    if (auto running = m_receiveTasks.find(peerID); current && running != m_receiveTasks.end()) {
        // A loop of another channel goes on: that channel was set aside or
        // has ended.
        if (running->second->channel == channel || running->second->reads)
            running->second->requestStop();
        m_retiredTasks.push_back(std::move(running->second));
        m_receiveTasks.erase(running);
    }
    auto task = std::make_unique<ReceiveTask>();
    task->channel = channel;
    if (!m_knownPeers.contains(peerID) && channel->receivesAsynchronously()) {
        task->reads = std::make_shared<EventLoopReads>();
        readOnEventLoop(peerID, channel, task->reads);
    } else {
        auto* ended = &task->ended;
        task->thread = std::jthread([this, peerID, channel, ended](std::stop_token stop) {
            runReceiveLoop(stop, peerID, channel);
            *ended = true;
        });
    }
    if (!current) {
        m_retiredTasks.push_back(std::move(task));
        return;
    }
    m_receiveTasks.emplace(peerID, std::move(task));
    resendOrphanedGatewayCalls(peerID, channel);
    m_main.post([this] { refreshPeerList(); });
    if (start == LoopStart::fresh) {
        const auto label = labelOnMain(peerID);
        appendConnectionActivity(MeshActivityLog::EventKind::connection, peerID, label, "Connected to " + label);
    }
}

void MeshRuntime::runReceiveLoop(std::stop_token stop, const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    bool refusalLogged = false;
    while (!stop.stop_requested()) {
        // First, as after each payload: a channel handed over from the event
        // loop can bring the request whose arrival made the node trusted.
        answerTakenGatewayRequest(peerID, channel);
        auto payload = channel->receiveSigned();
        if (!payload) {
            // Closed here too, so a peer still reading it sees its end.
            channel->close();
            m_main.run([&] { endReceiveLoop(peerID, channel); });
            logLine(MeshIdentityLogLevel::info, "channel from " + peerID + " ended: " + payload.error().message);
            return;
        }
        const bool taken = m_main.run([&] { return dispatchInbound(*payload, peerID, channel, refusalLogged); });
        if (taken && m_settings.onPayload)
            m_settings.onPayload(peerID, *payload);
    }
}

// Answered here, off the main thread: the peer's next payload waits for the
// answer, other peers' do not.
void MeshRuntime::answerTakenGatewayRequest(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    auto request = m_main.run([&]() -> std::optional<MeshGatewayRequest> {
        auto taken = m_gatewayRequestsToAnswer.extract(channel);
        return taken ? std::optional(std::move(taken.mapped())) : std::nullopt;
    });
    if (request)
        handleGatewayRequest(*request, peerID, channel);
}

void MeshRuntime::readOnEventLoop(const std::string& peerID, std::shared_ptr<MeshAuthenticatedChannel> channel, std::shared_ptr<EventLoopReads> reads)
{
    // The read ends on the event loop's thread, which must not wait for the
    // main one: the payload is opened and taken there instead.
    channel->receiveSealedAsync([this, peerID, channel, reads](MeshExpected<std::string> sealed) mutable {
        m_main.post([this, peerID, channel = std::move(channel), reads = std::move(reads), sealed = std::move(sealed)]() mutable {
            takeEventLoopRead(peerID, channel, reads, std::move(sealed));
        });
    });
}

// On the main thread, as the reads of one channel come in, one at a time.
void MeshRuntime::takeEventLoopRead(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel,
    const std::shared_ptr<EventLoopReads>& reads, MeshExpected<std::string> sealed)
{
    if (reads->stopRequested) {
        reads->finish();
        return;
    }
    auto payload = sealed ? channel->openSealed(*sealed) : MeshExpected<std::string>(std::unexpected(std::move(sealed).error()));
    if (!payload) {
        channel->close();
        endReceiveLoop(peerID, channel);
        logLine(MeshIdentityLogLevel::info, "channel from " + peerID + " ended: " + payload.error().message);
        reads->finish();
        // A stranger's ended channel leaves nothing behind, however many come.
        if (auto running = m_receiveTasks.find(peerID); running != m_receiveTasks.end() && running->second->reads == reads)
            m_receiveTasks.erase(running);
        return;
    }
    const bool taken = dispatchInbound(*payload, peerID, channel, reads->refusalLogged);
    if (taken && m_settings.onPayload)
        m_settings.onPayload(peerID, *payload);
    // Trusted meanwhile (its link was accepted): the channel goes on with a
    // receiver of its own, as a trusted node's does, which answers its
    // gateway requests.
    if (m_knownPeers.contains(peerID) && m_pool.current(peerID) == channel) {
        reads->finish();
        startReceiveLoop(peerID, channel, LoopStart::reinstall);
        return;
    }
    readOnEventLoop(peerID, channel, reads);
}

void MeshRuntime::endReceiveLoop(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel)
{
    const auto label = labelOnMain(peerID);
    // Only this loop's own channel: a newer one of the peer stays.
    m_pool.dropIfCurrent(peerID, channel);
    m_gatewayRequestsToAnswer.erase(channel);
    if (auto held = m_setAside.find(peerID); held != m_setAside.end() && held->second.channel.lock() == channel) {
        if (held->second.cancelLimit)
            held->second.cancelLimit();
        m_setAside.erase(held);
    }
    orphanGatewayCalls(channel);
    for (auto awaited = m_awaitedReceipts.begin(); awaited != m_awaitedReceipts.end();) {
        if (awaited->second.channel != channel) {
            ++awaited;
            continue;
        }
        awaited->second.answer->close();
        awaited = m_awaitedReceipts.erase(awaited);
    }
    // A channel that gave way to another of the same peer (dials that
    // crossed, or the peer dialling anew) is no departure: the peer is still
    // here, on that other channel.
    if (auto current = m_pool.current(peerID); current && !current->isClosed()) {
        resendOrphanedGatewayCalls(peerID, current);
        return;
    }
    if (!m_pool.current(peerID))
        m_untrustedChannels.erase(peerID);
    std::erase_if(m_pendingLinkRequests, [&](const PendingLinkRequest& request) { return request.requesterNodeID == peerID; });
    m_preferences.clear(text::asciiLowercased(peerID));
    rearmRelayResponderIfPossible(peerID);
    refreshPeerList();
    appendConnectionActivity(MeshActivityLog::EventKind::disconnection, peerID, label, "Disconnected from " + label);
}

bool MeshRuntime::dispatchInbound(const std::string& payload, const std::string& peerID, const Pool::Pointer& channel, bool& refusalLogged)
{
    const auto kind = envelopeKind(payload);
    const bool trusted = m_knownPeers.contains(peerID);
    if (auto untrusted = m_untrustedChannels.find(peerID); untrusted != m_untrustedChannels.end()) {
        untrusted->second.heardFrom = true;
        if (untrusted->second.onTrial && !settleTrial(peerID, channel)) {
            channel->close();
            return false;
        }
    }
    // Nothing from a node the owner has not trusted reaches what the owner
    // is shown; a link request is how such a node asks. A ping or gateway
    // call it sends is told so at once, instead of waiting out its time.
    if (!trusted && (!kind || !isTakenFromStrangers(*kind))) {
        refuseUntrusted(kind.value_or(""), payload, channel);
        if (!refusalLogged)
            logLine(MeshIdentityLogLevel::info, "dropping messages from untrusted node " + peerID + " (only link requests are taken)");
        refusalLogged = true;
        return false;
    }
    if (!kind)
        return true;
    if (auto untrusted = m_untrustedChannels.find(peerID); untrusted != m_untrustedChannels.end())
        untrusted->second.lastActive = std::chrono::steady_clock::now();
    if (*kind == "ping") {
        auto message = MeshPingMessage::decode(payload);
        if (!message)
            return true;
        auto body = std::string(text::prefixForLog(message->body, maxLoggedPingBody));
        m_pings.append({ Uuid::random().text(), peerID, PingLogEntry::Direction::received, std::move(body), message->sentAt, message->sequence });
        refreshPeerList();
        sendReceipt(channel, message->id, std::nullopt);
        return true;
    }
    if (*kind == MeshGatewayRequest::requestKind || *kind == MeshGatewayResponseChunk::chunkKind) {
        takeGatewayPayload(*kind, payload, peerID, channel);
        return true;
    }
    if (*kind == "link-request") {
        if (auto request = MeshLinkRequest::decode(payload))
            sendReceipt(channel, request->id, handleInboundLinkRequest(*request, peerID));
        return true;
    }
    if (*kind == MeshReceipt::receiptKind) {
        if (auto receipt = MeshReceipt::decode(payload))
            handleInboundReceipt(*receipt, peerID);
        return true;
    }
    if (*kind == "link-accept") {
        if (auto accept = MeshLinkAccept::decode(payload))
            sendReceipt(channel, accept->requestID, handleInboundLinkAccept(*accept, peerID));
        return true;
    }
    if (*kind == "link-reject") {
        if (auto reject = MeshLinkReject::decode(payload))
            handleInboundLinkReject(*reject, peerID);
    }
    return true;
}

// A paired device's key, else the one the peer's accepted invite carried.
// Never while the peer has an open channel: the relay hands a peer's
// stream to one listener, and a new one would take it from that channel.
void MeshRuntime::rearmRelayResponderIfPossible(const std::string& peerID)
{
    if (!m_relay)
        return;
    if (auto channel = m_pool.current(peerID); channel && !channel->isClosed())
        return;
    auto metadata = m_settings.pairing.pairingMetadata ? m_settings.pairing.pairingMetadata(peerID) : std::nullopt;
    auto key = metadata ? metadata->keyAgreementPublicKeyHex : std::nullopt;
    if (!key || key->empty()) {
        auto known = m_knownPeers.get(peerID);
        key = known ? known->keyAgreementPublicKeyHex : std::nullopt;
    }
    if (!key || key->empty())
        return;
    m_relay->registerPairedPeer(peerID, *key);
}

void MeshRuntime::followDiscovery(const std::shared_ptr<LANTransport::DiscoveryEvents>& events)
{
    while (auto event = events->pop()) {
        // Any program on the network can announce a service: only a name
        // that is a node id stands for a node.
        if (!isNodeIDText(event->serviceName))
            continue;
        // Recorded before it is logged, so what the log says the status
        // already shows.
        const bool dial = m_main.run([&] { return handleDiscoveryEvent(*event); });
        const bool own = text::asciiLowercased(event->serviceName) == m_identity.nodeID();
        if (!own && event->kind == LANTransport::DiscoveryEvent::Kind::appeared)
            logLine(MeshIdentityLogLevel::info, "discovered mesh node " + event->serviceName);
        else if (!own)
            logLine(MeshIdentityLogLevel::info, "mesh node " + event->serviceName + " went away");
        if (dial)
            maybeDial(text::asciiLowercased(event->serviceName));
    }
}

void MeshRuntime::appendActivity(MeshActivityLog::EventKind kind, const std::string& peerID, const std::string& label, std::string message)
{
    m_activity.append({ Uuid::random().text(), kind, peerID, label, std::move(message), MeshDate::now() });
}

Expected<void> MeshRuntime::sendPing(const std::string& nodeID, const std::string& body)
{
    std::optional<std::uint64_t> sequence;
    auto logSent = [&](std::string text) {
        m_main.run([&] {
            m_pings.append({ Uuid::random().text(), nodeID, PingLogEntry::Direction::sent, std::move(text), MeshDate::now(), sequence });
            refreshPeerList();
        });
    };
    struct Outgoing {
        Pool::Pointer channel;
        std::uint64_t sequence { 0 };
    };
    auto outgoing = m_main.run([&]() -> std::optional<Outgoing> {
        auto channel = m_pool.current(nodeID);
        if (!channel || channel->isClosed())
            return std::nullopt;
        return Outgoing { channel, m_pings.takeSequence(nodeID) };
    });
    if (!outgoing) {
        logSent("[unsent — peer offline] " + body);
        return fail("the node is not connected");
    }
    sequence = outgoing->sequence;
    MeshPingMessage ping;
    ping.id = text::asciiUppercased(Uuid::random().text());
    ping.sequence = outgoing->sequence;
    ping.sentAt = MeshDate::now();
    ping.body = body;
    auto encoded = ping.encode();
    if (!encoded) {
        logSent("[send failed: " + encoded.error().message + "] " + body);
        return fail("the ping could not be written: " + encoded.error().message);
    }
    using Kind = Delivery::Kind;
    const auto delivery = deliver(outgoing->channel, nodeID, ping.id, *encoded, std::chrono::milliseconds::zero());
    switch (delivery.kind) {
    case Kind::taken: logSent(body); return {};
    case Kind::sendFailed:
        logSent("[send failed: " + delivery.reason + "] " + body);
        return fail("the channel to the node failed: " + delivery.reason);
    case Kind::refused:
        logSent("[not taken: " + delivery.reason + "] " + body);
        return fail("the node did not take the ping; it answered: " + delivery.reason);
    case Kind::closed:
        logSent("[unsent — the channel closed] " + body);
        return fail("the node closed the channel before it took the ping");
    case Kind::silent:
        logSent("[unconfirmed] " + body);
        return fail("the node did not confirm the ping within " + std::to_string(receiptWait.count()) + " s");
    case Kind::unconfirmed: break;
    }
    logSent("[unconfirmed] " + body);
    return fail("the node runs an older Kiv, which does not confirm pings: the ping went out, but whether the node took it is not known");
}

std::expected<std::shared_ptr<MeshAuthenticatedChannel>, MeshConnectError> MeshRuntime::connect(const PeerEndpoint& peer)
{
    if (auto held = m_pool.current(peer.nodeID); held && !held->isClosed())
        return held;
    auto attempts = buildAttempts(peer);
    if (attempts.empty())
        return std::unexpected(MeshConnectError::noTransportAvailable(peer.nodeID));
    std::vector<std::string> allIDs;
    for (const auto& attempt : attempts)
        allIDs.push_back(attempt.transportID);

    std::vector<std::string> attempted = allIDs;
    bool dialled = false;
    Pool::Pointer produced;
    auto pooled = m_pool.connect(
        peer.nodeID,
        [&]() -> MeshExpected<Pool::Pointer> {
            dialled = true;
            auto won = MeshConnectFallback::race<Pool::Pointer>(
                attempts, m_preferences.preferredTransport(peer.nodeID), [](Pool::Pointer late) { late->close(); });
            if (!won) {
                if (won.error().kind == MeshConnectFallbackError::Case::allTransportsFailed)
                    attempted = won.error().attempted;
                return meshFail(MeshTransportError::connectionLost);
            }
            m_preferences.recordSuccess(peer.nodeID, won->transportID);
            produced = won->result;
            return won->result;
        },
        [this](const Pool::Pointer& loser) { setAside(loser); }, replacesHeld(peer.nodeID));
    if (!pooled)
        return std::unexpected(MeshConnectError::allTransportsFailed(peer.nodeID, dialled ? attempted : allIDs));
    // The channel may have lost its place since it was kept: its loop
    // then reads it beside the one that took it.
    if (produced)
        m_main.run([&] { startReceiveLoop(peer.nodeID, produced, LoopStart::fresh); });
    return *pooled;
}

MeshRuntime::Status MeshRuntime::status() const { return m_main.run([&] { return m_status; }); }

std::string MeshRuntime::myNodeID() const { return m_main.run([&] { return m_myNodeID; }); }

MeshRuntime::Overview MeshRuntime::overview() const
{
    return m_main.run([&] {
        Overview overview;
        overview.status = m_status;
        overview.myNodeID = m_myNodeID;
        overview.myHumanFingerprint = m_myHumanFingerprint;
        overview.peerCount = std::count_if(m_peers.begin(), m_peers.end(), [](const PeerSnapshot& peer) { return peer.isOnline; });
        overview.discoveredCount = static_cast<std::int64_t>(m_discovered.size());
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
std::shared_ptr<LANTransport> MeshRuntime::lanTransport() const { return m_main.run([&] { return m_lan; }); }
std::shared_ptr<MeshRelayTransport> MeshRuntime::relayTransport() const { return m_main.run([&] { return m_relay; }); }

} // namespace kiv::mesh
