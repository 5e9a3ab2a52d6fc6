#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include "KivText/Text.h"

#include <array>

namespace kiv::brain::agentfailure {

namespace {

constexpr std::string_view paragraphBreak = "\n\n";
constexpr std::array<std::string_view, 4> failureMarks { "\u26A0\uFE0F", "\u26A0", "\u274C", "\u23F1" };

// The cause is one line, so the first paragraph break ends it.
std::string oneLine(std::string_view cause)
{
    std::string line;
    for (char c : text::trimmedWhitespace(cause))
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return line;
}

} // namespace

std::string text(std::string_view cause, std::string_view partial)
{
    auto failure = std::string(mark) + oneLine(cause);
    auto said = text::trimmedWhitespace(partial);
    if (!said.empty())
        failure.append(paragraphBreak).append(said);
    return failure;
}

Parts parts(std::string_view failure)
{
    for (auto failureMark : failureMarks)
        if (failure.starts_with(failureMark)) {
            failure.remove_prefix(failureMark.size());
            break;
        }
    auto end = failure.find(paragraphBreak);
    if (end == std::string_view::npos)
        return { text::trimmedWhitespace(failure), {} };
    return { text::trimmedWhitespace(failure.substr(0, end)), text::trimmedWhitespace(failure.substr(end + paragraphBreak.size())) };
}

} // namespace kiv::brain::agentfailure
