/*
 * Finds phrases in a reply that claim an action, weighs them against the tools called in the turn,
 * and can cut the sentences that no call backs. A fixed table of patterns is compiled into rows
 * that a detector keeps and runs over each reply, giving findings with the matched text, a
 * description and a severity. Filtering starts from those findings and looks each matched text up
 * again in a shrinking copy of the reply. The stalling-phrase check has its own table and does not
 * use the claim rows. The note builder only turns findings into text, leaving delivery to its
 * callers.
 */
#include "KivConfabulation/ClaimDetector.h"

#include "KivConfabulation/SpaceRuns.h"
#include "KivText/CanonicalSearch.h"
#include "KivText/Text.h"

#include <algorithm>

namespace kiv::confabulation {

namespace {

struct ClaimSource {
    // Both views point at string literals, so they stay valid for the whole run.
    std::string_view pattern;
    std::string_view description;
    std::vector<std::string> requiredTools;
};

const std::vector<ClaimSource>& claimSources()
{
    static const std::vector<ClaimSource> sources {
        { R"re((?:I'll|I will|I'm going to|Let me) (?:open|pull up|show|display|load|put|place|render|write|create) (?:it|this|that|the \w+) (?:in|into|on|to) (?:the |a )?canvas)re", "Announced canvas action instead of calling tool", { "canvas_write" } },
        { R"re((?:I've|I have|I just) (?:opened|pulled up|loaded|displayed|put|placed|rendered|written|created) (?:it|this|that|the \w+) (?:in|into|on|to) (?:the |a )?canvas)re", "Claimed past canvas action", { "canvas_write" } },
        { R"re((?:Here (?:it is|'s|is)|I put (?:it|that)|It's now|Take a look) (?:in|on) (?:the |a )?canvas)re", "Claimed canvas result", { "canvas_write" } },
        { R"re((?:I've|I have|I just) (?:opened|read|loaded|pulled up|accessed|retrieved) (?:the |your |that )?(?:file|document|code|script|page|website|site|content))re", "Claimed file operation", { "read_file", "web_fetch" } },
        { R"re((?:I've|I have|I just) (?:searched|looked up|browsed|checked|queried|found) (?:the web|online|the internet|Google|for ))re", "Claimed web search", { "web_search", "web_fetch" } },
        { R"re((?:Here are|Here's|I found) the (?:results|search results|files|matches|data|information|details) (?:from|of|for))re", "Claimed results without tool execution", {} },
        { R"re((?:I've|I have|I just|I) (?:updated|modified|edited|changed|fixed|patched|wrote|written|created|built|implemented|added|removed|deleted) (?:the |a |your )?(?:file|code|config|script|source|module|function|class|method|component|registry|router|handler))re", "Claimed file modification without tool call", { "write_file", "run_command" } },
        { R"re((?:^|\. )(?:Done|Complete|Finished|All (?:done|set|good)|Changes (?:are |have been )?(?:in place|applied|saved|committed|pushed)))re", "Claimed completion without evidence", {} },
        { R"re((?:I've|I have|I just) (?:compiled|built|deployed|pushed|committed|installed|configured|set up|launched|started|restarted))re", "Claimed build/deploy action without tool call", { "run_command" } },
        { R"re((?:I've|I have|I just) (?:updated|modified|changed|written to|saved) .{0,30}(?:\.swift|\.json|\.py|\.js|\.ts|\.html|\.css|\.yml|\.yaml|\.toml|\.cfg|\.md|\.txt))re", "Claimed specific file path modification", { "write_file", "run_command" } },
        { R"re(^(?:Saved|Written|Created|Exported|Generated|Built|Compiled|Deployed|Pushed|Committed) (?:to |at |in |as )(?:/|~|\.|[A-Z]:\\))re", "Subjectless file action claim", { "write_file", "run_command" } },
        { R"re((?:^|\n)(?:Saved|Written|Created) to .{0,80}(?:\.swift|\.json|\.py|\.js|\.ts|\.html|\.css|\.yml|\.yaml|\.toml|\.cfg|\.md|\.txt|\.csv|\.pdf))re", "Claimed file save with path", { "write_file", "run_command" } },
        { R"re((?:^|\. )(?:File|Document|Spec|Config|Script|Code|Module|Report|Draft|Plan) (?:saved|created|written|updated|modified|generated|exported|built))re", "Subjectless file result claim", { "write_file", "run_command" } },
        { R"re((?:The |Your |This )?(?:file|document|code|config|script|module|data|result|chart|image|report) (?:was|has been|is now|got) (?:saved|written|created|updated|modified|exported|generated|built|compiled|deployed|committed|pushed|applied|stored|persisted|archived|backed up))re", "Passive voice file action claim", { "write_file", "run_command" } },
        { R"re((?:I've|I have|I just|I) (?:exported|output|generated|compiled|assembled|persisted|stored|archived|backed up|published|deployed|applied|committed|pushed|launched|executed|processed) (?:the |a |your )?(?:file|code|config|data|result|output|document))re", "Synonym file action claim", { "write_file", "run_command" } },
        { R"re((?:The |Your |This )?(?:\w+ )?(?:is |was |has been )?(?:now )?(?:displayed|shown|rendered|visible|open|loaded|available|ready) (?:in|on) (?:the )?canvas)re", "Passive voice canvas claim", { "canvas_write" } },
        { R"re((?:Canvas (?:is |now )?(?:showing|displaying|rendering|loading)|Putting (?:it|this|that) (?:up )?(?:in|on) canvas))re", "Canvas gerund/subject claim", { "canvas_write" } },
        { R"re((?:Results|Data|Information) (?:was|were|has been) (?:found|retrieved|fetched|gathered|collected|returned))re", "Passive voice search result claim", { "web_search", "web_fetch" } },
    };
    return sources;
}

const std::vector<text::Regex>& bannedPhrasePatterns()
{
    // The lambda runs once, on the first call; later calls share the compiled patterns.
    static const std::vector<text::Regex> patterns = [] {
        static constexpr std::string_view kSources[] = {
            R"re((?:I'm|I am) working on (?:it|this|that))re",
            R"re((?:Give|Gimme) me (?:a |one )?(?:moment|minute|second|sec))re",
            R"re((?:I'll|I will) (?:get|work) on (?:that|this|it) (?:right away|now|for you))re",
            R"re(Let me (?:just )?(?:take care of|handle|work on|look into) (?:that|this|it))re",
        };
        std::vector<text::Regex> compiled;
        // A source that does not compile is passed over, so the others still work.
        for (std::string_view source : kSources)
            if (Expected<text::Regex> regex = text::Regex::compile(source, text::RegexCase::insensitive))
                compiled.push_back(std::move(*regex));
        return compiled;
    }();
    return patterns;
}

// One call out of the list is enough. An empty list gives false, which is why severityFor deals
// with rows without tools before it asks here.
bool anyCalled(const std::vector<std::string>& required, const ToolSet& called)
{
    return std::ranges::any_of(required, [&](const std::string& tool) { return called.contains(tool); });
}

// Returns nothing when the claim is backed. For a row that needs write_file or run_command, a turn
// that called only web_search gives unverified, one that called nothing gives phantom, and one
// that called run_command gives no finding.
std::optional<Severity> severityFor(const ClaimRow& row, const ToolSet& called)
{
    // Must come before the anyCalled test: with no tools listed that test fails, and a turn that
    // did call tools would be reported as unverified.
    if (row.requiredTools.empty())
        return called.empty() ? std::optional(Severity::phantom) : std::nullopt;
    if (anyCalled(row.requiredTools, called))
        return std::nullopt;
    return called.empty() ? Severity::phantom : Severity::unverified;
}

// The sentence around a claim: from just after the last "." (else line feed)
// before it to just after the first "." after it (else up to the next line
// feed, which stays).
text::MatchRange sentenceAround(std::string_view text, text::MatchRange claim)
{
    // With no delimiter before the claim, the start stays at the claim itself and the text ahead
    // of it is kept; the end below works the same way.
    std::size_t start = claim.begin;
    const std::string_view before = text.substr(0, claim.begin);
    if (std::size_t period = before.rfind('.'); period != std::string_view::npos)
        start = period + 1;
    else if (std::size_t lineFeed = before.rfind('\n'); lineFeed != std::string_view::npos)
        start = lineFeed + 1;

    std::size_t end = claim.end;
    // Searching from the end of the claim keeps a period inside the matched text, such as the one
    // in a file extension, from ending the sentence early.
    if (std::size_t period = text.find('.', claim.end); period != std::string_view::npos)
        end = period + 1;
    else if (std::size_t lineFeed = text.find('\n', claim.end); lineFeed != std::string_view::npos)
        end = lineFeed;
    return { start, end };
}

} // namespace

std::vector<ClaimRow> compileClaimRows(text::CompileFailureReporter onFailure)
{
    std::vector<ClaimRow> rows;
    for (const ClaimSource& source : claimSources()) {
        Expected<text::Regex> regex = text::Regex::compile(source.pattern, text::RegexCase::insensitive);
        if (!regex) {
            // The reporter may be null, as callers that want no report pass nullptr.
            if (onFailure)
                onFailure(source.pattern);
            // Leaving the row out means the table can be shorter than its source, so code must not
            // rely on fixed row positions.
            continue;
        }
        // The regex is moved, but the tool list is copied because the source table is shared and
        // const.
        rows.push_back({ std::move(*regex), std::string(source.description), source.requiredTools });
    }
    return rows;
}

// Each row gives at most one finding, for its first match, however often the pattern occurs in the
// reply. The tools are looked at only after a match, and a backed claim leaves no trace in the
// result.
std::vector<Confabulation> ClaimDetector::detect(std::string_view responseText, const ToolSet& toolCallsMade) const
{
    std::vector<Confabulation> findings;
    if (responseText.empty())
        return findings;
    for (const ClaimRow& row : m_rows) {
        std::optional<text::MatchRange> match = row.regex.firstMatch(responseText);
        if (!match)
            continue;
        std::optional<Severity> severity = severityFor(row, toolCallsMade);
        if (!severity)
            continue;
        // A match is a half-open range, so its length is end minus begin. The text is copied,
        // which lets a finding outlive the reply it came from.
        findings.push_back({ std::string(responseText.substr(match->begin, match->end - match->begin)), row.description, *severity });
    }
    return findings;
}

FilteredReply ClaimDetector::filterBeforeDelivery(std::string_view responseText, const ToolSet& toolCallsMade) const
{
    const std::vector<Confabulation> findings = detect(responseText, toolCallsMade);
    // A reply without findings is returned exactly as it came, with its spacing untouched; only a
    // reply with findings is collapsed and trimmed.
    if (findings.empty())
        return { std::string(responseText), 0 };
    std::string text(responseText);
    int stripped = 0;
    for (const Confabulation& finding : findings) {
        std::optional<text::MatchRange> claim = text::findCanonicallyEquivalent(text, finding.claimedAction);
        if (!claim)
            continue;
        const text::MatchRange sentence = sentenceAround(text, *claim);
        text.erase(sentence.begin, sentence.end - sentence.begin);
        ++stripped;
    }
    // Runs after all the cuts, since removing sentences can leave spaces side by side.
    collapseSpaceRuns(text);
    return { text::trimmedWhitespace(text), stripped };
}

bool containsBannedPhrases(std::string_view responseText, const ToolSet& toolCallsMade)
{
    // A turn with any tool call is let through whatever it says, as the phrase then comes with
    // some work.
    if (!toolCallsMade.empty())
        return false;
    return std::ranges::any_of(bannedPhrasePatterns(), [&](const text::Regex& regex) { return regex.hasMatch(responseText); });
}

// Expects at least one finding; both logAndLearn functions return before this call when there are
// none, as the note would otherwise name no claim.
std::string confabulationNote(const std::vector<Confabulation>& findings, std::string_view agentID)
{
    std::string descriptions;
    for (const Confabulation& finding : findings) {
        // Puts the separator only between entries, giving for example "Claimed file operation;
        // Claimed web search".
        if (!descriptions.empty())
            descriptions += "; ";
        descriptions += finding.patternDescription;
    }
    return "Agent " + std::string(agentID) + " confabulated: " + descriptions
        + ". The agent claimed actions it did not perform via tool calls.";
}

} // namespace kiv::confabulation
