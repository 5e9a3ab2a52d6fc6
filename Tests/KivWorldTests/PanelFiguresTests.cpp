// The mesh panel's figures without Qt.

#include "KivWorldCore/PanelFigures.h"

#include <gtest/gtest.h>

namespace kiv::world {
namespace {

TEST(PanelFiguresTest, TheMeshShareRoundsHalvesAwayFromZeroAndAnEmptyLibraryShowsNone)
{
    // One of eight is 12.5 percent, which goes up to 13; rounding halves to even would give 12. A
    // total of zero gives 0 instead of a division by it, and 3 of 2 stays at 150.
    EXPECT_EQ(meshPercentage(8, 1), 13);
    EXPECT_DOUBLE_EQ(meshRatio(8, 1), 0.125);
    EXPECT_EQ(meshPercentage(0, 3), 0);
    EXPECT_DOUBLE_EQ(meshRatio(0, 3), 0);
    EXPECT_EQ(meshPercentage(2, 3), 150) << "not capped";
}

TEST(PanelFiguresTest, RelativeTimesFollowTheirBorders)
{
    struct Case {
        long long seconds;
        const char* text;
    };
    // Each border is tested from both sides where it matters: 4 is still "now" and 5 is counted.
    // Units are cut, not rounded, so 119 seconds are one minute, and a time in the future reads
    // "now".
    for (const auto& [seconds, text] : std::vector<Case> { { -30, "now" }, { 4, "now" }, { 5, "5s ago" }, { 59, "59s ago" }, { 60, "1m ago" },
             { 119, "1m ago" }, { 3600, "1h ago" }, { 86399, "23h ago" }, { 86400, "1d ago" }, { 172800, "2d ago" } })
        EXPECT_EQ(relativeTime(seconds), text) << seconds;
}

TEST(PanelFiguresTest, ComputeCountsEveryPeerAsANodeWithThisMachinesCores)
{
    PeerCapabilities three { { "a", {} }, { "b", {} }, { "c", {} } };
    EXPECT_EQ(meshComputeText(three.size(), capabilityCount(three)), "+3 nodes \u00B7 0 caps");
    // Three peers and this machine at 4 cores each make 16 cores, 16 / 4 = 4.0 times the local
    // ones.
    EXPECT_EQ(scaleText(computeMultiplier(4, three.size())), "4.0\u00D7");
    EXPECT_EQ(meshComputeText(1, 1), "+1 node \u00B7 1 cap");
    EXPECT_EQ(meshComputeText(0, 0), "standalone");
    EXPECT_EQ(scaleText(computeMultiplier(4, 0)), "1.0\u00D7");
    EXPECT_EQ(localComputeText(10, 16.0), "10 cores \u00B7 16 GB");
    EXPECT_EQ(capabilityIcon("llm_inference"), "\U0001F9E0");
    // Names are matched with their case, so this one gets the same fallback icon as an unknown
    // capability.
    EXPECT_EQ(capabilityIcon("LLM_INFERENCE"), "\u26A1");
    EXPECT_EQ(capabilityIcon("teleport"), "\u26A1");
    EXPECT_EQ(activitySymbol(ActivityKind::disconnection), "wifi.slash");
}

} // namespace
} // namespace kiv::world
