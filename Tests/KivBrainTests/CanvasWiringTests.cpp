// The canvas in the running program: opened on the data folder at start
// with its saved history, served on the program's main queue, and given the
// tool bootstrap's indexer and creations hook.

#include "KivCanvas/CanvasPersistence.h"
#include "KivCanvas/CanvasStore.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

TEST(CanvasWiringTest, StartUpLoadsTheSavedHistoryAndTheBrainRecordsIntoIt)
{
    RunningBrain running({ .script = [](RunningBrain& brain) {
        auto persistence = canvas::CanvasPersistence::create(canvas::CanvasStorePaths::forDirectory(brain.data.path()));
        ASSERT_TRUE(persistence);
        for (int i = 0; i < 3; ++i) {
            canvas::CanvasHistoryEntry entry;
            entry.title = "saved " + std::to_string(i);
            entry.content = "<p>saved</p>";
            entry.timestamp = time::Clock::now() - std::chrono::hours(i + 1);
            ASSERT_TRUE((*persistence)->writeEntry(entry));
        }
    } });
    ASSERT_TRUE(running.waitForLog("CanvasStore: loaded 3 history entries from " + running.data.path() + "/canvas/entries"));

    auto& canvas = *running.brain->context().canvas;
    auto store = canvas.store;
    auto hooked = canvas.mainQueue->runAndWait([store] {
        EXPECT_EQ(store->historyEntries->front().title, "saved 0");
        return store->historyEntries->size() == 3 && store->artifactIndexer && store->creationsHook;
    });
    EXPECT_TRUE(hooked) << "the bootstrap's hooks are installed on the store";

    canvas::CanvasHistoryEntry recorded;
    recorded.title = "new";
    recorded.content = "<svg/>";
    recorded.timestamp = time::Clock::now();
    canvas.mainQueue->runAndWait([store, recorded] { store->recordEntry(recorded); });
    EXPECT_TRUE(std::filesystem::exists(running.data.path() + "/canvas/entries/" + recorded.id.text() + ".json"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(running.data.path() + "/backups/canvas"), std::filesystem::directory_iterator()), 2)
        << "the day's snapshot and its marker";
}

} // namespace
} // namespace kiv::brain::test
