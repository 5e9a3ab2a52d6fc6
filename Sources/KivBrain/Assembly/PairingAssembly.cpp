/*
 * Puts together everything a phone or other device needs to pair with this brain: stored pairing
 * records, identity token checks, the owner's consent, the TLS listener and the network
 * announcement. The constructor builds these from the storage upwards and ends with the router,
 * whose providers borrow the pieces made before it. After that start() loads the host,
 * offerRoutes() hands the pieces to the gateway, and startListening() opens the TLS port beside
 * the gateway's own. Once that port is open, plainPortRefusal turns away secrets sent to the plain
 * port. stop() settles waiting consents before it closes the listener, and the destructor runs it
 * too.
 */
#include "KivBrain/Assembly/PairingAssembly.h"

#include "KivBase/Files.h"
#include "KivBrain/BrainLog.h"
#include "KivKeychain/Keychain.h"
#include "KivPairing/AppleJWTVerifier.h"
#include "KivPairing/KeychainSealedStore.h"
#include "KivBase/ThreadScheduler.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/Assembly/GatewayAssembly.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Gateway/ProxyHeaders.h"
#include "KivMesh/Discovery/AvahiServiceDirectory.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/Transport/MeshServiceAdvertiser.h"
#include "KivPairing/LocalNetworkInfo.h"
#include "KivPairing/PairingAdvertiser.h"
#include "KivPairing/PairingAttemptLimit.h"
#include "KivPairing/PairingFiles.h"
#include "KivPairing/PairingHost.h"
#include "KivPairing/PairingListener.h"
#include "KivPairing/PairingManager.h"
#include "KivPairing/PairingRouter.h"
#include "KivPairing/PairingSignatures.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cstdlib>

namespace kiv::brain {

namespace {

constexpr std::size_t attestationKeyFileLimit = 4096;

// The returned function keeps a reference to the log, which must outlive every holder of it, but
// its own copy of the area, since the view passed in may not last. Area "Pairing" and message
// "ready" come out as "[Pairing] ready".
pairing::PairingLog pairingLog(BrainLog& log, std::string_view area)
{
    return [&log, area = std::string(area)](std::string_view level, std::string_view message) {
        log.emit(severityOfLevelName(level), fmt::format("[{}] {}", area, message));
    };
}

// The key the companion app shares: a deployment setting, never part of the
// program. The key file named in the environment first, else the keychain.
std::optional<std::string> attestationKey(BrainShared& shared)
{
    if (const auto& path = shared.environment.pairingAttestationKeyFile) {
        auto bytes = base::readRegularFile(*path);
        // The limit applies to the raw bytes, before trimming, so a trailing newline counts
        // towards it but does not become part of the key. A file that is missing, too large or
        // blank ends in the warning below; once a file is named, the keychain is not tried as a
        // fallback.
        if (bytes && bytes->size() <= attestationKeyFileLimit) {
            auto key = text::trimmedWhitespace(*bytes);
            if (!key.empty())
                return key;
        }
        shared.log->emit(Severity::warn, "[Pairing] The attestation key file cannot be read; pairing requests will be refused");
        return std::nullopt;
    }
    auto stored = shared.keychain->get(PairingAssembly::attestationKeyService, PairingAssembly::attestationKeyAccount);
    // The lookup has two layers: it can fail, or succeed and find no entry. Both, like an empty
    // entry, mean that no key is set up.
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
        // The path fills two fields of the module's request. An empty answer is passed on as it
        // is, so the caller can tell "not answered here" from a real response.
        auto answer = m_router->handle({ request.method, request.path, request.headers, request.body, request.clientIP, request.path, request.bearer });
        if (!answer)
            return std::nullopt;
        return PairingHTTPResponse { answer->statusCode, std::move(answer->headers), std::move(answer->body) };
    }

private:
    std::shared_ptr<pairing::PairingRouter> m_router;
};

// The system's mDNS daemon is asked only when the service is first announced.
class DeferredAnnouncer final : public mesh::MeshServiceAdvertiser {
public:
    using MakeDirectory = std::function<std::shared_ptr<mesh::ServiceDirectory>()>;

