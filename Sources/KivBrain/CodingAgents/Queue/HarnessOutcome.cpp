/*
 * Builds the outcome of a request to the coding agent and converts failures between their parts
 * and the single text they are kept as. The factories settle the kind first, so `match` can pick
 * its branch by kind alone. agentfailure::text writes the stored form, waited wraps it for a
 * waiting caller, and parts reads either form back; the three share the same marks and separators,
 * which must change together.
 */
#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>

namespace kiv::brain {

HarnessOutcome HarnessOutcome::answered(std::string answer, std::optional<std::string> taskID, Kind kind)
{
    // Any kind but forwarded becomes completed, so an outcome made here always takes the answer
    // branch of `match`.
    return { kind == Kind::forwarded ? Kind::forwarded : Kind::completed, std::move(answer), {}, std::move(taskID) };
}

HarnessOutcome HarnessOutcome::failed(std::string_view failure, std::optional<std::string> taskID)
{
    return { Kind::failed, {}, agentfailure::parts(failure), std::move(taskID) };
}

HarnessOutcome HarnessOutcome::failed(AgentFailure failure, std::optional<std::string> taskID)
{
    return { Kind::failed, {}, std::move(failure), std::move(taskID) };
}

namespace {

constexpr std::string_view noteBrackets = "[]";

std::string_view stateOf(HarnessOutcome::Kind kind)
{
    // The views point at string literals, so UnderWay::state stays good however the outcome is
    // copied. The default serves windowEnded; underWay has already turned the answered and failed
    // kinds into it.
    switch (kind) {
    case HarnessOutcome::Kind::duplicateInFlight:
        return "duplicate_in_flight";
    case HarnessOutcome::Kind::stillRunning:
        return "running";
    case HarnessOutcome::Kind::stillQueued:
        return "queued";
    case HarnessOutcome::Kind::endedByQuit:
        return "quit";
    default:
        return "window_ended";
    }
}

// The task to watch and how, the same on every road: its status tool, or
// the Activity dashboard.
std::string waitStepOf(HarnessOutcome::Kind kind, const std::optional<std::string>& taskID)
{
    // Nothing is left to watch once Kiv has quit.
    if (kind == HarnessOutcome::Kind::endedByQuit)
        return "Ask again once Kiv is running.";
    auto opening = kind == HarnessOutcome::Kind::duplicateInFlight ? std::string_view("Its answer comes with the request it joined")
                                                                   : std::string_view("It has not failed");
    if (!taskID)
        return fmt::format("{}: watch it in the Activity dashboard's Foreman section.", opening);
    // Doubled braces are fmt's way to print one: task T1 gives harness_status {"task_id":"T1"}.
    return fmt::format("{}: ask for task {} with harness_status {{\"task_id\":\"{}\"}} until its state is completed or failed, or "
                       "watch it in the Activity dashboard's Foreman section.",
        opening, *taskID, *taskID);
}

} // namespace

std::string joinedSentences(std::string_view first, std::string_view second)
{
    const auto head = text::trimmedWhitespace(first);
    const auto tail = text::trimmedWhitespace(second);
    // With one side empty the other is returned alone, with no full stop added.
    if (head.empty() || tail.empty())
        return std::string(head.empty() ? tail : head);
    static constexpr std::string_view endings = ".!?:\"'";
    // The ellipsis is several bytes long in UTF-8, so looking at the last char alone would miss
    // it. "Please run /login" gets a full stop before the next sentence; "Really?" gets none.
    const bool ended = endings.find(head.back()) != std::string_view::npos || std::string_view(head).ends_with("\u2026");
    return fmt::format("{}{} {}", head, ended ? "" : ".", tail);
}

std::string AgentFailure::sentence() const
{
    return joinedSentences(cause, nextStep);
}

std::string HarnessOutcome::UnderWay::sentence() const
{
    return joinedSentences(note, nextStep);
}

HarnessOutcome HarnessOutcome::underWay(Kind kind, std::string note, std::optional<std::string> taskID)
{
    // An answered or failed kind here would send `match` to an empty answer or failure, so it is
    // replaced before anything is derived from it.
    if (kind == Kind::completed || kind == Kind::forwarded || kind == Kind::failed)
        kind = Kind::windowEnded;
    auto said = text::trimmedWhitespace(note);
    // One pair of enclosing brackets is taken off: "[Task queued]" becomes "Task queued". The size
    // check keeps a lone "[" from counting as both ends.
    if (said.size() >= 2 && said.front() == noteBrackets.front() && said.back() == noteBrackets.back())
        said = text::trimmedWhitespace(std::string_view(said).substr(1, said.size() - 2));
    HarnessOutcome outcome { kind, {}, {}, taskID };
    outcome.m_underWay.note = std::move(said);
    outcome.m_underWay.nextStep = waitStepOf(kind, taskID);
    outcome.m_underWay.state = stateOf(kind);
    return outcome;
}

namespace agentfailure {

namespace {

constexpr std::string_view paragraphBreak = "\n\n";
constexpr std::string_view nextStepOpening = "\nNext step: ";
constexpr std::string_view unsaidCause = "The coding agent failed without saying why.";
constexpr std::string_view waitedOpening = "[Zuraziru Error: ";
constexpr std::string_view waitedClosing = "]";
constexpr std::array<std::string_view, 4> failureMarks { "\u26A0\uFE0F", "\u26A0", "\u274C", "\u23F1" };

// The cause is one line, so the first paragraph break ends it.
std::string oneLine(std::string_view cause)
{
    std::string line;
    // Each line break becomes a blank, so a cause holding "\n\n" or "\nNext step: " can't be taken
    // by parts for a separator. The `text::` here still names the namespace, since lookup before
    // `::` passes over the function called text.
    for (char c : text::trimmedWhitespace(cause))
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return line;
}

} // namespace

std::string text(std::string_view cause, std::string_view nextStep, std::string_view partial)
{
    auto failure = std::string(mark) + oneLine(cause);
    if (auto step = oneLine(nextStep); !step.empty())
        failure.append(nextStepOpening).append(step);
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
    // The opening ends in a blank and the closing is a bracket, so the two can't overlap and the
    // length left is never negative.
    if (failure.starts_with(waitedOpening) && failure.ends_with(waitedClosing))
        failure = failure.substr(waitedOpening.size(), failure.size() - waitedOpening.size() - waitedClosing.size());
    // The warning sign with its variation selector is tried before the bare sign; the other way
    // round, the selector would be left in the cause. One mark at most is taken off.
    for (auto failureMark : failureMarks)
        if (failure.starts_with(failureMark)) {
            failure.remove_prefix(failureMark.size());
            break;
        }
    // The partial answer is cut off first, so a "Next step:" line inside it is not read as the
    // failure's own. "Timed out\nNext step: Retry\n\nHalf done" gives the cause "Timed out", the
    // step "Retry" and the partial "Half done".
    auto end = failure.find(paragraphBreak);
    auto head = end == std::string_view::npos ? failure : failure.substr(0, end);
    Parts parts;
    if (end != std::string_view::npos)
        parts.partial = text::trimmedWhitespace(failure.substr(end + paragraphBreak.size()));
    if (auto step = head.find(nextStepOpening); step != std::string_view::npos) {
        parts.nextStep = text::trimmedWhitespace(head.substr(step + nextStepOpening.size()));
        head = head.substr(0, step);
    }
    parts.cause = text::trimmedWhitespace(head);
    if (parts.cause.empty())
        parts.cause = unsaidCause;
    if (parts.nextStep.empty())
        parts.nextStep = defaultNextStep;
    return parts;
}

} // namespace agentfailure

} // namespace kiv::brain
