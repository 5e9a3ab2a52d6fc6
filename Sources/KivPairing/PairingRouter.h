#pragma once

#include "KivBase/Time.h"
#include "KivPairing/AppleJWTVerifier.h"
#include "KivPairing/PairingManager.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::pairing {

struct PairingHTTPRequest {
    std::string method;
    std::string path; // the target; a query after "?" plays no part
    std::map<std::string, std::string> headers; // lower-case names, trimmed values
    std::string body;
    std::string clientIP;
    // The request target as sent, its query included.
    std::string target;
    // The bearer token the gateway's request reader found in the head (the
    // first Authorization line, of the Bearer scheme in any case), trimmed,
    // possibly empty; the header map above is not read for it.
    std::optional<std::string> bearer {};

    // The body when it is a JSON object.
    std::optional<nlohmann::json> jsonBody() const;
};

struct PairingHTTPResponse {
    int statusCode { 200 };
    std::map<std::string, std::string> headers;
    std::string body;

    static PairingHTTPResponse json(const nlohmann::json& object, int status = 200);
    static PairingHTTPResponse error(std::string_view message, int status);
};

struct AppleIdentity {
    std::string sub;
    std::optional<std::string> email;
};

// Why an identity token was refused, for the status route's answers: the
// verifier's case, or a failure that is not one of its cases.
struct IdentityFailure {
    std::optional<AppleJWTError> appleError;
    std::string description;
};

// What the owner is asked before a phone pairs by its Apple account.
struct ConsentPrompt {
    std::string displayName;
    std::string appleIDLabel;
    std::string appleSubSuffix;
    std::string clientIP;
};

// The owner's answer; `tooMany` when no prompt could be opened.
enum class ConsentDecision { allow, deny, timeout, tooMany };

// Serves the companion app's "/pair" routes over the pairing manager. The
// decisions it does not own (attestation, the identity token, the owner,
// challenges, the audit) come in as providers.
class PairingRouter {
public:
    static constexpr std::size_t maxBodyBytes = 64 * 1024;
    static constexpr std::size_t maxDeviceNameScalars = 64;
    static constexpr std::chrono::seconds attemptSpacing { 1 };
    static constexpr std::size_t maxMeshBindingBodyBytes = 16 * 1024;
    // How far a mesh-id binding's issue time may be from now; a signature
    // is taken once within it.
    static constexpr std::chrono::seconds meshBindingSkew { 300 };
    static constexpr std::string_view meshBindingTagV1 = "kiv-pair-mesh-id-v1|";
    static constexpr std::string_view meshBindingTagV2 = "kiv-pair-mesh-id-v2|";
    // The description the default identity-token provider fails with.
    static constexpr std::string_view validatorNotConfigured = "Auth validator not configured";

    struct Providers {
        std::function<bool(const PairingHTTPRequest&)> appAttestation { [](const PairingHTTPRequest&) { return true; } };
        std::function<std::optional<std::string>()> tailscaleIP { [] { return std::nullopt; } };
        std::function<std::optional<std::string>()> tailscaleHostname { [] { return std::nullopt; } };
        std::function<std::optional<std::string>()> tlsFingerprint { [] { return std::nullopt; } };
        std::function<std::optional<std::uint16_t>()> tlsPort { [] { return std::nullopt; } };
        std::function<std::optional<std::string>()> challenge { [] { return std::nullopt; } };
        std::function<bool(const std::string& challenge, const std::string& response, const std::string& publicKey)> verifyChallenge {
            [](const std::string&, const std::string&, const std::string&) { return false; }
        };
        std::function<void(const std::string& clientIP, const std::string& method, const std::string& path, bool granted,
            const std::string& detail)>
            audit { [](const std::string&, const std::string&, const std::string&, bool, const std::string&) {} };
        std::function<std::expected<AppleIdentity, IdentityFailure>(const std::string& identityToken)> appleJWT {
            [](const std::string&) -> std::expected<AppleIdentity, IdentityFailure> {
                return std::unexpected(IdentityFailure { std::nullopt, std::string(validatorNotConfigured) });
            }
        };
        std::function<std::optional<std::string>()> ownerProvider { [] { return std::nullopt; } };
        // Waits for the owner; without a queue every request is denied.
        std::function<ConsentDecision(const ConsentPrompt&)> consent { [](const ConsentPrompt&) { return ConsentDecision::deny; } };
        // The developer's switch that skips the prompt.
        std::function<bool()> consentBypass { [] { return false; } };
        std::function<void(const std::string&)> ownerSetter { [](const std::string&) {} };
        std::function<time::TimePoint()> now { [] { return time::Clock::now(); } };
        // This host's own mesh node id, which a device's binding may name.
        std::function<std::optional<std::string>()> localMeshNodeID { [] { return std::nullopt; } };
    };

    PairingRouter(std::shared_ptr<PairingManager> manager, Providers providers);

    // Whether a method and path pair is one of the router's routes.
    static bool handles(std::string_view method, std::string_view target);
    static std::string_view splitPathAndQuery(std::string_view target);
    // Drops scalars below U+0020 and default-ignorable ones, keeps the first 64.
    static std::string sanitizeDeviceName(std::string_view name);

    // Nothing for a request that is not one of the routes.
    std::optional<PairingHTTPResponse> handle(const PairingHTTPRequest& request);

private:
    PairingHTTPResponse handlePair(const PairingHTTPRequest& request);
    PairingHTTPResponse handlePairVerify(const PairingHTTPRequest& request);
    PairingHTTPResponse handleAuthPair(const PairingHTTPRequest& request);
    PairingHTTPResponse handleAutoPair(const PairingHTTPRequest& request);
    void addReachability(nlohmann::json& answer, bool withTLS) const;
    PairingHTTPResponse handlePairStatus(const PairingHTTPRequest& request);
    PairingHTTPResponse handlePairMeshID(const PairingHTTPRequest& request);
    // False when the signature was already taken within its window.
    bool admitMeshBindingSignature(const std::string& signatureHex, time::TimePoint now);
    // False when the address made a pairing attempt less than a second ago.
    bool admitAttempt(const std::string& clientIP);

    std::shared_ptr<PairingManager> m_manager;
    Providers m_providers;
    std::mutex m_attemptsMutex;
    std::map<std::string, time::TimePoint> m_lastAttempt;
    std::mutex m_bindingsMutex;
    // Signatures of accepted bindings, until their window has passed.
    std::map<std::string, time::TimePoint> m_seenBindingSignatures;
};

} // namespace kiv::pairing
