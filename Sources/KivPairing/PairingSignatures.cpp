/*
 * Decides whether a device holds its key (an Ed25519 signature over a challenge made here) and
 * whether a request carries a fresh timestamp with a matching HMAC. Input arrives as text and is
 * decoded or parsed first; a malformed value ends in a refusal. No issued challenge is remembered
 * here, so the caller must keep its text and pass the same one to the verification.
 */
#include "KivPairing/PairingSignatures.h"

#include "KivBase/Ed25519.h"
#include "KivBase/Hash.h"
#include "KivCrypto/Encoding.h"
#include "KivCrypto/KeyDerivation.h"
#include "KivText/Text.h"

#include <charconv>
#include <cmath>

namespace kiv::pairing {

namespace {

std::optional<std::string> headerValue(const std::map<std::string, std::string>& headers, std::string_view name)
{
    const auto wanted = text::asciiLowercased(name);
    // Of several names that differ only in case, the first in the map's order wins.
    for (const auto& [key, value] : headers) {
        if (text::asciiLowercased(key) == wanted)
            return value;
    }
    return std::nullopt;
}

// The whole text as one decimal floating-point number (sign, fraction and
// exponent allowed); nothing for surrounding spaces or trailing characters.
std::optional<double> wholeNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    // from_chars takes no leading plus sign.
    if (digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

bool pairingEd25519Verify(std::string_view data, std::string_view signature, std::string_view publicKey)
{
    return base::ed25519::verify(publicKey, signature, data);
}

std::optional<std::string> pairingHex(std::string_view text) { return base::hexDecode(text); }

std::string pairingSha256(std::string_view bytes)
{
    auto digest = base::sha256(bytes);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string hmacSHA256Hex(std::string_view key, std::string_view message)
{
    // A failed HMAC becomes empty text, which check() refuses.
    return crypto::hmacSha256Hex(key, message).value_or(std::string());
}

std::string newPairingChallenge()
{
    constexpr std::size_t challengeBytes = 32;
    return std::string(pairingChallengeTag) + base::hexEncode(base::secureRandomBytes(challengeBytes));
}

bool verifyPairingChallenge(const std::string& challenge, const std::string& response, const std::string& publicKeyHex)
{
    auto key = pairingHex(publicKeyHex);
    auto signature = pairingHex(response);
    if (!key || key->size() != base::ed25519::kKeyBytes || !signature || signature->size() != base::ed25519::kSignatureBytes)
        return false;
    return pairingEd25519Verify(challenge, *signature, *key);
}

PairingAttestation::PairingAttestation(std::optional<std::string> key, std::function<time::TimePoint()> now)
    : m_key(std::move(key))
    , m_now(std::move(now))
{
    // An empty key counts as none, so configured() is false and check() refuses every request.
    if (m_key && m_key->empty())
        m_key.reset();
}

bool PairingAttestation::check(const std::map<std::string, std::string>& headers) const
{
    if (!m_key)
        return false;
    auto timestamp = headerValue(headers, timestampHeader);
    auto attest = headerValue(headers, attestHeader);
    if (!timestamp || !attest)
        return false;
    auto seconds = wholeNumber(*timestamp);
    // from_chars also reads "inf" and "nan", and a NaN would pass the window test below, since
    // comparing it with > gives false.
    if (!seconds || !std::isfinite(*seconds))
        return false;
    const double now = std::chrono::duration<double>(m_now().time_since_epoch()).count();
    // The window reaches both ways and includes its edge: at 1000, the stamps 700 and 1300 pass
    // and 699 fails.
    if (std::fabs(now - *seconds) > static_cast<double>(window.count()))
        return false;
    // The HMAC covers the text, not the number: "700" and "700.0" are the same time but need
    // different attestations.
    auto expected = hmacSHA256Hex(*m_key, *timestamp);
    return !expected.empty() && crypto::constantTimeEquals(expected, *attest);
}

} // namespace kiv::pairing
