// The debug trace file: private folder and file, appended across launches,
// never written through a planted link, and the reload line only into a
// file that exists.

#include "KivBase/Files.h"
#include "KivOnboarding/SetupConcierge.h"
#include "KivDesktop/Core/DebugTrace.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kiv::desktop {
namespace {

// Uses lstat, so a symbolic link reports its own mode, not its target's. A path that can't be read
// gives 0, which matches neither 0600 nor 0700, so a missing file or folder fails the checks
// below.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(DebugTraceTest, CreatesPrivateFoldersAndFileAndAppendsOnEveryLaunch)
{
    kiv::test::TempDir home;
    auto path = home.path() + "/state/ai.qavo.Kiv/logs/kiv-debug.log";
    DebugTrace trace(path);
    trace.append("ReloadAllTrigger", "dropped", DebugTrace::IfMissing::drop);
    EXPECT_FALSE(base::readFile(path)) << "a reload line does not create the file";

    trace.append("Delegate", "first");
    // A second object on the same path stands in for the next launch. If opening the file
    // truncated it, "first" would be gone by the time the text is read.
    DebugTrace(path).append("Delegate", "second");
    trace.append("ReloadAllTrigger", "kept", DebugTrace::IfMissing::drop);
    auto text = base::readFile(path).value_or("");
    // The pattern runs past the line break to the next line's bracket, so it matches only if
    // another entry follows directly on a new line.
    EXPECT_NE(text.find("] [Delegate] first\n["), std::string::npos) << text;
    EXPECT_NE(text.find("] [Delegate] second\n["), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("] [ReloadAllTrigger] kept\n")) << text;
    EXPECT_EQ(modeOf(path), 0600u);
    // Both folder levels are checked, because creating a nested path could leave the outer one
    // with wider permissions than the inner.
    EXPECT_EQ(modeOf(home.path() + "/state/ai.qavo.Kiv/logs"), 0700u);
    EXPECT_EQ(modeOf(home.path() + "/state/ai.qavo.Kiv"), 0700u);
}

TEST(DebugTraceTest, APlantedLinkIsNotFollowed)
{
    kiv::test::TempDir home;
    auto victim = home.file("victim");
    ASSERT_TRUE(base::writeFileAtomically(victim, "untouched"));
    auto path = home.file("kiv-debug.log");
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    // The trace path is now a link to the victim, so an open that followed links would add the
    // line there.
    DebugTrace(path).append("Delegate", "line");
    EXPECT_EQ(base::readFile(victim).value_or(""), "untouched");
}

TEST(DebugTraceTest, ThePathComesFromTheSettingElseTheUsersStateFolder)
{
    {
        // The inner block ends this override before the same variable is set again below.
        kiv::test::ScopedEnv file("KIV_DEBUG_TRACE_FILE", "/somewhere/trace.log");
        EXPECT_EQ(DebugTrace::defaultPath(), "/somewhere/trace.log");
    }
    kiv::test::ScopedEnv file("KIV_DEBUG_TRACE_FILE", "");
    kiv::test::ScopedEnv state("XDG_STATE_HOME", "/home/someone/.state");
    EXPECT_EQ(DebugTrace::defaultPath(), "/home/someone/.state/ai.qavo.Kiv/logs/kiv-debug.log");
}

TEST(ArchitectureTest, OnlyAnIntelOverrideCountsAsNotAppleSilicon)
{
    // Both Intel spellings count in either case, while an unrelated name such as "ppc" still reads
    // as Apple silicon.
    for (auto [value, apple] : std::vector<std::pair<const char*, bool>> {
             { "", true }, { "arm64", true }, { "ppc", true }, { "x86_64", false }, { "intel", false }, { "INTEL", false }, { "X86_64", false } }) {
        kiv::test::ScopedEnv arch("KIV_OVERRIDE_ARCH", value);
        EXPECT_EQ(onboarding::isAppleSilicon(), apple) << value;
    }
}

} // namespace
} // namespace kiv::desktop