    DeferredAnnouncer(MakeDirectory makeDirectory, std::string host)
        : m_makeDirectory(std::move(makeDirectory))
        , m_host(std::move(host))
    {
    }

    void advertise(std::uint16_t port, const std::string& serviceName, const std::map<std::string, std::string>& txtRecord) override
    {
        // One lock covers both the first-time creation and the calls to the announcer, so two
        // threads cannot each make a directory, and a withdrawal cannot overlap an announcement.
        std::lock_guard lock(m_mutex);
        // Runs on the first announcement; later ones reuse the same announcer, so a changed port
        // or record replaces nothing here but goes through the same object.
        if (!m_announcer) {
            m_directory = m_makeDirectory();
            m_announcer = m_directory->advertiser(m_host, std::string(pairing::PairingAdvertiser::serviceType));
        }
        m_announcer->advertise(port, serviceName, txtRecord);
    }

    void withdraw() override
    {
        std::lock_guard lock(m_mutex);
        // A withdrawal before any announcement has nothing to take back and must not create the
        // directory just for that.
        if (m_announcer)
            m_announcer->withdraw();
    }

private:
    const MakeDirectory m_makeDirectory;
    const std::string m_host;
    std::mutex m_mutex;
    std::shared_ptr<mesh::ServiceDirectory> m_directory;
    std::shared_ptr<mesh::MeshServiceAdvertiser> m_announcer;
};

bool bindsEveryInterface(std::string_view bindHost) { return bindHost == "0.0.0.0" || bindHost == "::"; }

std::unique_ptr<pairing::PairingAdvertiser> makeAdvertiser(BrainShared& shared, std::shared_ptr<mesh::ServiceDirectory> given,
    const std::optional<std::string>& computerName)
{
    auto folder = shared.environment.meshDiscoveryDirectory;
    // Held by value because this runs at the first announcement, long after makeAdvertiser has
    // returned. A directory given by the program wins over the folder from the environment, and
    // the system's daemon is the last resort.
    DeferredAnnouncer::MakeDirectory makeDirectory = [given, folder]() -> std::shared_ptr<mesh::ServiceDirectory> {
        if (given)
            return given;
        if (folder)
            return std::make_shared<mesh::FolderServiceDirectory>(*folder);
        return std::make_shared<mesh::AvahiServiceDirectory>();
    };
    const auto& bindHost = shared.environment.bindHost;
    auto host = bindsEveryInterface(bindHost) ? pairing::localnetwork::primary() : bindHost;
    return std::make_unique<pairing::PairingAdvertiser>(pairing::PairingAdvertiser::serviceNameFor(computerName),
        std::make_shared<DeferredAnnouncer>(std::move(makeDirectory), std::move(host)), pairingLog(*shared.log, "PairingAnnouncer"));
}

// A dual-stack gateway names an IPv4 caller "::ffff:a.b.c.d".
std::string_view unmapped(std::string_view address)
{
    constexpr std::string_view mappedPrefix = "::ffff:";
    return address.starts_with(mappedPrefix) ? address.substr(mappedPrefix.size()) : address;
}

// A peer of the tailnet reaches this machine's Tailscale address, which
// tailscaled lets only its own interface carry; the same block from any
// other interface is a carrier's shared address space (RFC 6598).
bool cameOverTailnet(std::string_view clientAddress, std::string_view localAddress)
{
    // The caller's address is tested first, so this machine's Tailscale address is looked up just
    // for callers from that block.
    if (!pairing::localnetwork::isTailscaleCGNAT(unmapped(clientAddress)))
        return false;
    auto tailnetAddress = pairing::localnetwork::tailscaleIP();
    // Without a Tailscale address on this machine the answer is no, whatever the caller's address
    // looks like.
    return tailnetAddress && *tailnetAddress == unmapped(localAddress);
}

// Device tokens, codes, identity tokens and device keys go over the TLS port
// once it runs; only this machine and the tailnet (encrypted already) may
// still send them in the clear. A local proxy is a loopback peer too, but
// what it passes on (it says so with a proxy header) came over its own
// caller's network.
PlainPortRefusal plainPortRefusal(std::shared_ptr<pairing::PairingHost> host, std::shared_ptr<pairing::PairingManager> manager)
{
    // The closure shares ownership of the host and the manager, so both stay alive as long as the
    // gateway holds it. An empty result lets the request continue; a response is the refusal.
    return [host, manager](std::string_view clientAddress, std::string_view localAddress, std::string_view path,
               const RequestTrust& trust) -> std::optional<ResponseBytes> {
        auto tlsPort = host->tlsPort();
        const bool thisComputer = isLoopbackAddress(clientAddress) && !trust.forwarded;
        // While no TLS port is open there is nowhere to send the caller instead, so nothing is
        // refused.
        if (!tlsPort || thisComputer || cameOverTailnet(clientAddress, localAddress))
            return std::nullopt;
        // "/pair/status" is exempt by exact match, yet it is still refused below when it comes
        // with a device token. With TLS on port 8443, "/pair/x" from the local network gets a 403
        // saying "use TLS: port 8443".
        const bool carriesPairingSecret = path.starts_with("/pair") && path != "/pair/status";
        bool carriesDeviceToken = false;
        if (!carriesPairingSecret) {
            // Just a bearer the manager knows as a device's counts here; another token, such as
            // the program's own, does not cause a refusal.
            carriesDeviceToken = trust.bearer && manager->deviceID(*trust.bearer).has_value();
        }
        if (!carriesPairingSecret && !carriesDeviceToken)
            return std::nullopt;
        return jsonErrorResponse(403, fmt::format("use TLS: port {}", *tlsPort));
    };
}

// Call this once host, consents, identityTokens and attestation are set: the closures copy those
// pointers now and would keep null ones otherwise.
pairing::PairingRouter::Providers routerProviders(PairingAssembly& assembly, BrainShared& shared, BrainLog& log)
{
    pairing::PairingRouter::Providers providers;
#ifdef KIV_ENABLE_PAIRING_CONSENT_BYPASS
    // A debugging aid compiled only into builds that ask for it: the setting
    // and the variable must both say so, and each use is audited.
    providers.consentBypass = [&settings = shared.settings] {
        const char* allowed = std::getenv("KIV_ALLOW_PAIRING_CONSENT_BYPASS");
        return allowed && std::string_view(allowed) == "1" && settings.boolForKey("kiv.pairing.bypassConsentForDebug");
    };
#else
    (void)shared;
#endif
    providers.tailscaleIP = [] { return pairing::localnetwork::tailscaleIP(); };
    providers.tailscaleHostname = [] { return pairing::localnetwork::tailscaleHost(); };
    // The weak pointer keeps the router from prolonging the host's life; once the host is gone,
    // fingerprint and port read as absent.
    providers.tlsFingerprint = [host = std::weak_ptr(assembly.host)] {
        auto live = host.lock();
        return live ? live->tlsFingerprint() : std::nullopt;
    };
    providers.tlsPort = [host = std::weak_ptr(assembly.host)] {
        auto live = host.lock();
        return live ? live->tlsPort() : std::nullopt;
    };
    providers.challenge = [] { return std::optional<std::string>(pairing::newPairingChallenge()); };
    providers.verifyChallenge = pairing::verifyPairingChallenge;
    providers.appAttestation = [attestation = assembly.attestation](const pairing::PairingHTTPRequest& request) {
        return attestation->check(request.headers);
    };
    providers.audit = [&log](const std::string& clientIP, const std::string& method, const std::string& path, bool granted,
                          const std::string& detail) {
        // Refusals are logged as warnings, so they stand out from granted requests, which are
        // logged as information.
        log.emit(granted ? Severity::info : Severity::warn,
            fmt::format("[Pairing.audit] {} {} {} granted={} detail={}", clientIP, method, path, granted ? "yes" : "no", detail));
    };
    providers.appleJWT = [verifier = assembly.identityTokens](const std::string& token)
        -> std::expected<pairing::AppleIdentity, pairing::IdentityFailure> {
        auto claims = verifier->verify(token);
        // A failed check carries both the error code, for decisions, and its description, for
        // people to read.
        if (!claims)
            return std::unexpected(pairing::IdentityFailure { claims.error(), std::string(pairing::describe(claims.error())) });
        return pairing::AppleIdentity { claims->sub, claims->email };
    };
    providers.consent = [consents = assembly.consents](const pairing::ConsentPrompt& prompt) {
        auto decision = consents->requestWithinCap(prompt.displayName, prompt.appleIDLabel, prompt.appleSubSuffix, prompt.clientIP);
        // No decision at all means the cap on waiting requests was reached, which is told apart
        // from a denial or a timeout.
        if (!decision)
            return pairing::ConsentDecision::tooMany;
        switch (*decision) {
        case PendingPairDecision::allow: return pairing::ConsentDecision::allow;
        case PendingPairDecision::deny: return pairing::ConsentDecision::deny;
        case PendingPairDecision::timeout: break;
        }
        return pairing::ConsentDecision::timeout;
    };
    // This provider and the next hold a plain pointer, unlike the weak ones above, so the router
    // must not call them after the host is gone.
    providers.ownerProvider = [host = assembly.host.get()] { return host->boundOwnerAppleUserID(); };
    providers.ownerSetter = [host = assembly.host.get()](const std::string& appleUserID) { host->bindOwner(appleUserID); };
    providers.localMeshNodeID = [&assembly]() -> std::optional<std::string> {
        // The slot is read at each request because the node's ID may be supplied after the router
        // is built; until then the answer is empty. The assembly is held by reference and must
        // still exist when this runs.
        auto slot = assembly.localMeshNodeID.get();
        return slot ? slot() : std::nullopt;
    };
    return providers;
}

} // namespace

