/*
 * Checks a signed identity token from the outside in: size and shape, header, key lookup,
 * signature, and only then the claims. The key lookup goes through a cache that a fetch replaces
 * as a whole, and a failed fetch falls back on whatever the cache holds. RSA keys arrive as bare
 * modulus and exponent, so the DER helpers wrap them into the structure OpenSSL loads. One mutex
 * guards the cached keys, their order, the fetch time and the running fetch; it is not held during
 * the network call.
 */
#include "KivPairing/AppleJWTVerifier.h"

#include "KivBase/Ascii.h"
#include "KivBase/Json.h"
#include "KivCrypto/Encoding.h"
#include "KivNet/SafeFetch.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace kiv::pairing {

namespace {

constexpr double keySetFetchSeconds = 10;
constexpr std::int64_t keySetMaxBytes = 1024 * 1024;
constexpr std::size_t logHeadLength = 60;
constexpr std::size_t logTailLength = 40;
constexpr std::size_t logSubjectLength = 12;
// Content up to 127 bytes has its length in one byte, 128 to 255 takes a marker and one byte, and
// 256 to 65535 a marker and two bytes.
constexpr std::size_t derShortLengthLimit = 128;
constexpr std::size_t derOneByteLengthLimit = 256;
constexpr std::size_t derTwoByteLengthLimit = 65536;

// Empty pieces are kept, so "a..b" gives three pieces and an empty token gives one. The views
// point into the token's own bytes and must not outlive them.
std::vector<std::string_view> splitAtDots(std::string_view token)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto dot = token.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.push_back(token.substr(start));
            return pieces;
        }
        pieces.push_back(token.substr(start, dot - start));
        start = dot + 1;
    }
}

// Bad base64, bad JSON and JSON that is not an object all come back as nothing. The caller picks
// the error: verify reports a malformed token for the header and a payload failure for the claims.
std::optional<nlohmann::json> jsonObjectOf(std::string_view piece)
{
    auto bytes = strictBase64URLDecode(piece);
    if (!bytes)
        return std::nullopt;
    auto value = json::parse(*bytes);
    if (!value || !value->is_object())
        return std::nullopt;
    return std::move(*value);
}

// The last byte is kept even when it is zero, so the number zero stays one byte long instead of
// becoming empty.
std::string_view stripLeadingZeros(std::string_view bytes)
{
    while (bytes.size() > 1 && bytes.front() == '\0')
        bytes.remove_prefix(1);
    return bytes;
}

// Keys the verifier will not take: moduli over 8,192 bits and exponents over
// 2^32, which cost far more to check than any real key.
bool withinKeyLimits(const std::string& n, const std::string& e)
{
    auto modulus = strictBase64URLDecode(n);
    auto exponent = strictBase64URLDecode(e);
    // Text that does not decode is let through here, since this check is about size alone.
    // verifyRS256 decodes the same strings again and reports such a key as secKeyCreationFailed.
    if (!modulus || !exponent)
        return true;
    if (stripLeadingZeros(*modulus).size() > AppleJWTVerifier::maxModulusBytes)
        return false;
    auto magnitude = stripLeadingZeros(*exponent);
    // At most eight bytes may reach the loop below, otherwise the shifts would push high bits out
    // and a huge exponent could look small. The bytes 01 00 01 give 65537, which passes.
    if (magnitude.size() > sizeof(std::uint64_t))
        return false;
    std::uint64_t value = 0;
    for (unsigned char byte : magnitude)
        value = (value << 8) | byte;
    return value <= AppleJWTVerifier::maxExponent;
}

struct PKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Returns nothing when the signature holds, and otherwise the error. Problems in building the key
// or the context are kept apart from a signature that does not match, because verify logs the
// former as an error and the latter as a warning.
std::optional<AppleJWTError> verifyRS256(std::string_view signingInput, std::string_view signature, std::string_view n, std::string_view e)
{
    auto modulus = strictBase64URLDecode(n);
    auto exponent = strictBase64URLDecode(e);
    if (!modulus || !exponent)
        return AppleJWTError::secKeyCreationFailed;
    const auto spki = der::rsaPublicKeySPKI(*modulus, *exponent);
    // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets a separate
    // cursor.
    const auto* cursor = reinterpret_cast<const unsigned char*>(spki.data());
    std::unique_ptr<EVP_PKEY, PKeyDeleter> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())));
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA)
        return AppleJWTError::secKeyCreationFailed;
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return AppleJWTError::secKeyCreationFailed;
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
        reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size());
    // EVP_DigestVerify returns 1 for a match alone; zero and negative results both count as an
    // invalid signature, so testing for non-zero would accept failures.
    if (verified != 1)
        return AppleJWTError::invalidSignature;
    return std::nullopt;
}

