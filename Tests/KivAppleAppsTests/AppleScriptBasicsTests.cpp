// The pieces every driver shares: the structured answer, the error texts
// and the date lines.

#include "KivAppleApps/AppleScriptRunner.h"
#include "KivAppleApps/ScriptDates.h"
#include "RecordingScriptRunner.h"
#include "ScriptTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kiv::appleapps::test {
namespace {

// Before main, so before any thread: the scripts carry local wall-clock time.
const bool berlinZone = [] {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The value exists only to give the initializer something to set; the date test asserts it.
    // The calendar tests also expect Berlin hours, and their own file sets no zone.
    return true;
}();

// \x1E separates fields and \x1F separates rows. Both separate rather than terminate, so an answer
// that ends in \x1F yields one more row with a single empty field; only an empty text yields no
// rows at all.
TEST(AppleScriptRunnerTest, CutsTheAnswerIntoRowsAndFieldsKeepingEmptyPieces)
{
    struct Case {
        std::string text;
        ScriptRows rows;
    };
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // "\x1Eb" would be read as one escape and lose the b.
    const std::vector<Case> cases {
        { "", {} },
        { "\x1F", { { "" }, { "" } } },
        { "a\x1E\x1E" "b\x1F", { { "a", "", "b" }, { "" } } },
        { "a\x1E" "b", { { "a", "b" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitStructured(c.text), c.rows);
    RecordingScriptRunner runner;
    runner.answer("x\x1Fy\x1F");
    auto rows = runStructured(runner, "return 1", "Calendar");
    ASSERT_TRUE(rows.has_value());
    // The rows are x, y and the empty one after the last separator, which the callers' parsers
    // have to drop.
    EXPECT_EQ(rows->size(), 3u);
}

TEST(AppleScriptRunnerTest, NamesEachFailureWithTheApplication)
{
    struct Case {
        std::optional<std::int64_t> number;
        std::optional<std::string> message;
        std::string description;
    };
    // A known number decides whatever the message says. Without a number, the message is searched
    // for the access phrase in any letter case. If both are missing, the text falls back to 0 and
    // "Unknown error".
    const std::vector<Case> cases {
        { -1743, "whatever", "Automation access denied for Calendar. Grant access in System Settings → Privacy & Security → Automation." },
        { std::nullopt, "Kiv is NOT ALLOWED ASSISTIVE ACCESS.",
            "Automation access denied for Calendar. Grant access in System Settings → Privacy & Security → Automation." },
        { -600, "x", "Calendar is not running." },
        { -2741, "x", "the action failed (-2741): x" },
        { std::nullopt, std::nullopt, "the action failed (0): Unknown error" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapScriptError(c.number, c.message, "Calendar").description(), c.description);
    EXPECT_EQ(AppleAppsError::unsupported().description(), "AppleScript drivers are macOS-only.");
    EXPECT_EQ(AppleAppsError::parse("row").description(), "Failed to parse AppleScript result: row");
    EXPECT_EQ(AppleAppsError::compilationFailed("nil").description(), "AppleScript compilation failed: nil");
}

TEST(ScriptDatesTest, SetsTheLocalWallClockDayFirstThenEachPart)
{
    ASSERT_TRUE(berlinZone);
    // The indent goes in front of each line but the first, which continues a line the caller has
    // already indented.
    const std::string eight(8, ' ');
    EXPECT_EQ(appleScriptDateAssignment("_start", localMoment(2025, 3, 4, 9, 30, 0), 8),
        "set _start to current date\n" + eight + "set day of _start to 1\n" + eight + "set year of _start to 2025\n" + eight
            + "set month of _start to 3\n" + eight + "set day of _start to 4\n" + eight + "set hours of _start to 9\n" + eight
            + "set minutes of _start to 30\n" + eight + "set seconds of _start to 0");
    const std::string twelve(12, ' ');
    EXPECT_EQ(appleScriptDateAssignment("_due", localMoment(2025, 7, 4, 8, 5, 9), 12),
        "set _due to current date\n" + twelve + "set day of _due to 1\n" + twelve + "set year of _due to 2025\n" + twelve
            + "set month of _due to 7\n" + twelve + "set day of _due to 4\n" + twelve + "set hours of _due to 8\n" + twelve
            + "set minutes of _due to 5\n" + twelve + "set seconds of _due to 9");
    // A UTC moment is written at the Berlin wall-clock time it stands for.
    EXPECT_NE(appleScriptDateAssignment("_d", utc("2025-01-01T00:00:00Z"), 8).find("set hours of _d to 1"), std::string::npos);
}

// A small model of AppleScript's date object: setting a day past the month's
// end rolls into the next month, as the application does.
struct ScriptDate {
    int year { 2025 }, month { 1 }, day { 31 };

    void run(const std::string& script)
    {
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            int value = 0;
            char part[16] = {};
            // Both the part's name and a whole number must be read, so the opening "set _d to
            // current date" is skipped. The width of 15 leaves room in the buffer for the final
            // zero.
            if (std::sscanf(line.c_str(), " set %15s of %*s to %d", part, &value) != 2)
                continue;
            std::string name = part;
            if (name == "year")
                year = value;
            if (name == "month")
                month = value;
            if (name == "day")
                day = value;
            // Rolls over after each single assignment, not at the end, because the order of the
            // assignments is what the model is there to test.
            normalise();
        }
    }
    // Lets mktime carry surplus days into the next month: 31 February 2025 becomes 3 March.
    void normalise()
    {
        std::tm parts {};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        // Noon, with the summer time question left to mktime, keeps a clock change from moving the
        // date.
        parts.tm_hour = 12;
        parts.tm_isdst = -1;
        std::mktime(&parts);
        year = parts.tm_year + 1900;
        month = parts.tm_mon + 1;
        day = parts.tm_mday;
    }
};

TEST(ScriptDatesTest, TheThirtyFirstDoesNotRollFebruaryIntoMarch)
{
    ScriptDate date; // "current date" on 31 January
    date.run(appleScriptDateAssignment("_d", localMoment(2025, 1, 31, 10, 0, 0), 8));
    // The date stands at 31 January. Going to day 1 first gives 1 January, then 1 February, then
    // 28 February. Without that first step, month 2 would meet day 31 and roll to 3 March, and the
    // last step would end on 28 March.
    date.run(appleScriptDateAssignment("_d", localMoment(2025, 2, 28, 10, 0, 0), 8));
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 28);
}

TEST(ScriptDatesTest, ReadsOnlyDateTimesWithAZone)
{
    struct Case {
        std::string text;
        std::optional<std::string> utcText;
    };
    // An offset is converted, so 10:00 at +02:00 reads as 08:00 UTC, and fractions of a second
    // don't show in the output. A time without a zone is refused rather than taken as local.
    const std::vector<Case> cases {
        { "2025-03-04T10:00:00.250+02:00", "2025-03-04T08:00:00Z" },
        { "2025-03-04T08:00:00Z", "2025-03-04T08:00:00Z" },
        { "2025-03-01T09:30:00.250Z", "2025-03-01T09:30:00Z" },
        { "2025-03-04T10:00:00", std::nullopt },
        { "2025-03-01", std::nullopt },
        { "", std::nullopt },
        { "soon", std::nullopt },
    };
    for (const auto& c : cases) {
        auto read = readZonedDate(c.text);
        EXPECT_EQ(read.has_value(), c.utcText.has_value()) << c.text;
        // The check above doesn't stop the test when it fails, so both values are tested before
        // they are read.
        if (read && c.utcText) {
            EXPECT_EQ(time::iso8601(*read), *c.utcText) << c.text;
        }
    }
}

} // namespace
} // namespace kiv::appleapps::test
