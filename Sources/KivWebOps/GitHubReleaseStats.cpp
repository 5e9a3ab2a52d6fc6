/*
 * Builds a download report for a GitHub repository from the JSON that the `gh` command prints. The
 * public entry, stats, checks the two names, runs the command, parses its output and hands the
 * releases to report, which adds up the counts. Each stage returns its own message on failure, so
 * report sees only a non-empty array of objects. Nothing is kept between calls except the tool
 * definition, which is built once.
 */
#include "KivWebOps/GitHubReleaseStats.h"

#include "KivShell/AsyncProcess.h"
#include "KivShell/ShellTools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace kiv::webops {

namespace {

// Letters, marks and digits of any script, hyphens, underscores and full
// stops; "." and ".." would make the API path climb, so they are refused.
bool isRepositoryName(std::string_view name)
{
    if (name == "." || name == "..")
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        // U8_NEXT moves `offset` past the character it reads and yields a negative value for
        // malformed UTF-8, which the next test refuses.
        U8_NEXT(bytes, offset, length, character);
        if (character < 0)
            return false;
        if (character == '-' || character == '_' || character == '.')
            continue;
        // The mask has one bit for the character's general category, so a single test covers all
        // letter, mark and number categories. A slash, space, question mark or percent sign has
        // none of them, so a name cannot add a segment or a query to the API path.
        if ((U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0)
            return false;
    }
    return true;
}

// A value of another type counts as missing, but an empty string is kept as it is.
std::string textOr(const nlohmann::json& object, const char* key, std::string fallback)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

std::int64_t countOf(const nlohmann::json& asset)
{
    auto found = asset.find("download_count");
    // A missing count, a text or a fractional number such as 3.0 counts as 0 instead of failing
    // the report.
    if (found == asset.end() || !found->is_number_integer())
        return 0;
    return found->is_number_unsigned() ? static_cast<std::int64_t>(found->get<std::uint64_t>()) : found->get<std::int64_t>();
}

// An empty array passes; stats deals with that case separately.
bool isArrayOfObjects(const nlohmann::json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& element : value) {
        if (!element.is_object())
            return false;
    }
    return true;
}

std::string report(std::string_view owner, std::string_view repo, const nlohmann::json& releases)
{
    std::vector<std::string> lines;
    std::int64_t grandTotal = 0;
    for (const auto& release : releases) {
        auto prerelease = release.find("prerelease");
        const bool isPrerelease = prerelease != release.end() && prerelease->is_boolean() && prerelease->get<bool>();
        auto assets = release.find("assets");
        std::vector<std::string> assetLines;
        std::int64_t total = 0;
        // When the assets are missing or contain anything but objects, the release is still
        // listed, with a total of 0 and no asset lines.
        if (assets != release.end() && isArrayOfObjects(*assets)) {
            for (const auto& asset : *assets) {
                const auto count = countOf(asset);
                assetLines.push_back("    " + textOr(asset, "name", "?") + ": " + std::to_string(count) + " downloads");
                total += count;
            }
        }
        // The release line shows a sum known only after its assets are read, so their lines wait
        // in assetLines. Assets with 10 and 5 downloads give a line with 15, followed by the two
        // indented lines, and add 15 to the grand total.
        lines.push_back("  " + textOr(release, "tag_name", "unknown") + (isPrerelease ? " (pre-release)" : "") + " — " + std::to_string(total)
            + " downloads");
        lines.insert(lines.end(), assetLines.begin(), assetLines.end());
        grandTotal += total;
    }
    return fmt::format("GitHub Release Stats for {}/{}\nTotal downloads across all releases: {}\n\n{}", owner, repo, grandTotal,
        fmt::join(lines, "\n"));
}

} // namespace

const nlohmann::json& GitHubReleaseStats::toolDefinition()
{
    static const nlohmann::json definition { { "type", "function" },
        { "function",
            { { "name", kToolName },
                { "description", "Get download statistics for GitHub release assets. Returns download counts per release and asset." },
                { "parameters",
                    { { "type", "object" },
                        { "properties",
                            { { "owner", { { "type", "string" }, { "description", "GitHub repo owner (e.g. 'vantiro')" } } },
                                { "repo", { { "type", "string" }, { "description", "GitHub repo name (e.g. 'kiv')" } } } } },
                        { "required", { "owner", "repo" } } } } } } };
    return definition;
}

std::string GitHubReleaseStats::stats(std::string_view owner, std::string_view repo) const
{
    if (owner.empty() || repo.empty())
        return "Error: owner and repo are required.";
    if (!isRepositoryName(owner) || !isRepositoryName(repo))
        return "Error: owner and repo must contain only alphanumeric characters, hyphens, underscores, or dots.";

    // Because the path begins with "repos/", a name that starts with a hyphen cannot be taken for
    // an option of the command.
    const std::string path = "repos/" + std::string(owner) + "/" + std::string(repo) + "/releases";
    auto output = shell::AsyncProcess::runFromPath("gh",
        { .args = { "api", path, "--paginate" }, .env = shell::ShellTools::commandEnvironment(), .timeout = kTimeoutSeconds, .maxOutput = kOutputCap });
    // Must come before the general exit code test, which would otherwise answer with the advice
    // about the repository and authentication.
    if (output.exitCode == -1)
        return "Error: Failed to run gh CLI — is GitHub CLI installed? (" + output.stderr + ")";
    // A timeout is tested on its own, so that output from a run that was cut short is never
    // parsed, even if its exit code is 0.
    if (output.exitCode != 0 || output.timedOut)
        return "Error: gh api returned exit code " + std::to_string(output.exitCode) + ". Check that the repo exists and gh is authenticated.";
    auto releases = nlohmann::json::parse(output.stdout, nullptr, false);
    // Valid JSON of another shape, such as a single object, is refused here too.
    if (releases.is_discarded() || !isArrayOfObjects(releases))
        return "Error: Failed to parse GitHub API response.";
    // A repository without releases is a normal answer, so its text does not begin with "Error: ".
    if (releases.empty())
        return "No releases found for " + std::string(owner) + "/" + std::string(repo) + ".";
    return report(owner, repo, releases);
}

} // namespace kiv::webops
