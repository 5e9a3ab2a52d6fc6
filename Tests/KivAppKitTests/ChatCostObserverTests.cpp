/*
 * Checks the cost figure shown for a chosen time window against a real usage database. For windows
 * over the ledger, the observer requests a sum and the answer arrives through the main queue, so
 * the figure changes only when the test runs that queue. "This Chat" without a chat id instead
 * adds up the turns reported to finalize(), with no queue involved. The chosen window is kept in
 * the settings and read back when an observer is built.
 */
#include "KivAppKitQt/ChatCostObserver.h"
#include "KivTestSupport/TempDir.h"
#include "KivUsage/UsageStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kiv::appkit {
namespace {

using namespace std::chrono_literals;

// Each combination of these three has a different sum, so a wrong figure tells which calls were
// counted. All are exact in binary, so adding them brings no rounding.
constexpr double kOldCost = 1.5;
constexpr double kTodayCost = 0.25;
constexpr double kChatCost = 0.125;

// A usage ledger with one call of 40 days ago and two of now (one of them in
// chat "c1"), and a settings file of its own.
struct Ledger {
    kiv::test::TempDir folder;
    usage::UsageStore store { folder.file("usage/usage.db") };
    defaults::UserDefaults settings { folder.file("settings.json") };
    ManualMainQueue mainQueue;

    Ledger()
    {
        store.initialize();
        // A second store on the same database whose clock runs 40 days behind. That is longer than
        // any month, so its call falls outside every window but "All Time".
        usage::UsageStore past(store.dbPath(), [] { return std::chrono::system_clock::now() - std::chrono::days(40); });
        past.initialize();
        past.logCall("claude-test", 10, 10, kOldCost, std::nullopt, std::nullopt, "chat");
        store.logCall("claude-test", 10, 10, kTodayCost, std::nullopt, std::nullopt, "chat");
        store.logCall("claude-test", 10, 10, kChatCost, std::nullopt, std::string("c1"), "chat");
    }

    std::unique_ptr<ChatCostObserver> observe() { return std::make_unique<ChatCostObserver>(store, settings, mainQueue); }
};

TEST(ChatCostObserverTest, AFreshInstallationShowsTheAllTimeTotalAndEachWindowReadsItsOwnSum)
{
    Ledger ledger;
    auto observer = ledger.observe();
    EXPECT_EQ(observer->timeWindow(), CostTimeWindow::allTime);
    EXPECT_EQ(observer->turnCostUSD(), 0);
    // Building the observer has already queued one answer; until it runs, the figure is 0.
    ledger.mainQueue.runOne();
    EXPECT_DOUBLE_EQ(observer->turnCostUSD(), kOldCost + kTodayCost + kChatCost);

    const std::pair<CostTimeWindow, double> windows[] = {
        { CostTimeWindow::today, kTodayCost + kChatCost },
        { CostTimeWindow::thisWeek, kTodayCost + kChatCost },
        { CostTimeWindow::thisMonth, kTodayCost + kChatCost },
        { CostTimeWindow::allTime, kOldCost + kTodayCost + kChatCost },
    };
    for (const auto& [window, figure] : windows) {
        observer->setTimeWindow(window);
        ledger.mainQueue.runOne();
        EXPECT_DOUBLE_EQ(observer->turnCostUSD(), figure) << rawValue(window);
    }
    // The setting holds the label text of the window set last.
    EXPECT_EQ(ledger.settings.stringForKey(ChatCostObserver::kTimeWindowKey), "All Time");
    EXPECT_EQ(observer->timeWindows(), QStringList({ "This Chat", "Today", "This Week", "This Month", "All Time" }));
}

TEST(ChatCostObserverTest, ThisChatSumsReportedTurnsUntilAChatIdIsSetAndAnUnknownStoredWindowCountsAsThisChat)
{
    Ledger ledger;
    // Stored text that matches no window gives "This Chat", whereas no stored text at all gives
    // "All Time".
    ASSERT_TRUE(ledger.settings.setString(ChatCostObserver::kTimeWindowKey, "Fortnight"));
    auto observer = ledger.observe();
    EXPECT_EQ(observer->timeWindow(), CostTimeWindow::thisChat);
    EXPECT_EQ(observer->timeWindowLabel(), "This Chat");
    QSignalSpy changes(observer.get(), &ChatCostObserver::turnCostUSDChanged);

    observer->startTurn();
    observer->finalize(0.01, "claude-test", 10, 20, std::nullopt);
    observer->finalize(0.02, "claude-test", 10, 20, std::string("scout"));
    EXPECT_DOUBLE_EQ(observer->turnCostUSD(), 0.03);
    // One signal per finalize() and none from startTurn(). The turn reported for "scout" is added
    // like the other: 0.01 + 0.02 = 0.03.
    EXPECT_EQ(changes.count(), 2);

    // With a chat id the figure comes from the ledger, 0.125 for "c1", and replaces the running
    // sum instead of adding to it.
    observer->setChatId(std::string("c1"));
    ledger.mainQueue.runOne();
    EXPECT_DOUBLE_EQ(observer->turnCostUSD(), kChatCost);
    // Without an id the running sum is back at once, with no answer to wait for. It was kept
    // meanwhile, and starting another turn does not clear it.
    observer->setChatId(std::nullopt);
    EXPECT_DOUBLE_EQ(observer->turnCostUSD(), 0.03);
    observer->startTurn();
    EXPECT_DOUBLE_EQ(observer->turnCostUSD(), 0.03);
    EXPECT_EQ(ledger.mainQueue.pending(), 0u);
    // The unreadable text stays stored until the window is set.
    EXPECT_EQ(ledger.settings.stringForKey(ChatCostObserver::kTimeWindowKey), "Fortnight");
    observer->setTimeWindowLabel(QStringLiteral("Today"));
    EXPECT_EQ(ledger.settings.stringForKey(ChatCostObserver::kTimeWindowKey), "Today");
    ledger.mainQueue.runOne();
    EXPECT_DOUBLE_EQ(observer->turnCostUSD(), kTodayCost + kChatCost);
}

TEST(ChatCostObserverTest, WhenRefreshesOverlapOnlyTheNewestAnswerIsShown)
{
    Ledger ledger;
    auto observer = ledger.observe();
    QSignalSpy changes(observer.get(), &ChatCostObserver::turnCostUSDChanged);
    // The start-up "All Time" sum is still on its way when the window changes.
    observer->setTimeWindow(CostTimeWindow::today);
    // Both answers are delivered, but only the one for "Today" may change the figure, hence a
    // single signal.
    ledger.mainQueue.runOne();
    ledger.mainQueue.runOne();
    EXPECT_DOUBLE_EQ(observer->turnCostUSD(), kTodayCost + kChatCost);
    EXPECT_EQ(changes.count(), 1);
    // An answer that arrives after the observer is gone is dropped.
    observer->setTimeWindow(CostTimeWindow::allTime);
    // The queue still holds the answer when the observer is destroyed, so its callback must notice
    // that and touch nothing.
    observer.reset();
    ledger.mainQueue.drain();
}

} // namespace
} // namespace kiv::appkit
