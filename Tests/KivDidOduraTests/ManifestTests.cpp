// manifest.json as the loader reads it: the two caps, the bracket depth that
// is measured before any parsing, lenient keys and the schema time box.

#include "KivBase/Files.h"
#include "KivDidOdura/ModuleManifest.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::didodura {
namespace {

// Freezes the clock at the given moment. The parsed time is captured by value, so the policy stays
// usable after this function returns.
ManifestPolicy policyAt(std::string_view moment, bool timeboxDisabled = false)
{
    auto now = *time::parseIso8601(moment);
    return { .now = [now] { return now; }, .timeboxDisabled = timeboxDisabled };
}

// Later than the cutoff of 2026-08-07, so tests that are not about the time box run with the
// window for old schema versions already closed.
const ManifestPolicy kAfterCutoff = policyAt("2026-12-16T12:00:00Z");

// Gives success a text of its own, so a manifest that is accepted by mistake shows up as
// "(accepted)" against the expected error.
std::string description(const LoaderResult<ParsedManifest>& result)
{
    return result ? std::string("(accepted)") : result.error().description();
}

// A manifest padded with spaces to exactly `size` bytes.
std::string paddedManifest(std::size_t size)
{
    // The body is 41 bytes, so 65536 takes 65495 spaces, which JSON allows after the object. A
    // size below 41 would make the unsigned subtraction wrap round.
    std::string body = R"({"targetAppId":"kiv.x","schemaVersion":3})";
    return body + std::string(size - body.size(), ' ');
}

// The cap is inclusive: 65536 bytes pass and 65537 do not. The wording tells the two checks apart,
// as only the one on bytes already in memory says "on read".
TEST(ManifestTest, SizeIsCappedAt65536BytesOnTheFileAndOnTheBytes)
{
    kiv::test::TempDir folder;
    ASSERT_TRUE(base::writeFileAtomically(folder.file("ok.json"), paddedManifest(65536)));
    ASSERT_TRUE(base::writeFileAtomically(folder.file("big.json"), paddedManifest(65537)));
    EXPECT_TRUE(readManifest(folder.file("ok.json"), kAfterCutoff));
    EXPECT_EQ(description(readManifest(folder.file("big.json"), kAfterCutoff)),
        "Manifest malformed: manifest exceeds 65536-byte cap (65537 bytes)");
    EXPECT_EQ(description(parseManifest(paddedManifest(65537), kAfterCutoff)),
        "Manifest malformed: manifest exceeds 65536-byte cap on read (65537 bytes)");
    EXPECT_EQ(description(readManifest(folder.file("none.json"), kAfterCutoff)), "Manifest not found at " + folder.file("none.json") + ".");
}

TEST(ManifestTest, NestingDepthCountsBracketsOutsideStringsOnly)
{
    // The outer object is one level, so depth 32 needs 31 arrays inside it. The depth has to be at
    // least 1.
    auto nested = [](int depth) {
        return R"({"targetAppId":"kiv.x","schemaVersion":3,"extra":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(parseManifest(nested(32), kAfterCutoff));
    EXPECT_EQ(description(parseManifest(nested(33), kAfterCutoff)), "Manifest malformed: manifest nesting depth 33 exceeds cap of 32");
    // Brackets inside strings, also after an escaped quote, do not count.
    std::string inString = R"({"targetAppId":"kiv.x","schemaVersion":3,"s":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})";
    EXPECT_EQ(manifestNestingDepth(inString), 1u);
    EXPECT_TRUE(parseManifest(inString, kAfterCutoff));
}

TEST(ManifestTest, KeysAreReadLeniently)
{
    // Nearly every optional key is slightly off, and each falls back on its own without failing
    // the manifest: "Private" and "XPC" have the wrong letter case, kit_version is a number, and
    // subscribes holds no text. The missing display name is filled from targetAppId.
    auto manifest = parseManifest(R"({"targetAppId":"kiv.draft.w","schemaVersion":3,"trust":"author-signed","visibility":"Private",
        "load_mode":"XPC","kit_version":2,"requires":["net"],"channels":{"publishes":["a"],"subscribes":[1]}})",
        kAfterCutoff);
    ASSERT_TRUE(manifest) << manifest.error().description();
    EXPECT_EQ(manifest->displayName, "kiv.draft.w");
    EXPECT_EQ(manifest->visibility, appkit::AppVisibility::isPublic);
    EXPECT_EQ(manifest->loadMode, ModuleLoadMode::inProcess);
    EXPECT_EQ(manifest->kitVersion, "1.0.0");
    EXPECT_EQ(manifest->trust, appkit::BundleTrustTier::authorSigned);
    EXPECT_EQ(manifest->requirements, std::vector<std::string> { "net" });
    EXPECT_EQ(manifest->channelsPublishes, std::vector<std::string> { "a" });
    EXPECT_TRUE(manifest->channelsSubscribes.empty());

