/*
 * Answers a companion app's pairing requests. Control enters through handle, which declines
 * foreign routes, caps the body size and passes the request to the handler for its route. The
 * handlers read string fields out of the parsed body, ask the manager for the pairing itself and
 * the providers for outside decisions, and build a JSON answer; a refusal is an object with an
 * "error" text and a status. The code and auth-token routes share a per-address record of recent
 * attempts, guarded by its own mutex. Checks run from cheap to costly, so a malformed request is
 * turned away before it counts as an attempt.
 */
#include "KivPairing/PairingRouter.h"

#include "KivBase/Json.h"
#include "KivBase/JsonShapes.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kiv::pairing {

namespace {

constexpr std::string_view bearerScheme = "bearer ";
// Counted in bytes, for the subject ending shown in the status answer.
constexpr std::size_t subjectSuffixLength = 6;
// The size above which admitAttempt clears out old addresses before it adds another.
constexpr std::size_t attemptMemoryLimit = 4096;

// Null for a missing key and for a value of another type; an empty string is still a hit, so
// callers that need text test for it themselves. The pointer refers into `object`, which is why
// the handlers keep the parsed body in a local for as long as they use its fields.
const nlohmann::json* stringField(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return nullptr;
    return &*found;
}

// A text no longer than `count` comes back whole, which also keeps the subtraction from wrapping
// below zero.
std::string suffixOf(std::string_view text, std::size_t count) { return std::string(text.size() > count ? text.substr(text.size() - count) : text); }

// One refusal in two wordings: `audit` goes to the audit provider with the detail, `message` goes
// back to the caller.
struct StatusRefusal {
    std::string audit;
    std::string message;
};

StatusRefusal statusRefusalFor(const IdentityFailure& failure)
{
    const std::string prefix = "Apple JWT rejected on status: ";
    if (failure.appleError) {
        switch (*failure.appleError) {
        case AppleJWTError::malformedToken:
            return { prefix + "malformed token", "Apple identity token malformed" };
        case AppleJWTError::expired:
            return { prefix + "expired", "Apple identity token expired" };
        case AppleJWTError::wrongIssuer:
            return { prefix + "wrong issuer", "Apple identity token wrong issuer" };
        case AppleJWTError::wrongAudience:
            return { prefix + "wrong audience", "Apple identity token wrong audience" };
        default:
            break;
        }
    }
    // Reached by a failure without a verifier case and by the cases not singled out above. A bad
    // signature, for example, keeps its description in the audit while the caller reads only
    // "invalid".
    return { prefix + failure.description, "Apple identity token invalid" };
}

// As StatusRefusal, but with its own status; an empty `audit` means that no audit entry is
// written.
struct AutoRefusal {
    std::optional<std::string> audit;
    int status;
    std::string message;
};

AutoRefusal autoRefusalFor(const IdentityFailure& failure)
{
    const std::string prefix = "Apple JWT rejected: ";
    if (!failure.appleError) {
        // The default provider is recognised by its description text, so this comparison relies on
        // both sides using the same constant. It yields 501 because the host lacks a validator,
        // whereas a refused token yields 403.
        if (failure.description == PairingRouter::validatorNotConfigured)
            return { std::nullopt, 501, "Auto-pair not configured on this host" };
        return { prefix + failure.description, 403, "Apple Sign-In verification failed" };
    }
    // Comes after the test above because it dereferences appleError.
    const auto detail = prefix + std::string(describe(*failure.appleError));
    switch (*failure.appleError) {
    case AppleJWTError::malformedToken: return { prefix + "malformed token", 403, "Apple identity token malformed" };
    case AppleJWTError::expired: return { prefix + "expired", 403, "Apple identity token expired" };
    case AppleJWTError::wrongIssuer: return { prefix + "wrong issuer", 403, "Apple identity token wrong issuer" };
    case AppleJWTError::wrongAudience: return { prefix + "wrong audience", 403, "Apple identity token wrong audience" };
    case AppleJWTError::unsupportedAlgorithm: return { detail, 403, "Apple identity token unsupported algorithm" };
    case AppleJWTError::kidNotFound: return { detail, 403, "Apple identity token key not found" };
    case AppleJWTError::jwksFetchFailed: return { detail, 403, "Apple identity token key fetch failed" };
    case AppleJWTError::invalidSignature: return { detail, 403, "Apple identity token signature invalid" };
    case AppleJWTError::payloadDecodeFailed: return { detail, 403, "Apple identity token payload decode failed" };
    case AppleJWTError::secKeyCreationFailed: return { detail, 403, "Apple identity token key creation failed" };
    case AppleJWTError::offlineNoCache: return { detail, 403, "Apple identity token keys unavailable offline" };
    }
    // Catches a value that matches no case, so the function returns something for it too.
    return { detail, 403, "Apple Sign-In verification failed" };
}

// The first `count` or last `count` scalars of a text, never half of one.
std::string scalarsOf(std::string_view text, std::size_t count, bool fromEnd)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so each byte that is not one starts a
        // scalar. For C3 A9, C3 masks to C0 and is recorded, while A9 masks to 80 and is skipped.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    // Also keeps the two index computations below in range: past this point there are more starts
    // than `count`.
    if (starts.size() <= count)
        return std::string(text);
    // With "abcdefgh" and a count of 6 there are 8 starts, so the cut is at starts[2] and the
    // result is "cdefgh".
    if (fromEnd)
        return std::string(text.substr(starts[starts.size() - count]));
    // starts[count] is the first byte of the scalar after the last one kept.
    return std::string(text.substr(0, starts[count]));
}

