#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether a user message asks for a decision or an opinion, judged by its
// wording alone: phrase hits, a question mark and length, against a
// threshold. Pure functions, no state.
namespace kiv::agents::debatetrigger {

struct Configuration {
    std::vector<std::string> strongPhrases;
    std::vector<std::string> mediumPhrases;
    std::vector<std::string> weakPhrases;
    double strongWeight { 0 };
    double mediumWeight { 0 };
    double weakWeight { 0 };
    double questionMarkBoost { 0 };
    // User-perceived characters beyond which a message counts as long.
    std::size_t lengthThreshold { 0 };
    double lengthBoost { 0 };
    double defaultThreshold { 0 };
};

// Lower case, spaces included: only lower-case phrases can match.
const std::vector<std::string>& defaultStrongPhrases();
const std::vector<std::string>& defaultMediumPhrases();
const std::vector<std::string>& defaultWeakPhrases();

// Every listed phrase found in the lower-cased message adds its weight once;
// capped at 1.0 with no lower bound.
double confidence(std::string_view message, const Configuration& configuration);

bool shouldDebate(std::string_view message, std::optional<double> threshold, const Configuration& configuration);

} // namespace kiv::agents::debatetrigger
