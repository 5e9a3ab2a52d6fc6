// The Mac app tool families as the running program offers them where its
// scripts can run: listed at their place in the catalogue, offered when the
// user names the app, checking their arguments before any script, and a
// call that acts waits for the host's confirmer. On Linux, where AppleScript
// cannot run, they are offered nowhere and a call names what is missing.

#include "KivAppleApps/AppleNotesTools.h"
#include "KivBrain/Tools/ToolArgumentSchema.h"
#include "KivAppleApps/CalendarTools.h"
#include "KivAppleApps/ContactsTools.h"
#include "KivAppleApps/MailTools.h"
#include "KivAppleApps/MessagesTools.h"
#include "KivAppleApps/RemindersTools.h"
#include "../KivAppleAppsTests/RecordingScriptRunner.h"
#include "FakeOllamaChat.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kiv::brain::test {
namespace {

// Order and duplicates are kept, so a test can compare the result with a whole list at once. With
// prefix "mail_" it keeps "mail_send" and drops "messages_send"; an empty result is how the tests
// below show that a family was not offered at all.
std::vector<std::string> withPrefix(const std::vector<std::string>& names, std::string_view prefix)
{
    std::vector<std::string> kept;
    std::ranges::copy_if(names, std::back_inserter(kept), [&](const std::string& name) { return name.starts_with(prefix); });
    return kept;
}

// The block of `count` names that begins with `first`.
std::vector<std::string> blockFrom(const std::vector<std::string>& names, const std::string& first, std::size_t count)
{
    // When `first` is not in the list, `begin` is the end and `available` is 0, so the block comes
    // back empty and the comparison in the test fails instead of reading past the end.
    auto begin = std::ranges::find(names, first);
    auto available = static_cast<std::size_t>(names.end() - begin);
    // The smaller number wins: asking for 10 names when 4 are left from `first` onward gives those
    // 4.
    return { begin, begin + static_cast<std::ptrdiff_t>(std::min(count, available)) };
}

// Goes through the family's own names and looks each one up, so tools of other families in
// `listed` do no harm. A failed ASSERT leaves only this helper, and the calling test goes on with
// its next family. Helpers that use ASSERT have to return void.
template<typename Tools>
void expectListedAsDefined(const nlohmann::json& listed)
{
    for (const auto& name : Tools::toolNames()) {
        // The default "" makes an entry without an `id` a plain mismatch, not an exception.
        auto entry = std::ranges::find_if(listed, [&](const nlohmann::json& tool) { return tool.value("id", "") == name; });
        ASSERT_NE(entry, listed.end()) << name;
        EXPECT_EQ(entry->value("description", ""), Tools::definition(name)->at("description").template get<std::string>()) << name;
    }
}

// The parameters the model was offered for each of the family's tools.
template<typename Tools>
void expectOfferedAsDefined(const nlohmann::json& offeredTools)
{
    // What the model is offered nests name, description and parameters under `function`, whereas
    // the catalogue's entries carry `id` and `description` at the top level. That is why this
    // lookup differs from the one in expectListedAsDefined.
    for (const auto& name : Tools::toolNames()) {
        auto entry = std::ranges::find_if(offeredTools, [&](const nlohmann::json& tool) { return tool["function"].value("name", "") == name; });
        ASSERT_NE(entry, offeredTools.end()) << name;
        // The definition's parameters go through ToolArgumentSchema first, because the offered
        // schema is the declared form and not the definition's own text. Comparing dumped text is
        // stricter than comparing values: 1 and 1.0 are equal as JSON values but differ as text.
        EXPECT_EQ((*entry)["function"]["parameters"].dump(), ToolArgumentSchema::fromJSON(Tools::definition(name)->at("parameters")).declared().dump()) << name;
        EXPECT_EQ((*entry)["function"].value("description", ""), Tools::definition(name)->at("description").template get<std::string>());
    }
}

// `auto` takes a copy, so sorting leaves the family's own list in catalogue order, which the
// listing test depends on. The tests compare this with the offered names as they come, so
// `offered` has to be in sorted order too.
template<typename Tools>
std::vector<std::string> sortedNames()
{
    auto names = Tools::toolNames();
    std::ranges::sort(names);
    return names;
}

// A brain whose script runner can run scripts, as on a Mac.
RunningBrain::Setup scripted(std::shared_ptr<appleapps::test::RecordingScriptRunner> scripts = std::make_shared<appleapps::test::RecordingScriptRunner>())
{
    // The lambda holds its own share of the runner, so the runner lives as long as the options
    // need it, and a test that passes one in can still read its calls. The default argument is
    // evaluated at each call, so two brains made with plain scripted() never share a record.
    return { .localModels = { std::string(chatModel) }, .adjust = [scripts](BrainOptions& options) { options.appleScripts = scripts; } };
}

TEST(MacAppToolWiringTest, TheMacAppFamiliesAreListedInTheirPlaceWithTheirDefinitions)
{
    RunningBrain running(scripted());
    // With exceptions turned off, a body that is not JSON gives a discarded value here rather than
    // throwing out of the parse.
    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    expectListedAsDefined<appleapps::MailTools>(listed);
    expectListedAsDefined<appleapps::MessagesTools>(listed);
    expectListedAsDefined<appleapps::CalendarTools>(listed);
    expectListedAsDefined<appleapps::RemindersTools>(listed);
    expectListedAsDefined<appleapps::ContactsTools>(listed);
    expectListedAsDefined<appleapps::AppleNotesTools>(listed);

    // Mail, messages, calendar, reminders, contacts and notes, one after the
    // other in the start-up table.
    std::vector<std::string> expected;
    // The order of this list is itself the expectation, so a family moved in the catalogue has to
    // be moved here as well. The loop takes addresses to avoid copying the lists, which works
    // because toolNames() returns a reference.
    for (const auto* family : { &appleapps::MailTools::toolNames(), &appleapps::MessagesTools::toolNames(), &appleapps::CalendarTools::toolNames(),
             &appleapps::RemindersTools::toolNames(), &appleapps::ContactsTools::toolNames(), &appleapps::AppleNotesTools::toolNames() })
        expected.insert(expected.end(), family->begin(), family->end());
    auto names = catalogueOrder(running);
    // One equality covers three things: each family keeps its own order, the families follow each
    // other as above, and no other tool stands between them.
    EXPECT_EQ(blockFrom(names, "mail_list_accounts", expected.size()), expected);
    // After the memory tools of the first step.
    auto first = std::ranges::find(names, "mail_list_accounts");
    // Both iterators point into `names`, so comparing them compares positions. If no name began
    // with "zuz_", find_if would give the end, which is not before `first`, and the check would
    // fail.
    EXPECT_LT(std::ranges::find_if(names, [](const std::string& name) { return name.starts_with("zuz_"); }), first);
}

TEST(MacAppToolWiringTest, EachMailToolsSchemaIsTheDefinitionsByteForByte)
{
    RunningBrain running(scripted());
    for (const auto& name : appleapps::MailTools::toolNames()) {
        // This asks for each tool's own page, a different route from the list checked above, and
        // it is the page that carries the full schema under `jsonSchema`.
        auto detail = nlohmann::json::parse(running.get("/v1/tools/" + name).body, nullptr, false);
        // The member lookup below needs an object; an error page or unreadable body stops the test
        // here with the tool's name.
        ASSERT_TRUE(detail.is_object()) << name;
        // As checked: the definition's, saying it refuses undeclared members.
        EXPECT_EQ(detail["jsonSchema"].dump(), ToolArgumentSchema::fromJSON(appleapps::MailTools::definition(name)->at("parameters")).declared().dump()) << name;
    }
}

// Without a script runner, as on Linux: no list, model turn or tool page
// shows a Mac app's tool, and a model that calls one anyway is told that
// AppleScript runs only on macOS.
TEST(MacAppToolWiringTest, WhereScriptsCannotRunTheMacAppToolsAreOfferedNowhereAndACallNamesWhatIsMissing)
{
    // The only difference from scripted() is that no script runner is put into the options.
    RunningBrain running({ .localModels = { std::string(chatModel) } });
    std::vector<std::string> appleScripted;
    for (const auto* family : { &appleapps::MailTools::toolNames(), &appleapps::MessagesTools::toolNames(), &appleapps::CalendarTools::toolNames(),
             &appleapps::RemindersTools::toolNames(), &appleapps::ContactsTools::toolNames(), &appleapps::AppleNotesTools::toolNames() })
        appleScripted.insert(appleScripted.end(), family->begin(), family->end());
    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    // The loop below only checks that names are absent, which an empty or broken list would
    // satisfy too. This line makes sure there is a real list to be absent from.
    ASSERT_TRUE(listed.is_array() && !listed.empty());
    for (const auto& name : appleScripted) {
        EXPECT_FALSE(std::ranges::any_of(listed, [&](const nlohmann::json& tool) { return tool.value("id", "") == name; })) << name;
        EXPECT_FALSE(contains(catalogueOrder(running), name)) << name;
    }
    // The tool's own page is hidden as well: it answers 404 instead of describing a tool that
    // cannot be run here.
    EXPECT_EQ(running.get("/v1/tools/mail_send").status, 404);

    // The model makes the call although the tool was not in its offer, so leaving tools out of the
    // list is not enough: the call itself has to be answered with the reason.
    auto unread = turnCalling(running, "Do I have any unread email in my inbox?", "mail_unread", nlohmann::json::object());
    EXPECT_TRUE(withPrefix(unread.offered, "mail_").empty()) << nlohmann::json(unread.offered);
    EXPECT_EQ(unread.toolResults,
        (std::vector<std::string> { "Tool 'mail_unread' works with an app that comes with macOS (Mail, Messages, Calendar, Reminders, Contacts or "
                                    "Notes), and this Kiv runs on Linux, where that app does not exist. Use the tool from Kiv on a Mac." }));
}

TEST(MacAppToolWiringTest, AMailCallFromTheModelIsCheckedBeforeAnyScript)
{
    auto scripts = std::make_shared<appleapps::test::RecordingScriptRunner>();
    RunningBrain running(scripted(scripts));

    auto unread = turnCalling(running, "Do I have any unread email in my inbox?", "mail_unread", nlohmann::json::object());
    // The whole family is offered, not just the tool the model goes on to call. The sentence
    // speaks of email only, so the calendar tools stay out, as checked below.
    EXPECT_EQ(withPrefix(unread.offered, "mail_"), sortedNames<appleapps::MailTools>());
    expectOfferedAsDefined<appleapps::MailTools>(unread.offeredTools);
    EXPECT_TRUE(withPrefix(unread.offered, "calendar_").empty());

    // The unread call before this may already have run a script, so the draft is measured against
    // this count and not against zero.
    const auto ran = scripts->calls().size();
    // `to` is present and is an array, so it has the right type, but it holds no address. The
    // answer is therefore mail_draft's own sentence about "≥ 1", not the general one that starts
    // with "Tool '...' was not run" for a missing argument.
    auto draft = turnCalling(running, "Draft an email to a@x and b@y", "mail_draft", { { "to", nlohmann::json::array() }, { "subject", "Plans" }, { "body", "See you at six." } });
    EXPECT_EQ(withPrefix(draft.offered, "mail_"), sortedNames<appleapps::MailTools>());
    EXPECT_EQ(draft.toolResults, (std::vector<std::string> { "mail_draft requires `to` (≥ 1) and `subject`." }));
    EXPECT_EQ(scripts->calls().size(), ran);
}

// Each question names what it approves, and the tool's answer tells the
// user's denial from a question nobody answered in time.
TEST(MacAppToolWiringTest, AnActingCallWaitsForTheHostsConfirmerAndSaysHowItWasAnswered)
{
    auto scripts = std::make_shared<appleapps::test::RecordingScriptRunner>();
    // The answer is atomic and the questions have a mutex because the confirmer may be called on
    // another thread than the test's. All of it is held by shared pointers that the confirmer
    // copies, so none of it can go away before the confirmer does.
    auto answer = std::make_shared<std::atomic<shell::ConfirmAnswer>>(shell::ConfirmAnswer::denied);
    auto questions = std::make_shared<std::vector<std::string>>();
    auto lock = std::make_shared<std::mutex>();
    RunningBrain running({ .localModels = { std::string(chatModel) }, .adjust = [scripts, answer, questions, lock](BrainOptions& options) {
        options.appleScripts = scripts;
        options.shellConfirmer = [answer, questions, lock](const shell::ConfirmRequest& request) {
            // The question is written down before the answer is given, so denied and timed-out
            // questions count as well.
            std::lock_guard guard(*lock);
            questions->push_back(request.question + " | " + request.place);
            return answer->load();
        };
    } });
    // Takes the lock itself. std::mutex cannot be locked twice by one thread, so this must not be
    // called while the caller holds `lock`.
    auto asked = [&] {
        std::lock_guard guard(*lock);
        return questions->size();
    };
    // One row of the table: what the user says, the call the model makes, the question expected as
    // "question | place", and the tool result for each of the two ways of not approving.
    struct Call {
        std::string sentence;
        std::string tool;
        nlohmann::json arguments;
        std::string question;
        std::string denied;
        std::string unanswered;
    };
    // The shell and link questions give the home directory as their place, while the app tools
    // give the app's name. It is read from the running brain because the expected text has to
    // match the directory that brain uses.
    const std::string home = running.brain->context().shared->environment.homeDirectory;
    // The inner braces make `to` a JSON array with one address, ["ann@x"], not a plain string.
    const nlohmann::json message { { "to", { "ann@x" } }, { "subject", "Late" }, { "body", "Sorry" } };
    const std::vector<Call> calls {
        { "Email Ann that I am late", "mail_send", message, "Let the model use mail_send in Mail? | Mail", "mail_send was not approved by the user.",
            "mail_send was not run: the approval question timed out before the user answered." },
        { "Delete the reminder R1", "reminders_delete", { { "id", "R1" } }, "Let the model use reminders_delete in Reminders? | Reminders",
            "reminders_delete was not approved by the user.",
            "reminders_delete was not run: the approval question timed out before the user answered." },
        { "Please run the command echo ok in the shell", "execute_shell", { { "command", "echo ok" } }, "Run this shell command? | " + home,
            R"({"error":"Shell command was not approved by the user.","ok":false})",
            R"({"error":"Shell command was not run: the approval question timed out before the user answered.","ok":false})" },
        { "Open the link https://example.com", "system_open", { { "target", "https://example.com" } }, "Open https://example.com? | " + home,
            "system_open was not approved by the user.", "system_open was not run: the approval question timed out before the user answered." },
    };
    // Every call is made once with each answer, so the only thing that changes between the two
    // rounds is how the question ended.
    for (auto given : { shell::ConfirmAnswer::denied, shell::ConfirmAnswer::timedOut }) {
        answer->store(given);
        for (const auto& call : calls) {
            auto turn = turnCalling(running, call.sentence, call.tool, call.arguments);
            // execute_shell wraps its refusal in a JSON object, while the other three answer with
            // a plain sentence; the table holds the exact text for both forms.
            EXPECT_EQ(turn.toolResults, (std::vector<std::string> { given == shell::ConfirmAnswer::denied ? call.denied : call.unanswered }))
                << call.tool;
            // The guard ends with this turn of the loop. Held any longer, it would block the
            // confirmer during the next turnCalling, and the test would hang.
            std::lock_guard guard(*lock);
            ASSERT_FALSE(questions->empty()) << call.tool;
            // Turns run one after another, so the last question recorded belongs to the call just
            // made.
            EXPECT_EQ(questions->back(), call.question);
        }
    }
    // The Mail and Reminders calls were refused in both rounds, and neither reached the script
    // runner.
    EXPECT_TRUE(scripts->calls().empty());
    // Four calls in two rounds make 8 questions, so each call asked exactly once and none asked
    // again after a refusal.
    EXPECT_EQ(asked(), 2 * calls.size());

    answer->store(shell::ConfirmAnswer::approved);
    auto sent = turnCalling(running, "Email Ann that I am late", "mail_send", message);
    EXPECT_EQ(sent.toolResults, (std::vector<std::string> { "Sent ✓" }));
    // The refused rounds left no script behind, so the approved call's script is the only one, and
    // front() below is surely that one.
    ASSERT_EQ(scripts->calls().size(), 1u);
    EXPECT_EQ(scripts->calls().front().appName, "Mail");
    EXPECT_NE(scripts->calls().front().script.find("{address:\"ann@x\"}"), std::string::npos);

    // Reading asks nobody.
    turnCalling(running, "Do I have any unread email in my inbox?", "mail_unread", nlohmann::json::object());
    // The count is 9: the 8 refused questions and the approved one. The unread call adds none, yet
    // the next line sees the scripts go from 1 to 2, so it did run.
    EXPECT_EQ(asked(), 2 * calls.size() + 1);
    EXPECT_EQ(scripts->calls().size(), 2u);
}

TEST(MacAppToolWiringTest, ACalendarOrRemindersCallFromTheModelIsOfferedByItsAppAndChecked)
{
    RunningBrain running(scripted());

    auto today = turnCalling(running, "What's on my calendar today?", "calendar_today", nlohmann::json::object());
    EXPECT_EQ(withPrefix(today.offered, "calendar_"), sortedNames<appleapps::CalendarTools>());
    expectOfferedAsDefined<appleapps::CalendarTools>(today.offeredTools);
    EXPECT_TRUE(withPrefix(today.offered, "reminders_").empty());

    // Only `start` is at fault: it has no time zone, while `end` closes with Z. The answer names
    // just the one argument the model has to correct.
    auto events = turnCalling(running, "What's on my calendar today?", "calendar_events", { { "start", "2025-03-04T10:00:00" }, { "end", "2025-03-04T11:00:00Z" } });
    EXPECT_EQ(events.toolResults, (std::vector<std::string> { "calendar_events requires ISO-8601 `start`." }));

    // The sentence never says "Reminders"; "Remind me" is enough to bring in that family, and the
    // calendar's tools still stay out.
    auto remind = turnCalling(running, "Remind me to pay the rent", "reminders_create", nlohmann::json::object());
    EXPECT_EQ(withPrefix(remind.offered, "reminders_"), sortedNames<appleapps::RemindersTools>());
    expectOfferedAsDefined<appleapps::RemindersTools>(remind.offeredTools);
    EXPECT_TRUE(withPrefix(remind.offered, "calendar_").empty());
    // A missing required argument is caught by the check against the schema, which names the
    // argument and its type, so the tool's own sentence is not reached.
    EXPECT_EQ(remind.toolResults,
        (std::vector<std::string> { "Tool 'reminders_create' was not run: `name` is required: a string. Call it again with arguments that fit its schema." }));
}

TEST(MacAppToolWiringTest, AContactsNotesOrMessagesCallFromTheModelIsOfferedByItsAppAndChecked)
{
    RunningBrain running(scripted());

    auto contacts = turnCalling(running, "Find Ann's phone number in my contacts", "contacts_list", nlohmann::json::object());
    EXPECT_EQ(withPrefix(contacts.offered, "contacts_"), sortedNames<appleapps::ContactsTools>());
    expectOfferedAsDefined<appleapps::ContactsTools>(contacts.offeredTools);

    // `id` alone satisfies the schema, but it leaves nothing to change. That rule spans two
    // arguments, either of which will do, so the answer comes from the tool's own check.
    auto notes = turnCalling(running, "Update my note about the trip in Apple Notes", "apple_notes_update", { { "id", "x" } });
    EXPECT_EQ(withPrefix(notes.offered, "apple_notes_"), sortedNames<appleapps::AppleNotesTools>());
    expectOfferedAsDefined<appleapps::AppleNotesTools>(notes.offeredTools);
    EXPECT_EQ(notes.toolResults, (std::vector<std::string> { "apple_notes_update requires `body` and/or `name`." }));

    // Here no argument is given at all, so the schema's check answers, and it names `to`.
    auto message = turnCalling(running, "Send a message to Ann on iMessage", "messages_send", nlohmann::json::object());
    EXPECT_EQ(withPrefix(message.offered, "messages_"), sortedNames<appleapps::MessagesTools>());
    expectOfferedAsDefined<appleapps::MessagesTools>(message.offeredTools);
    EXPECT_EQ(message.toolResults,
        (std::vector<std::string> { "Tool 'messages_send' was not run: `to` is required: a string. Call it again with arguments that fit its schema." }));
}

TEST(MacAppToolWiringTest, TheProgramsScriptRunnerSeesNoScriptForACallThatFailsItsChecks)
{
    auto scripts = std::make_shared<appleapps::test::RecordingScriptRunner>();
    RunningBrain running({ .localModels = { std::string(chatModel) }, .adjust = [scripts](BrainOptions& options) {
        options.appleScripts = scripts;
        // Every question is approved, so an empty record of scripts further down can only come
        // from the argument checks and not from a user's refusal.
        options.shellConfirmer = [](const shell::ConfirmRequest&) { return shell::ConfirmAnswer::approved; };
    } });

    auto events = turnCalling(running, "What's on my calendar today?", "calendar_events", { { "start", "2025-03-04T10:00:00" }, { "end", "2025-03-04T11:00:00Z" } });
    EXPECT_EQ(events.toolResults, (std::vector<std::string> { "calendar_events requires ISO-8601 `start`." }));
    EXPECT_TRUE(scripts->calls().empty());

    auto notes = turnCalling(running, "Update my note about the trip in Apple Notes", "apple_notes_update", { { "id", "x" } });
    EXPECT_EQ(notes.toolResults, (std::vector<std::string> { "apple_notes_update requires `body` and/or `name`." }));
    auto draft = turnCalling(running, "Draft an email to a@x and b@y", "mail_draft", { { "to", nlohmann::json::array() }, { "subject", "Plans" }, { "body", "See you at six." } });
    EXPECT_EQ(draft.toolResults, (std::vector<std::string> { "mail_draft requires `to` (≥ 1) and `subject`." }));
    // A service is written into the script as a bare word, so any other text is refused.
    auto injected = turnCalling(running, "Send a message to Ann on iMessage", "messages_send",
        { { "to", "+14155551234" }, { "body", "Hi" }, { "service", "iMessage) & (do shell script \"x\"" } });
    // `to` and `body` are both given properly, so the service is the only thing this call can be
    // refused for.
    EXPECT_EQ(injected.toolResults, (std::vector<std::string> { "messages_send requires `service` iMessage or SMS." }));
    // This covers all four calls above: events, note, draft and message.
    EXPECT_TRUE(scripts->calls().empty());

    // The script's bare reply "not found" becomes a sentence with the id the model gave. This call
    // passes its checks and does reach the runner, which shows that the empty records above were
    // not due to a runner that never records.
    scripts->answer("not found");
    auto deleted = turnCalling(running, "Cancel my meeting X", "calendar_delete_event", { { "id", "X" } });
    EXPECT_EQ(deleted.toolResults, (std::vector<std::string> { "No event with id X." }));
    // Exactly one script after four refused calls: the deletion's own, run for Calendar.
    ASSERT_EQ(scripts->calls().size(), 1u);
    EXPECT_EQ(scripts->calls().front().appName, "Calendar");
}

} // namespace
} // namespace kiv::brain::test
