#include "KivSafety/DataShield.h"

#include "ChatRequestFixtures.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <gtest/gtest.h>

using namespace kiv::safety;

using kiv::safety::test::chat;
using kiv::safety::test::firstContent;

TEST(DataShield, PseudonymsStayForTheSessionAndComeBackInTheReply)
{
    DataShield shield;
    // Standard error is captured before the call because the summary line is written while the
    // request is being shielded.
    testing::internal::CaptureStderr();
    auto [request, map] = shield.shieldRequest(chat("Write to ann@a.io, bob@b.io or call 555-123-4567"), ShieldLevel::standard, "cloud");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(firstContent(request), "Write to user2@example.com, user1@example.com or call 555-000-0001");
    EXPECT_NE(logged.find("[Brain.INFO] [Privacy] 3 PII items pseudonymized [email, phone] \u2192 cloud"), std::string::npos) << logged;
    // The log line may hold counts, kinds and the provider, but not the original values.
    EXPECT_EQ(logged.find("ann@a.io"), std::string::npos);
    EXPECT_EQ(DataShield::unshield("Mailed user2@example.com and 555-000-0001.", map), "Mailed ann@a.io and 555-123-4567.");

    auto [again, secondMap] = shield.shieldRequest(chat("bob@b.io"), ShieldLevel::standard, "cloud");
    EXPECT_EQ(firstContent(again), "user1@example.com");
    EXPECT_EQ(DataShield::unshield("user1@example.com", secondMap), "bob@b.io");
}

TEST(DataShield, PoolsWrapAndTheGenericCounterIsShared)
{
    DataShield shield;
    std::string emails;
    for (int index = 1; index <= 10; ++index) {
        KIV_GCC_STRING_CONCAT_BEGIN
        emails += "p" + std::to_string(index) + "@mail.com ";
        KIV_GCC_STRING_CONCAT_END
    }
    // p10 takes user1, p9 takes user2, and p2, as the ninth, takes person3. The pool is then used
    // up, so p1 wraps round and shares user1 with p10.
    std::string shielded = shield.pseudonymize(emails, ShieldLevel::standard, "cloud");
    // Matches are handled from the end: the tenth address takes the first pool entry.
    EXPECT_TRUE(shielded.starts_with("user1@example.com person3@example.com")) << shielded;
    EXPECT_TRUE(shielded.ends_with("user2@example.com user1@example.com ")) << shielded;

    // Ten addresses have not moved this counter, so the ssn gets 1. The IP address below draws
    // from the same counter and gets 2, hence 10.0.0.2.
    EXPECT_EQ(shield.pseudonymize("ssn 123-45-6789", ShieldLevel::maximum, "cloud"), "ssn 000-00-0001");
    EXPECT_EQ(shield.pseudonymize("ip 192.168.1.20", ShieldLevel::maximum, "cloud"), "ip 10.0.0.2");
    // A reset starts the numbering again, so a different ssn now gets the 1 that the earlier one
    // had.
    shield.resetSession();
    EXPECT_EQ(shield.pseudonymize("ssn 987-65-4321", ShieldLevel::maximum, "cloud"), "ssn 000-00-0001");
    EXPECT_EQ(shield.pseudonymize("meet Jane Doe", ShieldLevel::strict, "cloud"), "meet Alex");
}

TEST(DataShield, TwoZipCodesShareOnePseudonymAndTheFirstComesBack)
{
    DataShield shield;
    auto [request, map] = shield.shieldRequest(chat("from 90210 to 10001"), ShieldLevel::maximum, "cloud");
    EXPECT_EQ(firstContent(request), "from 00000 to 00000");
    // The pseudonym is the map's key and can hold one original. 10001 is handled first and 90210
    // then takes its place, so both positions are restored as 90210.
    EXPECT_EQ(map.replacements, (std::map<std::string, std::string> { { "00000", "90210" } }));
    EXPECT_EQ(DataShield::unshield("00000 and 00000", map), "90210 and 90210");
}

