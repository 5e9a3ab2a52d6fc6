#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv::pairing {
class AppleJWTVerifier;
class KeychainSealedStore;
class PairingAttestation;
class PairingFiles;
class PairingManager;
class PairingRouter;
}

namespace kiv::brain {

// Companion-device pairing: the sealed pairing files in <support>/pairing,
// the pairing manager, the identity-token verifier and the "/pair" router.
// A router or token check the program brings replaces the brain's own.
class PairingAssembly {
public:
    static constexpr std::string_view attestationKeyService = "ai.qavo.Kiv.pairing.attestation";
    static constexpr std::string_view attestationKeyAccount = "key";

    PairingAssembly(BrainShared& shared, const BrainOptions& options);
    ~PairingAssembly();
    PairingAssembly(const PairingAssembly&) = delete;
    PairingAssembly& operator=(const PairingAssembly&) = delete;

    // Loads the paired devices and says how many there are.
    void start();
    void offerRoutes(GatewayServices& services) const;

    std::string directory;
    std::unique_ptr<pairing::KeychainSealedStore> sealed;
    std::unique_ptr<pairing::PairingFiles> files;
    std::shared_ptr<pairing::PairingManager> manager;
    std::shared_ptr<pairing::AppleJWTVerifier> identityTokens;
    std::shared_ptr<pairing::PairingAttestation> attestation;
    std::shared_ptr<pairing::PairingRouter> router;

private:
    BrainShared& m_shared;
    std::shared_ptr<PairingRouter> m_givenRouter;
    TokenVerifier m_givenVerifier;
};

} // namespace kiv::brain
