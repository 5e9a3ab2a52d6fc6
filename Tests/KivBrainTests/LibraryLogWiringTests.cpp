// The libraries' leveled lines as the running brain logs them: one log holds
// both the brain's lines and theirs.

#include "KivBase/KIVLog.h"
#include "RunningBrain.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv::brain::test {
namespace {

// The stores' opening lines are debug lines: a verbose brain shows them.
const RunningBrain::Setup verbose { .verbosity = Verbosity::verbose };

std::string usageLedgerLine(RunningBrain& running)
{
    return "[Brain.DEBUG] [Usage] UsageStore initialized at " + running.data.path() + "/usage/usage.db";
}

TEST(LibraryLogWiringTest, TheUsageLedgerAndStreamStoreLinesLandInTheBrainsLog)
{
    RunningBrain running(verbose);
    EXPECT_NE(running.log.output().find(usageLedgerLine(running)), std::string::npos) << running.log.output();
    EXPECT_TRUE(running.waitForLog("[Stream] Ready — 0 recent events buffered")) << running.log.output();
}

TEST(LibraryLogWiringTest, TheNewestBrainTakesLibraryLinesUntilItStops)
{
    auto first = std::make_unique<RunningBrain>(verbose);
    {
        RunningBrain second(verbose);
        EXPECT_NE(second.log.output().find(usageLedgerLine(second)), std::string::npos);
        EXPECT_EQ(first->log.output().find(second.data.path()), std::string::npos);

        base::KIVLog::warn("while both run", "Probe");
        EXPECT_EQ(second.log.occurrences("[Brain.WARN] [Probe] while both run"), 1u);
        EXPECT_EQ(first->log.occurrences("while both run"), 0u);
    }
    // The second brain took only its own sink with it.
    base::KIVLog::error("after the second stopped", "Probe");
    EXPECT_EQ(first->log.occurrences("[Brain.ERROR] [Probe] after the second stopped"), 1u);
    first.reset();

    // With no brain to take them, lines keep the brain's style: one style
    // before, during and after.
    testing::internal::CaptureStderr();
    base::KIVLog::info("no brain left", "Probe");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.INFO] [Probe] no brain left\n");
}

} // namespace
} // namespace kiv::brain::test
