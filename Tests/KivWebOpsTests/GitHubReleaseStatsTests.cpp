// The release report with a stand-in `gh` on the PATH: what it is run with,
// how each outcome reads, and the names that never reach it.

#include "KivWebOps/GitHubReleaseStats.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::webops {
namespace {

namespace fs = std::filesystem;

// The counts give a different sum at each level: 40 + 2 = 42 for the first release, 15 for the
// second, 57 for both.
constexpr std::string_view acmeReleases = R"([
  {"tag_name":"1.2.0","prerelease":false,"assets":[{"name":"widget.dmg","download_count":40},{"name":"widget.zip","download_count":2}]},
  {"tag_name":"1.3.0-beta","prerelease":true,"assets":[{"name":"widget.dmg","download_count":15}]}
])";

// Releases and assets keep the order of the answer, and the text ends without a newline. The tests
// compare it whole, so a change of spacing, dash or order shows.
constexpr std::string_view acmeReport = "GitHub Release Stats for acme/widget\n"
                                        "Total downloads across all releases: 57\n"
                                        "\n"
                                        "  1.2.0 — 42 downloads\n"
                                        "    widget.dmg: 40 downloads\n"
                                        "    widget.zip: 2 downloads\n"
                                        "  1.3.0-beta (pre-release) — 15 downloads\n"
                                        "    widget.dmg: 15 downloads";

// A `gh` that records its arguments and standard input, then prints the
// answer file and exits with the code file's number.
class FakeGh {
public:
    // The fake's directory comes first on the PATH, so it is found before an installed `gh`. The
    // system directories stay because the script itself calls cat and env.
    FakeGh()
        : m_path("PATH", m_home.file("bin") + ":/usr/bin:/bin")
    {
        // An ofstream does not create missing directories, so this must precede the writing of the
        // script.
        fs::create_directories(m_home.file("bin"));
        // The arguments go to their file first, one to a line, and `ran` relies on that file. The
        // first cat reads standard input to its end, so a caller that left the pipe open would
        // hang here. The stream is a temporary, closed at the end of the statement, so the script
        // is complete before it can be run.
        std::ofstream(m_home.file("bin/gh")) << "#!/bin/sh\n"
                                                "printf '%s\\n' \"$@\" > '"
                + m_home.file("argv") + "'\ncat > '" + m_home.file("stdin") + "'\nenv > '" + m_home.file("env") + "'\ncat '" + m_home.file("answer")
                + "'\nexit $(cat '" + m_home.file("code") + "')\n";
        // A file written through ofstream has no execute permission, and without it the script
        // could not be launched.
        fs::permissions(m_home.file("bin/gh"), fs::perms::owner_all);
        // A test that sets no answer of its own gets an empty release list and exit code 0.
        answer("[]");
    }

    // Both files are rewritten on each call, so an exit code set earlier falls back to 0 unless it
    // is given again. The script reads them when it runs, so one fake can serve several answers in
    // turn.
    void answer(std::string_view json, int code = 0)
    {
        std::ofstream(m_home.file("answer")) << json;
        std::ofstream(m_home.file("code")) << code;
    }
    // A file that does not exist reads as an empty string, the same as an empty file.
    std::string read(const std::string& name) const
    {
        std::ifstream in(m_home.file(name));
        return { std::istreambuf_iterator<char>(in), {} };
    }
    // Stays true once the script has run, since nothing deletes the file while the object lives.
    bool ran() const { return fs::exists(m_home.file("argv")); }
    void remove() { fs::remove(m_home.file("bin/gh")); }

private:
    // Must be declared before `m_path`, whose initializer already asks it for a path.
    kiv::test::TempDir m_home;
    kiv::test::ScopedEnv m_path;
};

TEST(GitHubReleaseStatsTest, TheAnswerOfGhBecomesTheReport)
{
    // Set in the test's own process, so a child that inherited the whole environment would write
    // the value into its env file.
    kiv::test::ScopedEnv secret("ANTHROPIC_API_KEY", "sk-secret");
    FakeGh gh;
    gh.answer(acmeReleases);
    EXPECT_EQ(GitHubReleaseStats().stats("acme", "widget"), acmeReport);
    // One line is one argument: owner and repo arrive inside a single path, and there are three
    // arguments in all.
    EXPECT_EQ(gh.read("argv"), "api\nrepos/acme/widget/releases\n--paginate\n");
    EXPECT_EQ(gh.read("stdin"), "");
    EXPECT_EQ(gh.read("env").find("sk-secret"), std::string::npos);
}

