#include "KivProcess/FileConfinement.h"

#include "ProcessTestSupport.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::process {
namespace {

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

    auto options = test::shell("cat in.txt; echo made > out.txt && echo wrote-inside;"
                               "cat '" + outside.file("secret.txt") + "' || echo read-refused;"
                               "echo planted > '" + outside.file("planted") + "' || echo write-refused;"
                               "ls '" + outside.path() + "' || echo list-refused;"
                               "head -c 4 /dev/zero | wc -c");
    options.workingDirectory = inside.path();
    options.error = OutputMode::Null;
    FileConfinement confinement { .writable = { inside.path() }, .readable = { "/usr", "/bin", "/lib", "/lib64", "/etc" },
        .devices = { "/dev/null", "/dev/zero" } };
    auto started = spawnConfined(options, confinement);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(started->confined);
    auto result = started->child.collect({});
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_EQ(result->standardOutput, "inside wordswrote-inside\nread-refused\nwrite-refused\nlist-refused\n4\n");
    EXPECT_EQ(confinedFileText(inside.file("out.txt")), "made\n");
    EXPECT_FALSE(std::filesystem::exists(outside.file("planted")));
    EXPECT_EQ(confinedFileText(outside.file("secret.txt")), "outside secret");
}

} // namespace
} // namespace kiv::process
