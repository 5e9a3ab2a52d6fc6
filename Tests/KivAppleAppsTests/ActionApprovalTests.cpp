// Every Mac app call that creates, changes, deletes or sends asks the user
// first where scripts can run, and builds no script when refused.

#include "KivAppleApps/AppleNotesTools.h"
#include "KivAppleApps/CalendarTools.h"
#include "KivAppleApps/ContactsTools.h"
#include "KivAppleApps/MessagesTools.h"
#include "KivAppleApps/RemindersTools.h"
#include "RecordingScriptRunner.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv::appleapps::test {
namespace {

using Family = std::function<Expected<std::string>(const std::string&, const ToolArgs&)>;

// Hides the different tool classes behind one callable type, so a table can hold them side by
// side. The lambda shares ownership of the tools object, which keeps it alive as long as the
// callable and lets std::function copy it.
template<typename Tools>
Family family(std::shared_ptr<ScriptRunner> runner, ActionApproval approval)
{
    auto tools = std::make_shared<Tools>(std::move(runner), std::move(approval));
    return [tools](const std::string& name, const ToolArgs& args) { return tools->execute(name, args); };
}

// `make` holds a factory and not a finished tools object, because the same call is built again
// with other runners and approvals.
struct Case {
    std::string tool;
    nlohmann::json args;
    std::function<Family(std::shared_ptr<ScriptRunner>, ActionApproval)> make;
};

// The acting calls both tests go through. A new tool that changes something is checked only once
// it has a row here. The list is built on first use, and the returned reference stays valid until
// the program ends.
const std::vector<Case>& actingCalls()
{
    static const std::vector<Case> cases {
        { "calendar_create_event", { { "title", "Dentist" }, { "start", "2025-03-04T10:00:00Z" }, { "end", "2025-03-04T11:00:00Z" } },
            family<CalendarTools> },
        { "calendar_delete_event", { { "id", "E1" } }, family<CalendarTools> },
        { "reminders_create", { { "name", "Pay rent" } }, family<RemindersTools> },
        { "reminders_delete", { { "id", "R1" } }, family<RemindersTools> },
        { "contacts_create", { { "firstName", "Ann" } }, family<ContactsTools> },
        { "contacts_delete", { { "id", "C1" } }, family<ContactsTools> },
        { "apple_notes_create", { { "name", "Trip" }, { "body", "Pack" }, { "folder", "Notes" } }, family<AppleNotesTools> },
        { "apple_notes_update", { { "id", "N1" }, { "body", "Pack more" } }, family<AppleNotesTools> },
        { "apple_notes_delete", { { "id", "N1" } }, family<AppleNotesTools> },
        { "messages_send", { { "to", "+14155551234" }, { "body", "Hi" } }, family<MessagesTools> },
    };
    return cases;
}

TEST(ActionApprovalTest, ARefusedCallBuildsNoScriptAndAnApprovedOneRuns)
{
    auto runner = std::make_shared<RecordingScriptRunner>();
    TestHost refusing { false };
    TestHost approving { true };
    runner->answer("found");
    for (const auto& c : actingCalls()) {
        const auto args = c.args.get<ToolArgs>();
        // The refusal has to come first: the runner's log is still empty, so a script started in
        // spite of it would show.
        auto refused = c.make(runner, refusing.approval())(c.tool, args);
        ASSERT_FALSE(refused.has_value()) << c.tool;
        EXPECT_EQ(refused.error().message, c.tool + " was not approved by the user.");
        EXPECT_TRUE(runner->calls().empty()) << c.tool;

        auto approved = c.make(runner, approving.approval())(c.tool, args);
        ASSERT_TRUE(approved.has_value()) << c.tool << ": " << approved.error().message;
        EXPECT_NE(*approved, c.tool + " was not approved by the user.");
        // Exactly one script in the log, which the approved call alone accounts for.
        EXPECT_EQ(runner->calls().size(), 1u) << c.tool;
        // An empty approval, with nobody to ask, counts as a refusal and not as consent.
        auto unwired = c.make(runner, ActionApproval {})(c.tool, args);
        ASSERT_FALSE(unwired.has_value()) << c.tool;
        EXPECT_EQ(unwired.error().message, c.tool + " refused: no host confirmer is wired to approve it.");
        // The next row needs an empty log again, and a new runner needs its answer set again.
        runner = std::make_shared<RecordingScriptRunner>();
        runner->answer("found");
    }
    // One question for each refused call: the approving host and the empty approval add nothing to
    // this list.
    EXPECT_EQ(refusing.questions().size(), actingCalls().size());
    // The second part of a question is the application's name; the first row is a Calendar call.
    EXPECT_EQ(approving.questions().front().second, "Calendar");

    // Listing asks nothing.
    EXPECT_TRUE(family<RemindersTools>(runner, refusing.approval())("reminders_list", {}).has_value());
    EXPECT_EQ(refusing.questions().size(), actingCalls().size());
    // The loop's last pass left a new runner, so this one call is the listing.
    EXPECT_EQ(runner->calls().size(), 1u);
}

TEST(ActionApprovalTest, NobodyIsAskedWhereNoScriptCanRun)
{
    TestHost refusing { false };
    // Whether scripts can run is settled before the user is asked. With the order reversed, the
    // refusing host would collect questions and the error would speak of a missing approval.
    for (const auto& c : actingCalls()) {
        auto answer = c.make(std::make_shared<UnavailableScriptRunner>(), refusing.approval())(c.tool, c.args.get<ToolArgs>());
        ASSERT_FALSE(answer.has_value()) << c.tool;
        // Only the ending is compared, as the words before it differ by family, for example
        // "calendar tool error: ".
        EXPECT_TRUE(answer.error().message.ends_with(" tool error: AppleScript drivers are macOS-only.")) << answer.error().message;
    }
    EXPECT_TRUE(refusing.questions().empty());
}

} // namespace
} // namespace kiv::appleapps::test
