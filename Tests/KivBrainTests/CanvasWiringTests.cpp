// The canvas in the running program: opened on the data folder at start
// with its saved history, served on the program's main queue, and given the
// tool bootstrap's indexer and creations hook.

#include "KivBase/Files.h"
#include "KivBase/Uuid.h"
#include "KivBrain/Assembly/ChatAssembly.h"
#include "KivBrain/TurnRunner.h"
#include "KivCanvas/CanvasPersistence.h"
#include "KivCanvas/CanvasStore.h"
#include "KivNotifications/NotificationCenter.h"
#include "RunningBrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::brain::test {
namespace {

// Seeds the data folder, starts the program on it, and then checks three things: the history is
// loaded, leftover temporary files are gone, and a newly recorded entry reaches the disk and the
// backups.
TEST(CanvasWiringTest, StartUpLoadsTheSavedHistoryAndTheBrainRecordsIntoIt)
{
    RunningBrain running({ .script = [](RunningBrain& brain) {
        auto persistence = canvas::CanvasPersistence::create(canvas::CanvasStorePaths::forDirectory(brain.data.path()));
        ASSERT_TRUE(persistence);
        for (int i = 0; i < 3; ++i) {
            canvas::CanvasHistoryEntry entry;
            entry.title = "saved " + std::to_string(i);
            entry.content = "<p>saved</p>";
            // Entry 0 is one hour old, entry 1 two and entry 2 three, so "saved 0" is the newest
            // and must come first once loaded.
            entry.timestamp = time::Clock::now() - std::chrono::hours(i + 1);
            ASSERT_TRUE((*persistence)->writeEntry(entry));
        }
        // What writes killed between writing and renaming left behind.
        ASSERT_TRUE(base::writeFileAtomically(brain.data.path() + "/canvas/entries/" + Uuid::random().text() + ".json.tmp-Qw3rT6", "{\"ti"));
        // The folder is made here because the leftover file below has to be in place before the
        // program looks at it.
        ASSERT_TRUE(base::createDirectories(brain.data.path() + "/agents"));
        ASSERT_TRUE(base::writeFileAtomically(brain.data.path() + "/agents/vello.json.tmp-Qw3rT6", "{\"id\":"));
    },
        // How many entries the store loaded is a debug line.
        .verbosity = Verbosity::verbose });
    // Waiting for this line also shows that the half-written file was not counted: three entries
    // were saved, and three are reported.
    ASSERT_TRUE(running.waitForLog("[CanvasStore] loaded 3 history entries from " + running.data.path() + "/canvas/entries"));
    // Leftovers must be gone from both folders, so the clean-up is not limited to the canvas's own
    // files.
    for (const auto* folder : { "/canvas/entries", "/agents" }) {
        for (const auto& file : std::filesystem::directory_iterator(running.data.path() + folder))
            EXPECT_EQ(file.path().string().find(".tmp-"), std::string::npos) << file.path();
    }

    auto& canvas = *running.brain->context().canvas;
    auto store = canvas.store;
    // History and hooks are read on the main queue, where the store is served, and only the
    // combined answer is handed back to the test's thread.
    auto hooked = canvas.mainQueue->runAndWait([store] {
        EXPECT_EQ(store->historyEntries->front().title, "saved 0");
        return store->historyEntries->size() == 3 && store->artifactIndexer && store->creationsHook;
    });
    EXPECT_TRUE(hooked) << "the bootstrap's hooks are installed on the store";

    canvas::CanvasHistoryEntry recorded;
    recorded.title = "new";
    recorded.content = "<svg/>";
    recorded.timestamp = time::Clock::now();
    // The entry is captured by value and keeps its id, which names the file checked below. The
    // flush runs in the same turn, after the entry is recorded, so the file is there once
    // `runAndWait` returns.
    canvas.mainQueue->runAndWait([store, recorded] {
        store->recordEntry(recorded);
        store->flushDiskWrites();
    });
    EXPECT_TRUE(std::filesystem::exists(running.data.path() + "/canvas/entries/" + recorded.id.text() + ".json"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(running.data.path() + "/backups/canvas"), std::filesystem::directory_iterator()), 2)
        << "the day's snapshot and its marker";
}

// Writes one song to the canvas and follows it three ways: through both installed hooks, into its
// history file, and into the memory, where a search must find it.
TEST(CanvasWiringTest, AWrittenSongReachesTheHooksTheMemoryAndTheDisk)
{
    RunningBrain running({ .adjust = [](BrainOptions& options) {
        options.tokenVerifier = [](const std::string& token) { return token == ownerToken; };
    } });
    auto& canvas = *running.brain->context().canvas;
    auto store = canvas.store;
    auto song = running.data.file("ballad.mp3");
    // Wrapping the hooks, writing and reading the result back happen in a single turn on the main
    // queue, so no other work on that queue can come between them.
    auto recorded = canvas.mainQueue->runAndWait([&] {
        // Watch the hooks the bootstrap installed, passing each entry on.
        auto seen = std::make_shared<std::vector<std::string>>();
        // The installed hook is moved into the capture's own copy before the assignment replaces
        // it, so the wrapper calls the original and not itself. `seen` is shared because the
        // wrappers stay on the store after this lambda has returned.
        store->artifactIndexer = [seen, installed = store->artifactIndexer](const canvas::CanvasHistoryEntry& entry) {
            seen->push_back("indexer " + entry.title);
            installed(entry);
        };
        store->creationsHook = [seen, installed = store->creationsHook](const canvas::CanvasHistoryEntry& entry) {
            seen->push_back("creations " + entry.title);
            installed(entry);
        };
        store->write("Lighthouse ballad", "A slow ballad about Maren the lighthouse keeper", canvas::WriteMode::replace, song, "audio/mpeg");
        store->flushDiskWrites();
        // The list is copied out here, so the test compares a fixed snapshot even though the
        // wrappers could still add to the shared one.
        return std::make_pair(*seen, store->historyEntries->front());
    });
    // Each hook runs exactly once for the write, the indexer before the creations hook.
    EXPECT_THAT(recorded.first, ::testing::ElementsAre("indexer Lighthouse ballad", "creations Lighthouse ballad"));
    EXPECT_TRUE(std::filesystem::exists(running.data.path() + "/canvas/entries/" + recorded.second.id.text() + ".json"));

    // The indexer writes on a background turn; once the turns are done the memory holds it.
    running.brain->context().chat->turns->drain();
    auto found = nlohmann::json::parse(running
                                           .request("POST", "/v1/memory/search", R"({"query":"Maren the lighthouse keeper","top_k":3})",
                                               "Authorization: Bearer owner-token\r\n")
                                           .body);
    // Stops the test when nothing was found, because the next line indexes the first result.
    ASSERT_GE(found["count"].get<int>(), 1) << found.dump();
    EXPECT_THAT(found["results"][0]["text"].get<std::string>(), ::testing::HasSubstr("Artifact: Lighthouse ballad — Preview: A slow ballad"));
}

// Asks for a write by posting a notification rather than calling the store, and expects the title,
// the history and the answering notification to reflect it.
TEST(CanvasWiringTest, AWriteRequestPostedInTheProgramIsShownAndRecorded)
{
    RunningBrain running;
    auto& canvas = *running.brain->context().canvas;
    int didWrite = 0;
    auto watching = running.notifications().addObserver(
        std::string(canvas::CanvasStore::didWriteContentNotification), [&](const notify::Notification&) { ++didWrite; });
    running.notifications().post(notify::Notification {
        std::string(canvas::CanvasStore::writeContentNotification), { { "title", "From the gallery" }, { "content", "<p>gallery</p>" } } });
    auto store = canvas.store;
    // Title and history size are taken in one turn on the main queue, so they describe the same
    // moment.
    auto shown = canvas.mainQueue->runAndWait([store] { return std::make_pair(store->title.get(), store->historyEntries->size()); });
    EXPECT_EQ(shown.first, "From the gallery");
    // No history was seeded for this run, so the single entry must come from the posted request.
    // The count below likewise allows just one announcement for one request.
    EXPECT_EQ(shown.second, 1u);
    EXPECT_EQ(didWrite, 1);
}

} // namespace
} // namespace kiv::brain::test
