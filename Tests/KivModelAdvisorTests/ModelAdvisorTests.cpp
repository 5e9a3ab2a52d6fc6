#include "KivModelAdvisor/ModelAdvisor.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::modeladvisor {
namespace {

using Decision = ModelRecommendation::Decision;

TEST(ModelTierTest, MapsModelIdsByRuleOrderIgnoringCase)
{
    struct Case {
        const char* id;
        std::optional<ModelTier> tier;
    };
    const Case cases[] = {
        { "Claude-OPUS-sonnet", ModelTier::opus },
        { "claude-sonnet-4-6", ModelTier::sonnet },
        { "claude-haiku-4-5-20251001", ModelTier::haiku },
        { "ZURAZIRU", ModelTier::zuraziru },
        { "cc-bridge", ModelTier::zuraziru },
        { "claude-code-cli", ModelTier::zuraziru },
        { "my-zuraziru", std::nullopt },
        { "cc-bridge-2", std::nullopt },
        { "gpt-4o", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(modelTierFromModelID(c.id), c.tier) << c.id;
}

TEST(ModelTierTest, RawValuesLabelsAndDecisionTexts)
{
    EXPECT_EQ(modelTierFromRawValue(0), ModelTier::haiku);
    EXPECT_EQ(modelTierFromRawValue(3), ModelTier::zuraziru);
    EXPECT_EQ(modelTierFromRawValue(4), std::nullopt);
    EXPECT_EQ(modelTierFromRawValue(-1), std::nullopt);
    EXPECT_LT(ModelTier::haiku, ModelTier::sonnet);
    EXPECT_LT(ModelTier::opus, ModelTier::zuraziru);
    EXPECT_EQ(label(ModelTier::opus), "Opus");
    EXPECT_EQ(canonicalModelID(ModelTier::opus), "claude-opus-4-8");
    EXPECT_EQ(decisionFromText("downgrade"), Decision::downgrade);
    EXPECT_EQ(decisionFromText("Stay"), std::nullopt);
    EXPECT_EQ(decisionText(Decision::upgrade), "upgrade");
}

TEST(ModelAdvisorTest, BlankTaskStaysEvenOnAnUnknownModel)
{
    const ModelRecommendation r = ModelAdvisor::evaluate(" \n\t \n", "gpt-4o", std::nullopt);
    EXPECT_EQ(r.decision, Decision::stay);
    EXPECT_EQ(r.reason, "Task description is empty \u2014 staying on current model.");
    EXPECT_EQ(r.currentTier, std::nullopt);
    EXPECT_EQ(r.suggestedTier, ModelTier::sonnet);
    EXPECT_EQ(r.suggestedModelID, "gpt-4o");
    EXPECT_EQ(r.costRatio, std::nullopt);

    EXPECT_EQ(ModelAdvisor::evaluate("", "claude-opus-4-8", std::nullopt).suggestedTier, ModelTier::opus);
}

TEST(ModelAdvisorTest, UnknownModelStaysPut)
{
    const ModelRecommendation r = ModelAdvisor::evaluate("design a novel concept", "gpt-4o", std::nullopt);
    EXPECT_EQ(r.decision, Decision::stay);
    EXPECT_EQ(r.reason, "Current model gpt-4o is not in the advisor's tier map \u2014 staying put.");
    EXPECT_EQ(r.suggestedTier, ModelTier::sonnet);
}

TEST(ModelAdvisorTest, DesignANovelConceptUpgradesSonnetToOpus)
{
    const ModelRecommendation r = ModelAdvisor::evaluate("design a novel concept", "claude-sonnet-4-6", std::nullopt);
    const ModelRecommendation expected {
        .decision = Decision::upgrade,
        .currentModelID = "claude-sonnet-4-6",
        .suggestedModelID = "claude-opus-4-8",
        .currentTier = ModelTier::sonnet,
        .suggestedTier = ModelTier::opus,
        .reason = "Task reads as a creative or compositional brief (3 upgrade-signals matched) \u2014 "
                  "Opus tends to handle this kind of work better than Sonnet.",
        .costRatio = 5.0,
    };
    EXPECT_EQ(r, expected);

    const ModelRecommendation withSpend = ModelAdvisor::evaluate(
        "design a novel concept", "claude-sonnet-4-6", ModelSpendSnapshot { 3.20, "claude-sonnet-4-6" });
    EXPECT_EQ(withSpend.reason, expected.reason + " You've spent $3.20 today on claude-sonnet-4-6; Opus would cost ~5\u00d7 more per token.");
}

TEST(ModelAdvisorTest, ScriptWorkGoesToTheZuraziruLaneUnlessAlreadyThere)
{
    const std::string task = "run this script and then run the tests";
    const ModelRecommendation r = ModelAdvisor::evaluate(task, "claude-sonnet-4-6", ModelSpendSnapshot { 9, "x" });
    EXPECT_EQ(r.decision, Decision::downgrade);
    EXPECT_EQ(r.suggestedModelID, "zuraziru");
    EXPECT_EQ(r.suggestedTier, ModelTier::zuraziru);
    EXPECT_EQ(r.costRatio, std::nullopt);
    EXPECT_EQ(r.reason, "Task looks like script/build/file work (2 signals matched) \u2014 "
                        "Zuraziru handles this lane more cheaply than Sonnet.");

    const ModelRecommendation onLane = ModelAdvisor::evaluate(task, "zuraziru", std::nullopt);
    EXPECT_EQ(onLane.decision, Decision::stay);
    EXPECT_EQ(onLane.reason, "No strong upgrade or downgrade signal in the task \u2014 staying on Zuraziru.");

    EXPECT_EQ(ModelAdvisor::evaluate("please run the tests", "claude-sonnet-4-6", std::nullopt).decision, Decision::stay);
}

TEST(ModelAdvisorTest, RoutineWorkDowngradesOneTier)
{
    const ModelRecommendation r = ModelAdvisor::evaluate("do it again", "claude-opus-4-8", std::nullopt);
    EXPECT_EQ(r.decision, Decision::downgrade);
    EXPECT_EQ(r.suggestedModelID, "claude-sonnet-4-6");
    EXPECT_DOUBLE_EQ(r.costRatio.value_or(0), 0.2);
    EXPECT_EQ(r.reason, "Task reads as iteration or routine work (2 downgrade-signals matched) \u2014 "
                        "Sonnet handles this comfortably and costs less than Opus.");

    const ModelRecommendation withSpend
        = ModelAdvisor::evaluate("do it again", "claude-opus-4-8", ModelSpendSnapshot { 12.5, "claude-opus-4-8" });
    EXPECT_EQ(withSpend.reason, r.reason + " You've spent $12.50 today on claude-opus-4-8; Sonnet would run this for ~5\u00d7 less.");

    const ModelRecommendation fromSonnet = ModelAdvisor::evaluate("fix the list format", "claude-sonnet-4-6", std::nullopt);
    EXPECT_EQ(fromSonnet.suggestedModelID, "claude-haiku-4-5");
    EXPECT_NEAR(fromSonnet.costRatio.value_or(0), 1.0 / 3.0, 1e-12);

    const ModelRecommendation fromLane = ModelAdvisor::evaluate("do it again", "cc-bridge", ModelSpendSnapshot { 5, "x" });
    EXPECT_EQ(fromLane.suggestedTier, ModelTier::haiku);
    EXPECT_EQ(fromLane.costRatio, std::nullopt);
    EXPECT_EQ(fromLane.reason.find("You've spent"), std::string::npos);

    EXPECT_EQ(ModelAdvisor::evaluate("do it again", "claude-haiku-4-5", std::nullopt).decision, Decision::stay);
}

TEST(ModelAdvisorTest, LongTaskGetsTheMultiStepBonus)
{
    KIV_GCC_STRING_CONCAT_BEGIN
    std::string task = "concept " + std::string(393, 'x');
    KIV_GCC_STRING_CONCAT_END
    ASSERT_EQ(task.size(), 401u);
    const ModelRecommendation r = ModelAdvisor::evaluate(task, "claude-haiku-4-5", std::nullopt);
    EXPECT_EQ(r.decision, Decision::upgrade);
    EXPECT_DOUBLE_EQ(r.costRatio.value_or(0), 15.0);
    EXPECT_NE(r.reason.find("(1 upgrade-signal matched) and looks multi-step \u2014"), std::string::npos);

    // 400 characters of which many are multi-byte still do not count as long.
    std::string accented = "concept ";
    for (int i = 0; i < 392; ++i)
        accented += "\u00e9";
    EXPECT_EQ(ModelAdvisor::evaluate(accented, "claude-haiku-4-5", std::nullopt).decision, Decision::stay);
}

TEST(ModelAdvisorTest, CostSentenceNeedsMoreThanOneCent)
{
    const ModelRecommendation r = ModelAdvisor::evaluate(
        "design a novel concept", "claude-sonnet-4-6", ModelSpendSnapshot { 0.01, "claude-sonnet-4-6" });
    EXPECT_EQ(r.reason.find("You've spent"), std::string::npos);
}

TEST(ModelAdvisorTest, OpusNeverUpgrades)
{
    const ModelRecommendation r = ModelAdvisor::evaluate(
        "design an original novel concept from the ground up", "claude-opus-4-8", std::nullopt);
    EXPECT_EQ(r.decision, Decision::stay);
    EXPECT_EQ(r.reason, "No strong upgrade or downgrade signal in the task \u2014 staying on Opus.");
    EXPECT_EQ(r.suggestedModelID, "claude-opus-4-8");
}

} // namespace
} // namespace kiv::modeladvisor