// Gives the claim names without their values, so the log shows which claims were present but not
// what they held.
std::string joinedSortedKeys(const nlohmann::json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    return fmt::format("{}", fmt::join(keys, ","));
}

} // namespace

std::string_view describe(AppleJWTError error)
{
    switch (error) {
    case AppleJWTError::malformedToken:
        return "Malformed token";
    case AppleJWTError::unsupportedAlgorithm:
        return "Unsupported algorithm (expected RS256)";
    case AppleJWTError::kidNotFound:
        return "Key ID not found in Apple JWKS";
    case AppleJWTError::jwksFetchFailed:
        return "Failed to fetch Apple JWKS";
    case AppleJWTError::invalidSignature:
        return "Invalid signature";
    case AppleJWTError::expired:
        return "Token expired";
    case AppleJWTError::wrongIssuer:
        return "Wrong issuer";
    case AppleJWTError::wrongAudience:
        return "Wrong audience";
    case AppleJWTError::payloadDecodeFailed:
        return "Payload decode failed";
    case AppleJWTError::secKeyCreationFailed:
        return "SecKey creation failed";
    case AppleJWTError::offlineNoCache:
        return "Offline with no cached keys";
    }
    // Reached for a value that matches no enumerator, which a cast can produce.
    return "Unknown error";
}

std::optional<std::string> strictBase64URLDecode(std::string_view text)
{
    // The alphabet is checked before decoding, so "AQAB" goes on to the decoder while "AQAB=" and
    // text with "+" or "/" are refused whatever the decoder would accept. Empty text passes this
    // check.
    const bool valid = std::all_of(text.begin(), text.end(), [](char c) { return base::isAsciiLetterOrDigit(c) || c == '-' || c == '_'; });
    if (!valid)
        return std::nullopt;
    return crypto::base64UrlDecode(text);
}

namespace der {

// Writes one DER element: tag byte, length, content. A content of 200 bytes gets the length bytes
// 81 C8, and one of 300 bytes gets 82 01 2C.
std::string tag(unsigned char tagByte, std::string_view content)
{
    std::string out(1, static_cast<char>(tagByte));
    const std::size_t length = std::min(content.size(), derTwoByteLengthLimit - 1);
    if (length < derShortLengthLimit) {
        out += static_cast<char>(length);
    } else if (length < derOneByteLengthLimit) {
        out += static_cast<char>(0x81);
        out += static_cast<char>(length);
    } else {
        out += static_cast<char>(0x82);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
    }
    out.append(content.substr(0, length));
    return out;
}

std::string integer(std::string_view bigEndianMagnitude)
{
    std::string magnitude(stripLeadingZeros(bigEndianMagnitude));
    // DER integers are signed, so a magnitude whose top bit is set needs a zero byte in front or
    // it would read as negative. A 256-byte modulus starting with C0 therefore becomes 257 bytes
    // of content, with the length 82 01 01.
    if (!magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80))
        magnitude.insert(magnitude.begin(), '\0');
    return tag(0x02, magnitude);
}

std::string rsaPublicKeyPKCS1(std::string_view modulus, std::string_view exponent)
{
    return tag(0x30, integer(modulus) + integer(exponent));
}

std::string rsaPublicKeySPKI(std::string_view modulus, std::string_view exponent)
{
    static constexpr unsigned char rsaEncryption[] = { 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00 };
    const std::string algorithm = tag(0x30, std::string_view(reinterpret_cast<const char*>(rsaEncryption), sizeof rsaEncryption));
    // The first content byte of a DER bit string counts the unused bits at its end. It is zero
    // here because the PKCS#1 key inside fills whole bytes.
    const std::string bitString = tag(0x03, std::string(1, '\0') + rsaPublicKeyPKCS1(modulus, exponent));
    return tag(0x30, algorithm + bitString);
}

} // namespace der

AppleJWTVerifier::AppleJWTVerifier(Options options)
    : m_options(std::move(options))
{
}

