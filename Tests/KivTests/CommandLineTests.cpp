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

// Variables the docs name for building and testing Kiv, which the program
// itself never reads.
const std::set<std::string> buildVariables { "KIV_BUILD_JOBS", "KIV_VERBOSE", "KIV_CHECK_HEADERS", "KIV_SANITIZE_TEST_CODE_FULLY",
    "KIV_TEST_LANDLOCK_VERSION", "KIV_MESH_RELAY_URL" };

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
    std::set<std::string> names;
    std::vector<std::filesystem::path> files { std::filesystem::path(KIV_SOURCE_DIR) / "README.md" };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(KIV_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md")
            files.push_back(entry.path());
    const std::regex variable("KIV_[A-Z0-9_]*[A-Z0-9]");
    for (const auto& file : files) {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        const std::string content = text.str();
        for (std::sregex_iterator match(content.begin(), content.end(), variable), end; match != end; ++match)
            names.insert(match->str());
    }
    return names;
}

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
    ASSERT_TRUE(variables.contains("KIV_PORT")) << "the docs were not found under " << KIV_SOURCE_DIR;
    for (const char* asked : { "--help", "-h" }) {
        const auto help = runKiv(home, { asked });
        EXPECT_EQ(help.status, process::ExitStatus::exited(0)) << asked << ": " << help.standardError;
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

TEST(CommandLineTest, VersionPrintsTheVersionAndStartsNothing)
{
    test::TempDir home;
    const auto version = runKiv(home, { "--version" });
    EXPECT_EQ(version.status, process::ExitStatus::exited(0)) << version.standardError;
    EXPECT_TRUE(std::regex_match(version.standardOutput, std::regex("Kiv [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.standardOutput;
    expectNothingStarted(home, version);
}

TEST(CommandLineTest, AnArgumentKivDoesNotTakeIsNamedAndExitsTwo)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        { { "--frobnicate" }, "unknown option '--frobnicate'" },
        { { "--verbose", "--migrate" }, "unknown option '--verbose'" },
        { { "notes.txt" }, "unexpected argument 'notes.txt'" },
        { { "-platform" }, "the option '-platform' needs a value" },
    };
    for (const auto& [arguments, named] : cases) {
        test::TempDir home;
        const auto refused = runKiv(home, arguments);
        EXPECT_EQ(refused.status, process::ExitStatus::exited(2)) << named << ": " << refused.standardError;
        EXPECT_THAT(refused.standardError, HasSubstr(named));
        EXPECT_THAT(refused.standardError, HasSubstr("Kiv --help"));
        EXPECT_EQ(refused.standardOutput, "");
        expectNothingStarted(home, refused);
    }
}

process::RunResult runKivScript(std::vector<std::string> arguments)
{
    process::SpawnOptions options;
    options.program = "/bin/bash";
    options.arguments = { std::string(KIV_SOURCE_DIR) + "/kiv.sh" };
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
    const std::regex read("\\$\\{(KIV_[A-Z0-9_]+)");
    for (std::sregex_iterator match(content.begin(), content.end(), read), end; match != end; ++match)
        names.insert((*match)[1].str());
    return names;
}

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
    for (std::vector<std::string> asked : { std::vector<std::string> {}, { "help" }, { "--help" }, { "-h" } }) {
        const auto help = runKivScript(asked);
        EXPECT_EQ(help.status, process::ExitStatus::exited(0)) << help.standardError;
        expectTheScriptsHelp(help.standardOutput);
    }
    const auto wrong = runKivScript({ "tset" });
    EXPECT_EQ(wrong.status, process::ExitStatus::exited(2));
    EXPECT_THAT(wrong.standardError, HasSubstr("unknown command \"tset\""));
    expectTheScriptsHelp(wrong.standardError);
    EXPECT_EQ(wrong.standardOutput, "");
}

} // namespace
} // namespace kiv
