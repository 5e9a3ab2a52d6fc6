/*
 * Checks the figures of the usage section, the voice choices and the reading of the token
 * verification answer. The figures are pure functions, tested at the values where a unit, a colour
 * or a limit changes. The voice catalog is tested on a real folder that appears, changes and
 * vanishes while the same catalog object lives on. Locales are passed in explicitly, so the
 * grouping of digits does not depend on the machine.
 */
#include "KivSettingsCore/UsageFigures.h"
#include "KivSettingsCore/VoiceChoices.h"
#include "KivSettingsCore/WebHostingCheck.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::settings {
namespace {

using namespace std::chrono_literals;
namespace figures = usagefigures;

TEST(UsageFiguresTest, CountsStayInThousandsUntilAMillionAndTheRefreshAgeCountsWholeMinutes)
{
    // The unit is chosen before rounding: 999,999 is below a million, so it is divided by a
    // thousand and 999.999 rounds to 1000.0K. Negative counts are written out without a unit.
    const std::vector<std::pair<std::int64_t, std::string>> counts {
        { 0, "0" }, { -1'500, "-1500" }, { 999, "999" }, { 1'000, "1.0K" }, { 999'999, "1000.0K" }, { 1'000'000, "1.0M" }, { 2'345'678, "2.3M" },
    };
    for (const auto& [count, text] : counts)
        EXPECT_EQ(figures::formatUsageCount(count), text) << count;

    EXPECT_EQ(figures::updatedLabel(59s + 999ms), "Updated just now");
    EXPECT_EQ(figures::updatedLabel(60s), "Updated 1m ago");
    EXPECT_EQ(figures::updatedLabel(119s), "Updated 1m ago");
    EXPECT_EQ(figures::updatedLabel(120s), "Updated 2m ago");
    EXPECT_EQ(figures::updatedLabel(-3600s), "Updated just now") << "a clock set back";
}

TEST(UsageFiguresTest, MoneyIsGroupedAndTheChartFlatWithoutCost)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(figures::money(0, english), "$0.00");
    EXPECT_EQ(figures::money(1234.565, english), "$1,234.57");
    // QLocale::c() leaves out group separators by default, so the comma shows that money() turns
    // grouping on itself.
    EXPECT_EQ(figures::money(1234.5, QLocale::c()), "$1,234.50") << "the C locale groups too";

    // Without any cost the scale falls back to a minimum above zero, so bar heights are never
    // divided by zero.
    EXPECT_EQ(figures::chartScale(std::vector<double>(30, 0.0)), figures::kMinimumScale);
    EXPECT_EQ(figures::barHeight(0, figures::chartScale({ 0, 0 })), 2);
    // The largest cost sets the scale, here 0.02 for the full height of 70. Half of it gives 35.
    // 0.0003 would give 1.05 and is raised to the floor of 2.
    const double scale = figures::chartScale({ 0, 0.0003, 0.02, 0 });
    EXPECT_EQ(figures::barHeight(0.02, scale), 70);
    EXPECT_EQ(figures::barHeight(0.0003, scale), 2) << "a tiny cost still stands on the floor";
    EXPECT_DOUBLE_EQ(figures::barHeight(0.01, scale), 35);

    std::vector<int> labelled;
    for (int index = 0; index < 30; ++index)
        if (figures::showsDayLabel(index, 30))
            labelled.push_back(index);
    // Every fifth day has a label, and the last day has one too, although 29 is not a multiple of
    // five.
    EXPECT_EQ(labelled, (std::vector<int> { 0, 5, 10, 15, 20, 25, 29 }));
}

TEST(UsageFiguresTest, TheBudgetGaugeReadsOnlyANumberWithDollarAndCommas)
{
    struct Case {
        const char* text;
        const char* label;
        bool warning;
        double fill;
    };
    // The fill is the amount divided by 2000, so 1500 gives 0.75, and it is kept between 0.001 and
    // 1. The warning starts at 0.8. The label cuts off decimals: 12.5 is 0.625 percent and reads
    // 0%, -50 is -2.5 percent and reads -2%; it stops at 100% and -100%. The whole text has to be
    // a plain number, so blanks at either end, a leading comma, exponents, "nan" and "inf" count
    // as no amount.
    const std::vector<Case> cases {
        { "$1,500", "75%", false, 0.75 },
        { "1600", "80%", true, 0.8 },
        { "2500", "100%", true, 1.0 },
        { "$2,000.00", "100%", true, 1.0 },
        { "12.5", "0%", false, 0.00625 },
        { "abc", "0%", false, 0.001 },
        { "", "0%", false, 0.001 },
        { " 5", "0%", false, 0.001 },
        { "5 ", "0%", false, 0.001 },
        { "$", "0%", false, 0.001 },
        { ",500", "0%", false, 0.001 },
        { "1e3", "0%", false, 0.001 },
        { "nan", "0%", false, 0.001 },
        { "inf", "0%", false, 0.001 },
        { "-50", "-2%", false, 0.001 },
        { "-1,000,000,000,000,000,000,000", "-100%", false, 0.001 },
    };
    for (const auto& c : cases) {
        auto gauge = figures::budgetGauge(c.text);
        EXPECT_EQ(gauge.label, c.label) << c.text;
        EXPECT_EQ(gauge.warning, c.warning) << c.text;
        EXPECT_DOUBLE_EQ(gauge.fill, c.fill) << c.text;
    }

    // This gauge takes a fraction directly and caps it at 1. It warns later than the budget gauge:
    // 0.84 is still calm here, while the budget already warns at 0.8.
    EXPECT_DOUBLE_EQ(figures::providerGauge(1.3).fill, 1.0);
    EXPECT_TRUE(figures::providerGauge(0.9).warning);
    EXPECT_FALSE(figures::providerGauge(0.84).warning);
    EXPECT_EQ(figures::agentColor("zader"), figures::providerColor("Anthropic"));
    EXPECT_EQ(figures::agentColor("Vello"), figures::agentColor("someone")) << "matched exactly, else gray";
}

// Joins id and label into one text, so a single list comparison covers both and their order.
std::vector<std::string> labels(const std::vector<VoiceChoice>& choices)
{
    std::vector<std::string> texts;
    for (const auto& choice : choices)
        texts.push_back(choice.id + "=" + choice.label);
    return texts;
}

TEST(VoiceChoicesTest, PiperVoicesAreTheModelFilesListedAgainOnlyWhenTheFolderChanges)
{
    kiv::test::TempDir home;
    const auto folder = home.path() + "/voices";
    // Created before the folder exists. A missing folder gives an empty list, and the same object
    // must notice the folder once it is there.
    PiperVoiceCatalog catalog(folder);
    EXPECT_TRUE(catalog.choices().empty()) << "no folder yet";

    ASSERT_TRUE(base::createDirectories(folder));
    // The id is the part before "_piper.onnx" in lower case, and the label raises its first letter
    // and keeps the rest, so "VADI" gives vadi=VADI. The text file, the .onnx.json file and the
    // name with nothing before the suffix are left out.
    for (const auto* file : { "vello_piper.onnx", "zader_piper.onnx", "notes.txt", "vadi_piper.onnx.json", "VADI_piper.onnx", "alpha_piper.onnx",
             "_piper.onnx" })
        ASSERT_TRUE(base::writeFileAtomically(folder + "/" + file, "model"));
    EXPECT_EQ(labels(catalog.choices()), (std::vector<std::string> { "alpha=Alpha", "vadi=VADI", "vello=Vello", "zader=Zader" }));

    // A file dropped in shows at the next look; the folder's time tells.
    ASSERT_TRUE(base::writeFileAtomically(folder + "/Tulla_piper.onnx", "model"));
    // Moves the folder's time on by a second. The file may have been written within the same clock
    // step as the previous look, and the change could then go unnoticed.
    std::filesystem::last_write_time(folder, std::filesystem::last_write_time(folder) + std::chrono::seconds(1));
    EXPECT_EQ(labels(catalog.choices()).at(1), "tulla=Tulla");

    std::filesystem::remove_all(folder);
    EXPECT_TRUE(catalog.choices().empty());
}

TEST(VoiceChoicesTest, SystemVoicesPutUSEnglishFirstAndThePlanCountsWhatIsLeft)
{
    // Each entry holds id, name and language. The default comes first with an empty id, then
    // en-us, then other English, then the rest, each group sorted by name. That is why Ana (fr)
    // stands before Anna (de).
    auto choices = systemVoiceChoices({ { "gmw/en-GB", "Zoe", "en-gb" }, { "gmw/de", "Anna", "de" }, { "gmw/en-US", "Alex", "en-us" },
        { "gmw/en-US-nyc", "Nyc", "en-us" }, { "gmw/en-029", "Bea", "en-029" }, { "roa/fr", "Ana", "fr" } });
    EXPECT_EQ(labels(choices), (std::vector<std::string> { "=Default (en-US)", "gmw/en-US=Alex \u2014 en-us", "gmw/en-US-nyc=Nyc \u2014 en-us",
                                   "gmw/en-029=Bea \u2014 en-029", "gmw/en-GB=Zoe \u2014 en-gb", "roa/fr=Ana \u2014 fr", "gmw/de=Anna \u2014 de" }));

    EXPECT_EQ(planLine("creator", 12'345, 100'000, "en_US"), "Tier: creator \u2014 12,345 / 100,000 chars used (87,655 left)");
    // Usage above the limit leaves 0 characters, not -500.
    EXPECT_EQ(planLine("free", 10'500, 10'000, "en_US"), "Tier: free \u2014 10,500 / 10,000 chars used (0 left)");
    EXPECT_EQ(silenceText(1.0), "1.0s");
    EXPECT_EQ(silenceText(2.5), "2.5s");
}

TEST(WebHostingCheckTest, TheVerifyAnswerReadsAsTheProviderMeantIt)
{
    using webhosting::CheckOutcome;
    // A valid token shows at most the first eight characters of its id, and a numeric id reads as
    // empty without failing the check. Success alone is not enough: the status must be active as
    // well. Error messages are joined with "; " and an object without a message is skipped, but an
    // element that is not an object discards them all for the general text. An empty error list
    // gives an empty message, a missing one the general text.
    const std::vector<std::pair<const char*, CheckOutcome>> cases {
        { R"({"success":true,"result":{"id":"abc123456789","status":"active"}})", { true, "token id abc12345\u2026" } },
        { R"({"success":true,"result":{"id":"abc","status":"active"}})", { true, "token id abc\u2026" } },
        { R"({"success":true,"result":{"id":7,"status":"active"}})", { true, "token id \u2026" } },
        { R"({"success":false,"errors":[{"message":"a"},{"code":9},{"message":"b"}]})", { false, "a; b" } },
        { R"({"success":true,"result":{"status":"disabled"},"errors":[]})", { false, "" } },
        { R"({"success":false,"errors":[{"message":"a"},"b"]})", { false, "Token rejected by Cloudflare." } },
        { R"({"success":false})", { false, "Token rejected by Cloudflare." } },
        { R"([{"success":true}])", { false, "Couldn't parse Cloudflare response." } },
    };
    for (const auto& [answer, outcome] : cases)
        EXPECT_EQ(webhosting::readAnswer(nlohmann::json::parse(answer)), outcome) << answer;

    // Blanks and line breaks are removed at the ends only; the space inside the text stays.
    EXPECT_EQ(webhosting::storedToken("  tok en \n"), "tok en");
    EXPECT_FALSE(webhosting::canVerify(" \t "));
    EXPECT_TRUE(webhosting::canVerify("\n\n")) << "line breaks leave Verify on; pressing it does nothing";
    EXPECT_EQ(webhosting::storedToken("\n\n"), "");
}

} // namespace
} // namespace kiv::settings
