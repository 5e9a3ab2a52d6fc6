/*
 * Checks the lookup tables for agent tools and capability categories, then the scoring that
 * decides whether a message calls for a debate. The score is a sum of weights taken from a
 * Configuration, and shouldDebate compares it with a threshold. Each expected score below can be
 * worked out by hand from the numbers in that configuration.
 */
#include "KivAgents/AgentToolBundles.h"
#include "KivAgents/DebateTrigger.h"

#include <gtest/gtest.h>

#include <string>

using namespace kiv::agents;

TEST(AgentToolBundlesTests, LookupsAndCategories)
{
    // The lookup ignores case. An unknown id does not fail: it is kept as written and gets
    // yarrick's extra tools with vello's categories.
    EXPECT_EQ(agenttoolbundles::bundle("Vello"), agenttoolbundles::vello());
    auto fallback = agenttoolbundles::bundle("Drevn");
    EXPECT_EQ(fallback.agentID, "Drevn");
    EXPECT_EQ(fallback.extraTools, agenttoolbundles::yarrick().extraTools);
    EXPECT_EQ(fallback.extraTools.size(), 16U);
    EXPECT_EQ(fallback.categories, agenttoolbundles::vello().categories);
    EXPECT_EQ(fallback.description, "Custom agent — full access");

    EXPECT_EQ(agenttoolbundles::tulla().allCategories().size(), 7U);
    EXPECT_EQ(agenttoolbundles::vello().allCategories().size(), 12U);
    EXPECT_EQ(agenttoolbundles::allBundles().at(1).agentID, "yarrick");

    const auto& all = allCapabilityCategories();
    EXPECT_EQ(all.size(), 35U);
    EXPECT_EQ(all.front(), CapabilityCategory::web);
    EXPECT_EQ(all.back(), CapabilityCategory::navigation);
    for (auto category : all)
        EXPECT_EQ(capabilityCategory(rawValue(category)), category) << rawValue(category);
    EXPECT_EQ(capabilityCategory("3D Modeling"), CapabilityCategory::modeling3d);
    // Categories are found by their raw text, not by enumerator name, so "web" finds nothing
    // although CapabilityCategory::web exists.
    EXPECT_FALSE(capabilityCategory("web").has_value());
    // Two categories may share an icon, so an icon cannot serve to identify a category.
    EXPECT_EQ(icon(CapabilityCategory::vantiro), icon(CapabilityCategory::imageEdit));
}

TEST(DebateTriggerTests, PhrasesQuestionsAndLength)
{
    debatetrigger::Configuration config { debatetrigger::defaultStrongPhrases(), debatetrigger::defaultMediumPhrases(),
        debatetrigger::defaultWeakPhrases(), 0.4, 0.2, 0.1, 0.05, 40, 0.03, 0.5 };

    struct Case {
        std::string message;
        double expected;
    };
    // Different phrases add up: two strong ones give 0.4 + 0.4 = 0.8, and one with a question mark
    // gives 0.4 + 0.05 = 0.45. A repeated phrase counts once, and the length boost starts above 40
    // characters, not at 40.
    const Case cases[] = {
        { "What should I do", 0.8 }, // "what should i" and "should i"
        { "cats vs dogs", 0.2 },
        { "vs. canvas", 0.0 },
        { "", 0.0 },
        { "Should I take the job?", 0.45 },
        { "what if what if", 0.1 },
        { std::string(40, 'a'), 0.0 },
        { std::string(41, 'a'), 0.03 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(debatetrigger::confidence(c.message, config), c.expected, 1e-9) << c.message;

    // The sum would be 0.9 + 0.5 = 1.4, so this shows the cap at 1.0.
    config.strongWeight = 0.9;
    config.questionMarkBoost = 0.5;
    EXPECT_EQ(debatetrigger::confidence("Should I take the job?", config), 1.0);
    // A score equal to the threshold is enough. Without a threshold argument the configured one
    // decides, and 0.2 falls short of it.
    EXPECT_TRUE(debatetrigger::shouldDebate("cats vs dogs", 0.2, config));
    EXPECT_FALSE(debatetrigger::shouldDebate("cats vs dogs", std::nullopt, config));

    // Phrases must be given in lower case: the message is matched in lower case, so a phrase with
    // capitals does not even match itself.
    config.strongPhrases = { "Should I" };
    EXPECT_EQ(debatetrigger::confidence("Should I", config), 0.0);
}
