/*
 * Decides whether a module bundle may load, by two separate checks. One turns the trust tier
 * declared in a manifest into an enumerator and compares it with the minimum for the load path.
 * The other parses the kit versions of module and host and compares major and minor. Malformed
 * input gives a result value, not an exception.
 */
#include "KivAppKit/ModuleTrust.h"

#include <charconv>
#include <vector>

namespace kiv::appkit {

namespace {

// A decimal integer with one optional sign, no spaces, that fits 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Rejects a sign with nothing after it, such as "-", and a doubled one such as "+-5".
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Catches overflow and trailing text: "12a" stops before the "a", so end falls short of the
    // text's end.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        // INT64_MIN has a magnitude one above INT64_MAX, which cannot be held as a positive value
        // and then negated, so it is returned directly.
        return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// At most three splits; the last piece keeps any further dots.
std::vector<std::string_view> splitVersion(std::string_view text)
{
    std::vector<std::string_view> pieces;
    while (pieces.size() < 3) {
        auto dot = text.find('.');
        if (dot == std::string_view::npos)
            break;
        pieces.push_back(text.substr(0, dot));
        text.remove_prefix(dot + 1);
    }
    pieces.push_back(text);
    return pieces;
}

} // namespace

std::string_view rawValue(BundleTrustTier tier)
{
    switch (tier) {
    case BundleTrustTier::unsignedBundle:
        return "unsigned";
    case BundleTrustTier::authorSigned:
        return "author-signed";
    case BundleTrustTier::brennSigned:
        return "brenn-signed";
    case BundleTrustTier::virUrodoCASigned:
        return "virurodo-ca-signed";
    }
    return "unsigned";
}

std::optional<BundleTrustTier> bundleTrustTierFromRawValue(std::string_view text)
{
    // Searches through rawValue(), so each spelling is written once. A new tier must also join
    // kAllBundleTrustTiers or its text will not be recognised.
    for (auto tier : kAllBundleTrustTiers) {
        if (rawValue(tier) == text)
            return tier;
    }
    return std::nullopt;
}

BundleTrustTier parseBundleTrustTier(const std::optional<std::string>& text)
{
    if (!text)
        return BundleTrustTier::unsignedBundle;
    // Falling back to the lowest tier means a misspelt value such as "Brenn-Signed" cannot raise a
    // bundle's standing.
    return bundleTrustTierFromRawValue(*text).value_or(BundleTrustTier::unsignedBundle);
}

BundleTrustTier minimumTrust(BundleLoadpath loadpath)
{
    // Every path asks for at least an author signature, so an unsigned bundle is insufficient
    // everywhere.
    return loadpath == BundleLoadpath::coreModules ? BundleTrustTier::brennSigned : BundleTrustTier::authorSigned;
}

std::string_view displayName(BundleLoadpath loadpath)
{
    switch (loadpath) {
    case BundleLoadpath::personalModules:
        return "personal-modules/";
    case BundleLoadpath::coreModules:
        return "core-modules/";
    case BundleLoadpath::explicitPath:
        return "explicit install path";
    }
    return "";
}

BundleTrustEvaluation evaluateBundleTrust(BundleTrustTier declared, BundleLoadpath loadpath)
{
    auto required = minimumTrust(loadpath);
    // Relies on the enumerators being declared from lowest to highest. For core modules
    // author-signed falls short, while brenn-signed and above pass.
    if (declared >= required)
        return { BundleTrustEvaluation::Allowed {} };
    return { BundleTrustEvaluation::Insufficient { declared, required, loadpath } };
}

std::optional<KitVersion> parseKitVersion(std::string_view text)
{
    auto pieces = splitVersion(text);
    if (pieces.size() < 2)
        return std::nullopt;
    auto major = readInteger(pieces[0]);
    auto minor = readInteger(pieces[1]);
    if (!major || !minor)
        return std::nullopt;
    std::int64_t patch = 0;
    if (pieces.size() >= 3)
        patch = readInteger(pieces[2]).value_or(0);
    return KitVersion { *major, *minor, patch };
}

KivAppKitCompatibility kivAppKitCompatibility(std::string_view moduleKitVersion, std::string_view hostKitVersion)
{
    using Kind = KivAppKitCompatibility::Kind;
    auto module = parseKitVersion(moduleKitVersion);
    // The module is checked first, so when both versions are malformed the reason names the
    // module's.
    if (!module)
        return { Kind::malformed, {}, {}, "module kit_version='" + std::string(moduleKitVersion) + "' isn't MAJOR.MINOR[.PATCH]" };
    auto host = parseKitVersion(hostKitVersion);
    if (!host)
        return { Kind::malformed, {}, {}, "host kit_version='" + std::string(hostKitVersion) + "' isn't MAJOR.MINOR[.PATCH]" };
    if (std::get<0>(*module) != std::get<0>(*host))
        return { Kind::majorMismatch, std::string(hostKitVersion), std::string(moduleKitVersion), {} };
    // Patch numbers play no part. On host 1.0.0 a module for 1.0.7 is compatible, one for 1.1 is
    // newer than the host, and one for 2.0 has already failed on the major number.
    if (std::get<1>(*host) < std::get<1>(*module))
        return { Kind::moduleNewerThanHost, std::string(hostKitVersion), std::string(moduleKitVersion), {} };
    return { Kind::compatible, {}, {}, {} };
}

} // namespace kiv::appkit
