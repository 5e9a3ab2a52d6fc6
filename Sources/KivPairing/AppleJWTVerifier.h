#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivPairing/PairingLog.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::pairing {

enum class AppleJWTError {
    malformedToken,
    unsupportedAlgorithm,
    kidNotFound,
    jwksFetchFailed,
    invalidSignature,
    expired,
    wrongIssuer,
    wrongAudience,
    payloadDecodeFailed,
    secKeyCreationFailed,
    offlineNoCache,
};

std::string_view describe(AppleJWTError error);

struct AppleJWTClaims {
    std::string sub;
    std::optional<std::string> email;
    std::string aud;
    std::string iss;
    double exp { 0 };
    double iat { 0 };
};

// One answer of the key set URL.
struct JWKSResponse {
    int status { 200 };
    std::string body;
};

// The only way the verifier reaches the network; an error means no answer.
using JWKSFetcher = std::function<Expected<JWKSResponse>(const std::string& url)>;

// Checks a Sign in with Apple identity token on this machine: compact JWS
// with RS256 under a key of Apple's published key set, issuer, audience and
// expiry. The key set is cached for 24 hours (at most 20 keys) and refreshed
// when a key id is unknown; concurrent verifications share one fetch.
class AppleJWTVerifier {
public:
    static constexpr std::string_view defaultIdentityOrigin = "https://appleid.apple.com";
    static constexpr std::string_view keySetPath = "/auth/keys";
    static constexpr std::string_view issuer = "https://appleid.apple.com";
    static constexpr std::string_view defaultAudience = "ai.qavo.Kiv";
    static constexpr std::string_view legacyAudience = "com.quorl.Quorl";
    static constexpr std::string_view algorithm = "RS256";
    static constexpr double expiryLeewaySeconds = 60;
    static constexpr std::chrono::seconds cacheLifetime { 86'400 };
    static constexpr std::size_t maxCachedKeys = 20;
    static constexpr std::size_t maxTokenBytes = 16 * 1024;
    static constexpr std::size_t maxModulusBytes = 8192 / 8;
    static constexpr std::uint64_t maxExponent = 1ull << 32;

    struct Options {
        std::set<std::string> expectedAudiences { std::string(defaultAudience), std::string(legacyAudience) };
        std::string jwksURL { std::string(defaultIdentityOrigin) + std::string(keySetPath) };
        PairingLog log {};
        JWKSFetcher fetch {};
        std::function<time::TimePoint()> now { [] { return time::Clock::now(); } };
    };

    explicit AppleJWTVerifier(Options options);

    std::expected<AppleJWTClaims, AppleJWTError> verify(std::string_view token);

    // A GET of the key set URL with a 10 s limit and a 1 MiB cap, trusting
    // `caFile` instead of the system's certificates when given.
    static JWKSFetcher safeFetcher(std::string caFile = {});

private:
    struct JWKSKey {
        std::string kid;
        std::string n;
        std::string e;
    };

    std::expected<JWKSKey, AppleJWTError> getKey(const std::string& kid);
    std::optional<AppleJWTError> fetchJWKS();
    std::optional<AppleJWTError> performJWKSFetch();
    std::optional<JWKSKey> freshKey(const std::string& kid, bool requireFresh);
    void log(std::string_view level, std::string_view message) const;
    double nowSeconds() const;

    Options m_options;
    std::mutex m_mutex;
    std::map<std::string, JWKSKey> m_cachedKeys;
    std::vector<std::string> m_keyAccessOrder;
    std::optional<time::TimePoint> m_lastFetchTime;
    std::optional<std::shared_future<std::optional<AppleJWTError>>> m_inFlightFetch;
};

namespace der {
std::string tag(unsigned char tagByte, std::string_view content);
std::string integer(std::string_view bigEndianMagnitude);
std::string rsaPublicKeyPKCS1(std::string_view modulus, std::string_view exponent);
std::string rsaPublicKeySPKI(std::string_view modulus, std::string_view exponent);
} // namespace der

// RFC 4648 URL-safe base64 without padding; any character outside the
// alphabet (padding included) refuses the text.
std::optional<std::string> strictBase64URLDecode(std::string_view text);

} // namespace kiv::pairing
