// The Messages driver's scripts and the messages tools' readings and answers,
// over a recording runner.

#include "KivAppleApps/MessagesTools.h"
#include "RecordingScriptRunner.h"
#include "ScriptTestHelpers.h"

#include <gtest/gtest.h>

namespace kiv::appleapps::test {
namespace {

// Checks script building, row parsing, argument checks and answer wording for Messages without
// running any AppleScript. Driver tests compare generated scripts with golden files and feed
// separator-coded text to the parser. Fixture tests send JSON arguments through `call`, which
// turns success and failure alike into one string, then look at what the shared runner recorded.
// The runner keeps its canned answer until a test replaces it, and the host approves whatever it
// is asked, so approval does not stop a tool here.
struct MessagesToolsFixture : ::testing::Test {
    std::shared_ptr<RecordingScriptRunner> runner = std::make_shared<RecordingScriptRunner>();
    TestHost host { true };
    // Built from `runner` and `host`, so it must stay declared after both: members are initialised
    // in declaration order.
    MessagesTools tools { runner, host.approval() };

    std::string call(const std::string& name, const nlohmann::json& args)
    {
        auto answer = tools.execute(name, args.get<ToolArgs>());
        return answer ? *answer : "error: " + answer.error().message;
    }
};

TEST(MessagesDriverTest, WritesEachScriptAsGiven)
{
    struct Case {
        std::string golden;
        std::string script;
    };
    const std::vector<Case> cases {
        { "messages_send.applescript", MessagesDriver::sendScript("+14155551234", "Hi \"you\"\nsee you", MessagesDriver::Service::sms) },
        { "messages_list_buddies.applescript", MessagesDriver::listBuddiesScript(MessagesDriver::Service::iMessage) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.script, goldenScript(c.golden)) << c.golden << ":\n" << c.script;
}

TEST(MessagesDriverTest, KeepsOnlyBuddyRowsOfExactlyThreeFields)
{
    // \x1E separates fields and \x1F ends a row. The literals are split because a hex escape takes
    // every hex digit that follows, so \x1EA would be read as one escape. Rows one and two have
    // three fields; the third also has three but an empty handle and is dropped; the fourth has
    // four, because of the extra separator between A and B.
    auto buddies = MessagesDriver::parseBuddies(splitStructured("+1\x1E" "Ann\x1EiMessage\x1F" "+2\x1E\x1EiMessage\x1F\x1E" "x\x1EiMessage\x1F"
                                                                "+3\x1E" "A\x1E" "B\x1EiMessage\x1F"));
    ASSERT_EQ(buddies.size(), 2u);
    EXPECT_EQ(buddies[1], (MessagesDriver::Buddy { "+2", "", "iMessage" }));
}

TEST(MessagesToolsTest, DefinitionsAreTheCatalogueText)
{
    EXPECT_EQ(MessagesTools::toolNames(), (std::vector<std::string> { "messages_list_buddies", "messages_send" }));
    // Keys are expected in alphabetical order at every level, while the `required` array keeps its
    // own order, `to` before `body`.
    EXPECT_EQ(MessagesTools::definition("messages_send")->dump(),
        R"({"description":"Send a text message to a phone number or email via Messages.app. iMessage by default; pass service=\"SMS\" to force SMS routing.","name":"messages_send","parameters":{"properties":{"body":{"description":"Message text.","type":"string"},"service":{"description":"iMessage (default) or SMS.","type":"string"},"to":{"description":"Recipient — phone number (e.g. +14155551234) or email address.","type":"string"}},"required":["to","body"],"type":"object"}})");
    EXPECT_EQ(MessagesTools::definition("messages_list_buddies")->dump(),
        R"({"description":"List known buddies (contacts) for a Messages service. Returns handle (phone/email), display name, and service.","name":"messages_list_buddies","parameters":{"properties":{"service":{"description":"Messages service to query. Defaults to iMessage. Pass \"SMS\" only if SMS forwarding is enabled.","type":"string"}},"required":[],"type":"object"}})");
}

TEST_F(MessagesToolsFixture, RefusesMissingArgumentsAndAnyServiceButTheTwoBeforeAnyScript)
{
    struct Case {
        std::string tool;
        nlohmann::json args;
        std::string answer;
    };
    // Copied into a script unquoted, this text would close a parenthesis and begin another
    // command. It begins with a valid service name, so a prefix match would not be enough to
    // refuse it.
    const std::string injected = "iMessage) & (do shell script \"x\"";
    // An empty `body` counts as missing. Empty arguments are spelled `json::object()` because
    // empty braces would give a JSON null.
    const std::vector<Case> cases {
        { "messages_send", nlohmann::json::object(), "error: messages_send requires `to`." },
        { "messages_send", { { "to", "+1" }, { "body", "" } }, "error: messages_send requires `body`." },
        { "messages_send", { { "to", "+1" }, { "body", "hi" }, { "service", injected } }, "error: messages_send requires `service` iMessage or SMS." },
        { "messages_list_buddies", { { "service", "RCS" } }, "error: messages_list_buddies requires `service` iMessage or SMS." },
        { "messages_call", nlohmann::json::object(), "error: Unknown messages tool: messages_call" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.tool, c.args), c.answer) << c.args.dump();
    // The error texts alone would not show that the checks come first; the empty call record does.
    EXPECT_TRUE(runner->calls().empty());
}

TEST_F(MessagesToolsFixture, SendsOverTheNamedServiceInAnyCase)
{
    struct Case {
        nlohmann::json service;
        std::string keyword;
    };
    // Text is matched without regard to case, while an empty string or a non-string such as 3
    // falls back to iMessage instead of being refused.
    const std::vector<Case> cases { { "sms", "SMS" }, { "IMESSAGE", "iMessage" }, { "", "iMessage" }, { 3, "iMessage" } };
    for (const auto& c : cases) {
        EXPECT_EQ(call("messages_send", { { "to", "+14155551234" }, { "body", "hi" }, { "service", c.service } }),
            "Sent ✓ (" + c.keyword + " → +14155551234)");
        // The newline in the searched text makes sure the keyword ends its line.
        EXPECT_NE(runner->lastScript().find("service type = " + c.keyword + "\n"), std::string::npos) << runner->lastScript();
        EXPECT_EQ(runner->calls().back().appName, "Messages");
    }
}

TEST_F(MessagesToolsFixture, ListsBuddiesWithADashForNoNameAndCutsAtTwoHundred)
{
    runner->answer("");
    EXPECT_EQ(call("messages_list_buddies", nlohmann::json::object()), "No buddies found for service iMessage.");
    runner->answer("+1\x1E\x1EiMessage\x1F" "a@x\x1E" "Ann\x1EiMessage\x1F");
    EXPECT_EQ(call("messages_list_buddies", nlohmann::json::object()), "+1 — — (iMessage)\na@x — Ann (iMessage)");

    std::vector<MessagesDriver::Buddy> many(201, { "+1", "Ann", "SMS" });
    auto text = MessagesTools::formatBuddies(many);
    // 201 buddies give 200 rows and a closing count, 201 lines joined by 200 newlines. With
    // exactly 200, the last line is a buddy again.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "…and 1 more");
    many.pop_back();
    text = MessagesTools::formatBuddies(many);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "+1 — Ann (SMS)");
}

} // namespace
} // namespace kiv::appleapps::test
