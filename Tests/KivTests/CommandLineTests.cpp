// "Kiv" asked for its help, its version or with an option it does not
// take: it answers on the terminal and ends, and no brain starts.

#include "KivProcess/ChildProcess.h"
#include "KivProcess/ProcessExchange.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace kiv {
namespace {

using testing::HasSubstr;
using testing::Not;

// Variables the docs name that the program itself never reads: those of
// building and testing Kiv, and the one Kiv sets for the terminals it opens.
const std::set<std::string> buildVariables { "KIV_BUILD_JOBS", "KIV_VERBOSE", "KIV_CHECK_HEADERS", "KIV_SANITIZE_TEST_CODE_FULLY",
    "KIV_MESH_RELAY_URL", "KIV_AGENT" };

// Runs the built program to its end and hands back its exit status and output. A failed spawn or
// exchange marks the test failed and yields a default result instead of throwing, so the caller's
// later checks still run on that result.
process::RunResult runKiv(const test::TempDir& home, std::vector<std::string> arguments)
{
    process::SpawnOptions options;
    options.program = KIV_PROGRAM_PATH;
    options.arguments = std::move(arguments);
    options.environmentMode = process::EnvironmentMode::Extend;
    // Headless on a port of its own, so a start it should not make would
    // show in its output instead of taking the user's port.
    options.environment = { { "HOME", home.path() }, { "XDG_DATA_HOME", home.path() + "/share" }, { "XDG_CONFIG_HOME", home.path() + "/config" },
        { "KIV_DATA_DIR", home.path() + "/kiv" }, { "DBUS_SESSION_BUS_ADDRESS", "disabled:" }, { "KIV_PORT", "0" }, { "KIV_HEADLESS", "1" },
        { "KIV_BIND_HOST", "127.0.0.1" } };
    auto child = process::ChildProcess::spawn(options);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return void and this function
    // returns a value. The early return below is therefore needed before the child is
    // dereferenced.
    EXPECT_TRUE(child) << child.error().message;
    if (!child)
        return {};
    process::RunOptions run;
    run.timeout = std::chrono::minutes(5); // a hang guard
    auto result = process::ProcessExchange(*child, run).run();
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : process::RunResult {};
}

// Every KIV_ variable the README and the docs name.
std::set<std::string> documentedVariables()
{
    // Gathers the names by pattern from README.md and every .md file at any depth under docs. The
    // set folds a name repeated across files into one entry.
    std::set<std::string> names;
    std::vector<std::filesystem::path> files { std::filesystem::path(KIV_SOURCE_DIR) / "README.md" };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(KIV_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md")
            files.push_back(entry.path());
    // The last character may not be an underscore, so a name written as KIV_PORT_ in prose counts
    // as KIV_PORT, and a bare KIV_ does not match at all.
    const std::regex variable("KIV_[A-Z0-9_]*[A-Z0-9]");
    for (const auto& file : files) {
        std::stringstream text;
        // A file that can't be opened leaves the text empty and raises nothing, so the callers
        // check for a name they know must be there.
        text << std::ifstream(file).rdbuf();
        const std::string content = text.str();
        // The iterator keeps references into the text and the regex, so both must be named objects
        // that outlive the loop.
        for (std::sregex_iterator match(content.begin(), content.end(), variable), end; match != end; ++match)
            names.insert(match->str());
    }
    return names;
}

// Must get the same home the run was given, since runKiv points KIV_DATA_DIR at its kiv folder. An
// empty output passes here, so each caller checks the exit status as well. The help text itself
// may not contain "Brain" or "Data folder" either.
void expectNothingStarted(const test::TempDir& home, const process::RunResult& result)
{
    EXPECT_THAT(result.standardOutput + result.standardError, Not(HasSubstr("Brain")));
    EXPECT_THAT(result.standardOutput + result.standardError, Not(HasSubstr("Data folder")));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/kiv")) << "a start made the data folder";
}

TEST(CommandLineTest, HelpNamesTheOptionsAndEveryVariableTheDocsNameAndStartsNothing)
{
    test::TempDir home;
    const auto variables = documentedVariables();
    // With an empty set the loop over the names below would check nothing and pass, so a name
    // known to be documented is asked for first.
    ASSERT_TRUE(variables.contains("KIV_PORT")) << "the docs were not found under " << KIV_SOURCE_DIR;
    for (const char* asked : { "--help", "-h" }) {
        const auto help = runKiv(home, { asked });
        EXPECT_EQ(help.status, process::ExitStatus::exited(0)) << asked << ": " << help.standardError;
        // The usage line has to be the very first output, so a log line printed ahead of it fails
        // the test.
        EXPECT_TRUE(help.standardOutput.starts_with("Usage: Kiv ")) << help.standardOutput;
        for (const char* option : { "--migrate", "--help", "--version" })
            EXPECT_THAT(help.standardOutput, HasSubstr(option));
        for (const auto& name : variables) {
            if (!buildVariables.contains(name)) {
                EXPECT_THAT(help.standardOutput, HasSubstr(name)) << "the docs name " << name << " but --help does not";
            }
        }
        expectNothingStarted(home, help);
    }
}

std::string fileText(const std::filesystem::path& file)
{
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// The variables the program's sources read: every name the readers'
// guard finds given to a reader of the environment, and every literal
// shaped as Kiv's own variables or a service's key, which also reach the
// readers through the key store and the folders' own helpers.
std::set<std::string> variablesTheSourcesRead()
{
    // Joins two searches into one set: the names the guard script prints, one to a line, and then
    // the quoted literals found by reading the files directly. If the script fails, the test is
    // marked failed but the second search still runs.
    std::set<std::string> names;
    process::SpawnOptions guard;
    guard.program = KIV_DEBIAN_PYTHON;
    guard.arguments = { std::string(KIV_SOURCE_DIR) + "/scripts/check-environment-readers.py", "--names", "Sources", "Pkg" };
    // The script is given Sources and Pkg as relative paths, so it has to run from the source
    // folder.
    guard.workingDirectory = KIV_SOURCE_DIR;
    auto child = process::ChildProcess::spawn(guard);
    EXPECT_TRUE(child) << child.error().message;
    if (child) {
        process::RunOptions run;
        run.timeout = std::chrono::minutes(2); // a hang guard
        auto listed = process::ProcessExchange(*child, run).run();
        EXPECT_TRUE(listed && listed->status == process::ExitStatus::exited(0)) << (listed ? listed->standardError : listed.error().message);
        std::istringstream lines(listed ? listed->standardOutput : std::string());
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                names.insert(line);
    }
    // The quotes belong to the pattern, so the whole literal must be the name: "KIV_PORT" counts,
    // "KIV_PORT=1" does not. Group 1 then gives the name without quotes. The part before _API_KEY
    // takes no underscore, so "SUNO_API_KEY" matches but "MY_SUNO_API_KEY" would not.
    static const std::regex ownName(R"re("(KIV_[A-Z0-9_]*[A-Z0-9]|[A-Z0-9]+_API_KEY)")re");
    for (const char* root : { "Sources", "Pkg" }) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(KIV_SOURCE_DIR) / root)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".h" && extension != ".qml")
                continue;
            const std::string content = fileText(entry.path());
            for (std::sregex_iterator match(content.begin(), content.end(), ownName), end; match != end; ++match)
                names.insert((*match)[1].str());
        }
    }
    return names;
}

