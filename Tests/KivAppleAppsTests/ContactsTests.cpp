// The Contacts driver's scripts and parsing, and the contacts tools' limits,
// readings and answers, over a recording runner.

#include "KivAppleApps/ContactsTools.h"
#include "RecordingScriptRunner.h"
#include "ScriptTestHelpers.h"

#include <gtest/gtest.h>

namespace kiv::appleapps::test {
namespace {

struct ContactsToolsFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptRunner> runner = std::make_shared<RecordingScriptRunner>();
    TestHost host { true };
    ContactsTools tools { runner, host.approval() };

    std::string call(const std::string& name, const nlohmann::json& args)
    {
        auto answer = tools.execute(name, args.get<ToolArgs>());
        return answer ? *answer : "error: " + answer.error().message;
    }
};

TEST(ContactsDriverTest, WritesEachScriptAsGiven)
{
    struct Case {
        std::string golden;
        std::string script;
    };
    const std::vector<Case> cases {
        { "contacts_list.applescript", ContactsDriver::listScript(200) },
        { "contacts_search.applescript", ContactsDriver::searchScript("Ann \"B\"", 50) },
        { "contacts_read.applescript", ContactsDriver::readScript("ABC:ABPerson") },
        { "contacts_create.applescript", ContactsDriver::createScript({ "Ann", "Lee", { "a@x", "b@y" }, { "+1" }, "" }) },
        { "contacts_create_bare.applescript", ContactsDriver::createScript({ "Ann", "", {}, {}, "" }) },
        { "contacts_delete.applescript", ContactsDriver::deleteScript("ABC:ABPerson") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.script, goldenScript(c.golden)) << c.golden << ":\n" << c.script;
}

TEST(ContactsDriverTest, SplitsAndParsesDroppingMalformedRows)
{
    struct Case {
        std::string text;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases {
        { "a@x, , b@y,", { "a@x", "b@y" } },
        { "", {} },
        { "\ta@x ,b,c@y,", { "a@x", "b", "c@y" } },
        { "   ,", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContactsDriver::splitCSV(c.text), c.values) << c.text;

    auto summaries = ContactsDriver::parseSummaries(splitStructured(
        "p1\x1E Ann Lee \x1E" "a@x\x1E\x1F" "p2\x1E \x1E\x1E\x1F" "p3\x1E" "A\x1E" "B\x1E" "c\x1E" "d\x1F\x1E" "x\x1E\x1E\x1F"));
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0], (ContactsDriver::Summary { "p1", "Ann Lee", "a@x", std::nullopt }));
    EXPECT_EQ(summaries[1], (ContactsDriver::Summary { "p2", "", std::nullopt, std::nullopt }));

    auto contact = ContactsDriver::parseContact(splitStructured("p1\x1E" "Ann\x1E\x1E\x1E" "a@x,b@y,\x1E\x1E"));
    ASSERT_TRUE(contact.has_value());
    EXPECT_EQ(contact->emails, (std::vector<std::string> { "a@x", "b@y" }));
    for (const auto* malformed : { "", "p1\x1E" "Ann", "p1\x1E" "Ann\x1E\x1E\x1E\x1E\x1E" "note\x1E" "more" }) {
        auto read = ContactsDriver::parseContact(splitStructured(malformed));
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().description(), "Failed to parse AppleScript result: Contacts.read returned malformed row");
    }
}

TEST(ContactsToolsTest, DefinitionsAreTheCatalogueText)
{
    EXPECT_EQ(ContactsTools::toolNames(),
        (std::vector<std::string> { "contacts_list", "contacts_search", "contacts_read", "contacts_create", "contacts_delete" }));
    EXPECT_EQ(ContactsTools::definition("contacts_create")->dump(),
        R"({"description":"Create a new contact. Returns the new contact's id.","name":"contacts_create","parameters":{"properties":{"emails":{"description":"Optional list of email addresses.","items":{"type":"string"},"type":"array"},"firstName":{"description":"First name.","type":"string"},"lastName":{"description":"Last name.","type":"string"},"organization":{"description":"Optional organization.","type":"string"},"phones":{"description":"Optional list of phone numbers.","items":{"type":"string"},"type":"array"}},"required":["firstName"],"type":"object"}})");
    EXPECT_EQ(ContactsTools::definition("contacts_list")->dump(),
        R"({"description":"List all contacts (id, name, primary email, primary phone). Capped to 200 by default.","name":"contacts_list","parameters":{"properties":{"limit":{"description":"Max number of contacts to return (default 200, max 5000).","type":"integer"}},"required":[],"type":"object"}})");
    EXPECT_FALSE(ContactsTools::definition("contacts_merge").has_value());
}

TEST_F(ContactsToolsFixture, ClampsTheLimitsInTheScript)
{
    struct Case {
        std::string tool;
        nlohmann::json args;
        std::string cap;
    };
    const std::vector<Case> cases {
        { "contacts_list", nlohmann::json::object(), "if total > 200 then set total to 200" },
        { "contacts_list", { { "limit", 5000 } }, "if total > 1000 then set total to 1000" },
        { "contacts_list", { { "limit", "20" } }, "if total > 200 then set total to 200" },
        { "contacts_list", { { "limit", 0 } }, "if total > 1 then set total to 1" },
        { "contacts_list", { { "limit", -5 } }, "if total > 1 then set total to 1" },
        { "contacts_search", { { "query", "Ann" } }, "if total > 50 then set total to 50" },
        { "contacts_search", { { "query", "Ann" }, { "limit", 800 } }, "if total > 500 then set total to 500" },
    };
    runner->answer("");
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.tool, c.args), "No contacts matched.");
        EXPECT_NE(runner->lastScript().find(c.cap), std::string::npos) << c.args.dump() << "\n" << runner->lastScript();
    }
}

