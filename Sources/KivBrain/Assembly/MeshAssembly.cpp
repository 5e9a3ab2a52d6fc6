/*
 * Ties the mesh runtime to the brain's settings, status, federation trust, invites and device
 * pairing. The constructor builds the runtime with callbacks into BrainShared, the trust bridge
 * and the assembly itself, so all of these must stay in place while the runtime lives. Starting
 * registers the federation trust check once the node runs, and stopping takes it back before the
 * node ends. Invites reach the runtime through two small adapters, and binding changes through
 * PairedPeerUpkeep, which can be cut off from the runtime while callbacks are still about.
 * Teardown silences the status provider first, then stops the node, then detaches that upkeep.
 */
#include "KivBrain/Assembly/MeshAssembly.h"

#include "KivBrain/BrainLog.h"
#include "KivBrain/Gateway/FederationTrustStore.h"
#include "KivBrain/Gateway/MeshGatewayHandler.h"
#include "KivBrain/Mesh/MeshAppEnvelope.h"
#include "KivBrain/Mesh/MeshInviteAccept.h"
#include "KivBrain/Mesh/MeshStatusBridge.h"
#include "KivMesh/Call/CallSignalling.h"
#include "KivText/LogText.h"
#include "KivBase/MainQueue.h"
#include "KivBase/ThreadScheduler.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/Runtime/FirewallDetector.h"
#include "KivMesh/Runtime/MeshLocalNetworkPermission.h"
#include "KivMesh/Runtime/MeshRelayDefaults.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Runtime/MeshRuntimeRelay.h"
#include "KivMesh/Runtime/MeshRuntimeTailnet.h"
#include "KivMesh/Tailnet/TailscaleDiscoveryProvider.h"
#include "KivPairing/PairingManager.h"
#include "KivSSRFGuard/SSRFGuard.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <shared_mutex>