void AppleJWTVerifier::log(std::string_view level, std::string_view message) const
{
    if (m_options.log)
        m_options.log(level, message);
}

double AppleJWTVerifier::nowSeconds() const { return std::chrono::duration<double>(m_options.now().time_since_epoch()).count(); }

JWKSFetcher AppleJWTVerifier::safeFetcher(std::string caFile)
{
    // The fetcher owns its copy of the path, so it can outlive the caller's string. A refusal
    // status still counts as an answer; an error is returned only when there was no answer at all.
    return [caFile = std::move(caFile)](const std::string& url) -> Expected<JWKSResponse> {
        net::FetchSession session;
        session.caFile = caFile;
        auto answer = net::safefetch::dataAllowingNonSuccess(
            url, "GET", std::nullopt, {}, std::nullopt, keySetMaxBytes, keySetFetchSeconds, keySetFetchSeconds, session);
        if (!answer)
            return fail(answer.error().description());
        const int status = answer->statusCode();
        auto body = std::move(*answer).body();
        // The verifier reads the status before the body (a refusal keeps the cached keys).
        return JWKSResponse { status, body ? std::move(*body) : std::move(body.error().data) };
    };
}

std::expected<AppleJWTClaims, AppleJWTError> AppleJWTVerifier::verify(std::string_view token)
{
    // Tested before any splitting or decoding, so the work done on one token is bounded.
    if (token.size() > maxTokenBytes) {
        log("warn", fmt::format("identity token refused: malformedToken — token of {} bytes over the {} byte limit", token.size(), maxTokenBytes));
        return std::unexpected(AppleJWTError::malformedToken);
    }
    const auto pieces = splitAtDots(token);
    if (pieces.size() != 3) {
        std::vector<std::size_t> lengths;
        for (auto piece : pieces)
            lengths.push_back(piece.size());
        log("warn", fmt::format("identity token refused: malformedToken — split-parts count={} lens=[{}] totalLen={}", pieces.size(),
                         fmt::join(lengths, ","), token.size()));
        return std::unexpected(AppleJWTError::malformedToken);
    }
    const auto header = jsonObjectOf(pieces[0]);
    // Each lookup depends on the one before, so a null alg covers an unreadable header, a lacking
    // kid and a lacking alg in one test.
    const std::string* kid = header ? json::findString(*header, "kid") : nullptr;
    const std::string* alg = kid ? json::findString(*header, "alg") : nullptr;
    if (!alg) {
        log("warn", fmt::format("identity token refused: malformedToken — header decode failed (b64 len={})", pieces[0].size()));
        return std::unexpected(AppleJWTError::malformedToken);
    }
    // Settled before the key lookup, so a token naming another algorithm never causes a fetch. The
    // algorithm used for checking is fixed in verifyRS256 and is not taken from the header.
    if (*alg != algorithm) {
        log("warn", fmt::format("identity token refused: unsupportedAlgorithm — alg={}", *alg));
        return std::unexpected(AppleJWTError::unsupportedAlgorithm);
    }
    auto key = getKey(*kid);
    if (!key) {
        log("warn", fmt::format("getKey(kid={}) failed: {}", *kid, describe(key.error())));
        return std::unexpected(key.error());
    }
    // The signature covers the encoded text exactly as it arrived. Rebuilding it from the decoded
    // JSON could change spacing or key order and break the match.
    const std::string signingInput = std::string(pieces[0]) + "." + std::string(pieces[1]);
    auto signature = strictBase64URLDecode(pieces[2]);
    if (!signature) {
        log("warn", "identity token refused: malformedToken — signature b64 decode failed");
        return std::unexpected(AppleJWTError::malformedToken);
    }
    if (auto failed = verifyRS256(signingInput, *signature, key->n, key->e)) {
        log(*failed == AppleJWTError::secKeyCreationFailed ? "error" : "warn",
            fmt::format("signature verification failed (kid={}): {}", *kid, describe(*failed)));
        return std::unexpected(*failed);
    }
    // The payload is decoded only after the signature has held, so no claim is used or logged from
    // a token that failed it.
    const auto payload = jsonObjectOf(pieces[1]);
    if (!payload) {
        log("warn", "identity token refused: payloadDecodeFailed — base64 or JSON parse");
        return std::unexpected(AppleJWTError::payloadDecodeFailed);
    }
    const auto* sub = json::find(*payload, "sub");
    const auto* aud = json::find(*payload, "aud");
    const auto* iss = json::find(*payload, "iss");
    const auto* exp = json::find(*payload, "exp");
    const auto* iat = json::find(*payload, "iat");
    // The audience must be a single string; an array of audiences ends here as a payload failure,
    // not as a wrong audience.
    if (!sub || !sub->is_string() || !aud || !aud->is_string() || !iss || !iss->is_string() || !exp || !exp->is_number() || !iat
        || !iat->is_number()) {
        log("warn", fmt::format("identity token refused: payloadDecodeFailed — required claims missing. present={}", joinedSortedKeys(*payload)));
        return std::unexpected(AppleJWTError::payloadDecodeFailed);
    }
    AppleJWTClaims claims { sub->get<std::string>(), std::nullopt, aud->get<std::string>(), iss->get<std::string>(), exp->get<double>(),
        iat->get<double>() };
    if (claims.iss != issuer) {
        log("warn", fmt::format("identity token refused: wrongIssuer — got={} expected={}", claims.iss, issuer));
        return std::unexpected(AppleJWTError::wrongIssuer);
    }
    if (!m_options.expectedAudiences.contains(claims.aud)) {
        log("warn", fmt::format("identity token refused: wrongAudience — got={} accepted={}", claims.aud, fmt::join(m_options.expectedAudiences, ",")));
        return std::unexpected(AppleJWTError::wrongAudience);
    }
    if (claims.aud == legacyAudience)
        log("info", "Legacy aud=com.quorl.Quorl accepted — iOS hasn't reshipped under ai.qavo.Kiv yet");
    const double now = nowSeconds();
    // With exp at 1000 and 60 seconds of leeway, a token is accepted at 1059 and refused at 1060.
    if (!(claims.exp + expiryLeewaySeconds > now)) {
        log("warn", fmt::format("identity token refused: expired — exp={:f} now={:f} age={:f}s grace={:f}s", claims.exp, now, now - claims.exp,
                         expiryLeewaySeconds));
        return std::unexpected(AppleJWTError::expired);
    }
    if (const auto* email = json::findString(*payload, "email"))
        claims.email = *email;
    log("info", fmt::format("identity token verified — aud={} sub={} iat={:f} exp={:f}", claims.aud, text::firstCodePoints(claims.sub, logSubjectLength),
                    claims.iat, claims.exp));
    return claims;
}

