/*
 * Runs real programs through run() and compares the RunResult, or the error message of a failed
 * start, with exact expected values. Most tests go through mustRun, which turns a failed start
 * into a test failure; the start-failure test calls run() itself because there the error is the
 * result. Tests of what a child inherits or how it starts repeat over bothStarts, since the two
 * ways of starting must look the same from outside. The scripts use the system's own shell and
 * tools, and one test reads /proc. Tests that change signal handling or open descriptors in this
 * process undo it before they end.
 */
#include "KivProcess/ChildProcess.h"

#include "KivTestSupport/TempDir.h"
#include "ProcessTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kiv::process {
namespace {

using namespace std::chrono_literals;
using test::shell;
using ::testing::HasSubstr;
using ::testing::Not;

// Both ways a child is started: by posix_spawn, and by a fork whose child
// asks the kernel to end it with its parent.
constexpr ParentDeath bothStarts[] = { ParentDeath::Survive, ParentDeath::EndChild };

// Takes the options by value, so a table entry or an options object shared by both rounds of a
// loop keeps its own setting.
SpawnOptions startedAs(SpawnOptions options, ParentDeath death)
{
    options.parentDeath = death;
    return options;
}

// A failed start is recorded without ending the test, and the caller gets a default RunResult, so
// later checks in that test may fail as well. The first failure, with the message from run(), is
// the one to read. ASSERT macros cannot be used here because they need a function that returns
// void.
RunResult mustRun(const SpawnOptions& spawnOptions, const RunOptions& runOptions = {})
{
    auto result = run(spawnOptions, runOptions);
    // error() may only be read when there is no value, hence the condition inside the message.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    return result ? std::move(*result) : RunResult {};
}

TEST(RunTest, ReportsExitCodesAndSignals)
{
    struct Case {
        const char* script;
        ExitStatus expected;
    };
    // $$ is the shell's own process id, so the last two scripts make the direct child die by a
    // signal instead of exiting. 255 is the highest code an exit status can carry.
    const Case cases[] = {
        { "exit 0", ExitStatus::exited(0) },
        { "exit 3", ExitStatus::exited(3) },
        { "exit 255", ExitStatus::exited(255) },
        { "kill -TERM $$", ExitStatus::signaled(SIGTERM) },
        { "kill -KILL $$", ExitStatus::signaled(SIGKILL) },
    };
    for (const auto& entry : cases) {
        auto result = mustRun(shell(entry.script));
        EXPECT_EQ(result.status, entry.expected) << entry.script;
        EXPECT_FALSE(result.timedOut) << entry.script;
    }
}

TEST(RunTest, CapturesOutputAndErrorSeparately)
{
    // The write to standard error sits between two writes to standard output, so the expected text
    // also shows that the pieces are joined in order and that no newline is added at the end.
    auto result = mustRun(shell("printf 'to out\\n'; printf 'to err' >&2; printf more"));
    EXPECT_EQ(result.standardOutput, "to out\nmore");
    EXPECT_EQ(result.standardError, "to err");
    EXPECT_TRUE(result.status.success());
    EXPECT_FALSE(result.outputTruncated);
    EXPECT_FALSE(result.errorTruncated);
}

TEST(RunTest, ArgumentsReachTheProgramUnchanged)
{
    SpawnOptions options;
    options.program = "/bin/sh";
    // Shell syntax in an argument stays text: nothing is ever run through a shell.
    options.arguments = { "-c", "printf '%s|' \"$@\"", "name", "two words", "$(echo no)", "'quoted'", "" };
    // With sh -c, the first argument after the script becomes $0, so "name" is not printed. printf
    // repeats its format for each remaining argument, which turns the empty last one into a bar
    // with nothing before it: that is the second of the two closing bars.
    auto result = mustRun(options);
    EXPECT_EQ(result.standardOutput, "two words|$(echo no)|'quoted'||");
}

TEST(RunTest, InputRoundTripsThroughCat)
{
    // Larger than a pipe's buffer, with NUL and high bytes: writing and reading
    // must interleave or cat and the runner block each other.
    std::string input;
    // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once: index 0
    // gives 0, 1 gives 7, 37 gives 259 % 256 = 3. The largest product is about 22 million and fits
    // an int.
    for (int index = 0; index < 3 * 1024 * 1024; ++index)
        input.push_back(static_cast<char>(index * 7 % 256));
    SpawnOptions options;
    options.program = "/bin/cat";
    options.input = InputMode::Pipe;
    RunOptions runOptions;
    runOptions.input = input;
    // The cap equals the input size, so the whole echo may be kept and nothing is cut.
    runOptions.outputLimit = input.size();
    auto result = mustRun(options, runOptions);
    EXPECT_TRUE(result.status.success());
    EXPECT_EQ(result.standardOutput.size(), input.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both strings of three megabytes.
    EXPECT_TRUE(result.standardOutput == input);
}

// cat ends only when it reads end of file. With no input to write, the runner still has to close
// its end of the pipe, or this run would not return.
TEST(RunTest, EmptyPipedInputIsEndOfFile)
{
    SpawnOptions options;
    options.program = "/bin/cat";
    options.input = InputMode::Pipe;
    auto result = mustRun(options);
    EXPECT_TRUE(result.status.success());
    EXPECT_EQ(result.standardOutput, "");
}

TEST(RunTest, ChildThatIgnoresItsInputDoesNotKillTheCaller)
{
    // The child exits without reading; the write then fails with EPIPE, and
    // SIGPIPE must not take the test process down.
    auto options = shell("exit 0");
    options.input = InputMode::Pipe;
    RunOptions runOptions;
    // Far more than a pipe holds by default, so the write cannot simply finish into the buffer
    // before the child is gone.
    runOptions.input = std::string(4 * 1024 * 1024, 'x');
    auto result = mustRun(options, runOptions);
    EXPECT_EQ(result.status, ExitStatus::exited(0));
}

TEST(RunTest, FloodOnBothStreamsDoesNotDeadlock)
{
    // Standard error first: a runner that read standard output to its end
    // before looking at standard error would hang here.
    constexpr std::size_t kBytes = 4'000'000;
    auto options = shell("head -c 4000000 /dev/zero >&2; head -c 4000000 /dev/zero; "
                         "head -c 4000000 /dev/zero >&2 & head -c 4000000 /dev/zero; wait");
    RunOptions runOptions;
    runOptions.outputLimit = 3 * kBytes;
    // Turns a deadlock into a failed check instead of a test that never ends.
    runOptions.timeout = 60s;
    auto result = mustRun(options, runOptions);
    EXPECT_TRUE(result.status.success());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput.size(), 2 * kBytes);
    EXPECT_EQ(result.standardError.size(), 2 * kBytes);
}

TEST(RunTest, OutputCapKeepsTheFirstBytesAndFlagsTheRest)
{
    struct Case {
        std::size_t produced;
        std::size_t limit;
        bool truncated;
    };
    // Output that exactly fills the cap is not truncated, one byte more is. A cap of 0 keeps
    // nothing but still reports that there was something to keep.
    const Case cases[] = {
        { 0, 0, false },
        { 5, 0, true },
        { 1000, 1000, false },
        { 1001, 1000, true },
        { 2'000'000, 1000, true },
    };
    for (const auto& entry : cases) {
        // tee sends the same random bytes to both streams, and the exit status of the pipeline is
        // that of tee, the last command.
        auto script = "head -c " + std::to_string(entry.produced) + " /dev/urandom | tee /dev/stderr";
        RunOptions runOptions;
        runOptions.outputLimit = entry.limit;
        auto result = mustRun(shell(script), runOptions);
        SCOPED_TRACE(script + " limit " + std::to_string(entry.limit));
        // The child ran to its end: the excess was drained, not left to block it.
        EXPECT_EQ(result.status, ExitStatus::exited(0));
        EXPECT_EQ(result.standardOutput.size(), std::min(entry.produced, entry.limit));
        EXPECT_EQ(result.outputTruncated, entry.truncated);
        EXPECT_EQ(result.errorTruncated, entry.truncated);
        // The bytes are random, so for a cut output the two texts agree only if both streams kept
        // the same part of it.
        EXPECT_EQ(result.standardOutput, result.standardError);
    }
}

TEST(RunTest, TimeOutEndsChildAndGrandchildPromptly)
{
    struct Case {
        const char* name;
        const char* script;
        ExitStatus expected;
    };
    // The second family ignores SIGTERM, so only the SIGKILL after the grace
    // period ends it.
    const Case cases[] = {
        { "obeys SIGTERM", "sleep 60 & echo $!; wait", ExitStatus::signaled(SIGTERM) },
        { "ignores SIGTERM", "trap '' TERM; sleep 60 & echo $!; wait; wait", ExitStatus::signaled(SIGKILL) },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        RunOptions runOptions;
        // For the second family this means SIGTERM after about 300 ms and SIGKILL after about 600
        // ms, well within the five seconds checked below and far from the sleep of 60.
        runOptions.timeout = 300ms;
        runOptions.terminateGrace = 300ms;
        auto result = mustRun(shell(entry.script), runOptions);
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(result.status, entry.expected);
        EXPECT_LT(result.duration, 5s);
        // atoi stops at the newline after the number and gives 0 when there is no number.
        pid_t grandchild = std::atoi(result.standardOutput.c_str());
        ASSERT_GT(grandchild, 0) << result.standardOutput;
        // The grandchild is not a child of this process, so the status of the run says nothing
        // about it. Signalling the shell alone would leave the sleep running.
        EXPECT_TRUE(test::waitUntilGone(grandchild));
    }
}

TEST(RunTest, GrandchildHoldingThePipeDoesNotHoldTheCaller)
{
    // The shell exits at once but leaves a background job with its standard
    // output: the run ends soon after the shell, not when the job does.
    auto result = mustRun(shell("sleep 30 & echo $!"));
    pid_t grandchild = std::atoi(result.standardOutput.c_str());
    // Has to come before the kill below: atoi gives 0 for empty output, and kill with process id 0
    // would signal the test's own process group.
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
    EXPECT_EQ(result.status, ExitStatus::exited(0));
    EXPECT_FALSE(result.timedOut);
    // The job sleeps for 30 seconds, so a runner that waited for the pipe to close would go past
    // this bound.
    EXPECT_LT(result.duration, 10s);
}

TEST(RunTest, StopRequestEndsTheRun)
{
    std::stop_source stopSource;
    std::vector<std::string> lines;
    RunOptions runOptions;
    runOptions.stopToken = stopSource.get_token();
    runOptions.terminateGrace = 2s;
    // The stop is requested from inside the line callback, so the shell is known to be running and
    // to have printed before it is told to end. The captured locals outlive the run, because
    // mustRun returns only after it.
    runOptions.onOutputLine = [&](std::string_view line) {
        lines.emplace_back(line);
        stopSource.request_stop();
    };
    auto result = mustRun(shell("echo ready; sleep 60"), runOptions);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.timedOut);
    // SIGTERM comes first for a stop as well; a shell that obeys it never sees the end of the
    // grace period.
    EXPECT_EQ(result.status, ExitStatus::signaled(SIGTERM));
    EXPECT_EQ(lines, std::vector<std::string> { "ready" });
    EXPECT_LT(result.duration, 10s);
}