namespace kiv::brain {

namespace {

Severity severityOf(mesh::MeshIdentityLogLevel level)
{
    // With no default case, a compiler that checks enum switches can point out a level added
    // later; the return below covers a value outside the named ones.
    switch (level) {
    case mesh::MeshIdentityLogLevel::debug: return Severity::debug;
    case mesh::MeshIdentityLogLevel::info: return Severity::info;
    case mesh::MeshIdentityLogLevel::warn: return Severity::warn;
    case mesh::MeshIdentityLogLevel::error: return Severity::error;
    }
    return Severity::info;
}

// A call's signal has no controller to go to yet: it is dropped, said once.
std::string callSignalLine(const std::string& peer, const std::string& payload)
{
    // Parsing with exceptions off turns broken JSON into a discarded value. That is not an object,
    // so it takes the same "no signal" path as an envelope without the field.
    auto envelope = nlohmann::ordered_json::parse(payload, nullptr, false);
    auto signal = envelope.is_object() && envelope.contains("signal") ? mesh::decodeCallSignalPayload(envelope["signal"])
                                                                      : Expected<mesh::CallSignalPayload>(fail("no signal"));
    if (!signal)
        return fmt::format("[Mesh] dropped a malformed call signal from {}", peer);
    // The call id is the peer's text: bounded and escaped before it is logged.
    return fmt::format("[Mesh] dropped call signal {} for call {} from {}: no call controller is running", mesh::rawText(signal->signalType),
        text::escapedForLog(text::boundedForLog(signal->callID, 64)), peer);
}

// Until peers' messages are dispatched, each one is only noted, by kind.
std::string receivedLine(const std::string& peer, const std::string& payload)
{
    auto kind = meshenvelope::kindOf(payload);
    if (kind && *kind == meshenvelope::Kind::callSignal)
        return callSignalLine(peer, payload);
    // Only the kind, the sender and the size are noted here, not the payload's content.
    return fmt::format("[Mesh] received {} from {} ({} bytes)", kind ? *kind : std::string("a payload without a kind"), peer, payload.size());
}


// The runtime reads the bridge's slots at the moment it needs them, so
// slots the host fills after the brain is made still count.
mesh::MeshPairingHooks pairingHooksOf(MeshTrustBridge& trust)
{
    mesh::MeshPairingHooks hooks;
    hooks.pairingMetadata = [&trust](const std::string& nodeID) -> std::optional<mesh::MeshPairingHooks::PairingMetadata> {
        // The slot is fetched once into a local, and that same copy is both tested and called, so
        // a slot changed in between cannot turn into a call on an empty function. An unfilled slot
        // answers nothing, or an empty list for the snapshot below.
        auto slot = trust.pairingMetadata.get();
        return slot ? slot(nodeID) : std::nullopt;
    };
    hooks.pairedPeerMetadataSnapshot = [&trust] {
        auto slot = trust.pairedPeerMetadataSnapshot.get();
        return slot ? slot() : std::vector<mesh::MeshPairingHooks::PairedPeerMetadata> {};
    };
    hooks.localAppleSubProvider = [&trust]() -> std::optional<std::string> {
        auto slot = trust.localAppleSubProvider.get();
        return slot ? slot() : std::nullopt;
    };
    return hooks;
}

constexpr std::string_view ownerRelaysKey = "kiv.mesh.relays";

// The built-in relay, then the owner's relays that new invites offer, each
// once: the compact JSON array of {"url", "enabledByDefault", ...} that the
// settings' relay list keeps as text.
std::vector<std::string> ownRelayURLs(const defaults::UserDefaults& settings)
{
    auto urls = mesh::MeshRelayDefaults::builtInURLs();
    auto stored = settings.stringForKey(ownerRelaysKey);
    // A missing setting gives a null value and broken text a discarded one. Neither is an array,
    // so both leave just the built-in relays.
    auto entries = stored ? nlohmann::json::parse(*stored, nullptr, false) : nlohmann::json();
    if (!entries.is_array())
        return urls;
    for (const auto& entry : entries) {
        if (!entry.is_object())
            continue;
        auto url = entry.find("url");
        auto enabled = entry.find("enabledByDefault");
        // The order of these tests counts: each iterator is compared with the end before it is
        // read, and the types are checked before `get`, which throws on a wrong one. An entry that
        // lacks the flag is skipped just like one that has it false.
        if (url == entry.end() || !url->is_string() || enabled == entry.end() || !enabled->is_boolean() || !enabled->get<bool>())
            continue;
        // URLs are compared as exact text. If the built-in list holds A and the owner's enabled
        // entries are A, B, B, the result is A, B; two spellings of one relay count as two.
        if (std::find(urls.begin(), urls.end(), url->get<std::string>()) == urls.end())
            urls.push_back(url->get<std::string>());
    }
    return urls;
}

// A relay URL a peer handed over is screened as a peer address on the
// owner's network would be, in the scheme the guard reads.
std::expected<std::vector<std::string>, std::string> screenPeerRelayURL(std::string_view url)
{
    // Only the scheme's letters are replaced: "ws" becomes "http" and "wss" becomes "https", with
    // the rest of the URL kept. Any other scheme goes to the guard unchanged.
    std::string asHTTP(url);
    if (asHTTP.starts_with("ws://"))
        asHTTP.replace(0, 2, "http");
    else if (asHTTP.starts_with("wss://"))
        asHTTP.replace(0, 3, "https");
    auto screened = ssrf::checkPeerURLForSSRF(asHTTP);
    if (!screened)
        return std::unexpected(screened.error());
    // The caller gets the addresses the guard reported for the host, not just a yes.
    return screened->addresses;
}

mesh::MeshRuntimeSeams tailnetSeams(BrainShared& shared, std::optional<std::vector<std::string>> toolLocations)
{
    mesh::MeshRuntimeSeams seams;
    seams.tailnet = mesh::tailscaleTransportFactory();
    // A given list is used even when it is empty; only an absent one falls back to the default
    // locations.
    seams.tailnetDiscovery = mesh::tailscaleCandidateFeed(
        *shared.notifications, toolLocations ? std::move(*toolLocations) : mesh::TailscaleDiscoveryProvider::defaultToolLocations());
    return seams;
}

mesh::MeshRuntime::Settings runtimeSettings(BrainShared& shared, MeshTrustBridge& trust, MeshAssembly::Options options,
    std::function<void(const std::shared_ptr<mesh::ServiceDirectory>&)> probeLocalNetwork)
{
    auto discovery = std::move(options.discovery);
    mesh::MeshRuntime::Settings settings;
    // Asked anew whenever the runtime calls it, unlike the port and the relay list below, which
    // are read once while these settings are built.
    settings.runtimeEnabled = [&shared] { return shared.settings.boolForKey(MeshAssembly::runtimeEnabledKey); };
    const auto port = shared.settings.integerForKey(MeshAssembly::portKey);
    settings.listening.host = shared.environment.bindHost;
    // The range is checked before narrowing to 16 bits, since 70000 would otherwise wrap to 4464.
    // A missing, negative or too large port becomes 0.
    settings.listening.port = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    settings.listening.discovery = std::move(discovery);
    // A directory handed in through the options wins over the environment's folder; with neither,
    // discovery stays null.
    if (!settings.listening.discovery && shared.environment.meshDiscoveryDirectory)
        settings.listening.discovery = std::make_shared<mesh::FolderServiceDirectory>(*shared.environment.meshDiscoveryDirectory);
    settings.pairing = pairingHooksOf(trust);
    settings.seams = tailnetSeams(shared, std::move(options.tailscaleToolLocations));
    settings.seams.localNetworkProbe = std::move(probeLocalNetwork);
    settings.seams.relay = mesh::relayTransportFactory(screenPeerRelayURL);
    settings.relayURLs = ownRelayURLs(shared.settings);
    settings.onPayload = [log = shared.log](const std::string& peer, const std::string& payload) { log->emit(Severity::info, receivedLine(peer, payload)); };
    return settings;
}

// Lets invite acceptance reach the runtime through the narrow MeshPeerLinks interface. It holds a
// plain reference, so it must not be used after the runtime is gone.
class RuntimePeerLinks final : public MeshPeerLinks {
public:
    explicit RuntimePeerLinks(mesh::MeshRuntime& runtime)
        : m_runtime(runtime)
    {
    }
    void trustInvitedPeer(const std::string& nodeID, const std::string& label, const std::vector<std::string>& relayEndpoints,
        const std::optional<std::string>& keyAgreementPublicKeyHex) override
    {
        m_runtime.trustInvitedPeer(nodeID, label, relayEndpoints, keyAgreementPublicKeyHex);
    }
    // Reads the same set of known peers as the federation check registered in `start`, so both
    // judge a node alike.
    bool isTrusted(const std::string& nodeID) override { return m_runtime.knownPeers().contains(nodeID); }
    bool registerInvitedPeer(const std::string& nodeID, const std::optional<std::string>& keyAgreementPublicKeyHex) override
    {
        return m_runtime.registerInvitedPeer(nodeID, keyAgreementPublicKeyHex);
    }
    void recordConsumedInvite(const std::string& invitationID, const std::string& signerNodeID) override
    {
        m_runtime.consumedInvites().record(invitationID, signerNodeID);
    }

private:
    mesh::MeshRuntime& m_runtime;
};

// Lets invite acceptance find and update paired devices through PairingDevices. Unlike the runtime
// adapter it shares ownership, so the manager lives at least as long as this object.
class ManagerDevices final : public PairingDevices {
public:
    explicit ManagerDevices(std::shared_ptr<pairing::PairingManager> manager)
        : m_manager(std::move(manager))
    {
    }
    std::optional<std::string> deviceForMeshNodeID(const std::string& nodeID) override
    {
        auto device = m_manager->deviceForMeshNodeID(nodeID);
        return device ? std::optional(device->id) : std::nullopt;
    }
    bool setMeshInviteMetadata(const std::string& deviceID, const std::optional<std::string>& keyAgreementPublicKeyHex,
        const std::optional<std::vector<std::string>>& relayEndpoints) override
    {
        return m_manager->setMeshInviteMetadata(deviceID, keyAgreementPublicKeyHex, relayEndpoints, std::nullopt);
    }

private:
    std::shared_ptr<pairing::PairingManager> m_manager;
};

} // namespace

// The accept hook borrows both adapters by raw pointer, which is why they are kept in members:
// they must last as long as the hook can be called. Without a manager the device pointer is null,
// and `acceptInvite` is called with that null.
void MeshAssembly::acceptInvitesOver(std::shared_ptr<pairing::PairingManager> manager)
{
    m_links = std::make_unique<RuntimePeerLinks>(*runtime);
    m_devices = manager ? std::make_unique<ManagerDevices>(std::move(manager)) : nullptr;
    invites.accept.set([links = m_links.get(), devices = m_devices.get()](const MeshInviteAcceptCoordinator::AcceptInput& input) {
        return acceptInvite(devices, *links, input);
    });
}

void MeshAssembly::answerPeersThrough(const GatewayServer& gateway) { runtime->gatewayBridge().handler.set(meshGatewayHandler(gateway)); }

// The probe's conclusion stands for the process, so it is made once, over
// the directory of the node's first start (the node keeps that one).
struct MeshAssembly::LocalNetwork {
    explicit LocalNetwork(std::shared_ptr<mesh::ServiceDirectory> directory)
        : permission(std::move(directory), scheduler)
    {
    }
    // Declared before `permission`, which is constructed with it and destroyed before it.
    ThreadScheduler scheduler;
    mesh::MeshLocalNetworkPermission permission;
};

// Bindings change on the caller's thread (a pairing request); the runtime's
// part is done on a thread of its own, one change after another.
struct MeshAssembly::PairedPeerUpkeep {
    explicit PairedPeerUpkeep(mesh::MeshRuntime& node)
        : runtime(&node)
    {
    }
    // Waits for the work under way; later work finds no runtime.
    void detach()
    {
        // The observer is taken off first so that the manager has no hook left to this upkeep. The
        // exclusive lock then waits until every `withRuntime` call under way has let go, and only
        // then is the pointer cleared. If the manager is already gone there is nothing to take
        // off.
        if (auto held = manager.lock())
            held->observeMeshBindings(nullptr);
        std::unique_lock lock(mutex);
        runtime = nullptr;
    }
    // Work runs side by side (a removal never waits for a hydration's relay
    // calls); only detaching waits for it.
    void withRuntime(const std::function<void(mesh::MeshRuntime&)>& work)
    {
        // Held for the whole of the work, not just the pointer test; this is what keeps the
        // runtime alive under it. The work must therefore never call `detach`, which would wait on
        // its own lock.
        std::shared_lock lock(mutex);
        if (runtime)
            work(*runtime);
    }