TEST(CommandLineTest, EveryVariableTheProgramReadsIsNamedByHelpOrTheConfigurationDocs)
{
    test::TempDir home;
    const auto read = variablesTheSourcesRead();
    // One name of each shape the literal search looks for; an empty or partial reading would
    // otherwise let the loop below pass with little checked.
    ASSERT_TRUE(read.contains("KIV_DATA_DIR") && read.contains("SUNO_API_KEY")) << "the sources were not read from " << KIV_SOURCE_DIR;
    const auto help = runKiv(home, { "--help" });
    const std::string docs = fileText(std::filesystem::path(KIV_SOURCE_DIR) / "docs" / "configuration.md");
    // Splits the text into whole words, so a variable counts as named only when it stands alone:
    // KIV_PORT is not satisfied by a longer name such as KIV_PORT_RANGE.
    const std::regex wholeName(R"re([A-Za-z0-9_]+)re");
    std::set<std::string> named;
    for (const std::string* text : { &help.standardOutput, &docs })
        for (std::sregex_iterator match(text->begin(), text->end(), wholeName), end; match != end; ++match)
            named.insert(match->str());
    for (const auto& name : read)
        EXPECT_TRUE(named.contains(name)) << "the program reads " << name << ", which neither `Kiv --help` nor docs/configuration.md names";
}

