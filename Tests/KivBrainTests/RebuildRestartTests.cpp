/*
 * Checks the script that a rebuild trigger writes, and what that script does to a running program.
 * The fixture replaces the launch with one that only records the script and log paths, so a
 * trigger writes a script but starts nothing. The tests then run that script themselves under bash
 * and wait for its end. A sleeping child process plays the running program and a small recording
 * script plays the restart command, so the outcome can be read from files, modes and exit
 * statuses. Only the last test uses the real detached launch.
 */
#include "KivBrain/Host/RebuildRestart.h"

#include "KivBase/Files.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kiv::brain {
namespace {

namespace fs = std::filesystem;

// Masks off the file type, so a regular file of mode 0100700 gives 0700.
mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// A missing file reads as empty, which is how the tests see that no restart was recorded.
std::string contentsOf(const fs::path& path)
{
    return base::readFile(path.string()).value_or(std::string());
}

// A process that stands for the running program, reaped by a thread of its
// own as soon as it ends, so the script sees it gone.
class StandInProgram {
public:
    // Without the reaper a killed child would stay a zombie whose pid still exists. end() must be
    // called before the object goes, since destroying a thread that was not joined terminates the
    // test process.
    StandInProgram()
        : m_child(process::ChildProcess::spawn(
              { .program = "/bin/sleep", .arguments = { "60" }, .output = process::OutputMode::Null, .error = process::OutputMode::Null }))
    {
        EXPECT_TRUE(m_child);
        m_reaper = std::thread([this] { m_ended = m_child->wait(); });
    }

    pid_t pid() const { return m_child->pid(); }

    // Kills it if it still runs, and answers how it ended.
    process::ExitStatus end()
    {
        ::kill(pid(), SIGKILL);
        // The reaper writes m_ended, so it may be read only after this join.
        m_reaper.join();
        return m_ended;
    }

private:
    Expected<process::ChildProcess> m_child;
    process::ExitStatus m_ended;
    std::thread m_reaper;
};

class RebuildRestartTest : public ::testing::Test {
protected:
    RebuildRestartTest()
    {
        fs::create_directories(workDirectory / "out");
        // Writes its arguments, joined by spaces and without a newline, to the file "restarted". A
        // restart therefore leaves exactly "out/Kiv" there.
        auto recorder = temp.file("record-restart.sh");
        EXPECT_TRUE(base::writeFileAtomically(recorder, "#!/bin/sh\nprintf '%s' \"$*\" > \"" + temp.file("restarted") + "\"\n", 0700));
        // Not created here: the trigger has to make the folder, and its missing parent, itself.
        options.privateDirectory = privateDirectory;
        options.builtExecutable = "out/Kiv";
        options.runningPid = 0;
        options.restartCommand = { recorder };
        options.settleSeconds = 0;
        options.launch = [this](const fs::path& script, const fs::path& launcherLog) -> Expected<void> {
            launched.push_back({ script, launcherLog });
            return {};
        };
    }

    // Runs the written script to its end as the detached launch would, in the foreground.
    void runScript(const fs::path& script)
    {
        auto ran = process::run({ .program = "/bin/bash", .arguments = { script.string() } });
        ASSERT_TRUE(ran);
        EXPECT_TRUE(ran->status.success()) << ran->standardError;
    }