    std::shared_mutex mutex;
    mesh::MeshRuntime* runtime;
    // Weak, so that the upkeep does not keep the manager alive; `detach` copes with it being gone.
    std::weak_ptr<pairing::PairingManager> manager;
    // Declared last so that it is destroyed first, while the mutex and the pointer its jobs use
    // still exist.
    ThreadMainQueue queue;
};

// The runtime settings are evaluated here, so the port and the relays are those stored at
// construction. The probe and status callbacks capture `this`, so the assembly must stay at one
// address while the runtime or the status bridge can call them.
MeshAssembly::MeshAssembly(BrainShared& shared, MeshStatusBridge& status, FederationTrustStore& federationTrust, Options options)
    : runtime(std::make_unique<mesh::MeshRuntime>(*shared.keychain, shared.layout.data + "/mesh", *shared.notifications,
          [log = shared.log](mesh::MeshIdentityLogLevel level, const std::string& message) { log->emit(severityOf(level), "[Mesh] " + message); },
          runtimeSettings(shared, trust, std::move(options),
              [this](const std::shared_ptr<mesh::ServiceDirectory>& directory) { probeLocalNetwork(directory); })))
    , m_shared(shared)
    , m_status(status)
    , m_federationTrust(federationTrust)
{
    // Runs afresh for each question and keeps nothing between calls. It holds the runtime as a raw
    // pointer, so the destructor must clear it before the runtime goes.
    m_status.setStatusProvider([this, runtime = runtime.get()] {
        auto overview = runtime->overview();
        MeshStatusBridge::Status answer;
        answer.running = overview.status.kind == mesh::MeshRuntime::Status::Kind::running;
        answer.status = overview.status.description();
        answer.nodeID = std::move(overview.myNodeID);
        answer.fingerprint = std::move(overview.myHumanFingerprint);
        answer.peerCount = overview.peerCount;
        answer.discoveredCount = overview.discoveredCount;
        // Without a listening port the answer's field keeps its default.
        if (overview.listenPort)
            answer.listenPort = *overview.listenPort;
        answer.localNetwork = localNetworkJSON();
        answer.firewall = mesh::FirewallDetector::stateForRunningApp().statusJSON();
        answer.tailscaleCandidates = static_cast<std::int64_t>(runtime->tailscaleCandidates().size());
        auto relay = runtime->relayTransport();
        // No relay transport reads the same as one that is not signed in, so the field is filled
        // either way.
        answer.relay = relay ? relay->signInState() : "notSignedIn";
        return answer;
    });
}

void MeshAssembly::probeLocalNetwork(const std::shared_ptr<mesh::ServiceDirectory>& directory)
{
    // The status readers take the same lock, as they may ask while the first start is creating the
    // object.
    std::lock_guard lock(m_localNetworkMutex);
    // Only the first directory counts: a later call with another one still probes through the
    // object made for the first.
    if (!m_localNetwork)
        m_localNetwork = std::make_unique<LocalNetwork>(directory);
    m_localNetwork->permission.probe();
}

// Before the first start nothing has been probed: the state is unknown.
nlohmann::json MeshAssembly::localNetworkJSON() const
{
    std::lock_guard lock(m_localNetworkMutex);
    if (m_localNetwork)
        return m_localNetwork->permission.statusJSON();
    return { { "state", "unknown" }, { "reason", nullptr }, { "bannerText", nullptr } };
}

std::optional<std::string> MeshAssembly::localNetworkBanner() const
{
    std::lock_guard lock(m_localNetworkMutex);
    // Before the first probe there is no banner, just as the JSON above says unknown.
    return m_localNetwork ? m_localNetwork->permission.bannerText() : std::nullopt;
}

MeshAssembly::~MeshAssembly()
{
    // First, because the provider uses both `this` and the raw runtime pointer; a status question
    // arriving later must not find them half destroyed.
    m_status.setStatusProvider(nullptr);
    stop();
    // Null unless paired devices were connected with a manager. Detaching waits for queued work
    // that is using the runtime, which is destroyed after this body ends.
    if (m_pairedPeers)
        m_pairedPeers->detach();
}

// Federation pushes come in only from nodes the owner trusts, and only while
// the node runs.
void MeshAssembly::start()
{
    runtime->start();
    // Starting may end without a running node; no check is registered then.
    if (runtime->status().kind != mesh::MeshRuntime::Status::Kind::running)
        return;
    // Known peers are looked up at each check, so a peer removed after the start is no longer
    // accepted, with nothing to register again. The raw pointer holds because `stop` clears the
    // checker, and the destructor calls `stop`.
    m_federationTrust.registerChecker([runtime = runtime.get()](const std::string& nodeID) { return runtime->knownPeers().contains(nodeID); });
}

void MeshAssembly::stop()
{
    // The check goes before the node does, so no push is let in on the word of a node that is
    // shutting down. The destructor calls this too, so it may run a second time or without any
    // start.
    m_federationTrust.registerChecker(nullptr);
    runtime->stop();
}

void MeshAssembly::trustPairedDevicesOf(
    std::shared_ptr<pairing::PairingManager> manager, std::vector<std::filesystem::path> ownerFiles, SealedFileReader read)
{
    // Filled even without a manager, since the owner lookup rests on the files alone; the pairing
    // hooks and the upkeep below need one.
    fillOwnerLookup(trust, std::move(ownerFiles), std::move(read));
    if (!manager)
        return;
    fillMeshTrustHooks(trust, manager);
    // Shared so that the observer and its queued jobs can hold it weakly: a change arriving after
    // the assembly is gone finds nothing and does nothing.
    m_pairedPeers = std::make_shared<PairedPeerUpkeep>(*runtime);
    // Set before the observer is installed, so that `detach` can find the manager and take the
    // observer off again.
    m_pairedPeers->manager = manager;
    manager->observeMeshBindings([weak = std::weak_ptr(m_pairedPeers)](const pairing::PairingManager::MeshBindingChange& change) {
        auto upkeep = weak.lock();
        if (!upkeep)
            return;
        // Untrusted before the owner's removal answers.
        if (change.kind == pairing::PairingManager::MeshBindingChange::Kind::removed)
            upkeep->withRuntime([&](mesh::MeshRuntime& node) { node.removePairedPeer(change.meshNodeID); });
        // Posted for every kind of change. A new binding is only queued, while a removal first
        // drops the peer on the caller's thread and then queues a hydration as well. The job locks
        // the weak pointer again because the upkeep may be gone by the time it runs.
        upkeep->queue.post([weak] {
            if (auto held = weak.lock())
                held->withRuntime([](mesh::MeshRuntime& node) { node.hydratePairedMeshPeers(); });
        });
    });
}

} // namespace kiv::brain