// Accepts either spelling of a field. The fallback is used when `key` is absent or not a string;
// an empty string under `key` still wins and is left for the caller to refuse.
const nlohmann::json* stringFieldOr(const nlohmann::json& body, std::string_view key, std::string_view fallback)
{
    auto found = body.find(key);
    if (found != body.end() && found->is_string())
        return &*found;
    found = body.find(fallback);
    return found != body.end() && found->is_string() ? &*found : nullptr;
}

// Leaves the device's token out, since this goes into a status answer. A device never seen has no
// "last_seen" key and is not recent.
nlohmann::json deviceSummary(const PairedDevice& device, TimePoint now)
{
    nlohmann::json summary { { "id", device.id }, { "name", device.name }, { "paired_at", pairingDateText(device.pairedAt) },
        { "is_recent", device.isRecent(now) } };
    if (device.lastSeen)
        summary["last_seen"] = pairingDateText(*device.lastSeen);
    return summary;
}

} // namespace

// Parses anew on every call, so a handler calls it once and holds on to the result.
std::optional<nlohmann::json> PairingHTTPRequest::jsonBody() const
{
    return json::parseObject(body);
}

PairingHTTPResponse PairingHTTPResponse::json(const nlohmann::json& object, int status)
{
    // Name lookup before "::" ignores functions, so json::dump means the namespace of the JSON
    // helpers and not this member of the same name.
    return PairingHTTPResponse { status, { { "Content-Type", "application/json" } }, json::dump(object) };
}

PairingHTTPResponse PairingHTTPResponse::error(std::string_view message, int status)
{
    return json(nlohmann::json { { "error", message } }, status);
}

// The manager must not be null, as the handlers dereference it directly.
PairingRouter::PairingRouter(std::shared_ptr<PairingManager> manager, Providers providers)
    : m_manager(std::move(manager))
    , m_providers(std::move(providers))
{
}

// Without a '?' find gives npos and the whole target is returned. The view refers into `target`,
// so that text has to outlive it.
std::string_view PairingRouter::splitPathAndQuery(std::string_view target) { return target.substr(0, target.find('?')); }

// The method matches in any case, the path only exactly: "post /pair?x=1" is a route, "POST
// /pair/" is not.
bool PairingRouter::handles(std::string_view method, std::string_view target)
{
    const auto upper = text::asciiUppercased(method);
    const auto path = splitPathAndQuery(target);
    return (upper == "POST" && (path == "/pair" || path == "/pair/verify" || path == "/pair/auth" || path == "/pair/auto"))
        || (upper == "GET" && path == "/pair/status") || (upper == "PUT" && path == "/pair/mesh-id");
}

