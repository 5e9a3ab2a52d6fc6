// The process runner on real children: time limits, the SIGKILL after an
// ignored SIGTERM, per-stream caps, launch failures, a grandchild holding a
// pipe, and the PATH of the environment the child gets.

#include "KivShell/AsyncProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace kiv::shell {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Builds a request that runs the script through /bin/sh -c, with 30 seconds and 1 MiB for each
// stream unless the test says otherwise.
ProcessRequest sh(std::string script, int timeout = 30, std::size_t maxOutput = 1024 * 1024)
{
    return { .executable = "/bin/sh", .args = { "-c", std::move(script) }, .timeout = timeout, .maxOutput = maxOutput };
}

TEST(AsyncProcessTest, TheTimeLimitIsClampedToOneToSixHundredSeconds)
{
    struct Case {
        int given;
        int effective;
    };
    for (auto [given, effective] : { Case { 0, 1 }, Case { -5, 1 }, Case { 1, 1 }, Case { 30, 30 }, Case { 600, 600 }, Case { 3600, 600 } })
        EXPECT_EQ(AsyncProcess::effectiveTimeout(given), effective) << given;
}

TEST(AsyncProcessTest, AChildPastItsLimitIsEndedBySigtermAndReportedTimedOut)
{
    // Limits of 0 and -5 are raised to one second, so all three runs end the same way instead of
    // at once or never.
    for (int limit : { 1, 0, -5 }) {
        auto started = SteadyClock::now();
        auto output = AsyncProcess::run(sh("sleep 5", limit));
        EXPECT_TRUE(output.timedOut) << limit;
        EXPECT_FALSE(output.succeeded());
        // For a child ended by a signal, exitCode holds the bare signal number, not 128 plus the
        // number as a shell would report it.
        EXPECT_EQ(output.exitCode, SIGTERM);
        // Ended by the limit, well before the sleep would have.
        EXPECT_LT(SteadyClock::now() - started, std::chrono::milliseconds(4500)) << limit;
    }
}

TEST(AsyncProcessTest, AChildIgnoringSigtermIsKilledAfterTheGrace)
{
    // An empty trap makes the shell ignore SIGTERM, and an ignored signal stays ignored in the
    // sleep it starts, so SIGTERM ends neither of them.
    auto output = AsyncProcess::run(sh("trap '' TERM; sleep 30", 1));
    EXPECT_TRUE(output.timedOut);
    EXPECT_EQ(output.exitCode, SIGKILL);
    EXPECT_FALSE(output.succeeded());
}

TEST(AsyncProcessTest, AChildThatHandlesSigtermAndExitsIsNotTimedOut)
{
    // The sleep runs in the background because a shell puts off a trap until its foreground
    // command ends, whereas wait is interrupted at once. The child then leaves by its own exit 4,
    // and that counts as a normal exit although the limit had passed.
    auto output = AsyncProcess::run(sh("trap 'exit 4' TERM; sleep 30 & wait", 1));
    EXPECT_FALSE(output.timedOut);
    EXPECT_EQ(output.exitCode, 4);
}

TEST(AsyncProcessTest, ExitCodesAndSuccess)
{
    auto ok = AsyncProcess::run(sh("exit 0"));
    EXPECT_TRUE(ok.succeeded());
    EXPECT_FALSE(ok.timedOut);
    auto three = AsyncProcess::run(sh("exit 3"));
    EXPECT_EQ(three.exitCode, 3);
    EXPECT_FALSE(three.succeeded());
}

TEST(AsyncProcessTest, EachStreamIsCappedOnItsOwnWithoutBlockingTheChild)
{
    // Both streams write far more than their cap and more than a pipe holds. If the runner stopped
    // reading at 1048576 bytes, the child would block on its next write and run into the time
    // limit, so success shows that the excess is read and dropped.
    auto output = AsyncProcess::run(sh("head -c 3000000 /dev/zero | tr '\\0' a; head -c 2000000 /dev/zero | tr '\\0' b >&2; echo end >&2", 30, 1048576));
    EXPECT_TRUE(output.succeeded());
    EXPECT_EQ(output.stdout, std::string(1048576, 'a'));
    EXPECT_EQ(output.stderr, std::string(1048576, 'b'));
}

TEST(AsyncProcessTest, ACapInsideACharacterDropsOnlyThatCharacter)
{
    // The escapes are the two bytes of one character. A cap of 3 keeps a, b and half of it, so the
    // half is dropped and "ab" remains; a cap of 4 keeps it whole.
    auto output = AsyncProcess::run(sh("printf 'ab\\303\\251cd'", 30, 3));
    EXPECT_EQ(output.stdout, "ab");
    auto whole = AsyncProcess::run(sh("printf 'ab\\303\\251cd'", 30, 4));
    EXPECT_EQ(whole.stdout, "ab\xc3\xa9");
    // Malformed text that no cut explains gives nothing.
    auto malformed = AsyncProcess::run(sh("printf 'a\\377b'"));
    EXPECT_EQ(malformed.stdout, "");
}