// Looks a key up and marks it as the most recently used. It returns a copy, because a fetch on
// another thread may replace the map as soon as the lock is released. The age belongs to the whole
// set, since a fetch replaces all keys together.
std::optional<AppleJWTVerifier::JWKSKey> AppleJWTVerifier::freshKey(const std::string& kid, bool requireFresh)
{
    std::lock_guard lock(m_mutex);
    auto found = m_cachedKeys.find(kid);
    if (found == m_cachedKeys.end())
        return std::nullopt;
    if (requireFresh) {
        // A clock set back (a negative age) counts as fresh.
        if (!m_lastFetchTime || m_options.now() - *m_lastFetchTime >= cacheLifetime)
            return std::nullopt;
    }
    std::erase(m_keyAccessOrder, kid);
    m_keyAccessOrder.push_back(kid);
    return found->second;
}

// Tries the cache, then a fetch, then the cache again without regard to age. An unknown kid
// therefore causes a fetch even while the cached set is fresh, which is how a newly published key
// is picked up.
std::expected<AppleJWTVerifier::JWKSKey, AppleJWTError> AppleJWTVerifier::getKey(const std::string& kid)
{
    if (auto key = freshKey(kid, true))
        return *key;
    if (auto failed = fetchJWKS())
        return std::unexpected(*failed);
    if (auto key = freshKey(kid, false)) {
        // freshKey has released the mutex by now, and it has to, because std::mutex cannot be
        // locked twice by one thread. The clock and the log callback run under this lock, so
        // neither may call verify on the same object.
        std::lock_guard lock(m_mutex);
        const bool stale = !m_lastFetchTime || m_options.now() - *m_lastFetchTime >= cacheLifetime;
        if (stale)
            log("warn", fmt::format("Using a stale Apple JWKS key (kid={}) while the key set cannot be fetched", kid));
        return *key;
    }
    return std::unexpected(AppleJWTError::kidNotFound);
}

