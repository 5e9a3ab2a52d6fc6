/*
 * Logs requests into an in-memory audit and checks what its lists and totals report. Entries and
 * running totals are separate: the list is capped while the totals go on counting, and the daily
 * figures depend on a clock that a test can supply and move by hand. Clearing resets both.
 */
#include "KivSafety/DataFlowAudit.h"

#include <gtest/gtest.h>

using namespace kiv::safety;
using namespace std::chrono_literals;

namespace {

// The returned function reads this object through its pointer, so the clock must outlive the audit
// and stay in place. Moving now forward takes effect at the audit's next reading.
struct ManualClock {
    kiv::time::TimePoint now { kiv::time::Clock::now() };
    DataFlowAudit::Clock function() { return [this] { return now; }; }
};

} // namespace

// One entry more than the cap is logged: the list stays at 1000 although 5000 are asked for, and
// the total says 1001.
TEST(DataFlowAudit, KeepsTheNewestThousandButCountsEveryRequest)
{
    DataFlowAudit audit;
    for (int index = 0; index < 1001; ++index)
        audit.log("cloud", "/v1/messages", {}, 0, "shielded", 0, "standard");
    EXPECT_EQ(audit.getRecent(5000).size(), 1000u);
    EXPECT_EQ(audit.getSummary().totalRequests, 1001);
}

TEST(DataFlowAudit, OnlyPassedCountsAsUnprotected)
{
    DataFlowAudit audit;
    audit.log("cloud", "/a", { "email" }, 3, "passed", 0, "off");
    EXPECT_EQ(audit.getSummary().totalPIIProtected, 0);
    // The comparison with "passed" is exact, so an empty action and "Passed" count as protected.
    // Detected items add up to 3 + 1 + 1 + 1 = 6, of which the last three are protected.
    for (const std::string action : { "", "Passed", "pseudonymized" })
        audit.log("cloud", "/a", { "email" }, 1, action, 0, "standard");
    AuditSummary summary = audit.getSummary();
    EXPECT_EQ(summary.totalPIIDetected, 6);
    EXPECT_EQ(summary.totalPIIProtected, 3);
    EXPECT_EQ(summary.perProvider["cloud"], (ProviderStats { 4, 6, 3 }));
}

TEST(DataFlowAudit, RecentAndByProviderKeepLogOrder)
{
    DataFlowAudit audit;
    for (const std::string provider : { "a", "b", "a" })
        audit.log(provider, "/x", {}, 0, "passed", 0, "off");
    EXPECT_TRUE(audit.getRecent(0).empty());
    std::vector<AuditEntry> all = audit.getRecent(5);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].provider, "b");
    // A limit of one picks the newest match, the third entry, and not the first one logged for
    // "a". Ids are compared because the two entries are otherwise alike.
    EXPECT_EQ(audit.getByProvider("a", 1).front().id, all[2].id);
    EXPECT_TRUE(audit.getByProvider("A", 10).empty());
}

TEST(DataFlowAudit, SummaryCoversTheLastDayOnly)
{
    ManualClock clock;
    DataFlowAudit audit(clock.function());
    // With nothing detected the rate is 100, which avoids dividing by zero.
    EXPECT_EQ(audit.getSummary().last24hProtectionRate, 100.0);
    audit.log("cloud", "/x", {}, 10, "shielded", 2, "strict"); // will be exactly one day old
    clock.now += 1s;
    audit.log("cloud", "/x", {}, 4, "passed", 0, "off");
    audit.log("cloud", "/x", {}, 6, "shielded", 0, "standard");
    // The first entry is now 1 + 86,399 = 86,400 seconds old and falls outside the window; the
    // other two are one second younger and stay in. The rate is 6 of 10 items, or 60 percent,
    // while the overall total still counts three requests.
    clock.now += 86'399s;
    AuditSummary summary = audit.getSummary();
    EXPECT_EQ(summary.last24hRequests, 2);
    EXPECT_EQ(summary.last24hPIIDetected, 10);
    EXPECT_EQ(summary.last24hPIIProtected, 6);
    EXPECT_DOUBLE_EQ(summary.last24hProtectionRate, 60.0);
    EXPECT_EQ(summary.totalRequests, 3);

    nlohmann::json encoded = audit.getRecent(1).front();
    EXPECT_EQ(encoded["action"], "shielded");
    EXPECT_EQ(encoded["id"].get<std::string>().size(), 36u);

    audit.clear();
    summary = audit.getSummary();
    EXPECT_EQ(summary.totalRequests, 0);
    EXPECT_TRUE(summary.perProvider.empty());
    EXPECT_TRUE(audit.getRecent(10).empty());
}
