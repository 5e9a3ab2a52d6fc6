/*
 * Prepares message text and row ranges for transcript bubbles, keeping no state. The limit is
 * measured last, after reasoning and outer white space are gone, so hidden reasoning never uses up
 * the allowance.
 */
#include "KivWorkbench/TranscriptText.h"

#include "KivText/Text.h"
#include "KivText/TextLimits.h"

#include <algorithm>

namespace kiv::workbench {

namespace {

constexpr std::string_view kOpenTag = "<think>";
constexpr std::string_view kCloseTag = "</think>";

} // namespace

std::string withoutReasoning(std::string_view content)
{
    std::string text(content);
    for (;;) {
        const auto open = text.find(kOpenTag);
        const auto close = text.find(kCloseTag);
        // A close tag ahead of the first open tag ends the pairing: "a</think>b<think>c" leaves
        // the loop unchanged, and the step below cuts it to "a</think>b".
        if (open == std::string::npos || close == std::string::npos || open >= close + kCloseTag.size())
            break;
        text.erase(open, close + kCloseTag.size() - open);
    }
    if (const auto open = text.find(kOpenTag); open != std::string::npos)
        text.erase(open);
    return text;
}

std::string displayedText(std::string_view content, std::size_t limit)
{
    auto text = text::trimmedWhitespace(withoutReasoning(content));
    if (text.size() <= limit)
        return text;
    auto shown = std::string(text::cutToLimit(text, limit));
    shown += "\n\n";
    shown += kTooLongNotice;
    return shown;
}

std::vector<std::pair<std::size_t, std::size_t>> rowsOf(std::size_t count, std::size_t perRow)
{
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    // Ten items at four per row give [0,4), [4,8) and [8,10); a perRow of zero gives no rows
    // instead of looping forever.
    for (std::size_t first = 0; first < count && perRow > 0; first += perRow)
        rows.emplace_back(first, std::min(first + perRow, count));
    return rows;
}

} // namespace kiv::workbench
