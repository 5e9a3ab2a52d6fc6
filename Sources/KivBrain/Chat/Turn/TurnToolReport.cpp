/*
 * Judges finished tool calls by their result text and passes them on: calls to the learner,
 * shortfalls to the wishlist. A report opens a learner chain when it is built and closes it when
 * it is destroyed; in between, the callback from `observer` brings each finished call to
 * `toolFinished`. Classification unwraps the text first from its JSON object, then from its family
 * label, and compares what is left with fixed phrases. Those phrases have to agree with the
 * wording the tools and the confirmer use, or a shortfall gets a different category or none.
 */
#include "KivBrain/Chat/Turn/TurnToolReport.h"

#include "KivAutonomy/Research/ToolChainLearner.h"
#include "KivBase/Json.h"
#include "KivBrain/Tools/ToolLoop.h"

#include <algorithm>
#include <array>

namespace kiv::brain::chat {

namespace {

using autonomy::research::WishCategory;

// How a tool family wraps a failure: "<label> tool error: <description>".
constexpr std::string_view kFamilyErrorMarker = " tool error: ";
constexpr std::string_view kUnknownToolPrefix = "Unknown tool: ";
constexpr std::string_view kBlockedPrefix = "Blocked: ";
constexpr std::string_view kBlockedSuffix = "This command is not permitted.";
// The endings of every refusal the user's confirmer or the shell switch gives.
constexpr std::array<std::string_view, 3> kRefusalEndings {
    "not approved by the user.", "KIV_SHELL_ALLOW is not set.", "timed out before the user answered."
};
// Looked for anywhere in the text, whereas the endings above count only at its very end.
constexpr std::array<std::string_view, 3> kRefusalMarks {
    "refused: no host confirmer is wired", "no host confirmer is wired and KIV_SHELL_ALLOW", "Shell commands need your approval;",
};

// The text a refusal stands in: the "error" of a {"ok": false} object, else
// the result itself.
std::string refusalText(std::string_view result)
{
    auto parsed = json::parse(result);
    // Only an explicit `"ok": false` opens the object; with `ok` missing or true the whole result
    // is kept as the text.
    if (!parsed || !parsed->is_object() || json::booleanIfPresent(*parsed, "ok") != false)
        return std::string(result);
    return json::stringIfPresent(*parsed, "error").value_or(std::string(result));
}

// The description a family's failure carries, when the text is one.
std::optional<std::string_view> familyFailure(std::string_view text)
{
    auto at = text.find(kFamilyErrorMarker);
    if (at == std::string_view::npos || at == 0)
        return std::nullopt;
    // The label has to be a single word, which keeps prose that happens to contain the marker from
    // counting. `shell tool error: no such file` gives `no such file`; `The shell tool error: no
    // such file` gives nothing.
    auto label = text.substr(0, at);
    if (std::ranges::any_of(label, [](char c) { return c == ' ' || c == '\n' || c == '\t'; }))
        return std::nullopt;
    // The view points into the caller's text, so that string has to outlive it.
    return text.substr(at + kFamilyErrorMarker.size());
}

bool isBlocklistHit(std::string_view text)
{
    return text.starts_with(kBlockedPrefix) && text.ends_with(kBlockedSuffix);
}

bool isApprovalRefusal(std::string_view text)
{
    return std::ranges::any_of(kRefusalEndings, [&](std::string_view ending) { return text.ends_with(ending); })
        || std::ranges::any_of(kRefusalMarks, [&](std::string_view mark) { return text.contains(mark); });
}

} // namespace

bool refusedByLoop(std::string_view result)
{
    auto parsed = json::parse(result);
    if (!parsed || !parsed->is_object())
        return false;
    auto error = json::stringIfPresent(*parsed, "error");
    return error == toolloop::notOfferedError || error == toolloop::duplicateCallError;
}

std::optional<WishCategory> shortfallOf(std::string_view toolName, bool isError, std::string_view result)
{
    if (refusedByLoop(result))
        return std::nullopt;
    // The whole result must match, name included, so a tool that merely quotes the phrase in its
    // output is not taken for a missing one.
    if (isError && result == std::string(kUnknownToolPrefix) + std::string(toolName))
        return WishCategory::missingCapability;
    const std::string text = refusalText(result);
    auto failure = familyFailure(text);
    std::string_view said = failure.value_or(text);
    // Blocklist hits and refusals are tested before the general failure because a family may wrap
    // either: `shell tool error: Blocked: x. This command is not permitted.` is `blocked`, and
    // would end as `toolFailure` if the order were turned round.
    if (isBlocklistHit(said))
        return WishCategory::blocked;
    if (isApprovalRefusal(said))
        return WishCategory::accessDenied;
    if (failure)
        return WishCategory::toolFailure;
    // Text that fits no pattern counts as no shortfall, even when `isError` is set.
    return std::nullopt;
}

TurnToolReport::TurnToolReport(const TurnToolReports& reports, std::string agentID, std::string userMessage)
    : m_reports(reports)
    , m_agentID(std::move(agentID))
    , m_userMessage(std::move(userMessage))
{
    if (m_reports.learner)
        m_reports.learner->beginChain(m_agentID, m_userMessage);
}

TurnToolReport::~TurnToolReport()
{
    if (m_reports.learner)
        m_reports.learner->endChain(m_agentID);
}

ToolFinishObserver TurnToolReport::observer()
{
    // With nobody to report to, the road gets an empty observer. Otherwise the callback holds
    // `this`, which is why the report can be neither copied nor moved.
    if (!m_reports.learner && !m_reports.wishlist)
        return {};
    return [this](const std::string& toolName, bool isError, const std::string& result) { toolFinished(toolName, isError, result); };
}

void TurnToolReport::toolFinished(const std::string& toolName, bool isError, const std::string& result) const
{
    if (refusedByLoop(result))
        return;
    // Failed calls are recorded too; `isError` matters only to the wishlist below.
    if (m_reports.learner)
        m_reports.learner->recordTool(m_agentID, toolName);
    if (!m_reports.wishlist)
        return;
    if (auto category = shortfallOf(toolName, isError, result))
        m_reports.wishlist->record(m_userMessage, toolName, result, *category, m_agentID);
}

} // namespace kiv::brain::chat
