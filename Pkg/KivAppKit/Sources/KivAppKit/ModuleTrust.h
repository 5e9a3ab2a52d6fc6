#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace kiv::appkit {

// How much a module bundle claims to be trusted, lowest first.
enum class BundleTrustTier {
    unsignedBundle,
    authorSigned,
    brennSigned,
    virUrodoCASigned,
};

inline constexpr std::array kAllBundleTrustTiers {
    BundleTrustTier::unsignedBundle,
    BundleTrustTier::authorSigned,
    BundleTrustTier::brennSigned,
    BundleTrustTier::virUrodoCASigned,
};

// "unsigned", "author-signed", "brenn-signed", "virurodo-ca-signed".
std::string_view rawValue(BundleTrustTier tier);
// Exact raw values only.
std::optional<BundleTrustTier> bundleTrustTierFromRawValue(std::string_view text);
// As declared in a manifest: nothing, empty or unknown is unsigned.
BundleTrustTier parseBundleTrustTier(const std::optional<std::string>& text);

enum class BundleLoadpath {
    personalModules,
    coreModules,
    explicitPath,
};

BundleTrustTier minimumTrust(BundleLoadpath loadpath);
std::string_view displayName(BundleLoadpath loadpath);

struct BundleTrustEvaluation {
    struct Allowed {
        friend bool operator==(const Allowed&, const Allowed&) = default;
    };
    struct Insufficient {
        BundleTrustTier declared;
        BundleTrustTier required;
        BundleLoadpath loadpath;
        friend bool operator==(const Insufficient&, const Insufficient&) = default;
    };
    std::variant<Allowed, Insufficient> verdict;
    friend bool operator==(const BundleTrustEvaluation&, const BundleTrustEvaluation&) = default;
};

BundleTrustEvaluation evaluateBundleTrust(BundleTrustTier declared, BundleLoadpath loadpath);

// The kit version this host offers to modules.
inline constexpr const char* kKivAppKitVersion = "1.0.0";

using KitVersion = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// MAJOR.MINOR[.PATCH]; a bad or missing patch reads as 0.
std::optional<KitVersion> parseKitVersion(std::string_view text);

struct KivAppKitCompatibility {
    enum class Kind {
        compatible,
        majorMismatch,
        moduleNewerThanHost,
        malformed,
    };
    Kind kind { Kind::compatible };
    std::string host;
    std::string module;
    // The malformed reason.
    std::string reason;
    friend bool operator==(const KivAppKitCompatibility&, const KivAppKitCompatibility&) = default;
};

KivAppKitCompatibility kivAppKitCompatibility(std::string_view moduleKitVersion, std::string_view hostKitVersion);

} // namespace kiv::appkit
