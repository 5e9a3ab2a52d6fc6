/*
 * Checks how an action name becomes a decision, how a task text gets its urgency, and how the
 * rules live on in a file. A framework starts from built-in rules; setRule adds or replaces one,
 * and decide turns the rule's policy and description into a kind and a message. The file tests
 * pass a storage path and call initialize, which lays the stored rules over the built-in ones.
 * Reopening the same path shows what was really written.
 */
#include "KivAutonomy/DecisionFramework.h"
#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace kiv::autonomy::test {
namespace {

using Kind = AutonomyDecision::Kind;

TEST(DecisionFrameworkTest, DecisionsFollowTheRulesAndAnUnknownActionIsAskedAbout)
{
    DecisionFramework framework;
    // No description is given, so the messages below fall back to the action's own name.
    framework.setRule("wipe_disk", AutonomyPolicy::block);
    framework.setRule("send_message", AutonomyPolicy::confirm, "Send a message");
    const std::vector<std::pair<std::string, AutonomyDecision>> cases {
        { "x", { Kind::askFirst, "Unknown action 'x' — confirm before proceeding" } },
        { "web_search", { Kind::proceed, "" } },
        { "delete_file", { Kind::proceedAndNotify, "Executed: Delete a file" } },
        { "wipe_disk", { Kind::deny, "wipe_disk requires explicit user command" } },
        { "send_message", { Kind::askFirst, "Confirm: Send a message?" } },
    };
    for (const auto& [action, expected] : cases) {
        EXPECT_EQ(framework.decide(action), expected) << action;
        // The context does not change the outcome: an "approved" entry unlocks neither a confirm
        // nor a block rule.
        EXPECT_EQ(framework.decide(action, { { "approved", "yes" } }), expected) << action;
    }
    // A verification comes back for policies that hold the action up. An action that runs and is
    // then reported, such as delete_file, gives nullopt.
    EXPECT_EQ(framework.checkVerification("x"), (VerificationNeeded { "Unknown action", AutonomyPolicy::confirm }));
    EXPECT_EQ(framework.checkVerification("wipe_disk"), (VerificationNeeded { "wipe_disk", AutonomyPolicy::block }));
    EXPECT_EQ(framework.checkVerification("delete_file"), std::nullopt);

    auto rules = framework.allRules();
    // The built-in set has 41 rules, so one of the two setRule calls added a rule and the other
    // replaced one.
    EXPECT_EQ(rules.size(), 42u);
    EXPECT_EQ(DecisionFramework().allRules().front().action, "active_app");
    // Plain byte order puts the memory rules after write_file.
    EXPECT_EQ(DecisionFramework().allRules().back().action, "zuz_teach");
}

TEST(DecisionFrameworkTest, UrgencyIsFoundByPlainSubstringsMostUrgentFirst)
{
    DecisionFramework framework;
    // Keywords also count inside longer words: "know" holds "now", "Download" holds "down" and
    // "prefix" holds "fix". Letter case is ignored, and an empty text ends up low.
    const std::vector<std::pair<std::string, DecisionPriority>> cases {
        { "I know the answer", DecisionPriority::urgent },
        { "Download the report", DecisionPriority::urgent },
        { "URGENT: server", DecisionPriority::urgent },
        { "deadline is asap", DecisionPriority::urgent },
        { "Add a prefix", DecisionPriority::high },
        { "Call them tomorrow", DecisionPriority::medium },
        { "", DecisionPriority::low },
    };
    for (const auto& [task, priority] : cases)
        EXPECT_EQ(framework.classifyPriority(task), priority) << task;

    // The server and the bug move to the front in that order; the other two stay as they were
    // given.
    auto ranked = framework.prioritize({ { "a", "water plants" }, { "b", "fix the bug" }, { "c", "read a book" }, { "d", "server is down" } });
    std::vector<std::string> order;
    for (const auto& task : ranked)
        order.push_back(task.id);
    EXPECT_EQ(order, (std::vector<std::string> { "d", "b", "a", "c" }));
}

class DecisionRulesFileTest : public ::testing::Test {
protected:
    DecisionFramework::Configuration configuration()
    {
        DecisionFramework::Configuration stored;
        stored.storageFile = path;
        return stored;
    }
    // ASSERT needs a function that returns void, and it leaves this helper alone: after a failed
    // write the test itself carries on.
    void write(std::string_view bytes) { ASSERT_TRUE(base::writeFileAtomically(path, bytes)); }

    kiv::test::TempDir folder;
    // Built from the folder, so it must stay declared after it.
    std::string path = folder.file("autonomy-rules.json");
};

TEST_F(DecisionRulesFileTest, AFileOverridesTheDefaultsOnlyWhenEveryRuleInItIsValid)
{
    // The first rule is valid, but "sometimes" is no policy. The whole file is refused, so
    // web_search keeps its built-in answer instead of being half applied.
    write(R"([{"action":"web_search","policy":"confirm","description":"Search the web"},{"action":"notes","policy":"sometimes"}])");
    DecisionFramework rejected(configuration());
    rejected.initialize();
    EXPECT_EQ(rejected.decide("web_search").kind, Kind::proceed);
    EXPECT_FALSE(rejected.getRule("notes"));

    write(R"([{"action":"web_search","policy":"confirm","description":"Search the web"},{"action":"notes","policy":"block","conditions":[]}])");
    DecisionFramework accepted(configuration());
    accepted.initialize();
    EXPECT_EQ(accepted.decide("web_search"), (AutonomyDecision { Kind::askFirst, "Confirm: Search the web?" }));
    // An empty list of conditions stays an empty list, distinct from none at all, and the missing
    // description stays unset.
    EXPECT_EQ(accepted.getRule("notes"), (AutonomyRule { "notes", AutonomyPolicy::block, std::vector<std::string> {}, std::nullopt }));
    EXPECT_EQ(accepted.decide("delete_file").kind, Kind::proceedAndNotify);
    // web_search replaces a built-in rule and notes is new: 41 plus 1.
    EXPECT_EQ(accepted.allRules().size(), 42u);

    // In turn: an object where an array belongs, no JSON, a rule without an action, and a
    // condition that is not a string.
    for (std::string_view broken : { "{}", "not json", R"([{"policy":"silent"}])", R"([{"action":"a","policy":"silent","conditions":[1]}])" })
        EXPECT_FALSE(decodeRules(broken)) << broken;
}

TEST_F(DecisionRulesFileTest, ChangesAreStoredAndAResetRewritesExactlyTheDefaults)
{
    {
        // The inner block ends this framework before the next one starts, so the rule can reach it
        // through the file alone.
        DecisionFramework framework(configuration());
        framework.initialize();
        framework.setRule("custom_tool", AutonomyPolicy::block, "Do the custom thing", std::vector<std::string> { "weekdays" });
    }
    DecisionFramework reopened(configuration());
    reopened.initialize();
    EXPECT_EQ(reopened.decide("custom_tool"), (AutonomyDecision { Kind::deny, "Do the custom thing requires explicit user command" }));
    EXPECT_EQ(reopened.getRule("custom_tool")->conditions, (std::vector<std::string> { "weekdays" }));

    reopened.resetToDefaults();
    EXPECT_FALSE(reopened.getRule("custom_tool"));
    auto stored = decodeRules(base::readFile(path).value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 41u);
    auto file = nlohmann::json::parse(base::readFile(path).value_or(""));
    // Unset conditions leave their key out of the file rather than being written as null.
    EXPECT_FALSE(file.at(0).contains("conditions"));
}

} // namespace
} // namespace kiv::autonomy::test
