/*
 * Checks the token tracker's dashboard figures: records go in with a time and counts, and a
 * snapshot taken for a given moment sums them by age, by agent and by day. The tests pass the same
 * moment to both steps, so the ages are exact.
 */
#include "KivUsage/TokenTracker.h"

#include "KivUsage/LocalCalendar.h"

#include <gtest/gtest.h>

namespace kiv::usage {
namespace {

using Clock = TokenTracker::Clock;
using namespace std::chrono_literals;

TEST(TokenTrackerTest, EmptySnapshotHasZerosAndSevenLabelledDays)
{
    TokenTracker tracker("/nonexistent/usage");
    EXPECT_EQ(tracker.storePath(), "/nonexistent/usage/token_usage.jsonl");
    auto now = Clock::now();
    auto snapshot = tracker.dashboardSnapshot(now);
    EXPECT_EQ(snapshot.dailyTokens, 0);
    EXPECT_EQ(snapshot.weeklyTokens, 0);
    EXPECT_EQ(snapshot.monthlyTokens, 0);
    EXPECT_EQ(snapshot.monthlyCost, 0.0);
    EXPECT_TRUE(snapshot.perAgent.empty());
    ASSERT_EQ(snapshot.dailyHistory.size(), 7u);
    auto today = LocalCalendar::startOfDay(now);
    for (int day = 0; day < 7; ++day) {
        // Index 0 is six days ago and index 6 is today.
        EXPECT_EQ(snapshot.dailyHistory[day].date, LocalCalendar::monthDayLabel(*LocalCalendar::addingDays(today, day - 6)));
        EXPECT_EQ(snapshot.dailyHistory[day].tokens, 0);
    }
    EXPECT_EQ(snapshot.dailyHistory[6].date.size(), 5u);
}

TEST(TokenTrackerTest, PricesByExactPrefixOrDefaultRates)
{
    TokenTracker tracker("/u");
    auto now = Clock::now();
    // The stored total of 5 disagrees with the two million tokens on purpose: cost comes from
    // input and output, the token sums from the stored total.
    tracker.record({ "vello", now - 1s, 1'000'000, 1'000'000, 5, "claude-3-opus-20240229" });
    auto snapshot = tracker.dashboardSnapshot(now);
    EXPECT_DOUBLE_EQ(snapshot.monthlyCost, 90.00);
    EXPECT_EQ(snapshot.dailyTokens, 5) << "totalTokens is added as stored";

    EXPECT_DOUBLE_EQ(TokenTracker::rates("gpt-4o-mini").input, 0.15);
    EXPECT_DOUBLE_EQ(TokenTracker::rates("deepseek-chat-2025").output, 1.10);
    // An unknown model is charged the default rates, not zero.
    EXPECT_DOUBLE_EQ(TokenTracker::rates("llama3.2:3b").input, 3.00);
    EXPECT_DOUBLE_EQ(TokenTracker::rates("llama3.2:3b").output, 15.00);
}

// The record of 8 days ago misses the week but counts in the month, so 10 + 100 gives 110; the one
// of 31 days ago counts nowhere, and its agent is absent. Agents come with the largest first.
TEST(TokenTrackerTest, WindowsCountByAge)
{
    TokenTracker tracker("/u");
    auto now = Clock::now();
    auto eightDaysAgo = *LocalCalendar::addingDays(now, -8);
    auto thirtyOneDaysAgo = *LocalCalendar::addingDays(now, -31);
    tracker.record({ "a", now - 1s, 0, 0, 10, "m" });
    tracker.record({ "b", eightDaysAgo, 0, 0, 100, "m" });
    tracker.record({ "c", thirtyOneDaysAgo, 0, 0, 1000, "m" });
    auto snapshot = tracker.dashboardSnapshot(now);
    EXPECT_EQ(snapshot.dailyTokens, 10);
    EXPECT_EQ(snapshot.weeklyTokens, 10);
    EXPECT_EQ(snapshot.monthlyTokens, 110);
    ASSERT_EQ(snapshot.perAgent.size(), 2u);
    EXPECT_EQ(snapshot.perAgent[0].id, "b");
    EXPECT_EQ(snapshot.perAgent[1].id, "a");
    // Summed over all days because just after midnight a record one second old belongs to
    // yesterday.
    std::int64_t inHistory = 0;
    for (const auto& day : snapshot.dailyHistory)
        inHistory += day.tokens;
    EXPECT_EQ(inHistory, 10);
}

} // namespace
} // namespace kiv::usage