// Queue and scheduler given in the options take precedence over the thread-based defaults. The
// consents are built on references to both, so these two members have to be initialized first.
PairingAssembly::PairingAssembly(BrainShared& shared, const BrainOptions& options)
    : directory(shared.layout.support + "/pairing")
    , mainQueue(options.mainQueue ? options.mainQueue : std::make_shared<ThreadMainQueue>())
    , scheduler(options.scheduler ? options.scheduler : std::make_shared<ThreadScheduler>())
    , consents(std::make_shared<PendingPairConsent>(*mainQueue, *scheduler))
    , m_shared(shared)
    , m_givenRouter(options.pairingRouter)
    , m_givenVerifier(options.tokenVerifier)
{
    auto& log = *shared.log;
    auto now = [] { return time::Clock::now(); };
    // From here each piece rests on the one before: the files use the sealed store, and the
    // manager keeps its records through the files.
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
    // The key is looked up once, at construction, so one stored later is not noticed by this
    // object.
    attestation = std::make_shared<pairing::PairingAttestation>(attestationKey(shared), now);

    pairing::PairingHost::Options hostOptions;
    hostOptions.manager = manager;
    hostOptions.files = files.get();
    hostOptions.computerName = pairing::localnetwork::computerName();
    // Uses the computer name set on the line before, so that the host and the announced service
    // agree on it.
    hostOptions.advertiser = makeAdvertiser(shared, options.meshDiscovery, hostOptions.computerName);
    hostOptions.log = pairingLog(log, "Pairing");
    hostOptions.tailscaleIP = [] { return pairing::localnetwork::tailscaleIP(); };
    hostOptions.tailscaleHost = [] { return pairing::localnetwork::tailscaleHost(); };
    host = std::make_shared<pairing::PairingHost>(std::move(hostOptions));
    // Has to follow the host, the verifier and the attestation, which routerProviders copies out
    // of this half-built object.
    router = std::make_shared<pairing::PairingRouter>(manager, routerProviders(*this, shared, log));
    attempts = std::make_shared<pairing::PairingAttemptLimit>(pairingLog(log, "PairingListener"));
}