    // Declared first because the two paths below are built from it.
    kiv::test::TempDir temp;
    // Spaces and both kinds of quotes in the name break a script that does not quote the path
    // properly.
    fs::path workDirectory { temp.file("work dir with 'quotes' and \"more\"") };
    fs::path privateDirectory { fs::path(temp.path()) / "run" / "kiv-rebuild" };
    RebuildRestart::Options options;
    std::vector<std::pair<fs::path, fs::path>> launched;
};

TEST_F(RebuildRestartTest, ScriptAndLogsStayInAPrivateFolderUnderUniqueNames)
{
    RebuildRestart trigger(options);
    trigger.trigger(workDirectory.string());
    trigger.trigger(workDirectory.string());

    ASSERT_EQ(launched.size(), 2u);
    EXPECT_NE(launched[0].first, launched[1].first);
    for (const auto& [script, launcherLog] : launched) {
        EXPECT_EQ(script.parent_path(), privateDirectory);
        EXPECT_EQ(launcherLog.parent_path(), privateDirectory);
        EXPECT_EQ(modeOf(script), 0700u);
    }
    EXPECT_EQ(modeOf(privateDirectory), 0700u);
    EXPECT_EQ(RebuildRestart::privateDirectoryFor(std::string(temp.path()), "/data"), fs::path(temp.path()) / "kiv-rebuild");
    EXPECT_EQ(RebuildRestart::privateDirectoryFor(std::nullopt, "/data"), fs::path("/data/run/kiv-rebuild"));
}

TEST_F(RebuildRestartTest, AFolderOthersCanReachIsRefusedAndNothingStarts)
{
    fs::create_directories(privateDirectory);
    // Set explicitly, because the mode of a newly created folder depends on the umask.
    fs::permissions(privateDirectory, fs::perms(0755));

    RebuildRestart(options).trigger(workDirectory.string());

    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(fs::is_empty(privateDirectory));
}

TEST_F(RebuildRestartTest, OnlyABuildThatChangedTheExecutableEndsTheProgramByItsPid)
{
    struct Case {
        std::string build;
        std::string logLine;
        bool restarts;
    };
    const std::vector<Case> cases {
        { "echo compiling; exit 3", "[kiv-rebuild] build failed rc=3 — leaving running Kiv alive", false },
        { "echo up to date", "[kiv-rebuild] no binary change — skipping restart", false },
        { "echo new > out/Kiv", "[kiv-rebuild] binary changed — restarting", true },
    };
    // The cases share this file: the first two leave "old" in place and the last overwrites it, by
    // a path relative to the work directory.
    base::writeFileAtomically((workDirectory / "out/Kiv").string(), "old", 0700);
    for (const auto& [build, logLine, restarts] : cases) {
        SCOPED_TRACE(build);
        // A record left by an earlier case would pass for a restart in this one.
        fs::remove(temp.file("restarted"));
        StandInProgram standIn;
        options.runningPid = standIn.pid();
        options.buildCommand = { "/bin/sh", "-c", build };
        launched.clear();
        RebuildRestart(options).trigger(workDirectory.string());
        ASSERT_EQ(launched.size(), 1u);

        runScript(launched[0].first);

        auto log = contentsOf(privateDirectory / RebuildRestart::buildLogName);
        EXPECT_NE(log.find(logLine), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(launched[0].first)) << "the script removes itself";
        EXPECT_EQ(contentsOf(temp.file("restarted")), restarts ? "out/Kiv" : "");
        EXPECT_EQ(modeOf(privateDirectory / RebuildRestart::buildLogName), 0600u);
        // SIGTERM can only have come from the script. SIGKILL comes from end(), which means the
        // program was still alive after the script finished.
        EXPECT_EQ(standIn.end(), process::ExitStatus::signaled(restarts ? SIGTERM : SIGKILL));
    }
}

TEST_F(RebuildRestartTest, AMissingWorkDirectoryBuildsNothing)
{
    options.buildCommand = { "/bin/sh", "-c", "touch built-anyway" };
    RebuildRestart(options).trigger(temp.file("no such folder"));
    ASSERT_EQ(launched.size(), 1u);

    // Run directly, since runScript expects success and this script must exit with 1.
    auto ran = process::run({ .program = "/bin/bash", .arguments = { launched[0].first.string() } });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status, process::ExitStatus::exited(1));
    EXPECT_FALSE(fs::exists(privateDirectory / RebuildRestart::buildLogName));
}

TEST_F(RebuildRestartTest, TheDetachedLaunchReturnsBeforeTheScriptEnds)
{
    auto script = fs::path(temp.file("slow.sh"));
    auto marker = temp.file("fifo");
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    // The script blocks on the pipe until the test opens it for writing.
    base::writeFileAtomically(script.string(), "#!/bin/bash\nread line < \"" + marker + "\"\necho \"got $line\"\n", 0700);

    // The script is still blocked on the pipe here; a launch that waited for its end would never
    // return.
    ASSERT_TRUE(RebuildRestart::launchDetached(script, temp.file("launcher.log")));

    // Opening a pipe for writing blocks until a reader has it open, so getting past this line
    // shows the script really started.
    std::FILE* writer = std::fopen(marker.c_str(), "w");
    ASSERT_NE(writer, nullptr);
    std::fputs("go\n", writer);
    std::fclose(writer);
}

} // namespace
} // namespace kiv::brain
