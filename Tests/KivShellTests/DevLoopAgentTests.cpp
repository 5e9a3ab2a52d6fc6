// The development loop on a real project folder: real file edits reach it
// through the watcher, and its commands run in a real zsh.

#include "Collected.h"
#include "KivShell/DevLoopAgent.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::shell {
namespace {

using State = DevLoopAgent::State;
using FailureType = DevLoopAgent::FailureType;

struct Fix {
    std::string tail;
    FailureType type;
};

// The agent is declared last and so destroyed first, while the terminal its writer points to and
// both folders still exist.
struct Project {
    DevLoopAgent::Configuration configuration(std::string build, std::optional<std::string> tests = std::nullopt) const
    {
        return { .watchPath = folder.path(),
            .buildCommand = std::move(build),
            .testCommand = std::move(tests),
            .autoFix = true,
            .maxFixAttempts = 3,
            .commandTimeoutSeconds = 60,
            .errorTailMaxBytes = 4000,
            .codeExtensions = DevLoopAgent::defaultCodeExtensions() };
    }
    // Written beside the project and moved in, so each edit is one change.
    void write(const std::string& name, const std::string& text = "x") const
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the rename brings it into the watched folder.
        std::ofstream(staging.file(name)) << text;
        std::filesystem::rename(staging.file(name), folder.file(name));
    }
    // The file gets no execute permission, so commands have to run it as "sh ./name".
    void script(const std::string& name, const std::string& body) const { write(name, "#!/bin/sh\n" + body + "\n"); }
    // The agent's watcher is in place once start returns; an edit then starts a cycle.
    void start(DevLoopAgent::Configuration configuration, DevLoopAgent::FixHandler fixer = {})
    {
        // The writer captures this, so the project must stay where it is while the agent may still
        // write.
        agent.start(std::move(configuration), [this](std::string_view bytes) { terminal.add(bytes); }, std::move(fixer));
    }

    kiv::test::TempDir folder;
    kiv::test::TempDir staging;
    test::CollectedText terminal;
    DevLoopAgent agent;
};

TEST(DevLoopAgentTest, CommandsThatChainOrSubstituteAreRefused)
{
    // A single & or $ is not enough for a refusal: "make &" and "echo $HOME" pass below, while
    // "&&" and "$(" do not. A line feed or a carriage return is refused as well, since either
    // could split off a second command.
    for (std::string_view refused : { "make && make test", "make || true", "make; rm -rf /", "make | tee", "echo $(id)", "echo `id`", "make\nid", "make\rid" })
        EXPECT_FALSE(DevLoopAgent::validateCommand(refused)) << refused;
    for (std::string_view allowed : { "make > build.log 2>&1", "make &", "echo $HOME", "ls *.c", "swift build -c release" })
        EXPECT_TRUE(DevLoopAgent::validateCommand(allowed)) << allowed;
}

TEST(DevLoopAgentTest, StateAndFailureTextsReadBackExactly)
{
    for (auto state : { State::idle, State::watching, State::building, State::testing, State::fixing })
        EXPECT_EQ(DevLoopAgent::stateNamed(DevLoopAgent::text(state)), state);
    // Names are matched whole and with their case, so "Idle" and "tests" name nothing.
    EXPECT_EQ(DevLoopAgent::stateNamed("Idle"), std::nullopt);
    EXPECT_EQ(DevLoopAgent::failureTypeNamed("test"), FailureType::test);
    EXPECT_EQ(DevLoopAgent::failureTypeNamed("tests"), std::nullopt);
}

