#include "KivBrain/Assembly/PairingAssembly.h"

#include "KivBase/Files.h"
#include "KivBrain/BrainLog.h"
#include "KivKeychain/Keychain.h"
#include "KivPairing/AppleJWTVerifier.h"
#include "KivPairing/KeychainSealedStore.h"
#include "KivPairing/PairingFiles.h"
#include "KivPairing/PairingManager.h"
#include "KivPairing/PairingRouter.h"
#include "KivPairing/PairingSignatures.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::brain {

namespace {

constexpr std::size_t attestationKeyFileLimit = 4096;

Severity severityOf(std::string_view level)
{
    if (level == "error")
        return Severity::error;
    if (level == "warn")
        return Severity::warn;
    return Severity::info;
}

pairing::PairingLog pairingLog(BrainLog& log, std::string_view area)
{
    return [&log, area = std::string(area)](std::string_view level, std::string_view message) {
        log.emit(severityOf(level), fmt::format("[{}/{}] {}", area, level, message));
    };
}

// The key the companion app shares: a deployment setting, never part of the
// program. The key file named in the environment first, else the keychain.
std::optional<std::string> attestationKey(BrainShared& shared)
{
    if (const auto& path = shared.environment.pairingAttestationKeyFile) {
        auto bytes = base::readRegularFile(*path);
        if (bytes && bytes->size() <= attestationKeyFileLimit) {
            auto key = text::trimmedWhitespace(*bytes);
            if (!key.empty())
                return key;
        }
        shared.log->emit(Severity::warn, "[Pairing/warn] The attestation key file cannot be read; pairing requests will be refused");
        return std::nullopt;
    }
    auto stored = shared.keychain->get(PairingAssembly::attestationKeyService, PairingAssembly::attestationKeyAccount);
    if (stored && *stored && !(*stored)->empty())
        return **stored;
    return std::nullopt;
}

// The brain's "/pair" slot over the pairing module's router.
class GatewayPairingRouter final : public PairingRouter {
public:
    explicit GatewayPairingRouter(std::shared_ptr<pairing::PairingRouter> router)
        : m_router(std::move(router))
    {
    }

    std::optional<PairingHTTPResponse> handle(const PairingHTTPRequest& request) override
    {
        auto answer = m_router->handle({ request.method, request.path, request.headers, request.body, request.clientIP });
        if (!answer)
            return std::nullopt;
        return PairingHTTPResponse { answer->statusCode, std::move(answer->headers), std::move(answer->body) };
    }

private:
    std::shared_ptr<pairing::PairingRouter> m_router;
};

pairing::PairingRouter::Providers routerProviders(PairingAssembly& assembly, BrainLog& log)
{
    pairing::PairingRouter::Providers providers;
    providers.challenge = [] { return std::optional<std::string>(pairing::newPairingChallenge()); };
    providers.verifyChallenge = pairing::verifyPairingChallenge;
    providers.appAttestation = [attestation = assembly.attestation](const pairing::PairingHTTPRequest& request) {
        return attestation->check(request.headers);
    };
    providers.audit = [&log](const std::string& clientIP, const std::string& method, const std::string& path, bool granted,
                          const std::string& detail) {
        log.emit(granted ? Severity::info : Severity::warn,
            fmt::format("[Pairing.audit] {} {} {} granted={} detail={}", clientIP, method, path, granted ? "yes" : "no", detail));
    };
    providers.appleJWT = [verifier = assembly.identityTokens](const std::string& token)
        -> std::expected<pairing::AppleIdentity, pairing::IdentityFailure> {
        auto claims = verifier->verify(token);
        if (!claims)
            return std::unexpected(pairing::IdentityFailure { claims.error(), std::string(pairing::describe(claims.error())) });
        return pairing::AppleIdentity { claims->sub, claims->email };
    };
    providers.ownerProvider = [files = assembly.files.get()] { return files->ownerAppleUserID(); };
    providers.ownerSetter = [files = assembly.files.get()](const std::string& appleUserID) { files->setOwner(appleUserID); };
    return providers;
}

} // namespace

PairingAssembly::PairingAssembly(BrainShared& shared, const BrainOptions& options)
    : directory(shared.layout.support + "/pairing")
    , m_shared(shared)
    , m_givenRouter(options.pairingRouter)
    , m_givenVerifier(options.tokenVerifier)
{
    auto& log = *shared.log;
    auto now = [] { return time::Clock::now(); };
    sealed = std::make_unique<pairing::KeychainSealedStore>(*shared.keychain);
    files = std::make_unique<pairing::PairingFiles>(directory, *sealed, pairingLog(log, "Pairing"), now);
    pairing::PairingManager::Options managerOptions;
    managerOptions.storage = pairing::PairingManager::storageOver(*files);
    managerOptions.log = pairingLog(log, "Pairing");
    manager = std::make_shared<pairing::PairingManager>(std::move(managerOptions));

    pairing::AppleJWTVerifier::Options verifierOptions;
    verifierOptions.jwksURL = options.appleIdentityOrigin + std::string(pairing::AppleJWTVerifier::keySetPath);
    verifierOptions.fetch = pairing::AppleJWTVerifier::safeFetcher(options.appleIdentityCAFile);
    verifierOptions.log = pairingLog(log, "AppleJWT");
    identityTokens = std::make_shared<pairing::AppleJWTVerifier>(std::move(verifierOptions));
    attestation = std::make_shared<pairing::PairingAttestation>(attestationKey(shared), now);
    router = std::make_shared<pairing::PairingRouter>(manager, routerProviders(*this, log));
}

PairingAssembly::~PairingAssembly() = default;

void PairingAssembly::start()
{
    manager->bootstrap();
    const auto count = manager->listDevices().size();
    m_shared.log->emit(Severity::info, fmt::format("[Pairing/info] Pairing ready — {} paired device(s)", count));
    if (!attestation->configured())
        m_shared.log->emit(Severity::info, "[Pairing/info] No app attestation key is set up: companion pairing requests are refused");
}

void PairingAssembly::offerRoutes(GatewayServices& services) const
{
    services.pairingRouter = m_givenRouter ? m_givenRouter : std::make_shared<GatewayPairingRouter>(router);
    if (m_givenVerifier)
        services.tokenVerifier = m_givenVerifier;
    else
        services.tokenVerifier = [manager = manager](const std::string& token) { return manager->verifyToken(token); };
    services.pairingManager = manager;
}

} // namespace kiv::brain
