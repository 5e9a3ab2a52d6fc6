/*
 * Replaces personal data in requests with numbered placeholders and restores it in responses. One
 * filter object keeps the map from value to placeholder across requests and request formats, so
 * tests that expect numbering from zero create a new filter. Numbers come from a counter shared by
 * the detectors, which run one after another, each working from the end of the text. The chosen
 * level decides which detectors run.
 */
#include "KivSafety/PrivacyFilter.h"

#include "ChatRequestFixtures.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

using namespace kiv::safety;

using kiv::safety::test::chat;
using kiv::safety::test::firstContent;

TEST(PrivacyFilter, NumbersPlaceholdersFromTheEndBackwardsAcrossPatterns)
{
    PrivacyFilter filter;
    nlohmann::json filtered = filter.filterRequest(chat("Mail ann@a.io or bob@b.io"), FilterLevel::basic);
    EXPECT_EQ(firstContent(filtered), "Mail [EMAIL_REDACTED]_1 or [EMAIL_REDACTED]_0");
    // The same value keeps its placeholder in a later request.
    EXPECT_EQ(firstContent(filter.filterRequest(chat("bob@b.io again"), FilterLevel::basic)), "[EMAIL_REDACTED]_0 again");

    // A new filter starts at 0. The address gets the lower number although it stands first in the
    // text, because its detector runs before the one for phone numbers and both use one counter.
    PrivacyFilter fresh;
    EXPECT_EQ(firstContent(fresh.filterRequest(chat("x@y.com 555-123-4567"), FilterLevel::basic)),
        "[EMAIL_REDACTED]_0 [PHONE_REDACTED]_1");
}

TEST(PrivacyFilter, LevelsChooseTheDetectors)
{
    struct Case {
        FilterLevel level;
        std::string input;
        std::string expected;
    };
    // The inputs show where each level begins: a name is left alone at basic and replaced at
    // standard, and a ZIP code is left alone at standard and replaced at strict. For account and
    // record numbers the label goes too, so "MRN 1234567" leaves just the placeholder.
    const std::vector<Case> cases {
        { FilterLevel::off, "me@x.com", "me@x.com" },
        { FilterLevel::basic, "I met Jane Doe at 12 Oak Street", "I met Jane Doe at 12 Oak Street" },
        { FilterLevel::standard, "I met Jane Doe", "I met [NAME_REDACTED]_0" },
        { FilterLevel::standard, "zip 90210 from 10.1.2.3", "zip 90210 from 10.1.2.3" },
        { FilterLevel::strict, "zip 90210", "zip [ZIP_REDACTED]_0" },
        { FilterLevel::strict, "ACCOUNT #123456", "[ACCOUNT_REDACTED]_0" },
        { FilterLevel::strict, "MRN 1234567", "[MRN_REDACTED]_0" },
        // The ZIP pattern runs before the medical record one and takes the digits.
        { FilterLevel::strict, "MRN: 12345", "MRN: [ZIP_REDACTED]_0" },
        // Nine bare digits are an ssn, which runs before the routing number.
        { FilterLevel::strict, "123456789", "[SSN_REDACTED]_0" },
    };
    for (const Case& c : cases) {
        // A filter for each case keeps the expected number at 0; a shared one would go on
        // counting.
        PrivacyFilter filter;
        EXPECT_EQ(firstContent(filter.filterRequest(chat(c.input), c.level)), c.expected) << c.input;
    }
    PrivacyFilter filter;
    filter.filterRequest(chat("me@x.com"), FilterLevel::off);
    EXPECT_EQ(filter.getStats()["redactions_count"], 0);
}

