#include "KivSafety/TextReplacement.h"

#include "KivText/Substitution.h"

#include <algorithm>

namespace kiv::safety {

std::string replaceLongestFirst(std::string text, const std::map<std::string, std::string>& replacements)
{
    std::vector<std::pair<std::string, std::string>> ordered(replacements.begin(), replacements.end());
    std::ranges::stable_sort(ordered, [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [from, to] : ordered)
        text = kiv::text::replacingEvery(text, from, to);
    return text;
}

} // namespace kiv::safety