TEST(RunTest, LinesArriveOnTheirOwnStream)
{
    std::vector<std::string> outputLines;
    std::vector<std::string> errorLines;
    RunOptions runOptions;
    runOptions.onOutputLine = [&](std::string_view line) { outputLines.emplace_back(line); };
    runOptions.onErrorLine = [&](std::string_view line) { errorLines.emplace_back(line); };
    auto result = mustRun(shell("printf 'a\\nb\\r\\n\\nc'; printf 'e1\\n' >&2; printf 'e2' >&2"), runOptions);
    // The carriage return before a line feed is dropped, an empty line is still reported, and the
    // unterminated "c" arrives as a last line.
    EXPECT_EQ(outputLines, (std::vector<std::string> { "a", "b", "", "c" }));
    EXPECT_EQ(errorLines, (std::vector<std::string> { "e1", "e2" }));
    // The captured text keeps the raw bytes, including the carriage return that the line callback
    // did not get.
    EXPECT_EQ(result.standardOutput, "a\nb\r\n\nc");
}

TEST(RunTest, StartFailuresNameTheProgramAndTheReason)
{
    kiv::test::TempDir directory;
    auto notExecutable = directory.file("plain.txt");
    // The file is created without any execute permission, which makes the exec fail. If open fails
    // it gives -1, and close(-1) fails too, so this one check covers both calls.
    ASSERT_TRUE(::close(::open(notExecutable.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) == 0);

    struct Case {
        SpawnOptions options;
        std::string message;
    };
    auto withDirectory = shell("true");
    withDirectory.workingDirectory = "/no/such/dir";
    auto withNul = shell("true");
    // The explicit length is needed: built from the bare literal, the string would end at the NUL
    // and be just "a".
    withNul.arguments.push_back(std::string("a\0b", 3));
    auto withBadName = shell("true");
    withBadName.environmentMode = EnvironmentMode::Replace;
    // An environment entry is stored as NAME=value, so this pair would become "A=B=c" and be read
    // back as A with the value "B=c".
    withBadName.environment = { { "A=B", "c" } };
    auto withoutDescriptor = shell("true");
    withoutDescriptor.input = InputMode::Descriptor;
    // No slash and no request for a path search, so "sh" is looked up in the current directory and
    // not found there.
    SpawnOptions relative;
    relative.program = "sh";

    const Case cases[] = {
        { SpawnOptions { .program = "/no/such" }, "could not start /no/such: No such file or directory" },
        { SpawnOptions { .program = notExecutable }, "could not start " + notExecutable + ": Permission denied" },
        { SpawnOptions { .program = directory.path() }, "could not start " + directory.path() + ": Permission denied" },
        { relative, "could not start sh: No such file or directory" },
        { withDirectory, "could not start /bin/sh: working directory /no/such/dir: No such file or directory" },
        { withNul, "could not start /bin/sh: argument 3 contains a NUL byte" },
        { withBadName, "could not start /bin/sh: invalid environment variable name \"A=B\"" },
        { withoutDescriptor, "could not start /bin/sh: no descriptor was given for standard input" },
        { SpawnOptions {}, "could not start a program: no program was named" },
    };
    // In the forking start the exec fails inside the child, so the reason has to travel back to
    // the caller for the messages to be equal.
    for (auto death : bothStarts) {
        for (const auto& entry : cases) {
            auto result = run(startedAs(entry.options, death));
            // Must stop the test on a value, since error() below may only be read when there is
            // none.
            ASSERT_FALSE(result.has_value()) << entry.message;
            EXPECT_EQ(result.error().message, entry.message);
        }
    }
}

// The same bare name "sh" that fails to start in the test above is found once PathSearch::Yes is
// set.
TEST(RunTest, PathSearchOnlyWhenAsked)
{
    SpawnOptions options;
    options.program = "sh";
    options.arguments = { "-c", "echo found" };
    options.pathSearch = PathSearch::Yes;
    for (auto death : bothStarts)
        EXPECT_EQ(mustRun(startedAs(options, death)).standardOutput, "found\n");
}

TEST(RunTest, EnvironmentIsInheritedReplacedOrExtended)
{
    kiv::test::ScopedEnv outer("KIV_PROCESS_TEST", "outer");
    SpawnOptions options;
    // An absolute path, so the program is still found when the replaced environment has no PATH.
    options.program = "/usr/bin/env";

    auto inherited = mustRun(options).standardOutput;
    EXPECT_THAT(inherited, HasSubstr("KIV_PROCESS_TEST=outer\n"));

    options.environmentMode = EnvironmentMode::Replace;
    options.environment = { { "ONLY", "this one" } };
    // Comparing the whole output shows that nothing of the caller's environment came along.
    EXPECT_EQ(mustRun(options).standardOutput, "ONLY=this one\n");

    options.environmentMode = EnvironmentMode::Extend;
    options.environment = { { "KIV_PROCESS_TEST", "inner" }, { "ADDED", "1" } };
    auto extended = mustRun(options).standardOutput;
    EXPECT_THAT(extended, HasSubstr("KIV_PROCESS_TEST=inner\n"));
    // The new value has to take the place of the old one; a second entry under the same name would
    // leave both in the listing.
    EXPECT_THAT(extended, Not(HasSubstr("KIV_PROCESS_TEST=outer")));
    EXPECT_THAT(extended, HasSubstr("ADDED=1\n"));
    EXPECT_THAT(extended, HasSubstr("PATH="));
}

TEST(RunTest, RunsInTheWorkingDirectory)
{
    kiv::test::TempDir directory;
    char resolved[PATH_MAX];
    // pwd prints the path with symbolic links resolved, so a temporary folder reached through a
    // link would not match its own unresolved name.
    ASSERT_NE(::realpath(directory.path().c_str(), resolved), nullptr);
    SpawnOptions options;
    options.program = "/bin/pwd";
    options.workingDirectory = directory.path();
    for (auto death : bothStarts)
        EXPECT_EQ(mustRun(startedAs(options, death)).standardOutput, std::string(resolved) + "\n");
}

TEST(RunTest, ChildGetsOnlyTheStandardDescriptors)
{
    // dup() leaves close-on-exec off, like a careless library would.
    int leaky = ::dup(STDERR_FILENO);
    ASSERT_GE(leaky, 0);
    // test is run by the shell itself, so /proc/self there is the shell. A descriptor that got
    // through would print "leaked" and also raise the count.
    auto script = "test -e /proc/self/fd/" + std::to_string(leaky) + " && echo leaked; ls /proc/self/fd | wc -l";
    for (auto death : bothStarts) {
        // ls sees 0, 1, 2 and the folder it reads.
        EXPECT_EQ(mustRun(startedAs(shell(script), death)).standardOutput, "4\n");
    }
    ::close(leaky);
}

TEST(RunTest, ChildStartsWithDefaultSignalHandling)
{
    // The application may ignore SIGPIPE and block signals on its threads;
    // neither may reach the program it starts.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    for (auto death : bothStarts) {
        EXPECT_EQ(mustRun(startedAs(shell("kill -PIPE $$; echo survived"), death)).status, ExitStatus::signaled(SIGPIPE));
        EXPECT_EQ(mustRun(startedAs(shell("kill -TERM $$; echo survived"), death)).status, ExitStatus::signaled(SIGTERM));
    }

    // The checks in the loop do not end the test on failure, so both restores are reached.
    // Otherwise later tests in this process would run with SIGTERM blocked and SIGPIPE ignored.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    std::signal(SIGPIPE, previous);
}

TEST(RunTest, ParallelRunsKeepTheirOwnResults)
{
    constexpr int kRuns = 8;
    // Sized before the threads start, so no element moves, and each thread writes only its own
    // one; that is why no lock is needed.
    std::vector<RunResult> results(kRuns);
    {
        // Each jthread joins in its destructor, so the end of this block waits for all runs before
        // the results are read.
        std::vector<std::jthread> threads;
        for (int index = 0; index < kRuns; ++index) {
            threads.emplace_back([index, &results] {
                // The sleep makes the runs overlap. Output and exit code both carry the index: run
                // 3 must give "run 3" and exit code 3, so a mix-up between runs shows in either.
                auto script = "sleep 0.1; echo run " + std::to_string(index) + "; exit " + std::to_string(index);
                results[index] = mustRun(shell(script));
            });
        }
    }
    for (int index = 0; index < kRuns; ++index) {
        EXPECT_EQ(results[index].standardOutput, "run " + std::to_string(index) + "\n");
        EXPECT_EQ(results[index].status, ExitStatus::exited(index));
    }
}

} // namespace
} // namespace kiv::process