TEST_F(ContactsToolsFixture, RequirementsComeBeforeAnyScript)
{
    struct Case {
        std::string tool;
        nlohmann::json args;
        std::string answer;
    };
    const std::vector<Case> cases {
        { "contacts_search", { { "query", "" } }, "error: contacts_search requires `query`." },
        { "contacts_read", nlohmann::json::object(), "error: contacts_read requires `id`." },
        { "contacts_create", { { "firstName", 1 } }, "error: contacts_create requires `firstName`." },
        { "contacts_delete", { { "id", "" } }, "error: contacts_delete requires `id`." },
        { "contacts_merge", nlohmann::json::object(), "error: Unknown contacts tool: contacts_merge" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.tool, c.args), c.answer) << c.tool;
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(ContactsToolsFixture, AnswersWithCardsIdsAndUnknownIds)
{
    runner->answer("p1\x1E" "Ann\x1E\x1E\x1E\x1E\x1E");
    EXPECT_EQ(call("contacts_read", { { "id", "p1" } }), "Name: Ann\n(id=p1)");
    runner->answer("p1\x1E" "Ann\x1ELee\x1E" "Acme\x1E" "a@x,b@y,\x1E+1,\x1E" "friend");
    EXPECT_EQ(call("contacts_read", { { "id", "p1" } }), "Name: Ann Lee\nOrganization: Acme\nEmails: a@x, b@y\nPhones: +1\nNote: friend\n(id=p1)");

    runner->answer("p9");
    EXPECT_EQ(call("contacts_create", { { "firstName", "Ann" }, { "emails", { "a@x", 5 } } }), "Created ✓ (id=p9)");
    EXPECT_EQ(runner->lastScript().find("make new email"), std::string::npos);
    runner->answer("");
    EXPECT_EQ(call("contacts_create", { { "firstName", "Ann" } }), "error: contacts_create: the app returned no id.");

    runner->answer("not found");
    EXPECT_EQ(call("contacts_delete", { { "id", "p9" } }), "No contact with id p9.");
    runner->answer("found");
    EXPECT_EQ(call("contacts_delete", { { "id", "p9" } }), "Deleted ✓");
}

TEST(ContactsToolsTest, FormatsSummariesWithADashForEachMissingPart)
{
    EXPECT_EQ(ContactsTools::formatSummaries({ { "id", "", std::nullopt, std::nullopt } }), "[id] — — — — —");
    EXPECT_EQ(ContactsTools::formatSummaries({ { "p1", "Ann", "a@x", "+1" }, { "p2", "Bo", std::nullopt, "+2" } }),
        "[p1] Ann — a@x — +1\n[p2] Bo — — — +2");
    EXPECT_EQ(ContactsTools::formatSummaries({}), "No contacts matched.");
}

} // namespace
} // namespace kiv::appleapps::test
