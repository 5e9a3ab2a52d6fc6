/*
 * Checks a manifest field by field and gathers the findings in one list instead of stopping at the
 * first problem, so a caller sees them together. Manifest-wide checks run in validate, which hands
 * each tool to checkTool along with a shared Collector and a shared set of names already met. Text
 * shapes are judged by patterns that are built on first use and then reused. Severity decides the
 * outcome: one error makes the result invalid, while warnings leave it valid.
 */
#include "KivSkills/SkillManifestValidator.h"

#include "KivSkills/SkillText.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <set>

namespace kiv::skills {

namespace {

using Issue = SkillManifestValidator::Issue;
using Severity = Issue::Severity;

// The limit itself is allowed: a count of 80 gives no warning, 81 does.
constexpr std::size_t kNameWarningLength = 80;

// Needs at least two lowercase alphanumeric runs joined by single dots or hyphens:
// "ai.kiv.weather" matches, "weather" and "ai..kiv" do not. "my-skill" matches too, which is why
// validate also looks for a dot.
const detail::Pattern& idPattern()
{
    static const detail::Pattern pattern("^[a-z0-9]+([.\\-][a-z0-9]+)+$");
    return pattern;
}

// Three dotted numbers, then any number of suffixes that each start with a hyphen or dot: "1.2.3"
// and "1.2.3-beta.1" match, "1.2" does not.
const detail::Pattern& versionPattern()
{
    static const detail::Pattern pattern("^\\d+\\.\\d+\\.\\d+([-.][A-Za-z0-9]+)*$");
    return pattern;
}

// One letter plus 1 to 63 further characters gives the 2 to 64 range quoted in the error text.
const detail::Pattern& toolNamePattern()
{
    static const detail::Pattern pattern("^[a-z][a-z0-9_]{1,63}$");
    return pattern;
}

const detail::Pattern& urlPattern()
{
    // A scheme, then characters a URL may carry.
    static const detail::Pattern pattern("^[A-Za-z][A-Za-z0-9+.\\-]*:[^\\s<>\"{}|\\\\^`]*$");
    return pattern;
}

bool isBlank(const std::string& text)
{
    return text::trimmedWhitespace(text).empty();
}

// Keeps issues in the order they are added, so the result follows the order of the checks.
class Collector {
public:
    void add(Severity severity, std::string path, std::string message)
    {
        m_result.issues.push_back(Issue { severity, std::move(path), std::move(message) });
    }
    // Moves the result out, so it must be the last call on a collector.
    SkillManifestValidator::Result take() { return std::move(m_result); }

private:
    SkillManifestValidator::Result m_result;
};

// The index becomes part of the path, so the third tool reports under "tools[2]". The caller must
// pass the same set for all tools of one manifest, or duplicates go unnoticed.
void checkTool(const SkillToolDefinition& tool, std::size_t index, std::set<std::string>& seenNames, Collector& issues)
{
    auto path = fmt::format("tools[{}]", index);
    if (!toolNamePattern().matchesWhole(tool.name))
        issues.add(Severity::error, path + ".name", "'" + tool.name + "' must be snake_case, start with a letter, 2-64 chars");
    // The lookup has to precede the insert, or each tool would count as its own duplicate. Three
    // tools sharing a name give two errors, on the second and third.
    if (seenNames.contains(tool.name))
        issues.add(Severity::error, path + ".name", "duplicate tool name '" + tool.name + "' within skill");
    seenNames.insert(tool.name);
    if (isBlank(tool.displayName))
        issues.add(Severity::error, path + ".displayName", "must not be empty");
    if (isBlank(tool.description))
        issues.add(Severity::warning, path + ".description", "tool has no description; LLM tool routing will be poor");
    // The "type" lookup runs only on an object. A schema with no "type", or with one that isn't a
    // string, gets no warning.
    if (!tool.inputSchema.isObject()) {
        issues.add(Severity::error, path + ".inputSchema", "must be a JSON object (root-level JSON Schema)");
    } else if (const auto* type = tool.inputSchema["type"]; type && type->ifString() && *type->ifString() != "object") {
        issues.add(Severity::warning, path + ".inputSchema.type",
            "JSON Schema 'type' is '" + *type->ifString() + "'; tool input is conventionally an object");
    }
    if (tool.outputSchema && !tool.outputSchema->isObject())
        issues.add(Severity::error, path + ".outputSchema", "must be a JSON object when present");
    // The executor holds one of two alternatives, so ifPrompt() is dereferenced unchecked in the
    // other branch. A third alternative would need its own branch here.
    if (tool.executor.isPlaceholder()) {
        issues.add(Severity::warning, path + ".executor",
            "tool '" + tool.name + "' uses the staticOutput placeholder; wire up a real executor before publishing");
    } else if (isBlank(tool.executor.ifPrompt()->templateText)) {
        issues.add(Severity::error, path + ".executor.template", "prompt template must not be empty");
    }
}

} // namespace

std::vector<Issue> SkillManifestValidator::Result::errors() const
{
    std::vector<Issue> result;
    for (const auto& issue : issues)
        if (issue.severity == Severity::error)
            result.push_back(issue);
    return result;
}

std::vector<Issue> SkillManifestValidator::Result::warnings() const
{
    std::vector<Issue> result;
    for (const auto& issue : issues)
        if (issue.severity == Severity::warning)
            result.push_back(issue);
    return result;
}

// Stops at the first error; an empty list or one with only warnings is valid.
bool SkillManifestValidator::Result::isValid() const
{
    for (const auto& issue : issues)
        if (issue.severity == Severity::error)
            return false;
    return true;
}

SkillManifestValidator::Result SkillManifestValidator::validate(const SkillManifest& manifest)
{
    Collector issues;
    // With currentVersion at 1, only 1 passes: 0 takes the first branch and 2 the second.
    if (manifest.manifestVersion < 1)
        issues.add(Severity::error, "manifestVersion", fmt::format("must be >= 1, got {}", manifest.manifestVersion));
    else if (manifest.manifestVersion > SkillManifest::currentVersion)
        issues.add(Severity::error, "manifestVersion",
            fmt::format("version {} newer than supported ({})", manifest.manifestVersion, SkillManifest::currentVersion));

    if (!idPattern().matchesWhole(manifest.id) || manifest.id.find('.') == std::string::npos)
        issues.add(Severity::error, "id",
            "id '" + manifest.id + "' must be reverse-DNS (lowercase, contains a dot, e.g. 'ai.kiv.weather')");

    if (isBlank(manifest.name))
        issues.add(Severity::error, "name", "must not be empty");
    if (auto count = text::characterCount(manifest.name); count > kNameWarningLength)
        issues.add(Severity::warning, "name", fmt::format("name is {} chars; UI may truncate above {}", count, kNameWarningLength));

    if (!versionPattern().matchesWhole(manifest.version))
        issues.add(Severity::error, "version", "version '" + manifest.version + "' is not semver (expected like '1.2.3')");

    if (manifest.tools.empty()) {
        issues.add(Severity::error, "tools", "a skill must declare at least one tool");
    } else {
        // Lives for one call, so tool names must be unique within a manifest, not across skills.
        std::set<std::string> seenNames;
        for (std::size_t index = 0; index < manifest.tools.size(); ++index)
            checkTool(manifest.tools[index], index, seenNames, issues);
    }

    if (manifest.permissions.requestsAnyCapability() && !manifest.permissions.requiresUserConfirmation)
        issues.add(Severity::warning, "permissions.requiresUserConfirmation",
            "skill requests network/filesystem/subprocess but doesn't require per-call user confirmation");

    const auto& provenance = manifest.provenance;
    if (SkillProvenance::requiresAttribution(provenance.origin) && isBlank(provenance.attribution))
        issues.add(Severity::error, "provenance.attribution",
            "provenance.origin '" + std::string(SkillProvenance::originName(provenance.origin))
                + "' requires attribution \u2014 name the human(s) whose work informed this skill");

    // An absent or empty URL is skipped, and a malformed one is only a warning, so it can't block
    // an install.
    if (provenance.sourceURL && !provenance.sourceURL->empty() && !urlLooksValid(*provenance.sourceURL))
        issues.add(Severity::warning, "provenance.sourceURL", "sourceURL doesn't look like a valid URL (need a scheme like https://)");

    return issues.take();
}

bool SkillManifestValidator::urlLooksValid(std::string_view text)
{
    if (text.find(' ') != std::string_view::npos || text.find('\n') != std::string_view::npos)
        return false;
    return urlPattern().matchesWhole(text);
}

} // namespace kiv::skills