TEST(PrivacyFilter, WalksEachRequestFormatTouchingOnlyTextOfTheExpectedType)
{
    PrivacyFilter filter;
    // Both parts hold the same address, but the second is an image part, and its value must reach
    // the provider unchanged.
    nlohmann::json completions = { { "messages", nlohmann::json::array({ { { "role", "user" },
                                            { "content", nlohmann::json::array({ { { "type", "text" }, { "text", "a@b.co" } },
                                                             { { "type", "image_url" }, { "image_url", "a@b.co" } } }) } } }) } };
    nlohmann::json out = filter.filterRequest(completions, FilterLevel::basic);
    EXPECT_EQ(out["messages"][0]["content"][0]["text"], "[EMAIL_REDACTED]_0");
    EXPECT_EQ(out["messages"][0]["content"][1]["image_url"], "a@b.co");

    // A tool result is filtered when its content is a plain string. The second one wraps the same
    // address in an array and is left as it is.
    nlohmann::json anthropic = { { "system", "c@d.co" },
        { "messages", nlohmann::json::array({ { { "role", "user" },
                          { "content", nlohmann::json::array({ { { "type", "tool_result" }, { "content", "a@b.co" } },
                                           { { "type", "tool_result" }, { "content", nlohmann::json::array({ { { "text", "a@b.co" } } }) } } }) } } }) } };
    out = filter.filterAnthropicRequest(anthropic, FilterLevel::basic);
    EXPECT_EQ(out["system"], "[EMAIL_REDACTED]_1");
    EXPECT_EQ(out["messages"][0]["content"][0]["content"], "[EMAIL_REDACTED]_0");
    EXPECT_EQ(out["messages"][0]["content"][1]["content"][0]["text"], "a@b.co");

    // The same distinction for Gemini: a result that is a string is filtered, and a result that is
    // an object isn't searched.
    nlohmann::json gemini = { { "contents", nlohmann::json::array({ { { "parts", nlohmann::json::array({ { { "functionResponse", { { "response", { { "result", "a@b.co" } } } } } },
                                                                 { { "functionResponse", { { "response", { { "result", { { "x", "a@b.co" } } } } } } } } }) } } }) },
        { "systemInstruction", { { "parts", nlohmann::json::array({ { { "text", "c@d.co" } } }) } } } };
    out = filter.filterGeminiRequest(gemini, FilterLevel::basic);
    EXPECT_EQ(out["contents"][0]["parts"][0]["functionResponse"]["response"]["result"], "[EMAIL_REDACTED]_0");
    EXPECT_EQ(out["contents"][0]["parts"][1]["functionResponse"]["response"]["result"]["x"], "a@b.co");
    EXPECT_EQ(out["systemInstruction"]["parts"][0]["text"], "[EMAIL_REDACTED]_1");

    // A content array mixing objects with other values is left as it was.
    nlohmann::json mixed = { { "messages", nlohmann::json::array({ { { "content", nlohmann::json::array({ "a@b.co", { { "text", "a@b.co" } } }) } } }) } };
    // The whole request is compared, so the object in the mixed array must be untouched as well,
    // although its text alone would match.
    EXPECT_EQ(filter.filterRequest(mixed, FilterLevel::basic), mixed);
}

TEST(PrivacyFilter, RestoresEveryRememberedValueUntilTheMapIsCleared)
{
    PrivacyFilter filter;
    std::string text;
    for (int index = 0; index < 11; ++index) {
        KIV_GCC_STRING_CONCAT_BEGIN
        text += "u" + std::to_string(index) + "@mail.com ";
        KIV_GCC_STRING_CONCAT_END
    }
    filter.filterRequest(chat(text), FilterLevel::basic);
    EXPECT_EQ(filter.getStats(), (std::map<std::string, std::int64_t> { { "redactions_count", 11 }, { "patterns_tracked", 11 } }));
    // "_1" is a prefix of "_10": the longer placeholder must win.
    EXPECT_EQ(filter.restoreResponse("[EMAIL_REDACTED]_10 and [EMAIL_REDACTED]_1"), "u0@mail.com and u9@mail.com");
    // Once the map is cleared, a placeholder in a later response stays as plain text.
    filter.clearMap();
    EXPECT_EQ(filter.restoreResponse("[EMAIL_REDACTED]_1"), "[EMAIL_REDACTED]_1");
}

TEST(PrivacyFilter, ConfiguredLevelReadsZeroAndUnknownValuesAsStandard)
{
    kiv::test::TempDir dir;
    kiv::defaults::UserDefaults settings(dir.file("defaults.json"));
    // With nothing stored, the level is standard.
    EXPECT_EQ(PrivacyFilter::configuredLevel(settings), FilterLevel::standard);
    ASSERT_TRUE(PrivacyFilter::setConfiguredLevel(settings, FilterLevel::strict));
    EXPECT_EQ(PrivacyFilter::configuredLevel(settings), FilterLevel::strict);
    // Storing off succeeds but reads back as standard, just like a missing setting. Off therefore
    // takes effect when it is passed to a filter call directly, not through this setting.
    ASSERT_TRUE(PrivacyFilter::setConfiguredLevel(settings, FilterLevel::off));
    EXPECT_EQ(PrivacyFilter::configuredLevel(settings), FilterLevel::standard);
    // Writes a number that belongs to no level straight into the settings, which the setter above
    // can't do with a named level.
    ASSERT_TRUE(settings.setInteger("privacyFilterLevel", 7));
    EXPECT_EQ(PrivacyFilter::configuredLevel(settings), FilterLevel::standard);
}
