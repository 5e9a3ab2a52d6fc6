// What the running program learns from the tools its turns call: each
// shortfall counted in the capability wishlist (written after its debounce,
// and at the latest when the brain stops), and each turn's sequence of
// calls in the learned tool chains.

#include "KivAutonomy/Research/CapabilityWishlist.h"
#include "KivAutonomy/Research/ToolChainLearner.h"
#include "KivAutonomy/Research/ToolForge.h"
#include "KivBase/Files.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/Chat/Turn/TurnToolReport.h"
#include "KivBrain/Tools/ToolLoop.h"
#include "../KivAppleAppsTests/RecordingScriptRunner.h"
#include "CodingAgents/GitRepo.h"
#include "Eventually.h"
#include "FakeOllamaChat.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

namespace kiv::brain::test::toollearning {
namespace {

using autonomy::research::WishCategory;

constexpr std::string_view unreadQuestion = "Do I have any unread email?";
constexpr std::string_view gitQuestion = "What are the git status and the diff of my repo?";

// A missing file is read as the text "null", and text that does not parse gives a discarded value
// instead of an exception. Neither is an array, so a caller can poll with is_array() until the
// file is there and whole.
nlohmann::json fileOf(RunningBrain& running, const std::string& name)
{
    return nlohmann::json::parse(base::readFile(running.data.file(name)).value_or("null"), nullptr, false);
}

// A local model that calls `tools` one after the other, each once its
// predecessor's result is in the conversation, then answers.
kiv::test::ReplyHandler ollamaCallingInTurn(std::vector<std::string> tools, nlohmann::json arguments)
{
    // The handler keeps no counter between requests. How far a turn has come is read from the
    // request itself, so one handler can serve several turns.
    return [tools = std::move(tools), arguments = std::move(arguments)](const kiv::test::ReceivedRequest& request) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        // The tool results in the conversation say which call is next. With two tools, no result
        // yet picks the first, one result picks the second, and two results bring the closing
        // answer.
        std::size_t answered = 0;
        if (body.is_object() && body.contains("messages")) {
            for (const auto& message : body["messages"])
                answered += message.value("role", "") == "tool" ? 1 : 0;
        }
        // A request that offers no tools also gets the plain answer. This check keeps the index
        // into the tools below within range.
        if (!body.is_object() || !body.contains("tools") || answered >= tools.size())
            return ollamaChatAnswering("Done.")(request);
        // The single-call handler is given a copy with an empty conversation, so the results of
        // earlier calls cannot influence what it answers. The received request is const and stays
        // as it was.
        auto withoutEarlierResults = body;
        withoutEarlierResults["messages"] = nlohmann::json::array();
        kiv::test::ReceivedRequest fresh = request;
        fresh.body = withoutEarlierResults.dump();
        return ollamaCallingTool(tools[answered], arguments, "Done.")(fresh);
    };
}

// Two identical failing turns cover both ways the wishlist reaches the disk: the first count is
// awaited while the brain runs, the second is written by the stop.
TEST(ToolLearningWiringTest, AFailingMailToolIsCountedInTheWishlistAndKeptAcrossAStop)
{
    // Where scripts run, with Mail not running.
    auto scripts = std::make_shared<appleapps::test::RecordingScriptRunner>();
    // This script error is what the mail tool reports below as "Mail is not running."
    scripts->fail(-600, "not running");
    RunningBrain running({ .localModels = { std::string(chatModel) }, .adjust = [scripts](BrainOptions& options) { options.appleScripts = scripts; } });
    auto first = turnCalling(running, std::string(unreadQuestion), "mail_unread", nlohmann::json::object());
    // Checked before the wishlist, because the stored errorMessage has to be this same text.
    ASSERT_EQ(first.toolResults, (std::vector<std::string> { "mail tool error: Mail is not running." }));

    // Turns true only once the file holds a JSON array, so an absent or half-written file just
    // means another try.
    auto written = [&] { return fileOf(running, "capability-wishlist.json").is_array(); };
    ASSERT_TRUE(eventually(written, RunningBrain::waitLimit)) << "written once the debounce passed";
    auto stored = fileOf(running, "capability-wishlist.json");
    // An assertion and not an expectation, since the lines below index the first entry.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["category"], "toolFailure");
    EXPECT_EQ(stored[0]["toolName"], "mail_unread");
    EXPECT_EQ(stored[0]["userMessage"], unreadQuestion);
    EXPECT_EQ(stored[0]["agentID"], "vello");
    EXPECT_EQ(stored[0]["errorMessage"], "mail tool error: Mail is not running.");
    EXPECT_EQ(stored[0]["count"], 1);

    // The same question, tool and failure again: this has to raise the count of the existing entry
    // to 2, not add a second entry.
    turnCalling(running, std::string(unreadQuestion), "mail_unread", nlohmann::json::object());
    // Stopping within the debounce still writes the second count.
    running.restart();
    // Read at once, without polling: the write has to be finished by the time restart() returns.
    stored = fileOf(running, "capability-wishlist.json");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["count"], 2);
    // The list is asked of the brain running after the restart, so a count of 2 here shows that
    // the stored entry was loaded again.
    auto reloaded = running.brain->context().autonomy->wishlist->list(10);
    ASSERT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(reloaded[0].count, 2);
}