TEST(CommandLineTest, VersionPrintsTheVersionAndStartsNothing)
{
    test::TempDir home;
    const auto version = runKiv(home, { "--version" });
    EXPECT_EQ(version.status, process::ExitStatus::exited(0)) << version.standardError;
    // regex_match must cover the entire output, so "Kiv 1.2.3" and one newline pass, while a
    // suffix such as "-beta" or a second line fails.
    EXPECT_TRUE(std::regex_match(version.standardOutput, std::regex("Kiv [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.standardOutput;
    expectNothingStarted(home, version);
}

TEST(CommandLineTest, AnArgumentKivDoesNotTakeIsNamedAndExitsTwo)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    // The second case puts an option Kiv takes after one it doesn't: the unknown one must still be
    // refused, with no start made for --migrate.
    const Case cases[] = {
        { { "--frobnicate" }, "unknown option '--frobnicate'" },
        { { "--verbose", "--migrate" }, "unknown option '--verbose'" },
        { { "notes.txt" }, "unexpected argument 'notes.txt'" },
        { { "-platform" }, "the option '-platform' needs a value" },
    };
    for (const auto& [arguments, named] : cases) {
        // A fresh home for each case, so a data folder made by one could not fail the cases after
        // it.
        test::TempDir home;
        const auto refused = runKiv(home, arguments);
        EXPECT_EQ(refused.status, process::ExitStatus::exited(2)) << named << ": " << refused.standardError;
        EXPECT_THAT(refused.standardError, HasSubstr(named));
        EXPECT_THAT(refused.standardError, HasSubstr("Kiv --help"));
        EXPECT_EQ(refused.standardOutput, "");
        expectNothingStarted(home, refused);
    }
}

// Unlike runKiv this takes no home: the script runs in the real source folder. Pass only words
// that print help or are refused, since others could start real work there.
process::RunResult runKivScript(std::vector<std::string> arguments)
{
    process::SpawnOptions options;
    options.program = "/bin/bash";
    options.arguments = { std::string(KIV_SOURCE_DIR) + "/kiv.sh" };
    // The script's path has to stay first; bash hands whatever follows it to the script as its own
    // arguments.
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.workingDirectory = KIV_SOURCE_DIR;
    auto child = process::ChildProcess::spawn(options);
    EXPECT_TRUE(child) << child.error().message;
    if (!child)
        return {};
    process::RunOptions run;
    run.timeout = std::chrono::minutes(1); // a hang guard
    auto result = process::ProcessExchange(*child, run).run();
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : process::RunResult {};
}

// The variables kiv.sh itself reads, taken from its text.
std::set<std::string> variablesTheScriptReads()
{
    std::stringstream text;
    text << std::ifstream(std::filesystem::path(KIV_SOURCE_DIR) / "kiv.sh").rdbuf();
    const std::string content = text.str();
    std::set<std::string> names;
    // Finds only the braced form: ${KIV_BUILD_JOBS:-4} gives KIV_BUILD_JOBS, while a plain
    // $KIV_BUILD_JOBS is not seen. A variable read only without braces would escape the help
    // check.
    const std::regex read("\\$\\{(KIV_[A-Z0-9_]+)");
    for (std::sregex_iterator match(content.begin(), content.end(), read), end; match != end; ++match)
        names.insert((*match)[1].str());
    return names;
}

// Takes the text rather than the result because the same help is expected on standard output when
// asked for and on standard error after a wrong word.
void expectTheScriptsHelp(const std::string& text)
{
    EXPECT_THAT(text, HasSubstr("./kiv.sh run"));
    EXPECT_THAT(text, HasSubstr("./kiv.sh test"));
    EXPECT_THAT(text, HasSubstr("after \"run\" goes to Kiv"));
    const auto variables = variablesTheScriptReads();
    EXPECT_TRUE(variables.contains("KIV_BUILD_JOBS")) << "kiv.sh was not read from " << KIV_SOURCE_DIR;
    for (const auto& name : variables)
        EXPECT_THAT(text, HasSubstr(name)) << "kiv.sh reads " << name << " but its help does not name it";
}

TEST(CommandLineTest, TheScriptExplainsItselfAndAWrongWordExitsTwo)
{
    // The first entry is the script run with no word at all. Its type is spelled out because the
    // list's element type can't be deduced from the bare braces that follow.
    for (std::vector<std::string> asked : { std::vector<std::string> {}, { "help" }, { "--help" }, { "-h" } }) {
        const auto help = runKivScript(asked);
        EXPECT_EQ(help.status, process::ExitStatus::exited(0)) << help.standardError;
        expectTheScriptsHelp(help.standardOutput);
    }
    const auto wrong = runKivScript({ "tset" });
    EXPECT_EQ(wrong.status, process::ExitStatus::exited(2));
    EXPECT_THAT(wrong.standardError, HasSubstr("unknown command \"tset\""));
    expectTheScriptsHelp(wrong.standardError);
    // The help shown after a mistake goes to standard error alone, so standard output must stay
    // empty.
    EXPECT_EQ(wrong.standardOutput, "");
}

} // namespace
} // namespace kiv