TEST(DataShield, SystemTextPassesButGeminiInstructionsAreShielded)
{
    DataShield shield;
    nlohmann::json request = chat("a@b.co", "system");
    request["system"] = "c@d.co";
    // The first part is plain text and is shielded; the functionResponse part must come back
    // unchanged.
    request["contents"] = nlohmann::json::array({ { { "parts", nlohmann::json::array({ { { "text", "e@f.co" } }, { { "functionResponse", { { "x", "g@h.co" } } } } }) } } });
    request["systemInstruction"] = { { "parts", nlohmann::json::array({ { { "text", "i@j.co" } } }) } };
    auto [out, map] = shield.shieldRequest(request, ShieldLevel::standard, "gemini");
    EXPECT_EQ(firstContent(out), "a@b.co");
    EXPECT_EQ(out["system"], "c@d.co");
    EXPECT_EQ(out["contents"][0]["parts"][0]["text"], "user1@example.com");
    EXPECT_EQ(out["contents"][0]["parts"][1], request["contents"][0]["parts"][1]);
    // The instruction gets user2 because the contents are walked before it.
    EXPECT_EQ(out["systemInstruction"]["parts"][0]["text"], "user2@example.com");

    // This part has both a text and a content field, and each counts. The session then holds four
    // addresses: two from the Gemini request and two from here, none from the system texts or the
    // function response.
    nlohmann::json both = { { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", nlohmann::json::array({ { { "text", "k@l.co" }, { "content", "m@n.co" } } }) } } }) } };
    auto [shielded, bothMap] = shield.shieldRequest(both, ShieldLevel::standard, "cloud");
    EXPECT_EQ(bothMap.detectedCount, 2);
    EXPECT_EQ(shield.getStats().emailsMapped, 4);
}

TEST(DataShield, OffChangesNothingAndLogsNothing)
{
    DataShield shield;
    testing::internal::CaptureStderr();
    auto [request, map] = shield.shieldRequest(chat("a@b.co"), ShieldLevel::off, "cloud");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(request, chat("a@b.co"));
    EXPECT_TRUE(map.isEmpty());
}

// For speech, a finding is replaced by a spoken phrase and no map is kept. Street addresses are
// left alone at standard and replaced from strict on.
TEST(DataShield, StripForSpeechAndChunks)
{
    EXPECT_EQ(DataShield::stripForTTS("Call me at 555-123-4567", ShieldLevel::standard), "Call me at their phone number");
    EXPECT_EQ(DataShield::stripForTTS("Visit 12 Oak Street", ShieldLevel::standard), "Visit 12 Oak Street");
    EXPECT_EQ(DataShield::stripForTTS("Visit 12 Oak Street", ShieldLevel::strict), "Visit their address");

    RedactionMap map;
    map.replacements = { { "user1@example.com", "ann@a.io" } };
    EXPECT_EQ(DataShield::unshieldChunk("to user1@example.com.", map), "to ann@a.io.");
    // A pseudonym that is cut off at the end of a chunk is not recognised and passes through as it
    // is.
    EXPECT_EQ(DataShield::unshieldChunk("to user1@exa", map), "to user1@exa");
}

TEST(DataShield, StatsCountTheSessionMaps)
{
    DataShield shield;
    shield.pseudonymize("Jane Doe has 123-45-6789", ShieldLevel::strict, "cloud");
    // The leading 2 is the sum of the others: one name and one ssn.
    EXPECT_EQ(shield.getStats(), (ShieldStats { 2, 1, 0, 0, 0, 1 }));
    EXPECT_EQ(displayName(ShieldLevel::maximum), "Maximum");
    // The two level scales are shifted against each other: the standard shield level corresponds
    // to the basic filter level, not to the one of the same name.
    EXPECT_EQ(privacyFilterLevel(ShieldLevel::standard), FilterLevel::basic);
    EXPECT_EQ(shieldLevelFromRawValue(4), std::nullopt);
}
