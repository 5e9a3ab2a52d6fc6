// The cost figure as the desktop shows it, over the ledger the running brain
// writes: one cloud turn against the fake Messages API, then the observer
// reads the same usage.db.

#include "KivBase/Files.h"
#include "KivSQLite/Database.h"
#include "MessagesAPIWire.h"
#include "RunningBrain.h"

#include "KivAppKitQt/ChatCostObserver.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivUsage/UsageStore.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

namespace wire = messages;

constexpr std::string_view cloudModel = "claude-sonnet-4-6";

// Reads the cost straight from the table, independently of the usage store, so the test has a
// second source to compare with. Any failure, including a table without rows, gives -1, which the
// caller's check for a positive cost catches. Only the first row is read, which is enough for a
// ledger holding a single call.
double recordedCost(const std::string& databasePath)
{
    auto database = sqlite::Database::open(databasePath);
    if (!database)
        return -1;
    auto row = (*database)->prepare("SELECT cost_usd FROM api_calls");
    if (!row)
        return -1;
    auto step = row->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return -1;
    return row->columnDouble(0);
}

TEST(CostObserverWiringTest, TodaysFigureIsTheCostTheBrainRecordedForACloudTurn)
{
    kiv::test::ScopedEnv key("ANTHROPIC_API_KEY", "sk-test-key");
    // Puts the agent's file into the brain's data folder, since the turn below names "scout" as
    // its agent.
    RunningBrain running({ .script = [](RunningBrain& brain) {
        std::filesystem::create_directories(brain.data.path() + "/agents");
        nlohmann::json agent { { "id", "scout" }, { "displayName", "Scout" }, { "description", "" }, { "voice", "v" }, { "preferredModel", cloudModel },
            { "personaPrompt", "You help." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } };
        EXPECT_TRUE(kiv::base::writeFileAtomically(brain.data.path() + "/agents/scout.json", agent.dump()));
    } });
    // The reply has to be queued before chat() is called, because the turn consumes it.
    running.scriptMessages({ wire::messageStart(1000) + wire::textBlock(0, { "Hello from the cloud" }) + wire::messageEnd("end_turn", 500) });

    nlohmann::json turn { { "model", cloudModel }, { "agentId", "scout" }, { "client", "desktop" },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", "hi" } } }) } };
    auto events = running.chat(turn);
    ASSERT_FALSE(events.empty());
    auto ledgerPath = running.data.path() + "/usage/usage.db";
    auto cost = recordedCost(ledgerPath);
    ASSERT_GT(cost, 0) << nlohmann::json(events).dump();

    // The desktop's composition root opens the ledger and hands it over;
    // answers come back through the application's event loop.
    int argc = 1;
    // Qt keeps referring to argc and argv for as long as the application object lives, so they are
    // locals declared before it.
    char name[] = "KivAppKitQtTests";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    appkit::QtMainQueue mainQueue(app);
    usage::UsageStore ledger(ledgerPath);
    ledger.initialize();
    kiv::test::TempDir settingsFolder;
    defaults::UserDefaults settings(settingsFolder.file("settings.json"));
    // Stored before the observer is built, because it reads its window at that moment; without it
    // the figure would cover all time.
    ASSERT_TRUE(settings.setString(appkit::ChatCostObserver::kTimeWindowKey, "Today"));
    appkit::ChatCostObserver observer(ledger, settings, mainQueue);

    // Attaching the spy after the observer was built misses nothing: the answer is delivered by
    // the event loop, which first runs inside wait().
    QSignalSpy figure(&observer, &appkit::ChatCostObserver::turnCostUSDChanged);
    // wait() runs the event loop until the signal arrives or the limit passes, and returns false
    // in the latter case.
    ASSERT_TRUE(figure.wait(static_cast<int>(std::chrono::milliseconds(RunningBrain::waitLimit).count())));
    EXPECT_DOUBLE_EQ(observer.turnCostUSD(), cost);
}

} // namespace
} // namespace kiv::brain::test