    // In their exact spelling the same two keys are honoured.
    auto xpc = parseManifest(R"({"targetAppId":"kiv.y","schemaVersion":3,"load_mode":"xpc","visibility":"comingSoon"})", kAfterCutoff);
    ASSERT_TRUE(xpc);
    EXPECT_EQ(xpc->loadMode, ModuleLoadMode::xpc);
    EXPECT_EQ(xpc->visibility, appkit::AppVisibility::comingSoon);
    EXPECT_EQ(xpc->trust, appkit::BundleTrustTier::unsignedBundle) << "schemaVersion 3 without trust";

    // Leniency ends here: without a usable targetAppId, or without an object at the top, there is
    // no manifest to fall back to.
    EXPECT_EQ(description(parseManifest(R"({"targetAppId":"","schemaVersion":3})", kAfterCutoff)), "Manifest malformed: missing targetAppId");
    EXPECT_EQ(description(parseManifest("[1]", kAfterCutoff)), "Manifest malformed: not a JSON object");
}

// The same allow-listed manifest is tried after the cutoff, after it with the time box lifted, and
// one second before it. Only the first is refused.
TEST(ManifestTest, SchemaTimeboxAdmitsOnlyAllowListedIdsAndOnlyBeforeTheCutoff)
{
    const std::string text1 = "Manifest malformed: schemaVersion 1 requires upgrade to schemaVersion 3 with explicit `trust` field; "
                              "targetAppId 'kiv.stranger' is not on the launch grandfather allowlist";
    const std::string text2 = "Manifest malformed: schemaVersion 2 grandfather window expired (after 2026-08-07T00:00:00Z); republish "
                              "'kiv.activity' against schemaVersion 3+ with an explicit `trust` field, or set KIV_DISABLE_SCHEMA_TIMEBOX=1 "
                              "to override";
    // It declares itself unsigned, yet comes out as author-signed whenever it is admitted, so for
    // this id the declared trust does not decide the tier.
    const std::string grandfathered = R"({"targetAppId":"kiv.activity","schemaVersion":2,"trust":"unsigned"})";
    const std::string stranger = R"({"targetAppId":"kiv.stranger","schemaVersion":"3"})";

    EXPECT_EQ(description(parseManifest(grandfathered, kAfterCutoff)), text2);
    auto lifted = parseManifest(grandfathered, policyAt("2026-12-16T12:00:00Z", true));
    ASSERT_TRUE(lifted);
    EXPECT_EQ(lifted->trust, appkit::BundleTrustTier::authorSigned);
    auto early = parseManifest(grandfathered, policyAt("2026-08-06T23:59:59Z"));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->trust, appkit::BundleTrustTier::authorSigned);
    // A version given as text counts as 1; the variable does not help an id
    // that is not allow-listed.
    EXPECT_EQ(description(parseManifest(stranger, policyAt("2026-12-16T12:00:00Z", true))), text1);
}

TEST(ManifestTest, TimeboxVariableMustBeExactlyOne)
{
    // Values that often mean yes elsewhere, such as "true", leave the time box on, and so does a
    // variable that is set but empty.
    for (auto [value, disabled] : { std::pair { "1", true }, { "true", false }, { "yes", false }, { "", false } }) {
        // The variable is scoped to one turn of the loop, so the policy has to be read inside it.
        kiv::test::ScopedEnv variable("KIV_DISABLE_SCHEMA_TIMEBOX", value);
        EXPECT_EQ(ManifestPolicy::fromEnvironment().timeboxDisabled, disabled) << value;
    }
}

} // namespace
} // namespace kiv::didodura