PairingAssembly::~PairingAssembly() { stop(); }

void PairingAssembly::start()
{
    // Comes before the count below, so the log reports the devices as they stand after the host is
    // set up.
    host->bootstrap();
    const auto count = manager->listDevices().size();
    m_shared.log->emit(Severity::debug, fmt::format("[Pairing] Pairing ready — {} paired device(s)", count));
    // A missing key does not stop the start; devices already paired are still served, and the
    // message tells how to let new ones in.
    if (!attestation->configured())
        m_shared.log->emit(Severity::info, "[Pairing] No app attestation key is set up: companion pairing requests are refused; set KIV_PAIRING_ATTESTATION_KEY_FILE to the file holding the key to let phones pair");
}

void PairingAssembly::offerRoutes(GatewayServices& services) const
{
    // A router from the options replaces the built-in one entirely; the two are not combined.
    services.pairingRouter = m_givenRouter ? m_givenRouter : std::make_shared<GatewayPairingRouter>(router);
    // A verifier the program brings (the desktop's in-app token) opens the
    // gateway beside the paired devices' tokens, not instead of them.
    services.tokenVerifier = [manager = manager, given = m_givenVerifier](const std::string& token) {
        // Either verifier is enough. The given one is asked first, and skipped when the program
        // brought none.
        return (given && given(token)) || manager->verifyToken(token);
    };
    // Passed separately as well, so the gateway can tell the program's own token from a paired
    // device's; it may be empty.
    services.programTokenVerifier = m_givenVerifier;
    services.pairingManager = manager;
    services.pairingHost = host;
    services.plainPortRefusal = plainPortRefusal(host, manager);
    services.admitPairingAttempt = [attempts = attempts](const std::string& address) { return attempts->admit(address); };
    services.pairConsents = { mainQueue, consents };
}

