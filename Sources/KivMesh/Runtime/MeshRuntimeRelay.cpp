#include "KivMesh/Runtime/MeshRuntimeRelay.h"

#include "KivMesh/Runtime/MeshRuntime.h"

namespace kiv::mesh {

namespace {

class RuntimeRelay final : public MeshRelayTransport {
public:
    RuntimeRelay(std::shared_ptr<MeshIO> io, MeshIdentity& identity, const std::string& ownerLabel, RelayTransport::Settings settings)
        : m_relay(std::move(io), identity, ownerLabel, std::move(settings))
    {
    }

    std::string_view transportID() const override { return RelayTransport::id; }
    MeshExpected<void> start() override { return m_relay.start(); }
    void stop() override { m_relay.stop(); }
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connect(
        const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel) override
    {
        return m_relay.connect(endpoint, identity, ownerLabel);
    }
    std::shared_ptr<InboundChannels> incoming() override { return m_relay.incoming(); }
    std::vector<std::string> ensureInboundRegistration(const std::vector<std::string>& urls) override { return m_relay.ensureInboundRegistration(urls); }
    void registerPairedPeer(const std::string& nodeID, const std::string& keyAgreementPublicKeyHex) override
    {
        m_relay.registerPairedPeer(nodeID, keyAgreementPublicKeyHex);
    }
    void ensurePeerRelayRegistration(const std::vector<std::string>& urls) override { m_relay.ensurePeerRelayRegistration(urls); }
    void unregisterPairedPeer(const std::string& nodeID) override { m_relay.unregisterPairedPeer(nodeID); }
    std::string signInState() const override
    {
        bool trying = false;
        for (const auto& url : m_relay.sessionURLs()) {
            auto session = m_relay.session(url);
            if (!session)
                continue;
            const auto state = session->state();
            if (state == RelaySession::State::authenticated)
                return "signedIn";
            trying = trying || state == RelaySession::State::connecting || state == RelaySession::State::idle;
        }
        return trying ? "signingIn" : "notSignedIn";
    }

private:
    RelayTransport m_relay;
};

} // namespace

MeshRuntimeSeams::RelayFactory relayTransportFactory(RelayTransport::URLScreen screenPeerURL)
{
    return [screen = std::move(screenPeerURL)](
               std::shared_ptr<MeshIO> io, MeshIdentity& identity, const std::string& ownerLabel) -> std::unique_ptr<MeshRelayTransport> {
        RelayTransport::Settings settings;
        settings.screenPeerURL = screen;
        return std::make_unique<RuntimeRelay>(std::move(io), identity, ownerLabel, std::move(settings));
    };
}

bool MeshRuntime::registerInvitedPeer(const std::string& nodeID, const std::optional<std::string>& keyAgreementPublicKeyHex)
{
    auto relay = relayTransport();
    if (!relay || !keyAgreementPublicKeyHex || keyAgreementPublicKeyHex->empty())
        return false;
    relay->registerPairedPeer(nodeID, *keyAgreementPublicKeyHex);
    return true;
}

} // namespace kiv::mesh
