/*
 * Checks how the daily chat budget is read from text and when spending reaches it. The store tests
 * log calls to a UsageStore whose clock the fixture controls, then ask ChatSpendCap for the day's
 * total or for the refusal text. The time zone is fixed, so the start of the local day is known.
 */
#include "KivBrain/Chat/Policy/DailyChatSpendCap.h"

#include "KivTestSupport/TempDir.h"
#include "KivUsage/UsageStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

namespace kiv::brain {

using namespace chat;
namespace {

using Clock = ChatSpendCap::Clock;
using namespace std::chrono_literals;

TEST(ChatSpendCapTest, ReadsTheBudgetAsTheVariableSetsIt)
{
    struct Case {
        std::string value;
        double budget;
    };
    // Text that isn't a number from end to end, even by one space, falls back to 5.0. A number
    // that can't be a budget, such as -3 or nan, gives 0, which refuses nothing.
    const Case cases[] = {
        { "2.5", 2.5 },
        { "0", 0.0 },
        { "+7", 7.0 },
        { "1e1", 10.0 },
        { "-3", 0.0 },
        { "nan", 0.0 },
        { " 3", 5.0 },
        { "\t3", 5.0 },
        { "3 ", 5.0 },
        { "10 dollars", 5.0 },
        { "3,5", 5.0 },
        { "", 5.0 },
        { "abc", 5.0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatSpendCap::budgetFrom(c.value), c.budget) << '"' << c.value << '"';
    EXPECT_EQ(ChatSpendCap::budgetFrom(std::nullopt), 5.0);
}

class ChatSpendCapStoreTest : public testing::Test {
protected:
    ChatSpendCapStoreTest()
        : m_zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3")
    {
        // m_zone has already set TZ, and the C library must read it before mktime converts 9:00
        // local time.
        tzset();
        std::tm parts {};
        parts.tm_year = 2026 - 1900;
        parts.tm_mon = 2;
        parts.tm_mday = 7;
        parts.tm_hour = 9;
        // Lets mktime decide on summer time. Month 2 is March, counted from 0, and the 7th lies
        // before the change on its last Sunday, so standard time applies.
        parts.tm_isdst = -1;
        m_today = Clock::from_time_t(std::mktime(&parts));
        m_now = m_today;
        m_store = std::make_unique<usage::UsageStore>(m_dir.file("usage.db"), [this] { return m_now; });
        m_store->initialize();
    }

    // The store takes its time from m_now, so the clock is moved for this one call and then set
    // back to today.
    void spend(std::string_view source, double usd, Clock::time_point when)
    {
        m_now = when;
        m_store->logCall("claude-sonnet-4-6", 1, 1, usd, std::nullopt, std::nullopt, source);
        m_now = m_today;
    }

    // Destroyed after m_zone, so the C library rereads the restored zone.
    struct ZoneReload {
        ~ZoneReload() { tzset(); }
    } m_zoneReload;
    kiv::test::TempDir m_dir;
    kiv::test::ScopedEnv m_zone;
    Clock::time_point m_today;
    Clock::time_point m_now;
    std::unique_ptr<usage::UsageStore> m_store;
};

TEST_F(ChatSpendCapStoreTest, CountsTodaysChatSourcesOnly)
{
    spend("chat", 1.00, m_today - 1h);
    spend("chat-ios", 0.50, m_today - 2h);
    spend("chat-desktop", 0.25, m_today);
    spend("chat-web", 0.75, m_today);
    spend("memory-worker", 9.00, m_today);
    spend("chat", 4.00, m_today - 9h - 1s); // yesterday, just before local midnight

    // 1.00 + 0.50 + 0.25 + 0.75 = 2.50. The 9.00 is left out for its source and the 4.00 for its
    // day, as 9:00 less 9 h 1 s is 23:59:59.
    EXPECT_DOUBLE_EQ(ChatSpendCap::todaysChatSpendUSD(*m_store, m_now), 2.50);
}

TEST_F(ChatSpendCapStoreTest, RefusesOnceTheBudgetIsReached)
{
    spend("chat", 2.50, m_today);
    // Reaching the budget is enough: 2.50 spent is refused at 2.50 but not at 2.51.
    EXPECT_EQ(ChatSpendCap::refusal(*m_store, m_now, 2.5),
        "Daily chat budget reached ($2.50 / $2.50). Use a local model, or raise KIV_DAILY_CHAT_BUDGET_USD.");
    EXPECT_EQ(ChatSpendCap::refusal(*m_store, m_now, 2.51), std::nullopt);
    spend("chat", 1000, m_today);
    // A budget of 0 turns the cap off, even with 1002.50 spent.
    EXPECT_EQ(ChatSpendCap::refusal(*m_store, m_now, 0), std::nullopt);
}

// Figures a cent would round to nothing keep their digits: "$0.00 / $0.00"
// tells a person nothing about what was spent or allowed.
TEST_F(ChatSpendCapStoreTest, TheRefusalShowsFiguresUnderACentWithTheirDigits)
{
    spend("chat", 0.004, m_today);
    EXPECT_EQ(ChatSpendCap::refusal(*m_store, m_now, 0.001),
        "Daily chat budget reached ($0.0040 / $0.0010). Use a local model, or raise KIV_DAILY_CHAT_BUDGET_USD.");
    // Four decimals would show this budget as 0.0000, so it gets a fifth.
    EXPECT_EQ(ChatSpendCap::refusal(*m_store, m_now, 0.00001),
        "Daily chat budget reached ($0.0040 / $0.00001). Use a local model, or raise KIV_DAILY_CHAT_BUDGET_USD.");
}

} // namespace
} // namespace kiv::brain
