/*
 * Pins how immune events are identified and stored. A fingerprint is hashed from the source, the
 * kind and the normalized message, so the tests fix exact hash texts as well as which messages
 * count as one failure. The later tests cover events built by `make`, the texts the enumerations
 * accept, and the JSON form that carries a fingerprint along with its event.
 */
#include "KivImmune/ImmuneEvent.h"

#include <gtest/gtest.h>

namespace kiv::immune {
namespace {

TEST(ImmuneFingerprint, FoldsCaseWhiteSpaceAndDigitsIntoTheKnownHash)
{
    // A whole run of digits becomes one `?`, so 529 gives a single mark, and the two spaces and
    // the newline with its indent each shrink to one space.
    EXPECT_EQ(ImmuneEvent::normalizedMessage("Hop 3 failed:  status 529\n  Overloaded"), "hop ? failed: status ? overloaded");
    EXPECT_EQ(ImmuneEvent::computeFingerprint(ImmuneSource::runtime, "tool_loop_error", "Hop 3 failed:  status 529\n  Overloaded"), "2155f59517588c4a");
    // 3 and 17, or 529 and 503, differ in value or length but normalize alike, so the hash is the
    // same as above.
    EXPECT_EQ(ImmuneEvent::computeFingerprint(ImmuneSource::runtime, "tool_loop_error", "hop 17 failed: status 503 overloaded"), "2155f59517588c4a");
    EXPECT_EQ(ImmuneEvent::computeFingerprint(ImmuneSource::agent, "tool_loop_error", "Hop 3 failed:  status 529\n  Overloaded"), "f75d0bad87f567ab");
}

TEST(ImmuneFingerprint, SameFailureMatchesAndDifferentFailureDoesNot)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    // Folding digits alone would not match the two UUIDs, whose hex letters differ, so a UUID has
    // to be folded as a unit. Hex letters elsewhere survive: `0x7ffe` and `0x7ffd` still differ in
    // their last letter.
    const Case cases[] = {
        { "Timeout after 30s", "timeout   after 45s", true },
        { "  leading and trailing\t\n", "leading and trailing", true },
        { "task 1F2E3D4C-0000-4000-8000-00AABBCCDDEE failed", "task 9a8b7c6d-1111-4222-8333-4444555566ff failed", true },
        // Canonically equivalent spellings of é fold together.
        { "caf\u00e9 closed", "cafe\u0301 closed", true },
        { "Ünïcode CASE", "ünïcode case", true },
        // Full-width digits are decimal digits too.
        { "port \uff18\uff10", "port 443", true },
        { "disk full", "disk empty", false },
        { "0x7ffe", "0x7ffd", false },
    };
    for (const auto& c : cases) {
        auto a = ImmuneEvent::computeFingerprint(ImmuneSource::runtime, "k", c.a);
        auto b = ImmuneEvent::computeFingerprint(ImmuneSource::runtime, "k", c.b);
        EXPECT_EQ(a == b, c.same) << c.a << " | " << c.b;
    }
    auto base = ImmuneEvent::computeFingerprint(ImmuneSource::runtime, "k", "same");
    EXPECT_NE(base, ImmuneEvent::computeFingerprint(ImmuneSource::runtime, "other_kind", "same"));
    EXPECT_NE(base, ImmuneEvent::computeFingerprint(ImmuneSource::build, "k", "same"));
}

TEST(ImmuneFingerprint, HashDropsLeadingZeros)
{
    // With no input the result is the 64-bit FNV offset basis, 16 digits long.
    EXPECT_EQ(immuneHash16(""), "cbf29ce484222325");
    // This hash has only 15 digits, so nothing may rely on a fixed width of 16.
    EXPECT_EQ(immuneHash16("k0"), "8be0e07b562230e");
}

TEST(ImmuneEvent, FingerprintMessageReplacesTheMessageForHashing)
{
    auto event = ImmuneEvent::make({ .source = ImmuneSource::agent, .severity = ImmuneSeverity::warn, .kind = "ollama_unreachable", .message = "GET http://127.0.0.1:11434 refused at 10:42", .fingerprintMessage = "ollama down" });
    EXPECT_EQ(event.fingerprint, ImmuneEvent::computeFingerprint(ImmuneSource::agent, "ollama_unreachable", "ollama down"));
    EXPECT_EQ(event.triage, ImmuneTriage::pending);
    EXPECT_EQ(event.attemptCount, 0);
}

TEST(ImmuneEvent, EnumerationsReadOnlyTheirRawTexts)
{
    EXPECT_EQ(immuneSourceFromText("confabulation"), ImmuneSource::confabulation);
    EXPECT_EQ(immuneTriageFromText("suppressed"), ImmuneTriage::suppressed);
    // Matching is case-sensitive, and an unknown text gives no value instead of a default.
    EXPECT_EQ(immuneSeverityFromText("Error"), std::nullopt);
    EXPECT_LT(ImmuneSeverity::warn, ImmuneSeverity::error);
    EXPECT_LE(ImmuneSeverity::critical, ImmuneSeverity::critical);
}

TEST(ImmuneEvent, JsonRoundTripKeepsTheStoredFingerprintAndRefusesMissingKeys)
{
    auto event = ImmuneEvent::make({ .source = ImmuneSource::build, .severity = ImmuneSeverity::critical, .kind = "cc_build_failed", .message = "exit 2", .context = { { "site", "HarnessWorker:145" } }, .attemptCount = 2 });
    // No message hashes to "abc", so a reader that recomputed the fingerprint would fail the
    // comparison below.
    event.fingerprint = "abc";
    event.timestamp = std::chrono::time_point_cast<std::chrono::milliseconds>(event.timestamp);
    auto json = toJson(event);
    auto back = immuneEventFromJson(json);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, event);

    // Each top-level key is removed in turn from a fresh copy, which shows that none is optional.
    for (const auto& [key, value] : json.items()) {
        auto partial = json;
        partial.erase(key);
        EXPECT_FALSE(immuneEventFromJson(partial)) << key;
    }
    auto badTriage = json;
    badTriage["triage"] = "fixed";
    EXPECT_FALSE(immuneEventFromJson(badTriage));
}

} // namespace
} // namespace kiv::immune
