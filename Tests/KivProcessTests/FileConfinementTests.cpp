/*
 * Each test starts a real child through spawnConfined and judges the confinement by what the child
 * prints and leaves on disk. The children's error output is discarded, so standard output carries
 * the whole report, in the order the script makes its attempts. Tests skip themselves where the
 * kernel or the machine lacks what they need.
 */
#include "KivProcess/FileConfinement.h"

#include "ProcessTestSupport.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kiv::process {
namespace {

// A file that cannot be opened reads as an empty string.
std::string confinedFileText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A shell confined to `inside`: each step reports whether it worked, so
// one child shows what the confinement lets through and what it stops.
TEST(FileConfinementTest, AConfinedProgramReachesOnlyItsFolderAndTheSystem)
{
    if (landlockVersion() == 0)
        GTEST_SKIP() << "this kernel offers no Landlock";
    kiv::test::TempDir inside;
    kiv::test::TempDir outside;
    { std::ofstream(outside.file("secret.txt")) << "outside secret"; }
    { std::ofstream(inside.file("in.txt")) << "inside words"; }

    // The steps are joined by semicolons, so a refused one does not stop the next, and each ||
    // echo turns a refusal into a line of output.
    auto options = test::shell("cat in.txt; echo made > out.txt && echo wrote-inside;"
                               "cat '" + outside.file("secret.txt") + "' || echo read-refused;"
                               "echo planted > '" + outside.file("planted") + "' || echo write-refused;"
                               "ls '" + outside.path() + "' || echo list-refused;"
                               "head -c 4 /dev/zero | wc -c");
    // in.txt and out.txt are relative, so this is what places them in the writable folder.
    options.workingDirectory = inside.path();
    options.error = OutputMode::Null;
    // The system folders are listed so that the shell, its tools and their libraries can load;
    // head needs /dev/zero.
    FileConfinement confinement { .writable = { inside.path() }, .readable = { "/usr", "/bin", "/lib", "/lib64", "/etc" },
        .devices = { "/dev/null", "/dev/zero" } };
    auto started = spawnConfined(options, confinement);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_GT(started->landlockVersion, 0);
    auto result = started->child.collect({});
    ASSERT_TRUE(result) << result.error().message;

    // in.txt has no newline at its end, so "wrote-inside" follows its words directly. The 4 is wc
    // counting the bytes from /dev/zero.
    EXPECT_EQ(result->standardOutput, "inside wordswrote-inside\nread-refused\nwrite-refused\nlist-refused\n4\n");
    EXPECT_EQ(confinedFileText(inside.file("out.txt")), "made\n");
    // The disk is checked as well, since the output shows only what the shell believed.
    EXPECT_FALSE(std::filesystem::exists(outside.file("planted")));
    EXPECT_EQ(confinedFileText(outside.file("secret.txt")), "outside secret");
}

// Held to Landlock's second version, which has no TCP rules, a program
// kept to local sockets opens an AF_UNIX socket but no inet, inet6, UDP or
// raw one, and neither does what it starts.
TEST(FileConfinementTest, AProgramKeptToLocalSocketsOpensNoNetworkSocketOnAnyLandlockVersion)
{
    if (landlockVersion() < 2 || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs Landlock 2 and python3";
    const std::string script = "import socket\n"
                               "for family, kind in ((socket.AF_UNIX, socket.SOCK_STREAM), (socket.AF_INET, socket.SOCK_STREAM),"
                               " (socket.AF_INET, socket.SOCK_DGRAM), (socket.AF_INET6, socket.SOCK_STREAM), (socket.AF_PACKET, socket.SOCK_RAW)):\n"
                               "    try:\n"
                               "        socket.socket(family, kind).close(); print('opened', family.name, kind.name)\n"
                               "    except OSError as error:\n"
                               "        print('refused', family.name, kind.name, error.errno)\n";
    // With sh -c, the argument after the command becomes $0, so the script reaches python without
    // further quoting. Python is the shell's child, which shows that the limit is inherited.
    SpawnOptions options { .program = "/bin/sh", .arguments = { "-c", "/usr/bin/python3 -c \"$0\"", script } };
    options.error = OutputMode::Null;
    FileConfinement confinement { .readable = { "/usr", "/bin", "/lib", "/lib64", "/etc" }, .devices = { "/dev/null" },
        .localSocketsOnly = true, .landlockVersionLimit = 2 };
    auto started = spawnConfined(options, confinement);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->landlockVersion, 2);
    auto result = started->child.collect({});
    ASSERT_TRUE(result) << result.error().message;
    // 97 is EAFNOSUPPORT on Linux. An unprivileged raw packet socket would normally fail with
    // EPERM, so the same 97 throughout points to the confinement and not to missing privileges.
    EXPECT_EQ(result->standardOutput,
        "opened AF_UNIX SOCK_STREAM\nrefused AF_INET SOCK_STREAM 97\nrefused AF_INET SOCK_DGRAM 97\n"
        "refused AF_INET6 SOCK_STREAM 97\nrefused AF_PACKET SOCK_RAW 97\n");

    // A limit of 0 stands for a kernel without Landlock: the spawn must then fail, not run the
    // program unconfined.
    confinement.landlockVersionLimit = 0;
    auto refused = spawnConfined(options, confinement);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("no Landlock"), std::string::npos) << refused.error().message;
}

} // namespace
} // namespace kiv::process
