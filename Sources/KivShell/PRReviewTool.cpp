/*
 * Turns a diff into a Markdown report. The target decides which command supplies the diff; the
 * text is then trimmed, cut to the configured length and handed to the report builder, which
 * splits it into lines, tallies them, scans for warning patterns and appends a preview. Since the
 * cut comes first, the tallies, warnings and preview all describe the shortened text. Nothing is
 * kept between calls except the configuration, which is fixed at construction.
 */
#include "KivShell/PRReviewTool.h"

#include "KivBase/Environment.h"
#include "KivShell/AsyncProcess.h"
#include "KivShell/GitRun.h"
#include "KivText/Regex.h"
#include "KivText/TextLimits.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <vector>

namespace kiv::shell {

namespace {

// Applies to the `gh` run alone; the git runs pass just a timeout.
constexpr std::size_t kReviewOutputCap = 1024 * 1024;

struct WarningPattern {
    std::string_view pattern;
    std::string_view message;
};

// Matched without regard to case and anywhere in a word, so "Tokenizer" counts for the last row.
constexpr std::array<WarningPattern, 4> kWarningPatterns { {
    { "TODO|FIXME|HACK|XXX", "Contains TODO/FIXME comments \u2014 address before merge" },
    { R"(print\(|console\.log|fmt\.Print)", "Contains debug print statements \u2014 remove before merge" },
    { "force_unwrap|try!|as!", "Contains force unwrap/try \u2014 potential crash risk" },
    { "password|secret|api_key|token", "May contain hardcoded credentials \u2014 verify" },
} };

// What the review reads of a git run: its output alone.
std::string gitOutput(const std::string& directory, std::vector<std::string> arguments)
{
    return runGit(directory, std::move(arguments), PRReviewTool::kCommandTimeoutSeconds).output;
}

std::string pullRequestDiff(const std::string& directory, const std::string& number)
{
    return AsyncProcess::runCommand("gh",
        { .args = { "pr", "diff", number }, .cwd = directory, .timeout = PRReviewTool::kCommandTimeoutSeconds, .maxOutput = kReviewOutputCap })
        .stdout;
}

// Any output from the lookup of "main" selects it, and empty output falls back to "master" without
// checking that such a branch exists.
std::string detectMainBranch(const std::string& directory)
{
    return text::trimmedWhitespace(gitOutput(directory, { "rev-parse", "--verify", "main" })).empty() ? "master" : "main";
}

struct DiffSummary {
    std::vector<std::string> files;
    std::size_t added { 0 };
    std::size_t removed { 0 };
};

// The file header lines "--- a/x" and "+++ b/x" are kept out of the tallies. With those two
// followed by "-old", "+new" and "+more", the result is 2 added and 1 removed.
DiffSummary summarised(const std::vector<std::string_view>& lines)
{
    DiffSummary summary;
    for (auto line : lines) {
        if (line.starts_with("diff --git")) {
            // "diff --git a/src/x.cpp b/src/x.cpp" yields "src/x.cpp", the path after the change.
            // The matched prefix guarantees at least two pieces, so back() has something to
            // return.
            auto pieces = text::split(line, ' ', text::EmptyPieces::drop);
            auto file = pieces.back();
            if (file.starts_with("b/"))
                file.remove_prefix(2);
            summary.files.emplace_back(file);
        } else if (line.starts_with('+') && !line.starts_with("+++")) {
            ++summary.added;
        } else if (line.starts_with('-') && !line.starts_with("---")) {
            ++summary.removed;
        }
    }
    return summary;
}

std::vector<std::string> warnings(const std::string& diff, const DiffSummary& summary, int largeChangesetThreshold)
{
    std::vector<std::string> found;
    auto changed = summary.added + summary.removed;
    // The limit itself is still accepted: with a threshold of 500, 500 changed lines pass and 501
    // warn. The cast relies on Configuration keeping the threshold at 1 or more.
    if (changed > static_cast<std::size_t>(largeChangesetThreshold))
        found.push_back(fmt::format("Large changeset ({} lines). Consider splitting into smaller PRs.", changed));
    for (const auto& row : kWarningPatterns) {
        auto regex = text::Regex::compile(row.pattern, text::RegexCase::insensitive);
        // A pattern that does not compile costs its own warning, not the report.
        if (!regex)
            continue;
        // Counts matches rather than lines, over the whole diff including context and removed
        // lines: "password = token" on one line gives 2 occurrences.
        auto count = regex->allMatches(diff).size();
        if (count > 0)
            found.push_back(fmt::format("{} ({} {})", row.message, count, count == 1 ? "occurrence" : "occurrences"));
    }
    return found;
}

} // namespace

// Values that are too low are raised, not rejected: (10, 0, 0, -5) becomes 1000, 1, 1, 1. The
// later casts to std::size_t depend on this, as a negative limit would turn into a huge one.
PRReviewTool::Configuration::Configuration(int maxDiffChars, int maxFilesListed, int diffPreviewLines, int largeChangesetThreshold)
    : maxDiffChars(std::max(maxDiffChars, kMinimumDiffChars))
    , maxFilesListed(std::max(maxFilesListed, 1))
    , diffPreviewLines(std::max(diffPreviewLines, 1))
    , largeChangesetThreshold(std::max(largeChangesetThreshold, 1))
{
}

PRReviewTool::PRReviewTool(Configuration configuration)
    : m_configuration(configuration)
{
}

std::string PRReviewTool::review(std::string_view target, const std::string& directory, const std::optional<std::string>& focus) const
{
    auto folder = base::expandingTilde(directory);
    std::string trimmedTarget(text::trimmed(target, text::kSpacesAndTabs));
    std::string diff;
    std::string emptyAnswer;
    // The order of these tests matters: an all-digit target is taken as a pull request number, so
    // a branch with such a name never reaches the last case.
    if (trimmedTarget.empty() || trimmedTarget == "HEAD") {
        // Comparing with HEAD covers staged and unstaged edits together, but not untracked files.
        diff = gitOutput(folder, { "diff", "HEAD" });
        emptyAnswer = "No changes found to review.";
    } else if (text::isAllNumeric(trimmedTarget)) {
        diff = pullRequestDiff(folder, trimmedTarget);
        emptyAnswer = "Error: Could not fetch diff for PR #" + trimmedTarget + ". Is the `gh` CLI installed and authenticated?";
    } else {
        auto mainBranch = detectMainBranch(folder);
        // Three dots compare the target with its merge base, so commits made on the main branch
        // after the fork do not show up as changes.
        diff = gitOutput(folder, { "diff", mainBranch + "..." + trimmedTarget });
        emptyAnswer = "No differences found between " + mainBranch + " and " + trimmedTarget + ".";
    }
    diff = text::trimmedWhitespace(diff);
    // A command that failed without output also ends here, which is why the pull request answer is
    // worded as an error.
    if (diff.empty())
        return emptyAnswer;
    // Measured in characters, not bytes. At the default limit, 20000 characters stay whole, while
    // 20001 are cut to 20000 and followed by the marker.
    auto total = text::characterCount(diff);
    if (total > static_cast<std::size_t>(m_configuration.maxDiffChars))
        diff = text::characterPrefix(diff, m_configuration.maxDiffChars)
            + text::truncationMarker(static_cast<std::size_t>(m_configuration.maxDiffChars), total, "characters");
    return buildReview(diff, trimmedTarget.empty() ? "HEAD" : trimmedTarget, focus);
}

std::string PRReviewTool::buildReview(const std::string& diff, const std::string& target, const std::optional<std::string>& focus) const
{
    // The lines are views into diff, which must outlive them; the file names in the summary are
    // copies.
    auto lines = text::split(diff, '\n');
    auto summary = summarised(lines);
    std::string report = fmt::format("## Code Review: {}\n\n", target);
    report += fmt::format("**Files changed:** {} | **+{}** / **-{}**\n\n", summary.files.size(), summary.added, summary.removed);
    if (!summary.files.empty()) {
        report += "### Changed Files\n";
        // With 25 files and a limit of 20, 20 are listed and the rest become "... and 5 more".
        auto listed = std::min(summary.files.size(), static_cast<std::size_t>(m_configuration.maxFilesListed));
        for (std::size_t index = 0; index < listed; ++index)
            report += "- `" + summary.files[index] + "`\n";
        if (summary.files.size() > listed)
            report += fmt::format("- ... and {} more\n", summary.files.size() - listed);
        report += "\n";
    }
    if (focus && !focus->empty()) {
        report += "### Focus Area: " + *focus + "\n";
        report += "Reviewer should pay special attention to " + *focus + "-related changes.\n\n";
    }
    auto found = warnings(diff, summary, m_configuration.largeChangesetThreshold);
    if (!found.empty()) {
        report += "### Potential Issues\n";
        for (const auto& warning : found)
            report += "- " + warning + "\n";
        report += "\n";
    }
    // Taking the smaller count keeps the end iterator below within range. For 200 lines and a
    // limit of 80, the preview ends with "... [120 more lines]".
    auto shown = std::min(lines.size(), static_cast<std::size_t>(m_configuration.diffPreviewLines));
    report += "### Diff Preview\n```diff\n";
    report += fmt::format("{}", fmt::join(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(shown), "\n"));
    if (lines.size() > shown)
        report += fmt::format("\n... [{} more lines]\n", lines.size() - shown);
    report += "\n```\n";
    return report;
}

} // namespace kiv::shell
