#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include "KivText/Text.h"

#include <array>

namespace kiv::brain::agentfailure {

namespace {

constexpr std::string_view paragraphBreak = "\n\n";
constexpr std::string_view waitedOpening = "[Zuraziru Error: ";
constexpr std::string_view waitedClosing = "]";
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

std::string waited(std::string_view failure)
{
    return std::string(waitedOpening) + std::string(failure) + std::string(waitedClosing);
}

Parts parts(std::string_view failure)
{
    if (failure.starts_with(waitedOpening) && failure.ends_with(waitedClosing))
        failure = failure.substr(waitedOpening.size(), failure.size() - waitedOpening.size() - waitedClosing.size());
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