TEST(AsyncProcessTest, AProgramThatCannotStartIsAnsweredNotThrown)
{
    auto output = AsyncProcess::run({ .executable = "/nonexistent" });
    EXPECT_EQ(output.exitCode, -1);
    EXPECT_TRUE(output.stderr.starts_with("Failed to launch: ")) << output.stderr;
    EXPECT_EQ(output.stdout, "");
    EXPECT_FALSE(output.timedOut);
    EXPECT_FALSE(output.succeeded());
    // The program exists here but its working directory does not, and that is answered in the same
    // form as a missing program.
    auto badDirectory = AsyncProcess::run({ .executable = "/bin/true", .cwd = "/nonexistent/folder" });
    EXPECT_EQ(badDirectory.exitCode, -1);
    EXPECT_TRUE(badDirectory.stderr.starts_with("Failed to launch: ")) << badDirectory.stderr;
}

TEST(AsyncProcessTest, ABackgroundedGrandchildHoldingStdoutDoesNotHoldTheCallerUp)
{
    auto started = SteadyClock::now();
    // The background sleep inherits the shell's stdout and keeps the pipe open for 60 seconds
    // after the shell has exited. The runner therefore cannot wait for the end of the stream. The
    // script prints the sleep's process id so the test can end it.
    auto output = AsyncProcess::run(sh("sleep 60 & echo $!"));
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(output.succeeded());
    auto grandchild = std::stoi(output.stdout);
    // The check must stop the test here, since kill takes 0 or a negative number as a group of
    // processes, which could include the test itself.
    ASSERT_GT(grandchild, 0);
    ::kill(grandchild, SIGKILL);
}

TEST(AsyncProcessTest, CombinedJoinsTheStreamsWithOneLineFeedOnlyWhenBothHoldText)
{
    EXPECT_EQ(AsyncProcess::run(sh("printf out; printf err >&2")).combined(), "out\nerr");
    struct Case {
        const char* out;
        const char* err;
        const char* combined;
    };
    // The joining line feed is added even when the first text already ends in one, so "a\n" and
    // "b" give an empty line between them.
    for (auto [out, err, combined] : { Case { "out", "", "out" }, Case { "", "err", "err" }, Case { "", "", "" }, Case { "a\n", "b", "a\n\nb" } })
        EXPECT_EQ((ProcessOutput { out, err, 0, false, 0, 0 }.combined()), combined);
}

TEST(AsyncProcessTest, ACommandIsFoundOnThePathOfTheGivenEnvironment)
{
    kiv::test::TempDir home;
    std::filesystem::create_directories(home.file("bin"));
    {
        // The inner scope closes the file, so the whole script is on disk before it is run.
        std::ofstream script(home.file("bin/x"));
        script << "#!/bin/sh\necho found-x \"$@\"\n";
    }
    std::filesystem::permissions(home.file("bin/x"), std::filesystem::perms::owner_all);
    // PATH names just this one folder, so x can be found and ls cannot.
    Environment environment { { "PATH", home.file("bin") } };
    auto found = AsyncProcess::runCommand("x", { .args = { "one" }, .env = environment });
    EXPECT_EQ(found.stdout, "found-x one\n");
    EXPECT_TRUE(found.succeeded());
    // The application's own PATH is not searched.
    auto missing = AsyncProcess::runCommand("ls", { .env = environment });
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_FALSE(missing.stderr.empty());
}

TEST(AsyncProcessTest, ACommandRunFromThePathByItsFullPathOrIsALaunchFailure)
{
    kiv::test::TempDir home;
    namespace fs = std::filesystem;
    // The plain folder comes first on PATH and holds an x without execute permission. The search
    // has to pass over it and go on to bin.
    fs::create_directories(home.file("plain"));
    fs::create_directories(home.file("bin"));
    std::ofstream(home.file("plain/x")) << "#!/bin/sh\necho not-executable\n";
    std::ofstream(home.file("bin/x")) << "#!/bin/sh\necho \"$0\" \"$@\"\n";
    fs::permissions(home.file("bin/x"), fs::perms::owner_all);
    Environment environment { { "PATH", home.file("plain") + ":" + home.file("bin") } };

    auto found = AsyncProcess::runFromPath("x", { .args = { "one" }, .env = environment });
    // The script prints $0, which shows that it was started by its full path and not by the bare
    // name.
    EXPECT_EQ(found.stdout, home.file("bin/x") + " one\n");

    // Neither another PATH nor the working directory (an empty entry) is searched.
    for (auto path : { std::string("/usr/bin"), std::string(":") }) {
        // The working directory is the folder that holds an executable x, so a search that took
        // the empty entries of ":" for the current folder would find it and fail the test.
        auto missing = AsyncProcess::runFromPath("x", { .cwd = home.file("bin"), .env = Environment { { "PATH", path } } });
        EXPECT_EQ(missing.exitCode, -1) << path;
        EXPECT_EQ(missing.stderr, "Failed to launch: x: not found on PATH") << path;
    }
}

TEST(AsyncProcessTest, AStopRequestEndsTheChildWithoutCountingAsATimeOut)
{
    std::stop_source stop;
    // The stop is requested before the run begins, so a token that is already stopped must still
    // end the child instead of leaving it to sleep for 30 seconds.
    stop.request_stop();
    auto request = sh("sleep 30");
    request.stop = stop.get_token();
    auto output = AsyncProcess::run(request);
    // The child ends by SIGTERM just as it does at a time limit, so timedOut is what tells the two
    // apart.
    EXPECT_FALSE(output.timedOut);
    EXPECT_EQ(output.exitCode, SIGTERM);
}

} // namespace
} // namespace kiv::shell
