// The coding tool setup's command runner on real child processes: its
// time-out ends even a child that ignores SIGTERM, a program that cannot
// start answers 127, a large output never stalls it; and the test prompt's
// judgement of a reply.

#include "KivSettingsCore/ClaudeCodeInstaller.h"
#include "KivSettingsCore/ClaudeCodeShell.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <thread>

namespace kiv::settings {
namespace {

std::string script(const kiv::test::TempDir& folder, const std::string& name, const std::string& body)
{
    auto path = folder.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Ended: no such process, or a zombie its new parent has not reaped yet.
bool processEnded(const std::string& pidFile)
{
    auto text = base::readFile(pidFile);
    if (!text)
        return false;
    auto pid = std::stoi(*text);
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    auto stat = base::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    auto end = stat.rfind(')');
    return end != std::string::npos && stat.substr(end + 2, 1) == "Z";
}

// A process killed by a signal sent to its group ends a moment later, once
// the kernel has run it: on a loaded machine that moment can be long.
bool processGone(const std::string& pidFile)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!processEnded(pidFile)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(ClaudeCodeShellTest, TheTimeOutEndsAChildThatIgnoresTerminationAndLeavesNoneBehind)
{
    kiv::test::TempDir folder;
    auto pids = folder.file("pid");
    auto stubborn = script(folder, "stubborn.sh", "trap '' TERM\necho started\nsleep 60 &\necho $! > '" + pids + ".sleep'\necho $$ > '" + pids + "'\nwait\n");

    auto result = ClaudeCodeShell::run({ stubborn }, std::chrono::seconds(2));

    EXPECT_EQ(result.exitCode, ClaudeCodeShell::kTimedOutExitCode);
    EXPECT_EQ(result.out, "timed out after 2s");
    EXPECT_TRUE(processGone(pids));
    EXPECT_TRUE(processGone(pids + ".sleep")) << "the child's own children go with it";
}

TEST(ClaudeCodeShellTest, AProgramThatCannotStartAnswers127WithWhy)
{
    kiv::test::TempDir folder;
    auto plain = folder.file("not-executable");
    std::ofstream(plain) << "echo hi\n";
    for (const auto& program : { plain, folder.file("missing") }) {
        auto result = ClaudeCodeShell::run({ program, "-p" }, std::chrono::seconds(5));
        EXPECT_EQ(result.exitCode, ClaudeCodeShell::kCannotStartExitCode) << program;
        EXPECT_NE(result.out.find(program), std::string::npos) << result.out;
    }
}

TEST(ClaudeCodeShellTest, AMebibyteOfOutputOnBothStreamsDoesNotStallAndArgumentsArriveIntact)
{
    kiv::test::TempDir folder;
    auto chatty = script(folder, "chatty.sh",
        "head -c 1048576 /dev/zero | tr '\\0' e >&2\nhead -c 1048576 /dev/zero | tr '\\0' o\nprintf '%s' \"$1\" > '" + folder.file("arg") + "'\nexit 3\n");
    const std::string awkward = "it's \"quoted\" \\ and $HOME `id`";

    auto result = ClaudeCodeShell::run({ chatty, awkward }, std::chrono::seconds(30));

    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput.size(), 1048576u);
    EXPECT_EQ(result.out.size(), 2u * 1048576u);
    EXPECT_EQ(base::readFile(folder.file("arg")).value_or(""), awkward);
}

TEST(ClaudeCodeInstallerTest, OnlyAnOkReplyWithExitZeroIsASignIn)
{
    struct Case {
        int exitCode;
        std::string reply;
        bool signedIn;
    };
    for (const auto& [exitCode, reply, signedIn] : std::vector<Case> { { 0, "OK", true }, { 0, "OK.\n", true }, { 0, "  ok!", true },
             { 0, "Ok.", true }, { 0, "token", false }, { 0, "broken", false }, { 0, "looks ok?", false }, { 0, "", false },
             { 0, "OK then", false }, { 1, "OK", false } })
        EXPECT_EQ(ClaudeCodeInstaller::signedIn({ exitCode, reply, reply }), signedIn) << exitCode << " '" << reply << "'";
}

} // namespace
} // namespace kiv::settings
