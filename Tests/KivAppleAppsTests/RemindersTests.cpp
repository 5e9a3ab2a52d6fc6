// The Reminders driver's scripts and parsing, and the reminders tools'
// readings and answers, over a recording runner.

#include "KivAppleApps/RemindersTools.h"
#include "RecordingScriptRunner.h"
#include "ScriptTestHelpers.h"

#include <gtest/gtest.h>

namespace kiv::appleapps::test {
namespace {

using Reminder = RemindersDriver::Reminder;

// Drives the tools by name with JSON arguments. Google Test builds a new fixture for each test, so
// canned answers and recorded calls do not carry over. The runner is shared with the tools, which
// lets a test change the answer between calls and read back the scripts.
struct RemindersToolsFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptRunner> runner = std::make_shared<RecordingScriptRunner>();
    TestHost host { true };
    // Declared last because its initialiser uses the two members above.
    RemindersTools tools { runner, host.approval() };

    // Failures come back as "error: " and the message, so tests compare plain strings for both
    // outcomes.
    std::string call(const std::string& name, const nlohmann::json& args)
    {
        auto answer = tools.execute(name, args.get<ToolArgs>());
        return answer ? *answer : "error: " + answer.error().message;
    }
};

TEST(RemindersDriverTest, WritesEachScriptAsGiven)
{
    struct Case {
        std::string golden;
        std::string script;
    };
    // The list scripts cover the default list with open reminders only, and a named list with
    // everything. The completion script is compared in its re-opening form (false); the form that
    // sets true is looked for in CompletesReopensAndReportsAnUnknownId.
    const std::vector<Case> cases {
        { "reminders_list_lists.applescript", RemindersDriver::listListsScript() },
        { "reminders_list_default_open.applescript", RemindersDriver::listScript(std::nullopt, false) },
        { "reminders_list_named_all.applescript", RemindersDriver::listScript("Home \"1\"", true) },
        { "reminders_create_plain.applescript", RemindersDriver::createScript({ "Pay rent", "", std::nullopt, std::nullopt }) },
        { "reminders_create_due.applescript",
            RemindersDriver::createScript({ "Pay rent", "bank", localMoment(2025, 7, 4, 8, 5, 9), std::string("Home") }) },
        { "reminders_complete.applescript", RemindersDriver::setCompletedScript("x-id", false) },
        { "reminders_delete.applescript", RemindersDriver::deleteScript("x-id") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.script, goldenScript(c.golden)) << c.golden << ":\n" << c.script;
}

TEST(RemindersDriverTest, ParsesListsAndRemindersKeepingOnlyWholeRows)
{
    // The two adjacent separators enclose an empty name, which is dropped, so Work ends up at
    // index 1.
    auto lists = RemindersDriver::parseLists("Home\x1F\x1FWork\x1F");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].name, "Work");

    // A whole row has six fields, with the date fourth and the completed flag fifth. r1 and r2
    // qualify; the third row has six but an empty id, and r4 has only five, so both are dropped.
    std::string text = "r1\x1EPay rent\x1E\x1E" "2025-03-01T09:30:00.250Z\x1ETRUE\x1EHome\x1F";
    text += "r2\x1E" "Call\x1E" "n\x1E" "2025-03-01T09:30:00\x1Eyes\x1EWork\x1F";
    text += "\x1E" "Nameless\x1E\x1E\x1E" "false\x1EWork\x1F";
    text += "r4\x1E" "Short\x1E\x1E\x1E" "false\x1F";
    auto reminders = RemindersDriver::parseReminders(splitStructured(text));
    // An ASSERT, since the lines below index both entries.
    ASSERT_EQ(reminders.size(), 2u);
    EXPECT_EQ(time::iso8601(*reminders[0].dueDate), "2025-03-01T09:30:00Z");
    // The flag was written TRUE, so case does not matter.
    EXPECT_TRUE(reminders[0].completed);
    // r2 stays in the list although its date has no zone and its flag is "yes": an unreadable date
    // becomes no date, and a flag other than true reads as open.
    EXPECT_FALSE(reminders[1].dueDate.has_value());
    EXPECT_FALSE(reminders[1].completed);
}