TEST(GitHubReleaseStatsTest, MissingAndMistypedFieldsTakeTheirDefaults)
{
    FakeGh gh;
    // The string "true" is not a boolean, so no pre-release mark appears, and the string "9"
    // counts as 0, which leaves a total of 3 + 0 = 3. A missing tag reads "unknown", a missing
    // asset name "?", and a release without assets has 0 downloads.
    gh.answer(R"([{"prerelease":"true","assets":[{"download_count":3},{"name":"a.zip","download_count":"9"}]},{"tag_name":"v2"}])");
    EXPECT_EQ(GitHubReleaseStats().stats("acme", "widget"),
        "GitHub Release Stats for acme/widget\nTotal downloads across all releases: 3\n\n"
        "  unknown — 3 downloads\n    ?: 3 downloads\n    a.zip: 0 downloads\n  v2 — 0 downloads");
}

TEST(GitHubReleaseStatsTest, EveryOutcomeOfTheRunReadsAsItsOwnText)
{
    FakeGh gh;
    GitHubReleaseStats stats;
    gh.answer("[]");
    EXPECT_EQ(stats.stats("acme", "widget"), "No releases found for acme/widget.");
    gh.answer("not json");
    EXPECT_EQ(stats.stats("acme", "widget"), "Error: Failed to parse GitHub API response.");
    // Valid JSON that is not a list is reported like text that is not JSON.
    gh.answer(R"({"message":"Not Found"})");
    EXPECT_EQ(stats.stats("acme", "widget"), "Error: Failed to parse GitHub API response.");
    // One entry that is not an object spoils the whole answer; the good release before it is not
    // reported.
    gh.answer(R"([{"tag_name":"1.0"}, 3])");
    EXPECT_EQ(stats.stats("acme", "widget"), "Error: Failed to parse GitHub API response.");
    // The body is the same as two answers earlier, but a non-zero exit code takes precedence over
    // what was printed.
    gh.answer(R"({"message":"Not Found"})", 4);
    EXPECT_EQ(stats.stats("acme", "widget"), "Error: gh api returned exit code 4. Check that the repo exists and gh is authenticated.");
    gh.remove();
    EXPECT_EQ(stats.stats("acme", "widget"), "Error: Failed to run gh CLI — is GitHub CLI installed? (Failed to launch: gh: not found on PATH)");
}

TEST(GitHubReleaseStatsTest, NamesAreCheckedBeforeAnythingRuns)
{
    FakeGh gh;
    GitHubReleaseStats stats;
    const std::string characters = "Error: owner and repo must contain only alphanumeric characters, hyphens, underscores, or dots.";
    struct Case {
        const char* owner;
        const char* repo;
        std::string answer;
    };
    // An empty name is reported as missing, not as having wrong characters. A slash would add a
    // segment to the API path. "." and ".." are made of allowed characters yet refused as whole
    // names, and the last case ends in a byte that is not valid UTF-8.
    const Case refused[] = {
        { "acme", "", "Error: owner and repo are required." },
        { "", "widget", "Error: owner and repo are required." },
        { "ac me", "widget", characters },
        { "acme", "wid/get", characters },
        { "..", "widget", characters },
        { "acme", ".", characters },
        { "acme", "widget\xff", characters },
    };
    for (const auto& [owner, repo, answer] : refused)
        EXPECT_EQ(stats.stats(owner, repo), answer) << owner << "/" << repo;
    // Has to stand before the loop below, whose accepted names do start the fake and leave its
    // argument file behind.
    EXPECT_FALSE(gh.ran());

    // Dots inside a name are fine, and an accented letter counts as alphanumeric. The fake's
    // initial empty list supplies the answer.
    for (auto [owner, repo] : { std::pair { "my-org.io", "repo_name" }, std::pair { "café", "widget" } })
        EXPECT_EQ(stats.stats(owner, repo), "No releases found for " + std::string(owner) + "/" + repo + ".");
}

TEST(GitHubReleaseStatsTest, TheDefinitionHasTheFunctionCallingWrapper)
{
    // The reference is const, so nlohmann's operator[] cannot add a missing key; it requires that
    // each key looked up here exists.
    const auto& definition = GitHubReleaseStats::toolDefinition();
    EXPECT_EQ(definition["type"], "function");
    EXPECT_EQ(definition["function"]["name"], "github_release_stats");
    EXPECT_EQ(definition["function"]["parameters"]["required"], nlohmann::json::array({ "owner", "repo" }));
    EXPECT_EQ(definition["function"]["parameters"]["properties"]["owner"]["description"], "GitHub repo owner (e.g. 'vantiro')");
}

} // namespace
} // namespace kiv::webops
