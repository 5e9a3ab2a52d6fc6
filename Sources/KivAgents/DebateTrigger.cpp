/*
 * Scores how strongly a message reads like a request for a decision and compares the score with a
 * threshold. The score is a sum of weighted phrase hits and two boosts, held to a ceiling. The
 * built-in phrase lists take no part until a caller puts them into the Configuration.
 */
#include "KivAgents/DebateTrigger.h"

#include "KivText/Text.h"

#include <algorithm>

namespace kiv::agents::debatetrigger {

namespace {

constexpr double maxConfidence = 1.0;

// Overlapping phrases add up: "what should i do" holds both "should i" and "what should i", so
// with the default strong list it earns the strong weight twice. An empty phrase is found in any
// text and would always count.
double hits(const std::string& text, const std::vector<std::string>& phrases, double weight)
{
    double total = 0;
    for (const auto& phrase : phrases)
        if (text.find(phrase) != std::string::npos)
            total += weight;
    return total;
}

} // namespace

const std::vector<std::string>& defaultStrongPhrases()
{
    static const std::vector<std::string> phrases { "should i", "should we", "help me decide", "help me choose", "pros and cons",
        "what do you think about", "what would you recommend", "which is better", "which should", "what should i", "what should we",
        "is it worth", "would you recommend", "compared to", "trade-offs", "tradeoffs", "advantages and disadvantages", "weigh in on",
        "give me your take on", "debate this" };
    return phrases;
}

const std::vector<std::string>& defaultMediumPhrases()
{
    static const std::vector<std::string> phrases { "what are the options", "how should i approach", "or should i", "alternatively",
        "on the other hand", "versus", " vs ", " v. ", "better choice", "pick between", "choose between", "deciding between" };
    return phrases;
}

const std::vector<std::string>& defaultWeakPhrases()
{
    static const std::vector<std::string> phrases { "what if", "do you think", "would it make sense", "your opinion", "any thoughts",
        "perspective on" };
    return phrases;
}

// With weights of 0.4 strong and 0.3 medium and a question boost of 0.1, "Should we use A vs B?"
// scores 0.4 + 0.3 + 0.1 = 0.8, provided it is too short for the length boost.
double confidence(std::string_view message, const Configuration& configuration)
{
    const auto text = text::lowercased(message);
    double total = hits(text, configuration.strongPhrases, configuration.strongWeight)
        + hits(text, configuration.mediumPhrases, configuration.mediumWeight)
        + hits(text, configuration.weakPhrases, configuration.weakWeight);
    if (text.find('?') != std::string::npos)
        total += configuration.questionMarkBoost;
    // Strictly greater: at a threshold of 100, a message of 100 characters gets no boost and one
    // of 101 does.
    if (text::characterCount(text) > configuration.lengthThreshold)
        total += configuration.lengthBoost;
    return std::min(total, maxConfidence);
}

bool shouldDebate(std::string_view message, std::optional<double> threshold, const Configuration& configuration)
{
    // Reaching the threshold exactly is enough. A given threshold of 0 is used as it stands; the
    // default steps in only for an absent one.
    return confidence(message, configuration) >= threshold.value_or(configuration.defaultThreshold);
}

} // namespace kiv::agents::debatetrigger
