#include "KivBrain/Assembly/MeshAssembly.h"

#include "KivBrain/BrainLog.h"
#include "KivBrain/Gateway/FederationTrustStore.h"
#include "KivBrain/MeshAppEnvelope.h"
#include "KivBrain/MeshStatusBridge.h"
#include "KivMesh/Call/CallSignalling.h"
#include "KivText/LogText.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/MeshNode.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace kiv::brain {

namespace {

Severity severityOf(mesh::MeshIdentityLogLevel level)
{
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
    return fmt::format("[Mesh] received {} from {} ({} bytes)", kind ? *kind : std::string("a payload without a kind"), peer, payload.size());
}

} // namespace

MeshAssembly::MeshAssembly(
    BrainShared& shared, MeshStatusBridge& status, FederationTrustStore& federationTrust, std::shared_ptr<mesh::ServiceDirectory> discovery)
    : node(std::make_unique<mesh::MeshNode>(
          *shared.keychain, shared.layout.data + "/mesh",
          [log = shared.log](mesh::MeshIdentityLogLevel level, const std::string& message) { log->emit(severityOf(level), "[Mesh] " + message); },
          [log = shared.log](const std::string& peer, const std::string& payload) { log->emit(Severity::info, receivedLine(peer, payload)); }))
    , m_shared(shared)
    , m_status(status)
    , m_federationTrust(federationTrust)
    , m_discovery(std::move(discovery))
{
}

MeshAssembly::~MeshAssembly() { stop(); }

void MeshAssembly::start()
{
    if (!m_shared.settings.boolForKey(runtimeEnabledKey))
        return;
    const auto port = m_shared.settings.integerForKey(portKey);
    mesh::MeshNode::Listening listening;
    listening.host = m_shared.environment.bindHost;
    listening.port = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    listening.discovery = m_discovery;
    if (!listening.discovery && m_shared.environment.meshDiscoveryDirectory)
        listening.discovery = std::make_shared<mesh::FolderServiceDirectory>(*m_shared.environment.meshDiscoveryDirectory);
    node->start(listening);
    m_status.setStatusProvider([node = node.get()] {
        auto status = node->status();
        MeshStatusBridge::Status answer;
        answer.running = status.running;
        answer.nodeID = std::move(status.nodeID);
        answer.fingerprint = std::move(status.fingerprint);
        answer.peerCount = status.peerCount;
        answer.discoveredCount = status.discoveredCount;
        if (status.listenPort)
            answer.listenPort = *status.listenPort;
        return answer;
    });
    m_federationTrust.registerChecker([node = node.get()](const std::string& nodeID) { return node->knownPeers().contains(nodeID); });
}

void MeshAssembly::stop()
{
    m_federationTrust.registerChecker(nullptr);
    m_status.setStatusProvider(nullptr);
    node->stop();
}

} // namespace kiv::brain
