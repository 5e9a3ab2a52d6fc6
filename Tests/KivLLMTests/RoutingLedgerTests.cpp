/*
 * Drives the routing ledger with a clock that the test moves by hand, then checks the chunk that
 * the tool progress reporter emits. Entries are appended by record, which also drops those past
 * the retention time; the reading methods do not prune, so what they return depends on when
 * something was last recorded or reconfigured.
 */
#include "KivLLM/RoutingLedger.h"
#include "KivLLM/ToolProgressReporter.h"

#include "KivBase/NlohmannJson.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <gtest/gtest.h>

namespace kiv::llm {
namespace {

using namespace std::chrono_literals;

class RoutingLedgerTest : public testing::Test {
protected:
    // The ledger's clock reads this member through the fixture, so adding to it moves time forward
    // without waiting. The retention of 60 is in seconds.
    RoutingLedger::Clock::time_point m_now { RoutingLedger::Clock::time_point { 1'000'000s } };
    RoutingLedger m_ledger { RoutingLedger::Configuration { 60 }, [this] { return m_now; } };
};

TEST_F(RoutingLedgerTest, EmptyJournal)
{
    // With nothing recorded the local share is 100 percent, not a division by zero.
    EXPECT_EQ(m_ledger.stats(), (RoutingLedger::DailyStats { 0, 0, 0, 100 }));
    EXPECT_TRUE(m_ledger.providerBreakdown().empty());
    EXPECT_TRUE(m_ledger.recentEntries(5).empty());
    EXPECT_EQ(m_ledger.count(), 0);
}

TEST_F(RoutingLedgerTest, CountsLocalShareAndProviders)
{
    m_ledger.record("ollama", true, "vello", 10);
    m_ledger.record("anthropic", false, "vello", 20);
    m_ledger.record("ollama", true, "drevn", 30);
    // Two local calls of three are 66.67 percent, and the share is cut down to 66, not rounded up.
    EXPECT_EQ(m_ledger.stats(), (RoutingLedger::DailyStats { 3, 2, 1, 66 }));
    EXPECT_EQ(m_ledger.providerBreakdown(), (std::map<std::string, int64_t> { { "anthropic", 1 }, { "ollama", 2 } }));

    EXPECT_TRUE(m_ledger.recentEntries(0).empty());
    // The newest entries are chosen but returned oldest first, so "anthropic" comes before the
    // last "ollama".
    const auto lastTwo = m_ledger.recentEntries(2);
    ASSERT_EQ(lastTwo.size(), 2u);
    EXPECT_EQ(lastTwo[0].provider, "anthropic");
    EXPECT_EQ(lastTwo[1], (RoutingLedger::Entry { m_now, "ollama", true, "drevn", 30 }));
    EXPECT_EQ(m_ledger.recentEntries(10).size(), 3u);

    m_ledger.reset();
    EXPECT_EQ(m_ledger.count(), 0);
    m_ledger.record("x", false, "a", 1);
    // At 59 seconds "x" is still inside the 60-second retention, so both entries remain.
    m_now += 59s;
    m_ledger.record("y", false, "a", 1);
    EXPECT_EQ(m_ledger.count(), 2) << "reset keeps the retention";
}

TEST_F(RoutingLedgerTest, AgedEntriesStayCountedUntilTheNextPrune)
{
    m_ledger.record("old", true, "a", 1);
    m_now += 61s;
    // Already 61 seconds old, the entry is still counted because stats does not prune; the next
    // record call removes it.
    EXPECT_EQ(m_ledger.stats().total, 1);
    m_ledger.record("new", false, "a", 1);
    EXPECT_EQ(m_ledger.count(), 1);
    EXPECT_EQ(m_ledger.recentEntries(5).front().provider, "new");

    // An entry exactly at the cutoff goes too.
    m_now += 60s;
    m_ledger.record("newest", false, "a", 1);
    EXPECT_EQ(m_ledger.count(), 1);
}

TEST_F(RoutingLedgerTest, ShorterRetentionDropsAtOnce)
{
    m_ledger.record("a", true, "x", 1);
    m_now += 10s;
    m_ledger.record("b", true, "x", 1);
    m_now += 1s;
    // At this moment "a" is 11 seconds old and "b" is 1, so a retention of 5 drops "a" without
    // waiting for another record.
    m_ledger.setConfiguration({ 5 });
    EXPECT_EQ(m_ledger.count(), 1);
}

TEST(ToolProgressReporterTest, SendsOneCompletionChunk)
{
    std::vector<std::string> sent;
    const ToolProgressReporter reporter { "web_fetch", [&](const std::string& chunk) { sent.push_back(chunk); } };
    // Taken before the report and cut to whole seconds like the chunk's own time, so "created"
    // cannot be smaller while the clock runs forward.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    reporter.report("Fetching page 2");
    ASSERT_EQ(sent.size(), 1u);
    // The callback gets bare JSON; any event-stream framing is left to whoever sends it on.
    EXPECT_EQ(sent[0].find("data:"), std::string::npos);
    EXPECT_EQ(sent[0].find('\n'), std::string::npos) << "compact JSON, escaped line breaks";

    const auto chunk = nlohmann::json::parse(sent[0]);
    KIV_GCC_JSON_COMPARE_BEGIN
    EXPECT_EQ(chunk["id"], "progress-web_fetch");
    KIV_GCC_JSON_COMPARE_END
    EXPECT_EQ(chunk["object"], "chat.completion.chunk");
    EXPECT_GE(chunk["created"].get<int64_t>(), before);
    const nlohmann::json expectedChoices = nlohmann::json::array(
        { { { "index", 0 }, { "delta", { { "content", "\nFetching page 2\n" } } }, { "finish_reason", nullptr } } });
    EXPECT_EQ(chunk["choices"], expectedChoices);

    // These bytes are not valid UTF-8, so they cannot be written as JSON. The reporter must
    // swallow that error and not call the callback.
    reporter.report("\xff\xfe");
    EXPECT_EQ(sent.size(), 1u) << "an unserialisable message sends nothing";

    EXPECT_EQ(ToolProgressReporter::silent().toolName, "silent");
    ToolProgressReporter::silent().report("ignored");
}

} // namespace
} // namespace kiv::llm