TEST(RemindersToolsTest, DefinitionsAreTheCatalogueText)
{
    EXPECT_EQ(RemindersTools::toolNames(),
        (std::vector<std::string> { "reminders_list_lists", "reminders_list", "reminders_create", "reminders_complete", "reminders_delete" }));
    EXPECT_EQ(RemindersTools::definition("reminders_complete")->dump(),
        R"({"description":"Mark a reminder complete (or set completed=false to re-open).","name":"reminders_complete","parameters":{"properties":{"completed":{"description":"true to mark complete (default), false to re-open.","type":"boolean"},"id":{"description":"Reminder id.","type":"string"}},"required":["id"],"type":"object"}})");
    // A tool without arguments still carries an empty `properties` object and an empty `required`
    // array.
    EXPECT_EQ(RemindersTools::definition("reminders_list_lists")->dump(),
        R"({"description":"List every reminder list configured in Reminders.app.","name":"reminders_list_lists","parameters":{"properties":{},"required":[],"type":"object"}})");
    EXPECT_EQ(RemindersTools::definition("reminders_create")->at("parameters").at("required").dump(), R"(["name"])");
    // Names are matched with case, so a capital R finds nothing.
    EXPECT_FALSE(RemindersTools::definition("Reminders_list").has_value());
}

TEST_F(RemindersToolsFixture, RequirementsComeBeforeAnyScript)
{
    struct Case {
        std::string tool;
        nlohmann::json args;
        std::string answer;
    };
    // An empty `name` and a numeric `id` are both treated as missing.
    const std::vector<Case> cases {
        { "reminders_create", nlohmann::json::object(), "error: reminders_create requires `name`." },
        { "reminders_create", { { "name", "" } }, "error: reminders_create requires `name`." },
        { "reminders_complete", { { "id", 7 } }, "error: reminders_complete requires `id`." },
        { "reminders_delete", nlohmann::json::object(), "error: reminders_delete requires `id`." },
        { "reminders_move", nlohmann::json::object(), "error: Unknown reminders tool: reminders_move" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.tool, c.args), c.answer) << c.tool;
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(RemindersToolsFixture, CompletesReopensAndReportsAnUnknownId)
{
    struct Case {
        nlohmann::json args;
        std::string answer;
        std::string inScript;
    };
    // Stays in force for the three cases and the first delete, until it is replaced below.
    runner->answer("found");
    // Only a JSON boolean changes the default of true. The string "false" is ignored, so the
    // second case completes the reminder instead of re-opening it.
    const std::vector<Case> cases {
        { { { "id", "r1" } }, "Completed ✓", "set completed of r to true" },
        { { { "id", "r1" }, { "completed", "false" } }, "Completed ✓", "set completed of r to true" },
        { { { "id", "r1" }, { "completed", false } }, "Re-opened ✓", "set completed of r to false" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("reminders_complete", c.args), c.answer) << c.args.dump();
        // The answer is worded by the tool, so the script is searched too, to show that the flag
        // really reached it.
        EXPECT_NE(runner->lastScript().find(c.inScript), std::string::npos) << c.args.dump();
    }
    EXPECT_EQ(call("reminders_delete", { { "id", "r1" } }), "Deleted ✓");
    // The tools tell success from an unknown id by this returned text, not by an error, so the
    // answer has no "error: " prefix.
    runner->answer("not found");
    EXPECT_EQ(call("reminders_delete", { { "id", "r9" } }), "No reminder with id r9.");
    EXPECT_EQ(call("reminders_complete", { { "id", "r9" } }), "No reminder with id r9.");
}

TEST_F(RemindersToolsFixture, CreatesWithADueDateOnlyWhenItHasAZone)
{
    runner->answer("x-apple-reminder://1");
    struct Case {
        nlohmann::json args;
        bool due;
    };
    // A date without time and zone, or a number, does not fail the call: the reminder is created
    // without a due date. The last case must stay last, because the checks after the loop read its
    // script. Its hour is written in local time, and on 1 March Berlin is still on winter time,
    // one hour ahead of UTC.
    const std::vector<Case> cases {
        { { { "name", "Pay rent" }, { "due", "2025-03-01" } }, false },
        { { { "name", "Pay rent" }, { "due", 5 } }, false },
        { { { "name", "Pay rent" }, { "due", "2025-03-01T09:30:00+00:00" } }, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("reminders_create", c.args), "Created ✓ (id=x-apple-reminder://1)");
        // Compares two booleans, so it fails both when `_due` is missing and when it appears
        // unasked.
        EXPECT_EQ(runner->lastScript().find("_due") != std::string::npos, c.due) << c.args.dump();
    }
    // 09:30 UTC is 10:30 in Berlin.
    EXPECT_NE(runner->lastScript().find("set hours of _due to 10"), std::string::npos);
    // No case names a list, so the reminder goes to the default one.
    EXPECT_NE(runner->lastScript().find("tell default list"), std::string::npos);
}

TEST_F(RemindersToolsFixture, ListsTheDefaultListsOpenRemindersUnlessAskedOtherwise)
{
    runner->answer("");
    // An empty list name is handled like an absent one, as the script check below shows.
    EXPECT_EQ(call("reminders_list", { { "list", "" } }), "No reminders.");
    EXPECT_NE(runner->lastScript().find("tell default list"), std::string::npos);
    // Completed reminders are left out by the script's own filter.
    EXPECT_NE(runner->lastScript().find("repeat with r in ((every reminder whose completed is false))"), std::string::npos);
    // The answer is ignored; only the script it leaves in the runner matters.
    call("reminders_list", { { "list", "Home" }, { "includeCompleted", true } });
    EXPECT_NE(runner->lastScript().find("tell list \"Home\""), std::string::npos);
    // The parenthesis directly after "reminder" rules out a `whose` filter.
    EXPECT_NE(runner->lastScript().find("repeat with r in (every reminder)"), std::string::npos);
    runner->answer("Home\x1FWork\x1F");
    EXPECT_EQ(call("reminders_list_lists", nlohmann::json::object()), "Home\nWork");
}

TEST(RemindersToolsTest, FormatsCheckMarksDueDatesAndCutsTheListAtTwoHundred)
{
    Reminder done { "id", "Pay rent", "", utc("2025-03-01T09:30:00Z"), true, "Home" };
    Reminder open { "id2", "Call", "", std::nullopt, false, "Work" };
    // Without a due date the whole "(due …)" part is left out, not shown empty.
    EXPECT_EQ(RemindersTools::formatReminders({ done, open }), "[✓] [id] Pay rent (due 2025-03-01T09:30:00Z) — Home\n[ ] [id2] Call — Work");
    EXPECT_EQ(RemindersTools::formatReminders({}), "No reminders.");
    struct Case {
        std::size_t count;
        std::size_t lines;
        std::string lastLine;
    };
    // One past the limit and exactly at it: 201 reminders give 200 rows and the closing count,
    // while 200 give 200 rows and no count.
    for (const auto& c : std::vector<Case> { { 201, 201, "…and 1 more" }, { 200, 200, "[ ] [id2] Call — Work" } }) {
        std::vector<Reminder> reminders(c.count, open);
        auto text = RemindersTools::formatReminders(reminders);
        // Lines are joined without a final newline, so there is one more line than newlines. The
        // cast avoids comparing the signed result of std::count with an unsigned size.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, c.lines);
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.lastLine);
    }
}

} // namespace
} // namespace kiv::appleapps::test
