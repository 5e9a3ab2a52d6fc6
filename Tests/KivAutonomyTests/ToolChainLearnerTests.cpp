/*
 * Exercises ToolChainLearner through its public calls, with a temporary folder for the stored file
 * and a clock moved by hand so that times are exact. The fixture opens learners on one shared
 * path, so a later open() reads what an earlier learner stored. Most tests feed in turns, each a
 * beginChain, some recordTool calls and an endChain, then check the chains kept, the prompt text
 * built from them and the captured log lines. Exact wording, counts and order are pinned, so a
 * change to them in the learner shows up here.
 */
#include "AutonomyTestSupport.h"

#include "KivAutonomy/Research/ToolChainLearner.h"
#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::autonomy::test {
namespace {

using research::LearnerConfiguration;
using research::LearnerLogLevel;
using research::ToolChainLearner;

// The learners' log callback points back into the fixture, so a learner must not outlive its test.
class ToolChainLearnerTest : public ::testing::Test {
protected:
    // Only the eviction test passes its own maxChains; with 200 the other tests never come near
    // the limit. Each call builds a new learner on the same path and clock, which is how a reload
    // is played.
    std::unique_ptr<ToolChainLearner> open(int maxChains = 200, int maxTriggers = 5)
    {
        LearnerConfiguration configuration(path(), 2, 2, maxChains, maxTriggers,
            [this](LearnerLogLevel level, std::string_view message) { lines.push_back((level == LearnerLogLevel::error ? "error: " : "debug: ") + std::string(message)); });
        return std::make_unique<ToolChainLearner>(configuration, clock.function());
    }
    std::string path() const { return folder.file("tool-chains.json"); }

    // Runs one complete turn and drops what endChain returns; tests that need the returned chain
    // spell the calls out.
    static void turn(ToolChainLearner& learner, const std::string& agent, std::string_view message, const std::vector<std::string>& tools)
    {
        learner.beginChain(agent, message);
        for (const auto& tool : tools)
            learner.recordTool(agent, tool);
        learner.endChain(agent);
    }

    // Works on a copy, so keyword lists can be compared whatever order they were merged in.
    static std::vector<std::string> sorted(std::vector<std::string> words)
    {
        std::ranges::sort(words);
        return words;
    }

    kiv::test::TempDir folder;
    TestWallClock clock;
    // Collects from every learner opened in a test, so a test that looks at the first line of a
    // later learner has to clear it first.
    std::vector<std::string> lines;
};

TEST_F(ToolChainLearnerTest, MessageWordsAreLowerCasedRunsOfFourCharactersOrMore)
{
    struct Case {
        std::string_view message;
        std::vector<std::string> words;
    };
    // "the" and "now" are too short to be kept. Both - and _ split words, and case is folded
    // before duplicates are dropped, so build, build and BUILD leave one word. Digits count as
    // word characters, and a combining accent does not split its word.
    const std::vector<Case> cases {
        { "Please deploy the staging build now!", { "please", "deploy", "staging", "build" } },
        { "build-build_BUILD", { "build" } },
        { "Größe über 2026 Straße", { "größe", "über", "2026", "straße" } },
        { "café naïve e\u0301tude", { "café", "naïve", "e\u0301tude" } },
        { "a bb ccc", {} },
    };
    for (const auto& [message, words] : cases)
        EXPECT_EQ(ToolChainLearner::messageWords(message), words) << message;
}

TEST_F(ToolChainLearnerTest, IdenticalTurnsCountOnOneChainAndMergeTheirWords)
{
    auto learner = open();
    learner->beginChain("vello", "Just look this up");
    learner->recordTool("vello", "web_search");
    EXPECT_EQ(learner->endChain("vello"), std::nullopt) << "one call is too short";

    turn(*learner, "vello", "deploy staging build", { "a", "b" });
    // The clock moves only between the two turns, so a difference of exactly 90 seconds shows that
    // the first sighting keeps its time while lastSeen moves on.
    clock.advance(std::chrono::seconds(90));
    learner->beginChain("vello", "deploy production build");
    learner->recordTool("vello", "a");
    learner->recordTool("vello", "b");
    auto chain = learner->endChain("vello");
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->occurrences, 2);
    EXPECT_EQ(chain->lastSeen, chain->timestamp + std::chrono::seconds(90));
    // The turns share deploy and build, so merging gives four distinct words, still within
    // maxTriggers of 5.
    EXPECT_EQ(sorted(chain->triggerKeywords), sorted({ "deploy", "staging", "build", "production" }));

