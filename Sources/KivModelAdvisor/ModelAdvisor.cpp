/*
 * Recommends keeping, raising or lowering a model tier by counting fixed phrases in the task text.
 * `evaluate` settles empty tasks and unknown models first, then script work, and only then weighs
 * upgrade against downgrade phrases in one score. `stay` and `move` build the results; `move` also
 * works out the price ratio, from which `withCostSentence` may add a sentence about today's spend.
 * The order of these checks decides the outcome when several apply.
 */
#include "KivModelAdvisor/ModelAdvisor.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>
#include <span>
#include <utility>

namespace kiv::modeladvisor {

namespace {

using Decision = ModelRecommendation::Decision;

// Entries in all the phrase lists must be lower case, because they are looked up in lower-cased
// text.
constexpr std::array<std::string_view, 15> kScriptSignals {
    "run this script", "execute this script", "write a script", "build this", "compile this", "run the build",
    "open the file", "edit the file", "rename the files", "search the codebase", "grep for", "git commit",
    "make a pull request", "open a pr", "run the tests",
};

constexpr std::array<std::string_view, 23> kUpgradeSignals {
    "design", "architect", "compose", "create from scratch", "novel", "original", "from the ground up", "synthesize",
    "evaluate", "tradeoff", "trade-off", "subjective", "judgment", "judgement", "complex", "blender", "3d scene",
    "scene composition", "creative direction", "art direction", "concept", "ideate", "brief",
};

// Matching is by substring, not by word: "list" also counts in "playlist" and "format" in
// "information".
constexpr std::array<std::string_view, 25> kDowngradeSignals {
    "tweak", "adjust", "fix", "change the color", "change color", "rename", "format", "lint", "list", "search", "find",
    "look up", "lookup", "summarize", "translate", "extract", "what is", "convert", "reword", "rephrase", "repeat",
    "again", "same as before", "do it again", "another one",
};

// The spaces around "then" keep words such as "authentication" from matching.
constexpr std::array<std::string_view, 5> kMultiStepMarkers { " then ", "; then", ", then", "step 1", "phase 1" };

// Past this many characters a task counts as multi-step whatever it says.
constexpr std::size_t kMultiStepLength = 400;
constexpr int kZuraziruSignalThreshold = 2;
// With the two score thresholds at 2 and -2, scores from -1 to 1 leave the model as it is.
constexpr int kUpgradeScoreThreshold = 2;
constexpr int kDowngradeScoreThreshold = -2;
// Spend at or below this is too small to be worth a sentence.
constexpr double kCostSentenceMinimumUSD = 0.01;

double outputUSDPerMillion(ModelTier tier)
{
    switch (tier) {
    case ModelTier::haiku:
        return 5.0;
    case ModelTier::sonnet:
        return 15.0;
    case ModelTier::opus:
        return 75.0;
    case ModelTier::zuraziru:
        return 0.0;
    }
    return 0.0;
}

std::optional<double> ratio(ModelTier from, ModelTier to)
{
    const double fromPrice = outputUSDPerMillion(from);
    const double toPrice = outputUSDPerMillion(to);
    // A price of zero gives no ratio, so moves to or from Zuraziru carry neither a `costRatio` nor
    // a cost sentence.
    if (fromPrice <= 0 || toPrice <= 0)
        return std::nullopt;
    return toPrice / fromPrice;
}

// Each entry counts once however often it occurs; entries may overlap.
int countSignals(const std::string& lowercasedText, std::span<const std::string_view> signals)
{
    int count = 0;
    for (std::string_view signal : signals) {
        // "do it again" counts 2 among the downgrade phrases, once for itself and once for
        // "again".
        if (lowercasedText.find(signal) != std::string::npos)
            ++count;
    }
    return count;
}

bool looksMultiStep(const std::string& task, const std::string& lowercasedTask)
{
    if (countSignals(lowercasedTask, kMultiStepMarkers) > 0)
        return true;
    // A task of exactly 400 characters is not yet multi-step; 401 is.
    return text::characterCount(task) > kMultiStepLength;
}

std::string plural(int count) { return count == 1 ? "" : "s"; }

std::optional<std::string> costSentence(
    const std::optional<ModelSpendSnapshot>& spend, std::optional<double> costRatio, ModelTier suggestedTier)
{
    if (!spend || !costRatio || spend->dailyUSD <= kCostSentenceMinimumUSD)
        return std::nullopt;
    const double r = *costRatio;
    const std::string opening = fmt::format("You've spent ${:.2f} today on {}; {}", spend->dailyUSD, spend->modelID,
        label(suggestedTier));
    // Opus to Sonnet is 15 / 75 = 0.2, shown inverted as "~5× less". Sonnet to Opus is 75 / 15 =
    // 5, shown as "~5× more". Equal prices get no sentence.
    if (r < 1)
        return fmt::format("{} would run this for ~{:.0f}\u00d7 less.", opening, 1 / r);
    if (r > 1)
        return fmt::format("{} would cost ~{:.0f}\u00d7 more per token.", opening, r);
    return std::nullopt;
}

ModelRecommendation withCostSentence(ModelRecommendation recommendation, const std::optional<ModelSpendSnapshot>& spend)
{
    if (auto sentence = costSentence(spend, recommendation.costRatio, recommendation.suggestedTier))
        recommendation.reason += " " + *sentence;
    return recommendation;
}

ModelRecommendation stay(std::string_view currentModelID, std::optional<ModelTier> currentTier,
    ModelTier suggestedTier, std::string reason)
{
    return ModelRecommendation {
        .decision = Decision::stay,
        .currentModelID = std::string(currentModelID),
        .suggestedModelID = std::string(currentModelID),
        .currentTier = currentTier,
        .suggestedTier = suggestedTier,
        .reason = std::move(reason),
        .costRatio = std::nullopt,
    };
}

ModelRecommendation move(Decision decision, std::string_view currentModelID, ModelTier currentTier, ModelTier target,
    std::string reason)
{
    return ModelRecommendation {
        .decision = decision,
        .currentModelID = std::string(currentModelID),
        .suggestedModelID = std::string(canonicalModelID(target)),
        .currentTier = currentTier,
        .suggestedTier = target,
        .reason = std::move(reason),
        .costRatio = ratio(currentTier, target),
    };
}

} // namespace

std::string_view decisionText(Decision decision)
{
    switch (decision) {
    case Decision::stay:
        return "stay";
    case Decision::upgrade:
        return "upgrade";
    case Decision::downgrade:
        return "downgrade";
    }
    return "";
}

std::optional<Decision> decisionFromText(std::string_view text)
{
    // Searching through `decisionText` keeps the two directions in step. The match is exact, so
    // "Upgrade" gives nothing.
    for (Decision decision : { Decision::stay, Decision::upgrade, Decision::downgrade }) {
        if (decisionText(decision) == text)
            return decision;
    }
    return std::nullopt;
}

ModelRecommendation ModelAdvisor::evaluate(
    std::string_view task, std::string_view currentModelID, const std::optional<ModelSpendSnapshot>& spend)
{
    const std::string t = text::trimmedWhitespace(task);
    const std::optional<ModelTier> currentTier = modelTierFromModelID(currentModelID);

    // Checked before the unknown-model case, so an empty task reports itself as empty even when
    // the id isn't recognized.
    if (t.empty())
        return stay(currentModelID, currentTier, currentTier.value_or(ModelTier::sonnet),
            "Task description is empty \u2014 staying on current model.");
    if (!currentTier)
        return stay(currentModelID, currentTier, ModelTier::sonnet,
            fmt::format("Current model {} is not in the advisor's tier map \u2014 staying put.", currentModelID));

    const ModelTier current = *currentTier;
    const std::string lowered = text::lowercased(t);

    if (current != ModelTier::zuraziru) {
        const int scriptSignals = countSignals(lowered, kScriptSignals);
        // Script work wins over the score: "build this complex design, then run the tests" has two
        // script phrases and goes to Zuraziru, although "complex", "design" and the multi-step
        // marker would score 3.
        if (scriptSignals >= kZuraziruSignalThreshold) {
            return withCostSentence(move(Decision::downgrade, currentModelID, current, ModelTier::zuraziru,
                                        fmt::format("Task looks like script/build/file work ({} signals matched) \u2014 "
                                                    "Zuraziru handles this lane more cheaply than {}.",
                                            scriptSignals, label(current))),
                spend);
        }
    }

    const int upgradeSignals = countSignals(lowered, kUpgradeSignals);
    const int downgradeSignals = countSignals(lowered, kDowngradeSignals);
    const bool multiStep = looksMultiStep(t, lowered);
    // Being multi-step adds a single point however many markers occur. "design it, then tweak it"
    // scores 1 + 1 - 1 = 1 and stays.
    const int score = upgradeSignals + (multiStep ? 1 : 0) - downgradeSignals;

    // Opus and Zuraziru are left out, so a high score on either falls through to `stay`. Haiku
    // goes straight to Opus, a ratio of 75 / 5 = 15.
    if (score >= kUpgradeScoreThreshold && (current == ModelTier::haiku || current == ModelTier::sonnet)) {
        // The number shown leaves out the multi-step point: one phrase in a multi-step task
        // reaches the threshold but reads "1 upgrade-signal matched".
        std::string reason = fmt::format("Task reads as a creative or compositional brief ({} upgrade-signal{} matched)",
            upgradeSignals, plural(upgradeSignals));
        if (multiStep)
            reason += " and looks multi-step";
        reason += fmt::format(" \u2014 Opus tends to handle this kind of work better than {}.", label(current));
        return withCostSentence(move(Decision::upgrade, currentModelID, current, ModelTier::opus, std::move(reason)), spend);
    }

    // "fix the typo, then rename and format it" scores 1 - 3 = -2 and just qualifies. Haiku has
    // nothing below it and stays.
    if (score <= kDowngradeScoreThreshold && current != ModelTier::haiku) {
        // Opus steps down to Sonnet, not directly to Haiku.
        const ModelTier target = current == ModelTier::opus ? ModelTier::sonnet : ModelTier::haiku;
        std::string reason = fmt::format("Task reads as iteration or routine work ({} downgrade-signal{} matched) \u2014 "
                                         "{} handles this comfortably and costs less than {}.",
            downgradeSignals, plural(downgradeSignals), label(target), label(current));
        return withCostSentence(move(Decision::downgrade, currentModelID, current, target, std::move(reason)), spend);
    }

    return stay(currentModelID, currentTier, current,
        fmt::format("No strong upgrade or downgrade signal in the task \u2014 staying on {}.", label(current)));
}

} // namespace kiv::modeladvisor
