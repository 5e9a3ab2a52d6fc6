#pragma once

#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/Gateway/ConnectionLimits.h"
#include "KivBrain/HookSlot.h"
#include "KivBrain/Pairing/PendingPairConsent.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivPairing/PairingAttemptLimit.h"
#include "KivPairing/PairingListener.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv::pairing {
class AppleJWTVerifier;
class KeychainSealedStore;
class PairingAttestation;
class PairingFiles;
class PairingHost;
class PairingManager;
class PairingRouter;
}

namespace kiv::brain {

// Companion-device pairing: the sealed pairing files in <support>/pairing,
// the pairing manager, the identity-token verifier, the "/pair" router and
// the pairing host with its service announcement and its TLS port.
// A router or token check the program brings replaces the brain's own.
class PairingAssembly {
public:
    static constexpr std::string_view attestationKeyService = "ai.qavo.Kiv.pairing.attestation";
    static constexpr std::string_view attestationKeyAccount = "key";
    // The TLS port: absent, the gateway's port + 1; 0, any free port.
    static constexpr std::string_view tlsPortKey = "kiv.pairing.tlsPort";

    PairingAssembly(BrainShared& shared, const BrainOptions& options);
    ~PairingAssembly();
    PairingAssembly(const PairingAssembly&) = delete;
    PairingAssembly& operator=(const PairingAssembly&) = delete;

    // Loads the paired devices and says how many there are.
    void start();
    void offerRoutes(GatewayServices& services) const;
    // Once the gateway listens: the TLS port on its bind host, whose callers
    // `forward` hands to the gateway's reader.
    // `budget` counts the TLS port's callers with the plain port's.
    // The TLS port is kiv.pairing.tlsPort, else the gateway's port plus one;
    // `gatewayPortSource` tells where the gateway's came from.
    void startListening(pairing::PairingListener::Forward forward, std::uint16_t gatewayPort, PortSource gatewayPortSource,
        std::shared_ptr<net::ConnectionBudget> budget);
    // Closes the TLS port and withdraws the announcement.
    void stop();

    std::string directory;
    // Where the owner's consent prompts live: the program's main thread, else one of the brain's own.
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<Scheduler> scheduler;
    // The owner's consent prompts of phones pairing by their Apple account;
    // the desktop's sheet shows and answers them.
    std::shared_ptr<PendingPairConsent> consents;
    std::unique_ptr<pairing::KeychainSealedStore> sealed;
    std::unique_ptr<pairing::PairingFiles> files;
    std::shared_ptr<pairing::PairingManager> manager;
    std::shared_ptr<pairing::AppleJWTVerifier> identityTokens;
    std::shared_ptr<pairing::PairingAttestation> attestation;
    std::shared_ptr<pairing::PairingRouter> router;
    std::shared_ptr<pairing::PairingHost> host;
    std::shared_ptr<pairing::PairingAttemptLimit> attempts;
    // This brain's mesh node id while its node runs, which a device's
    // mesh-id binding may name.
    HookSlot<std::function<std::optional<std::string>()>> localMeshNodeID;

private:
    BrainShared& m_shared;
    std::shared_ptr<PairingRouter> m_givenRouter;
    TokenVerifier m_givenVerifier;
};

} // namespace kiv::brain
