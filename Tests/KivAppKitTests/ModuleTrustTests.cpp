/*
 * Pins down the rules that decide whether a module may load: the signature tier it declares
 * against the minimum of the place it is loaded from, and its kit version against the host's. Text
 * that names no known tier falls back to the lowest one, while an unreadable version is reported
 * with a reason.
 */
#include "KivAppKit/ModuleTrust.h"

#include <gtest/gtest.h>

using namespace kiv::appkit;

TEST(ModuleTrustTest, DeclaredTiersParseExactlyAndLoadpathsDemandTheirMinimum)
{
    EXPECT_EQ(parseBundleTrustTier(std::nullopt), BundleTrustTier::unsignedBundle);
    // Matching is exact: another case, a shortened name or a leading space leaves the bundle
    // unsigned.
    for (auto text : { "", "Author-Signed", "author", " author-signed" })
        EXPECT_EQ(parseBundleTrustTier(std::string(text)), BundleTrustTier::unsignedBundle) << text;
    EXPECT_EQ(parseBundleTrustTier(std::string("author-signed")), BundleTrustTier::authorSigned);
    EXPECT_EQ(bundleTrustTierFromRawValue("virurodo-ca-signed"), BundleTrustTier::virUrodoCASigned);

    using Insufficient = BundleTrustEvaluation::Insufficient;
    EXPECT_EQ(evaluateBundleTrust(BundleTrustTier::authorSigned, BundleLoadpath::personalModules).verdict.index(), 0u);
    EXPECT_EQ(evaluateBundleTrust(BundleTrustTier::authorSigned, BundleLoadpath::explicitPath).verdict.index(), 0u);
    // The shortfall lists the declared tier, then the tier demanded, then the loadpath.
    EXPECT_EQ(evaluateBundleTrust(BundleTrustTier::authorSigned, BundleLoadpath::coreModules),
        (BundleTrustEvaluation { Insufficient { BundleTrustTier::authorSigned, BundleTrustTier::brennSigned, BundleLoadpath::coreModules } }));
    EXPECT_EQ(evaluateBundleTrust(BundleTrustTier::unsignedBundle, BundleLoadpath::explicitPath),
        (BundleTrustEvaluation { Insufficient { BundleTrustTier::unsignedBundle, BundleTrustTier::authorSigned, BundleLoadpath::explicitPath } }));
    EXPECT_EQ(displayName(BundleLoadpath::coreModules), "core-modules/");
}

TEST(ModuleTrustTest, KitVersionsParseAsMajorMinorAndOptionalPatch)
{
    struct Case {
        const char* text;
        std::optional<KitVersion> expected;
    };
    // Major and minor must both be readable, but the patch is lenient: in "1.2.x" it becomes 0,
    // and parts after the third are dropped. Leading zeros and signs pass, whereas a number too
    // large for its type rejects the whole text.
    const Case cases[] = {
        { "1", std::nullopt },
        { ".1.2", std::nullopt },
        { "1..2", std::nullopt },
        { "v1.2", std::nullopt },
        { "1.2", KitVersion { 1, 2, 0 } },
        { "1.2.", KitVersion { 1, 2, 0 } },
        { "1.2.x", KitVersion { 1, 2, 0 } },
        { "1.2.3.4.5", KitVersion { 1, 2, 3 } },
        { "01.002", KitVersion { 1, 2, 0 } },
        { "+1.-2", KitVersion { 1, -2, 0 } },
        { "99999999999999999999.1", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseKitVersion(c.text), c.expected) << c.text;
}

TEST(ModuleTrustTest, CompatibilityComparesMajorsThenMinorsButNeverPatches)
{
    using Kind = KivAppKitCompatibility::Kind;
    EXPECT_EQ(kivAppKitCompatibility("1.1.0", "1.0.0").kind, Kind::moduleNewerThanHost);
    EXPECT_EQ(kivAppKitCompatibility("1.0.9", "1.0.0").kind, Kind::compatible);
    EXPECT_EQ(kivAppKitCompatibility("1.0.0", "1.3.0").kind, Kind::compatible);
    auto mismatch = kivAppKitCompatibility("2.0", kKivAppKitVersion);
    EXPECT_EQ(mismatch, (KivAppKitCompatibility { Kind::majorMismatch, "1.0.0", "2.0", {} }));
    // Both texts are unreadable here, and the module's is the one named.
    EXPECT_EQ(kivAppKitCompatibility("x", "y").reason, "module kit_version='x' isn't MAJOR.MINOR[.PATCH]");
    EXPECT_EQ(kivAppKitCompatibility("1.0", "y").reason, "host kit_version='y' isn't MAJOR.MINOR[.PATCH]");
}