TEST(DevLoopAgentTest, StartWritesItsLinesAndASecondStartOnlyAnswersToItsOwnWriter)
{
    Project project;
    project.start(project.configuration("make"));
    // The text is compared without waiting, so start has to write its opening lines before it
    // returns.
    EXPECT_EQ(project.terminal.text(),
        "[DevLoop] Starting — watching " + project.folder.path() + "\r\n[DevLoop] Build: make\r\n[DevLoop] Auto-fix: ON (max 3 attempts)\r\n");
    EXPECT_EQ(project.agent.currentState(), State::watching);
    // The refusal goes to the writer passed with the second call. The first run keeps its own
    // writer and configuration, as its later "Stopped." line shows.
    test::CollectedText second;
    project.agent.start(project.configuration("other"), [&](std::string_view bytes) { second.add(bytes); });
    EXPECT_EQ(second.text(), "[DevLoop] Already running. Stop first.\r\n");
    project.agent.stop();
    EXPECT_TRUE(project.terminal.text().ends_with("[DevLoop] Auto-fix: ON (max 3 attempts)\r\n[DevLoop] Stopped.\r\n"));
    EXPECT_EQ(project.agent.currentState(), State::idle);

    // With a test command a Test line is added, and with fixing off the number of attempts is left
    // out.
    Project quiet;
    auto configuration = quiet.configuration("make", "make check");
    configuration.autoFix = false;
    quiet.start(configuration);
    EXPECT_EQ(quiet.terminal.text(),
        "[DevLoop] Starting — watching " + quiet.folder.path() + "\r\n[DevLoop] Build: make\r\n[DevLoop] Test: make check\r\n[DevLoop] Auto-fix: OFF\r\n");
}

TEST(DevLoopAgentTest, ACodeEditBuildsAndTestsAndOutputLinesEndForATerminal)
{
    Project project;
    project.start(project.configuration("printf 'a\\nb'", "printf ok"));
    // Neither of the first two names has a code extension, so neither may start a cycle or show up
    // in the Changed line. Main.PY does count, which shows that the case of an extension is
    // ignored.
    project.write("README.md");
    project.write("notes.txt");
    project.write("Main.PY");
    ASSERT_TRUE(project.terminal.waitFor("Tests PASSED")) << project.terminal.text();
    auto text = project.terminal.text();
    auto cycle = text.substr(text.find("[DevLoop] Changed: "));
    // The command prints "a\nb" and the terminal gets "a\r\nb". No line break is added after a
    // command's output, so the colour code of the next line follows the b directly.
    EXPECT_EQ(cycle,
        "[DevLoop] Changed: Main.PY\r\n"
        "\033[33m[DevLoop] Building...\033[0m\r\na\r\nb"
        "\033[32m[DevLoop] Build OK\033[0m\r\n"
        "\033[33m[DevLoop] Testing...\033[0m\r\nok"
        "\033[32m[DevLoop] Tests PASSED\033[0m\r\n");
    // Nothing waits before this check, so the agent has to be back in watching by the time the
    // line about the passed tests reaches the writer.
    EXPECT_EQ(project.agent.currentState(), State::watching);
}