// Both turns call the same tool and neither command is let through, yet the wishlist has to keep
// two entries, told apart by the kind of refusal.
TEST(ToolLearningWiringTest, AShellRefusalAndABlocklistHitAreWantsOfTheirOwnKinds)
{
    RunningBrain running({ .localModels = { std::string(chatModel) }, .adjust = [](BrainOptions& options) {
                              // The environment has to be filled before its shellAllow can be
                              // cleared through it. Clearing it keeps a setting on the machine
                              // running the test from deciding the outcome.
                              options.environment = BrainEnvironment::read();
                              options.environment->shellAllow = std::nullopt;
                          } });
    constexpr std::string_view echo = "Please run the command echo ok in the shell";
    constexpr std::string_view remove = "Please run the command rm -rf build in the shell";
    turnCalling(running, std::string(echo), "execute_shell", { { "command", "echo ok" } });
    turnCalling(running, std::string(remove), "execute_shell", { { "command", "rm -rf build" } });

    auto wants = running.brain->context().autonomy->wishlist->list(10);
    // The entries are expected in the order of the turns, the refused echo first and the blocked
    // rm second.
    ASSERT_EQ(wants.size(), 2u);
    EXPECT_EQ(wants[0].category, WishCategory::accessDenied);
    EXPECT_EQ(wants[0].userMessage, echo);
    EXPECT_EQ(wants[1].category, WishCategory::blocked);
    EXPECT_EQ(wants[1].userMessage, remove);
    EXPECT_EQ(wants[1].toolName, "execute_shell");
}

// Runs the same two git calls in two turns, then looks at the chain file, the wishlist, the forge
// and the list of recent calls.
TEST(ToolLearningWiringTest, TwoTurnsOfTheSameToolsLeaveOneChainSeenTwice)
{
    kiv::test::TempDir folder;
    GitRepo repo(folder.file("repo"));
    // Committing one text and then writing another leaves a change in the working tree, so both
    // git tools have something to report.
    repo.write("a.txt", "one\n");
    repo.commitAll();
    repo.write("a.txt", "two\n");
    RunningBrain running({ .localModels = { std::string(chatModel) } });
    running.ollama.handle("POST", "/api/chat", ollamaCallingInTurn({ "git_status", "git_diff" }, { { "directory", repo.folder() } }));
    // Each turn sends only its one user message. The count of tool results therefore starts at
    // zero again, and the model calls both tools a second time.
    for (int turn = 0; turn < 2; ++turn)
        running.chat({ { "model", chatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", gitQuestion } } }) } });

    auto chains = fileOf(running, "tool-chains.json");
    // The second turn has to raise the occurrences of the chain already there instead of adding
    // another.
    ASSERT_EQ(chains.size(), 1u) << chains.dump();
    EXPECT_EQ(chains[0]["agentID"], "vello");
    EXPECT_EQ(chains[0]["toolSequence"], nlohmann::json::array({ "git_status", "git_diff" }));
    EXPECT_EQ(chains[0]["occurrences"], 2);
    EXPECT_TRUE(running.brain->context().autonomy->wishlist->list(10).empty()) << "tools that did their job are no wants";

    // The forge reads the same calls, and has its files under the data folder.
    auto& forge = *running.brain->context().autonomy->toolForge;
    EXPECT_EQ(forge.persistPath(), running.data.file("tool-forge-proposals.json"));
    auto calls = running.brain->context().autonomy->toolChains->recentCalls(time::Clock::now() - std::chrono::hours(1), 10);
    // Two turns of two calls make four. They come oldest first: status, diff, status, diff. Newest
    // first would put git_status at index 1.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].toolName, "git_diff");
}

// Needs no running brain: shortfallOf is handed each result directly.
TEST(ToolLearningWiringTest, ResultsAreReadForWhatTheToolsCouldNotDo)
{
    struct Case {
        std::string_view tool;
        bool isError;
        // Owned text, because some rows are built by function calls and not from literals.
        std::string result;
        // Empty when the result must not count as a shortfall.
        std::optional<WishCategory> category;
    };
    // Neither the error flag nor a phrase in the text decides alone. Refusals arrive with the flag
    // false and still count, while the tool loop's own notes about tools not offered or calls
    // repeated have it true and do not. The last two rows hold "tool error:" inside a command's
    // output and a mail's subject, where it is content and no failure.
    const std::vector<Case> cases {
        { "mail_unread", false, "mail tool error: AppleScript drivers are macOS-only.", WishCategory::toolFailure },
        { "execute_shell", false, R"({"error":"Shell command was not approved by the user.","ok":false})", WishCategory::accessDenied },
        { "git_commit", false, "git: not approved by the user.", WishCategory::accessDenied },
        { "mouse_click", false, "mouse_click was not run: the approval question timed out before the user answered.", WishCategory::accessDenied },
        { "mail_delete", false, "mail_delete refused: no host confirmer is wired to approve it.", WishCategory::accessDenied },
        { "execute_shell", false, R"({"error":"Blocked: recursive forced deletion (rm -rf). This command is not permitted.","ok":false})",
            WishCategory::blocked },
        { "weather_now", true, "Unknown tool: weather_now", WishCategory::missingCapability },
        { "mail_unread", true, toolloop::notOfferedResult("mail_unread"), std::nullopt },
        { "git_status", true, toolloop::duplicateCallResult("git_status", toolloop::DuplicateNoteScope::plain), std::nullopt },
        { "execute_shell", false, R"({"command":"echo mail tool error: x","exit_code":0,"status":"ok","stdout":"mail tool error: x\n"})",
            std::nullopt },
        { "mail_read", false, "Subject: the shell tool error: report", std::nullopt },
    };
    for (const auto& [tool, isError, result, category] : cases)
        EXPECT_EQ(chat::shortfallOf(tool, isError, result), category) << result;
}

} // namespace
} // namespace kiv::brain::test::toollearning