void PairingAssembly::startListening(pairing::PairingListener::Forward forward, std::uint16_t gatewayPort, PortSource gatewayPortSource,
    std::shared_ptr<net::ConnectionBudget> budget)
{
    const auto setting = m_shared.settings.objectForKey(tlsPortKey);
    // A gateway on 8080 gives 8081. After 65535 there is no next port, and 0 lets the system
    // choose one.
    auto port = static_cast<std::uint16_t>(gatewayPort == 65535 ? 0 : gatewayPort + 1);
    std::string origin = fmt::format("the gateway's port {}, {}, plus one", gatewayPort, GatewayAssembly::describedSource(gatewayPortSource));
    if (setting && setting->is_number_integer()) {
        const auto chosen = setting->get<std::int64_t>();
        // The range is checked on the wide integer before narrowing; otherwise 65537 would turn
        // into port 1. A value outside it, or one that is not an integer, leaves the default port
        // and its origin in place, while 0 is accepted and leaves the choice to the system.
        if (chosen >= 0 && chosen <= 65535) {
            port = static_cast<std::uint16_t>(chosen);
            origin = fmt::format("set by {}", tlsPortKey);
        }
    }
    pairing::PairingListener::Settings settings;
    settings.bindHost = m_shared.environment.bindHost;
    settings.port = port;
    settings.portOrigin = std::move(origin);
    settings.portPlace = fmt::format("{} in {}", tlsPortKey, m_shared.layout.settingsFile());
    settings.log = pairingLog(*m_shared.log, "PairingListener");
    settings.budget = std::move(budget);
    // When the listener does not open, the method ends here and the messages below, which speak of
    // an open port, are not written.
    if (!host->startListener(std::move(settings), std::move(forward)))
        return;
    // The port is asked of the host and not taken from the settings, where it may be 0.
    m_shared.log->emit(Severity::info, fmt::format("[Pairing] Pairing TLS port {} is open for paired devices", host->tlsPort().value_or(0)));
    m_shared.log->emitDebug([&] { return fmt::format("[Pairing] Pairing TLS certificate {}", host->tlsFingerprint().value_or("")); });
}

// Also run by the destructor, so it must bear being called twice. Consents are dismissed on the
// main queue's thread: directly when already there, otherwise by a posted task with its own share
// of them, which keeps them alive until it runs.
void PairingAssembly::stop()
{
    // A phone still waiting for the owner is answered before its connection goes.
    if (mainQueue->isMainThread())
        consents->dismissAll();
    else
        mainQueue->post([consents = consents] { consents->dismissAll(); });
    host->stopListener();
    host->stopAdvertising();
}

} // namespace kiv::brain