std::string PairingRouter::sanitizeDeviceName(std::string_view name)
{
    std::string out;
    // Counts the scalars kept, not those read, so dropped ones do not use up the limit.
    std::size_t kept = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    // ICU's macros index with int32_t; the body limit in handle keeps names from requests far
    // below its range.
    const auto length = static_cast<int32_t>(name.size());
    int32_t offset = 0;
    while (offset < length && kept < maxDeviceNameScalars) {
        const int32_t start = offset;
        UChar32 scalar = 0;
        // Moves `offset` past the sequence and gives a negative scalar for malformed UTF-8, which
        // the "< 0x20" test below then drops along with control characters. A zero-width space is
        // removed by the property test, so "My", U+200B, "Phone" becomes "MyPhone".
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0x20 || u_hasBinaryProperty(scalar, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            continue;
        // Copies the original bytes between the two offsets, so nothing needs encoding again.
        out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        ++kept;
    }
    return out;
}

std::optional<PairingHTTPResponse> PairingRouter::handle(const PairingHTTPRequest& request)
{
    // Comes first, so that a foreign request gets no answer at all, however large its body. The
    // dispatch below leans on it: one PUT path and one GET path exist, so for those the method
    // alone picks the handler.
    if (!handles(request.method, request.path))
        return std::nullopt;
    // A body of exactly 65536 bytes still passes.
    if (request.body.size() > maxBodyBytes)
        return PairingHTTPResponse::error("Request body too large", 413);
    const auto upper = text::asciiUppercased(request.method);
    const auto path = splitPathAndQuery(request.path);
    if (upper == "PUT")
        return handlePairMeshID(request);
    if (upper == "GET") {
        // handlePairStatus does not ask for attestation itself, so it has to happen before the
        // call.
        if (!m_providers.appAttestation(request))
            return PairingHTTPResponse::error("Invalid app attestation \u2014 only official Kiv apps can query status", 403);
        return handlePairStatus(request);
    }
    if (path == "/pair")
        return handlePair(request);
    if (path == "/pair/verify")
        return handlePairVerify(request);
    if (path == "/pair/auto")
        return handleAutoPair(request);
    // "/pair/auth" is the one POST route left at this point.
    return handleAuthPair(request);
}

// Spaces out attempts per address. Only an admitted attempt moves the stored time, so refused ones
// do not extend the wait: with attempts at 0.0, 0.6 and 1.0 seconds, the first and the third are
// admitted.
bool PairingRouter::admitAttempt(const std::string& clientIP)
{
    const auto now = m_providers.now();
    std::lock_guard lock(m_attemptsMutex);
    // Entries at least one spacing old could no longer refuse anyone, so forgetting them changes
    // no outcome.
    if (m_lastAttempt.size() > attemptMemoryLimit)
        std::erase_if(m_lastAttempt, [now](const auto& entry) { return now - entry.second >= attemptSpacing; });
    // Inserts only when the address is new; otherwise `last` points at the stored entry and
    // `first` is false.
    auto [last, first] = m_lastAttempt.try_emplace(clientIP, now);
    if (first)
        return true;
    // The second condition covers a stored time ahead of `now`, from a clock set back or a thread
    // that read the clock later but took the lock sooner. The difference is then negative, and
    // without the condition the address would be refused until the clock caught up.
    if (now - last->second < attemptSpacing && now >= last->second)
        return false;
    last->second = now;
    return true;
}

// Pairs by code. The attempt is counted after the fields are checked and before the code is tried,
// so a request without its fields costs the caller no wait, while each guess at a code does.
PairingHTTPResponse PairingRouter::handlePair(const PairingHTTPRequest& request)
{
    if (!m_providers.appAttestation(request))
        return PairingHTTPResponse::error("Invalid app attestation \u2014 only official Kiv apps can pair", 403);
    auto body = request.jsonBody();
    const auto* code = body ? stringField(*body, "code") : nullptr;
    const auto* deviceName = body ? stringField(*body, "deviceName") : nullptr;
    if (!code || !deviceName)
        return PairingHTTPResponse::error("Missing 'code' or 'deviceName'", 400);
    if (!admitAttempt(request.clientIP))
        return PairingHTTPResponse::error("Too many pairing attempts", 429);
    const auto name = sanitizeDeviceName(deviceName->get_ref<const std::string&>());
    m_manager->sweepExpiredCode();
    auto paired = m_manager->pair(code->get_ref<const std::string&>(), name);
    if (!paired) {
        // The distinction reaches the audit only; the caller gets the same answer for both kinds
        // of refusal and cannot tell them apart.
        const bool exhausted = paired.error() == PairingManager::CodeRefusal::attemptsExhausted;
        m_providers.audit(request.clientIP, "POST", "/pair", false,
            exhausted ? fmt::format("Pairing code expired after {} failed attempts", PairingManager::maxFailedCodeAttempts) : "Invalid pairing code");
        return PairingHTTPResponse::error("Invalid or expired pairing code", 403);
    }
    m_providers.audit(request.clientIP, "POST", "/pair", true, "Paired: " + name);
    nlohmann::json answer { { "token", paired->token }, { "deviceId", paired->deviceId } };
    // This and the following keys appear only when their provider has a value; they are left out,
    // never null.
    if (auto ip = m_providers.tailscaleIP())
        answer["tailscaleIP"] = *ip;
    if (auto host = m_providers.tailscaleHostname())
        answer["tailscaleHostname"] = *host;
    if (auto fingerprint = m_providers.tlsFingerprint())
        answer["tlsCertFingerprint"] = *fingerprint;
    if (auto port = m_providers.tlsPort())
        answer["tlsPort"] = *port;
    if (auto challenge = m_providers.challenge()) {
        answer["challenge"] = *challenge;
        // Stored under the new device's id, because handlePairVerify later looks it up by that id.
        // It must be the very challenge sent in the answer, or the device's response could not
        // match.
        m_manager->storePendingChallenge(paired->deviceId, *challenge);
    }
    return PairingHTTPResponse::json(answer);
}

// Checks a token and, when the request also carries a challenge response, registers the device's
// public key. A bad token is a normal 200 answer with "valid" false; 400 is kept for a request
// without a token.
PairingHTTPResponse PairingRouter::handlePairVerify(const PairingHTTPRequest& request)
{
    auto body = request.jsonBody();
    const auto* token = body ? stringField(*body, "token") : nullptr;
    if (!token)
        return PairingHTTPResponse::error("Missing 'token'", 400);
    const auto& tokenText = token->get_ref<const std::string&>();
    if (!m_manager->verifyToken(tokenText))
        return PairingHTTPResponse::json({ { "valid", false } });
    nlohmann::json answer { { "valid", true } };
    if (auto ip = m_providers.tailscaleIP())
        answer["tailscaleIP"] = *ip;
    if (auto host = m_providers.tailscaleHostname())
        answer["tailscaleHostname"] = *host;
    const auto* response = stringField(*body, "challengeResponse");
    const auto* publicKey = stringField(*body, "publicKey");
    const auto* deviceId = stringField(*body, "deviceId");
    // All three fields are needed for the challenge step. With any of them missing the answer is
    // the token's verdict alone, without "keyRegistered".
    if (!response || !publicKey || !deviceId)
        return PairingHTTPResponse::json(answer);
    const auto& id = deviceId->get_ref<const std::string&>();
    // The token has to belong to the device named in the body; otherwise the token of one device
    // could register a key for another.
    if (m_manager->deviceID(tokenText) != id)
        return PairingHTTPResponse::json(answer);
    const auto& key = publicKey->get_ref<const std::string&>();
    const auto answered = m_manager->answerPendingChallenge(
        id, [&](const std::string& challenge) { return m_providers.verifyChallenge(challenge, response->get_ref<const std::string&>(), key); });
    // Nothing was decided about a key here, so "valid" stays true and "keyRegistered" is absent,
    // which differs from a false one.
    if (answered == PairingManager::ChallengeAnswer::none)
        return PairingHTTPResponse::json(answer);
    const bool registered = answered == PairingManager::ChallengeAnswer::accepted;
    // The key is stored only after the response was accepted, and it is the same key the response
    // was checked against.
    if (registered)
        m_manager->storeDevicePublicKey(id, key);
    // A signature that does not verify is a failed verification, whatever
    // the token says.
    if (!registered)
        answer["valid"] = false;
    answer["keyRegistered"] = registered;
    return PairingHTTPResponse::json(answer);
}

PairingHTTPResponse PairingRouter::handleAuthPair(const PairingHTTPRequest& request)
{
    if (!m_providers.appAttestation(request))
        return PairingHTTPResponse::error("Invalid app attestation \u2014 only official Kiv apps can pair", 403);
    auto body = request.jsonBody();
    const auto* authToken = body ? stringField(*body, "auth_token") : nullptr;
    const auto* deviceName = body ? stringField(*body, "device_name") : nullptr;
    // Empty strings are refused like missing ones, which stringField alone would let through.
    if (!authToken || !deviceName || authToken->get_ref<const std::string&>().empty() || deviceName->get_ref<const std::string&>().empty())
        return PairingHTTPResponse::error("Missing 'auth_token' or 'device_name'", 400);
    if (!admitAttempt(request.clientIP))
        return PairingHTTPResponse::error("Too many pairing attempts", 429);
    const auto name = sanitizeDeviceName(deviceName->get_ref<const std::string&>());
    auto paired = m_manager->authPair(authToken->get_ref<const std::string&>(), name);
    if (!paired) {
        // A host without a validator is a matter of setup, not a rejected token, so it gets 501
        // and no audit entry.
        if (paired.error().kind == PairingManager::AuthFailure::Kind::authValidatorNotConfigured)
            return PairingHTTPResponse::error("Auth pairing not configured on this host", 501);
        // The reason goes to the audit, while the caller reads a fixed text.
        m_providers.audit(request.clientIP, "POST", "/pair/auth", false, "Auth rejected: " + paired.error().text);
        return PairingHTTPResponse::error("Auth token rejected", 401);
    }
    m_providers.audit(request.clientIP, "POST", "/pair/auth", true, fmt::format("Auth-paired: {} ({})", name, paired->email));
    return PairingHTTPResponse::json(
        { { "token", paired->token }, { "device_id", paired->deviceId }, { "user_id", paired->userID }, { "email", paired->email }, { "status", "paired" } });
}

// Adds only what the providers know, so absent keys mean unknown. handleAutoPair asks for the TLS
// pair when it answers for a new device and not for an existing one.
void PairingRouter::addReachability(nlohmann::json& answer, bool withTLS) const
{
    if (auto ip = m_providers.tailscaleIP())
        answer["tailscaleIP"] = *ip;
    if (auto name = m_providers.tailscaleHostname())
        answer["tailscaleHostname"] = *name;
    if (!withTLS)
        return;
    if (auto fingerprint = m_providers.tlsFingerprint())
        answer["tlsCertFingerprint"] = *fingerprint;
    if (auto port = m_providers.tlsPort())
        answer["tlsPort"] = *port;
}

// Pairs by Apple identity. The order is: verify the token, compare with the owner, ask for consent
// unless it can be skipped, compare with the owner again, then renew an existing device or create
// a new one.
PairingHTTPResponse PairingRouter::handleAutoPair(const PairingHTTPRequest& request)
{
    constexpr std::string_view path = "/pair/auto";
    if (!m_providers.appAttestation(request))
        return PairingHTTPResponse::error("Invalid app attestation \u2014 only official Kiv apps can pair", 403);
    auto body = request.jsonBody();
    const auto* authToken = body ? stringFieldOr(*body, "auth_token", "authToken") : nullptr;
    const auto* rawName = body ? stringFieldOr(*body, "device_name", "deviceName") : nullptr;
    if (!authToken || !rawName || authToken->get_ref<const std::string&>().empty() || rawName->get_ref<const std::string&>().empty())
        return PairingHTTPResponse::error("Missing 'auth_token' or 'device_name'", 400);
    // Cleaned before any use, so the name compared with the stored devices, shown in the prompt
    // and given to the manager is the same text.
    const auto name = sanitizeDeviceName(rawName->get_ref<const std::string&>());
    auto audit = [&](bool granted, const std::string& detail) { m_providers.audit(request.clientIP, "POST", std::string(path), granted, detail); };

    auto identity = m_providers.appleJWT(authToken->get_ref<const std::string&>());
    if (!identity) {
        auto refusal = autoRefusalFor(identity.error());
        if (refusal.audit)
            audit(false, *refusal.audit);
        return PairingHTTPResponse::error(refusal.message, refusal.status);
    }
    const auto& sub = identity->sub;
    // An empty subject would match every unbound device and bind none.
    if (sub.empty()) {
        audit(false, "Apple JWT rejected: empty subject");
        return PairingHTTPResponse::error("Apple Sign-In verification failed", 403);
    }
    // Remembered from before the prompt: it decides both whether the prompt can be skipped and
    // whether this request sets the owner.
    const bool ownerAtStart = m_providers.ownerProvider().has_value();
    m_manager->bootstrap();
    // A snapshot that may be old by the time the owner answers the prompt; the result of
    // renewToken below is tested for that reason too.
    const auto devices = m_manager->listDevices();
    // The name must match in either mode. A device bound to another account never matches; one
    // bound to none matches only when `unboundCounts` is true.
    auto sameName = [&](const PairedDevice& device, bool unboundCounts) {
        return device.name == name && ((unboundCounts && !device.appleUserID) || (device.appleUserID && *device.appleUserID == sub));
    };
    // Only a device already bound to this account skips the prompt: binding
    // an unbound one is the owner's call.
    const bool boundReturning = std::any_of(devices.begin(), devices.end(), [&](const PairedDevice& device) { return sameName(device, false); });
    // A phone of another account is turned away here, before the owner is disturbed with a prompt.
    if (ownerAtStart) {
        if (auto owner = m_providers.ownerProvider(); owner && *owner != sub) {
            audit(false, "Owner mismatch");
            return PairingHTTPResponse::error("This Mac is bound to a different Apple account", 403);
        }
    }
    if (m_providers.consentBypass()) {
        // Recorded as granted, so the audit shows that no prompt was involved.
        audit(true, "Consent bypass enabled by kiv.pairing.bypassConsentForDebug");
        if (!ownerAtStart)
            m_providers.ownerSetter(sub);
    } else if (!(ownerAtStart && boundReturning)) {
        // Shown to the owner in place of an email the identity lacks: for the subject
        // "001234.abcdef" the label ends in "abcdef", and the separate suffix below is "cdef".
        const auto label = identity->email && !identity->email->empty() ? *identity->email : "phone sign-in \u2026" + scalarsOf(sub, 6, true);
        // Waits for the owner's answer. Every decision except `allow` ends the request here with
        // its own status.
        switch (m_providers.consent({ name, label, scalarsOf(sub, 4, true), request.clientIP })) {
        case ConsentDecision::tooMany:
            audit(false, "Too many pending pair requests");
            return PairingHTTPResponse::error("Too many pending pair requests", 429);
        case ConsentDecision::deny:
            audit(false, "User denied consent");
            return PairingHTTPResponse::error("Pair request denied by Mac owner", 403);
        case ConsentDecision::timeout:
            audit(false, "Consent timeout (60s)");
            return PairingHTTPResponse::error("Pair request timed out without owner confirmation", 408);
        case ConsentDecision::allow:
            break;
        }
        // Read again because another request may have set an owner while the prompt was open; a
        // consent given meanwhile must not override that.
        if (auto owner = m_providers.ownerProvider(); owner && *owner != sub) {
            audit(false, "Owner mismatch (post-consent)");
            return PairingHTTPResponse::error("This Mac is bound to a different Apple account", 403);
        }
        if (!ownerAtStart)
            m_providers.ownerSetter(sub);
    }

    auto existing = std::find_if(devices.begin(), devices.end(), [&](const PairedDevice& device) { return sameName(device, true); });
    if (existing != devices.end()) {
        if (!existing->appleUserID)
            m_manager->bindAppleUserIDIfMissing(existing->id, sub);
        // A returning phone gets a new token; whoever kept the old one is locked out.
        auto token = m_manager->renewToken(existing->id);
        // When no token comes back for the listed device, control falls through and the phone is
        // paired as a new one.
        if (token) {
            audit(true, "Re-paired existing: " + name);
            nlohmann::json answer { { "token", *token }, { "deviceId", existing->id }, { "status", "existing" } };
            addReachability(answer, false);
            return PairingHTTPResponse::json(answer);
        }
    }
    auto paired = m_manager->autoPair(name, sub);
    // Only the first 8 scalars of the subject enter the audit, "001234.a" for "001234.abcdef".
    audit(true, fmt::format("Auto-paired: {} (Apple sub {}\u2026)", name, scalarsOf(sub, 8, false)));
    nlohmann::json answer { { "token", paired.token }, { "deviceId", paired.deviceId }, { "status", "new" } };
    addReachability(answer, true);
    return PairingHTTPResponse::json(answer);
}

// Gives two kinds of answer. Without a bearer token it holds just the overall state and the number
// of all devices; with a verified one it lists the devices bound to that Apple account.
PairingHTTPResponse PairingRouter::handlePairStatus(const PairingHTTPRequest& request)
{
    const auto devices = m_manager->listDevices();
    const auto account = m_manager->currentUserAccount();
    const auto& token = request.bearer;
    if (!token || token->empty())
        return PairingHTTPResponse::json({ { "paired", account.has_value() }, { "device_count", devices.size() } });
    auto identity = m_providers.appleJWT(*token);
    if (!identity) {
        auto refusal = statusRefusalFor(identity.error());
        m_providers.audit(request.clientIP, "GET", "/pair/status", false, refusal.audit);
        return PairingHTTPResponse::error(refusal.message, 403);
    }
    // An empty subject would match every device: no account owns them all.
    if (identity->sub.empty()) {
        m_providers.audit(request.clientIP, "GET", "/pair/status", false, "Apple JWT rejected on status: empty subject");
        return PairingHTTPResponse::error("Apple identity token invalid", 403);
    }
    // Read once, so all summaries judge "is_recent" against the same moment.
    const auto now = m_providers.now();
    auto visible = nlohmann::json::array();
    const PairedDevice* first = nullptr;
    for (const auto& device : devices) {
        // Unbound devices are skipped as well: they belong to no account and so are not listed for
        // any.
        if (!device.appleUserID || *device.appleUserID != identity->sub)
            continue;
        // Points into `devices`, a local that lives until the answer is built.
        if (!first)
            first = &device;
        visible.push_back(deviceSummary(device, now));
    }
    // Here "paired" and "device_count" speak of the caller's own devices, unlike in the tokenless
    // answer. "user_id" and "email" come from the linked account and are null without one, so both
    // keys are always present.
    nlohmann::json answer { { "paired", first != nullptr }, { "device_count", visible.size() }, { "devices", visible },
        { "apple_sub_scoped", true }, { "apple_sub_suffix", suffixOf(identity->sub, subjectSuffixLength) },
        { "user_id", account ? nlohmann::json(account->userID) : nlohmann::json(nullptr) },
        { "email", account ? nlohmann::json(account->email) : nlohmann::json(nullptr) } };
    // With several matching devices, these keys name the first in the manager's list order.
    if (first) {
        answer["deviceId"] = first->id;
        answer["deviceName"] = first->name;
    }
    // The date the account was linked, not a device's; each entry in "devices" carries its own
    // "paired_at".
    if (account)
        answer["paired_at"] = pairingDateText(account->pairedAt);
    return PairingHTTPResponse::json(answer);
}

} // namespace kiv::pairing
