#include "KivSafety/TextReplacement.h"

#include <algorithm>

namespace kiv::safety {

std::string replaceEvery(std::string text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string replaceLongestFirst(std::string text, const std::map<std::string, std::string>& replacements)
{
    std::vector<std::pair<std::string, std::string>> ordered(replacements.begin(), replacements.end());
    std::ranges::stable_sort(ordered, [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [from, to] : ordered)
        text = replaceEvery(std::move(text), from, to);
    return text;
}

} // namespace kiv::safety
