#pragma once

#include "KivBase/Time.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::pairing {

// Ed25519 over a device's raw 32-byte key; any malformed input is "not valid".
bool pairingEd25519Verify(std::string_view data, std::string_view signature, std::string_view publicKey);
// Hexadecimal in either case to bytes; the empty text gives empty bytes.
std::optional<std::string> pairingHex(std::string_view text);
// The 32-byte SHA-256 digest.
std::string pairingSha256(std::string_view bytes);
// HMAC-SHA256 of the message under the key, as 64 lower-case hex digits.
std::string hmacSHA256Hex(std::string_view key, std::string_view message);

// What a freshly paired device signs with its Ed25519 key to register it:
// the tag and 32 random bytes as hex.
inline constexpr std::string_view pairingChallengeTag = "kiv-pair-challenge-v1|";
std::string newPairingChallenge();
// The response is the signature of the challenge text as hex, the key the
// raw 32-byte public key as hex.
bool verifyPairingChallenge(const std::string& challenge, const std::string& response, const std::string& publicKeyHex);

// The companion app proves itself with a recent timestamp and its HMAC under
// a key shared with the app: "X-Kiv-Timestamp" (seconds since 1970, as
// decimal text) and "X-Kiv-Attest" (the HMAC of that text exactly as sent).
// Without a configured key every request fails: attestation is a filter
// against other apps, never proof of who is calling.
class PairingAttestation {
public:
    static constexpr std::string_view timestampHeader = "X-Kiv-Timestamp";
    static constexpr std::string_view attestHeader = "X-Kiv-Attest";
    static constexpr std::chrono::seconds window { 300 };

    PairingAttestation(std::optional<std::string> key, std::function<time::TimePoint()> now);

    // Header names in any letter case.
    bool check(const std::map<std::string, std::string>& headers) const;
    bool configured() const { return m_key.has_value(); }

private:
    std::optional<std::string> m_key;
    std::function<time::TimePoint()> m_now;
};

} // namespace kiv::pairing