// The first caller does the fetch and later ones wait for its result through a shared future.
std::optional<AppleJWTError> AppleJWTVerifier::fetchJWKS()
{
    std::promise<std::optional<AppleJWTError>> promise;
    {
        std::unique_lock lock(m_mutex);
        if (m_inFlightFetch) {
            auto running = *m_inFlightFetch;
            // The lock must go before the wait: the fetching thread needs the same mutex to store
            // its keys and finish.
            lock.unlock();
            return running.get();
        }
        m_inFlightFetch = promise.get_future().share();
    }
    auto result = performJWKSFetch();
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the result is published, so a caller arriving from here on starts a new
        // fetch. Those already waiting hold their own copy of the future and still get this
        // result.
        m_inFlightFetch.reset();
    }
    promise.set_value(result);
    return result;
}

// Returning nothing means the caller may go on with the cache, not that new keys came in. The
// failure paths leave the fetch time alone, so a stale set stays stale and the next verification
// tries again.
std::optional<AppleJWTError> AppleJWTVerifier::performJWKSFetch()
{
    auto cachedCount = [this] {
        std::lock_guard lock(m_mutex);
        return m_cachedKeys.size();
    };
    // A verifier without a fetcher is treated like one that got no answer, so it ends in
    // offlineNoCache when nothing is cached.
    auto answer = m_options.fetch ? m_options.fetch(m_options.jwksURL) : fail("no key set fetcher");
    if (!answer) {
        if (auto count = cachedCount()) {
            log("warn", fmt::format("JWKS fetch failed, using stale cache ({} keys)", count));
            return std::nullopt;
        }
        return AppleJWTError::offlineNoCache;
    }
    if (answer->status != 200) {
        if (cachedCount()) {
            log("warn", fmt::format("JWKS fetch returned {}, using stale cache", answer->status));
            return std::nullopt;
        }
        return AppleJWTError::jwksFetchFailed;
    }
    auto document = json::parse(answer->body);
    const nlohmann::json* keys = document && document->is_object() ? json::find(*document, "keys") : nullptr;
    // A single entry that is not an object makes the whole document unreadable. An empty array
    // passes, and is dealt with below where no usable key is left.
    const bool readable = keys && keys->is_array() && std::all_of(keys->begin(), keys->end(), [](const auto& key) { return key.is_object(); });
    if (!readable) {
        if (cachedCount()) {
            log("warn", "JWKS parse failed, using stale cache");
            return std::nullopt;
        }
        return AppleJWTError::jwksFetchFailed;
    }
    std::map<std::string, JWKSKey> fresh;
    std::vector<std::string> order;
    for (const auto& entry : *keys) {
        const auto* kid = json::findString(entry, "kid");
        const auto* kty = json::findString(entry, "kty");
        const auto* n = json::findString(entry, "n");
        const auto* e = json::findString(entry, "e");
        if (!kid || !kty || *kty != "RSA" || !n || !e)
            continue;
        if (!withinKeyLimits(*n, *e)) {
            log("warn", fmt::format("Skipped Apple JWKS key {}: over the key size or exponent limit", *kid));
            continue;
        }
        // A repeated kid is listed once, at its first position, while the later key's values win.
        // The order list must match the map one to one for the trimming below to work.
        if (!fresh.contains(*kid))
            order.push_back(*kid);
        fresh[*kid] = JWKSKey { *kid, *n, *e };
    }
    // A set without one usable key does not wipe the cache. getKey then either finds the kid among
    // the older keys or reports kidNotFound.
    if (fresh.empty())
        return std::nullopt;
    const std::size_t taken = fresh.size();
    {
        std::lock_guard lock(m_mutex);
        m_cachedKeys = std::move(fresh);
        m_keyAccessOrder = std::move(order);
        // The order is that of the document at this point, so the earliest entries go first: of 23
        // keys the first three are dropped. The count logged afterwards is the one before
        // trimming.
        while (m_cachedKeys.size() > maxCachedKeys) {
            m_cachedKeys.erase(m_keyAccessOrder.front());
            m_keyAccessOrder.erase(m_keyAccessOrder.begin());
        }
        m_lastFetchTime = m_options.now();
    }
    log("info", fmt::format("Cached {} Apple JWKS key(s)", taken));
    return std::nullopt;
}

} // namespace kiv::pairing