TEST(DevLoopAgentTest, AFailureGoesToTheFixerWithItsTailUntilTheAttemptsAreUsed)
{
    struct Case {
        std::string build;
        std::optional<std::string> tests;
        std::size_t tailCharacters;
        std::string expectedTail;
        FailureType type;
        std::string failedLine;
    };
    // A refused command never runs, so this message takes the place of its output and becomes the
    // tail the fixer gets.
    const std::string refusal = "[DevLoop] Blocked unsafe command (shell metacharacters detected): make && make test";
    // 25 characters; the last 10 hold two that take two bytes each.
    const std::string output = "abcdefghijklmnoü12345678é";
    for (const auto& [build, tests, tailCharacters, expectedTail, type, failedLine] : {
             Case { "make && make test", std::nullopt, 4000, refusal, FailureType::build, "Build FAILED" },
             Case { "sh ./fail.sh", std::nullopt, 10, "ü12345678é", FailureType::build, "Build FAILED" },
             Case { "true", std::string("sh ./fail.sh"), 100, output, FailureType::test, "Tests FAILED" },
         }) {
        Project project;
        // The script is put in place before the agent starts, so it is not itself an edit that
        // sets off a cycle.
        project.script("fail.sh", "printf '" + output + "'\nexit 1");
        test::Collected<Fix> fixes;
        auto configuration = project.configuration(build, tests);
        configuration.maxFixAttempts = 2;
        // The limit counts characters, not bytes. With 10, the tail is ü, eight digits and é,
        // which is 12 bytes; with 100, all 25 characters come through.
        configuration.errorTailMaxBytes = tailCharacters;
        project.start(configuration, [&](const std::string& tail, FailureType failure) { fixes.add({ tail, failure }); });
        project.write("a.c");
        // The fixer is called on another thread, so the test waits for the first entry, and the
        // assertion keeps items()[0] from reading an empty list.
        ASSERT_TRUE(fixes.waitUntil([](const auto& got) { return !got.empty(); })) << project.terminal.text();
        EXPECT_EQ(fixes.items()[0].tail, expectedTail) << build;
        EXPECT_EQ(fixes.items()[0].type, type) << build;
        auto text = project.terminal.text();
        // The text is read with no further wait, so the attempt line has to be written before the
        // fixer is called. The count starts at 1 and is shown against the configured maximum of 2.
        EXPECT_NE(text.find("\033[31m[DevLoop] " + failedLine + "\033[0m\r\n[DevLoop] Auto-fix attempt 1/2...\r\n"), std::string::npos) << text;
        // The refusal is also shown in red on the terminal, besides being handed over as the tail.
        if (build.find("&&") != std::string::npos) {
            EXPECT_NE(text.find("\033[31m" + refusal + "\033[0m\r\n"), std::string::npos) << text;
        }
    }
}

TEST(DevLoopAgentTest, WithoutFixingAndNoAttemptsEveryFailureWaitsForAManualFix)
{
    Project project;
    auto configuration = project.configuration("false");
    // With fixing off and no attempts allowed, the first failure already gives the line about the
    // maximum being reached, and no attempt line comes between.
    configuration.autoFix = false;
    configuration.maxFixAttempts = 0;
    project.start(configuration);
    project.write("main.go");
    ASSERT_TRUE(project.terminal.waitFor("Waiting for manual fix.")) << project.terminal.text();
    EXPECT_TRUE(project.terminal.text().ends_with("\033[31m[DevLoop] Build FAILED\033[0m\r\n[DevLoop] Max fix attempts reached. Waiting for manual fix.\r\n"));
}

TEST(DevLoopAgentTest, StopDuringABuildEndsItSilentlyAndTheAgentStartsAgain)
{
    Project project;
    // The command would outlast the test's 20 second wait many times over, so the build is
    // certainly still running when stop is called.
    project.start(project.configuration("sleep 60"));
    project.write("slow.rs");
    ASSERT_TRUE(project.terminal.waitFor("Building...")) << project.terminal.text();
    EXPECT_EQ(project.agent.currentState(), State::building);
    project.agent.stop();
    // "Stopped." follows the building line directly: ending the command by stop must not be
    // reported as a failed build, nor lead to a fix attempt.
    EXPECT_TRUE(project.terminal.text().ends_with("[DevLoop] Building...\033[0m\r\n[DevLoop] Stopped.\r\n")) << project.terminal.text();
    EXPECT_EQ(project.agent.currentState(), State::idle);

    // The second run gets a writer of its own. The last check makes sure that nothing from it, or
    // late from the ended build, reaches the first terminal.
    test::CollectedText again;
    project.agent.start(project.configuration("true"), [&](std::string_view bytes) { again.add(bytes); });
    EXPECT_TRUE(again.text().starts_with("[DevLoop] Starting — watching ")) << again.text();
    EXPECT_EQ(project.agent.currentState(), State::watching);
    EXPECT_TRUE(project.terminal.text().ends_with("[DevLoop] Stopped.\r\n"));
}

} // namespace
} // namespace kiv::shell