    // The same tools in the other order make a chain of their own, so there are now two and a → b
    // stays first.
    turn(*learner, "vello", "deploy staging build", { "b", "a" });
    EXPECT_EQ(learner->chains("vello").size(), 2u);
    EXPECT_EQ(learner->chains("vello").front().toolSequence, (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(std::ranges::find(lines, "debug: ToolChainLearner: recorded a → b for vello (occurrence #2)") != lines.end());
}

TEST_F(ToolChainLearnerTest, AChainIsOfferedOnlyOnceSeenOftenEnoughAndSharingTwoWords)
{
    auto learner = open();
    turn(*learner, "vello", "deploy the staging build", { "a", "b" });
    EXPECT_EQ(learner->matchWorkflow("vello", "deploy the staging build"), std::nullopt);
    EXPECT_EQ(learner->knownWorkflows("vello", 5), "");

    turn(*learner, "vello", "deploy the staging build", { "a", "b" });
    // Deploy and staging are the two shared words, matched despite the capital. The count in the
    // text is the two turns recorded above.
    EXPECT_EQ(learner->matchWorkflow("vello", "Deploy staging again"),
        "<workflow_match>\nI recognize this pattern — you've done this 2 times before:\na → b\n"
        "You can tell me to \"run the full sequence\" or I'll step through it as usual.\n</workflow_match>");
    EXPECT_EQ(learner->matchWorkflow("vello", "deploy it"), std::nullopt) << "one shared word";
    EXPECT_EQ(learner->matchWorkflow("yarrick", "deploy staging"), std::nullopt) << "another agent's chains";

    // A limit of 0 still lists one workflow.
    auto known = learner->knownWorkflows("vello", 0);
    EXPECT_EQ(known, "<learned_workflows>\nYou have learned these recurring workflows from observation:\n"
                     "  • a → b (seen 2x, triggered by: deploy, staging, build)\n"
                     "If the user's request matches one of these, offer to run the full sequence.\n</learned_workflows>");

    // An empty message gives no trigger words, yet the chain is counted and listed, with nothing
    // after "triggered by: ".
    turn(*learner, "vello", "", { "c", "d" });
    turn(*learner, "vello", "", { "c", "d" });
    EXPECT_NE(learner->knownWorkflows("vello", 2).find("  • c → d (seen 2x, triggered by: )\n"), std::string::npos);
}

TEST_F(ToolChainLearnerTest, AnAgentOverItsLimitLosesItsLeastOccurringChain)
{
    auto learner = open(2);
    turn(*learner, "yarrick", "", { "x", "y" });
    turn(*learner, "vello", "", { "a", "b" });
    turn(*learner, "vello", "", { "a", "b" });
    turn(*learner, "vello", "", { "c", "d" });
    // This third chain takes vello over the limit of 2. a → b was seen twice, c → d and e → f once
    // each, and the older of that tie, c → d, is dropped.
    turn(*learner, "vello", "", { "e", "f" });
    auto kept = learner->chains("vello");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].toolSequence, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(kept[1].toolSequence, (std::vector<std::string> { "e", "f" })) << "the earliest of the least seen went";
    // The limit holds per agent: yarrick's chain is the oldest and was seen once, but vello's
    // turns do not push it out.
    EXPECT_EQ(learner->chains("yarrick").size(), 1u);

    // With e → f now at two sightings, the coming g → h is the only chain seen once, so it is the
    // one to go.
    turn(*learner, "vello", "", { "e", "f" });
    learner->beginChain("vello", "");
    learner->recordTool("vello", "g");
    learner->recordTool("vello", "h");
    auto newest = learner->endChain("vello");
    ASSERT_TRUE(newest) << "the chain is returned though it was evicted at once";
    EXPECT_EQ(newest->toolSequence, (std::vector<std::string> { "g", "h" }));
    EXPECT_EQ(learner->chains("vello").size(), 2u);
    EXPECT_TRUE(std::ranges::none_of(learner->chains("vello"), [](const auto& chain) { return chain.toolSequence.front() == "g"; }));
}

TEST_F(ToolChainLearnerTest, ChainsSurviveAReloadAndAnUnreadableFileIsSetAside)
{
    // The learner is a temporary that is gone after this statement, so what follows comes from the
    // file.
    turn(*open(), "vello", "deploy staging build", { "git_status", "git_diff" });
    auto stored = nlohmann::json::parse(base::readFile(path()).value_or("null"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["timestamp"], "2026-12-19T09:00:00Z");
    EXPECT_EQ(stored[0]["occurrences"], 1);
    auto reloaded = open();
    ASSERT_EQ(reloaded->chains("vello").size(), 1u);
    EXPECT_EQ(reloaded->chains("vello")[0].toolSequence, (std::vector<std::string> { "git_status", "git_diff" }));

    // Fractional seconds in one field are enough to have the whole file refused, not just that
    // chain.
    stored[0]["lastSeen"] = "2026-12-19T09:00:00.250Z";
    ASSERT_TRUE(base::writeFileAtomically(path(), stored.dump()));
    lines.clear();
    auto refused = open();
    EXPECT_TRUE(refused->chains("vello").empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("error: ToolChainLearner: failed to load: ")) << lines[0];
    // The damaged file was renamed with the clock's time, and no new file has been written in its
    // place.
    EXPECT_EQ(kiv::test::folderEntries(folder.path()), (std::vector<std::string> { "tool-chains.json.corrupt-20261219T090000Z" }));
}

TEST_F(ToolChainLearnerTest, TheRecentCallsAreReadOldestFirstWithinTheirWindow)
{
    auto learner = open();
    learner->recordTool("vello", "a");
    clock.advance(std::chrono::seconds(10));
    learner->recordTool("vello", "b");
    learner->recordTool("yarrick", "c");
    // a was called at 0 seconds, b and c at 10. The window opens at 10 - 5 = 5, so a is left out.
    // Calls of both agents come back, though no chain was begun for either.
    auto calls = learner->recentCalls(clock.now() - std::chrono::seconds(5), 10);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].toolName, "b");
    EXPECT_EQ(calls[1].toolName, "c");
    // All three calls are inside this window, and a limit of 1 keeps the newest one.
    EXPECT_EQ(learner->recentCalls(clock.now() - std::chrono::seconds(60), 1).front().toolName, "c");
}

} // namespace
} // namespace kiv::autonomy::test
