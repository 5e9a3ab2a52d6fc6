/*
 * Exercises CanvasStore first as an object in memory and then over a temporary folder. The memory
 * tests set its observable fields directly and watch what its observers and hooks receive. The
 * disk tests go through DiskStore, which gives each store a settable clock and a collected log, so
 * that backups and log lines can be compared exactly. A test looks at the files only after
 * flushDiskWrites or after writesOf(...).kept() has answered for the change. Loading is tested by
 * opening another store over the same folder.
 */
#include "KivCanvas/CanvasStore.h"

#include "CanvasTestSupport.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv::canvas {

// Forwards to a property's own assign, so that a test can fill a field without going through set.
struct CanvasPropertyTestAccess {
    template <typename Property, typename Value>
    static void assign(Property& property, Value value)
    {
        property.assign(std::move(value));
    }
};

namespace test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(CanvasStoreTest, ANewStoreStartsEmpty)
{
    CanvasStore store;
    EXPECT_EQ(store.title.get(), "Untitled");
    EXPECT_EQ(store.content.get(), "");
    EXPECT_EQ(store.currentStage.get(), 0);
    EXPECT_EQ(store.currentStageName.get(), "");
    EXPECT_TRUE(store.historyEntries->empty());
    EXPECT_TRUE(store.creationsFolders->empty());
    // The list holds addresses, so the loop reads the store's own flags and not copies; it
    // compiles only while all six flags have the same type.
    for (const auto* flag : { &store.isPresented, &store.userDismissed, &store.isFullScreen, &store.isLoading, &store.showHistoryPopover,
             &store.isStreaming })
        EXPECT_FALSE(flag->get());
    EXPECT_FALSE(store.fireworksToken.get());
    // Built without a folder, the store has nowhere to write, and every change in such a test
    // stays in memory.
    EXPECT_FALSE(store.hasPersistence());

    // Index 0 is the empty name that goes with stage 0, so five names serve the stages 0 to 4 and
    // a stage number can index the array directly.
    EXPECT_EQ(CanvasStore::stageNames.size(), 5u);
    EXPECT_EQ(CanvasStore::stageNames[0], "");
    EXPECT_EQ(CanvasStore::stageNames[2], "Color & Surface");
    // Pinned here because the tests below spell out counts such as 100 and 101 instead of deriving
    // them from the constant.
    EXPECT_EQ(CanvasStore::historyCap, 100u);
}

// A store with the six rule fields filled the way its operations fill them.
void fillMediaFields(CanvasStore& store)
{
    for (auto* field : { &store.currentImageData, &store.currentImageMime, &store.attachmentPath, &store.mediaType, &store.current3DCreationID,
             &store.current3DMediaType })
        CanvasPropertyTestAccess::assign(*field, std::optional<std::string>("set"));
}

TEST(CanvasStoreTest, EmptyContentClearsTheSixMediaFieldsAndAnnouncesEach)
{
    CanvasStore store;
    std::vector<std::string> announced;
    // A generic lambda, because content holds a string and the other six hold optional strings.
    // The name is captured by copy, since the callback runs long after this call has returned.
    auto follow = [&](auto& property, std::string name) { property.onWillChange([&announced, name] { announced.push_back(name); }); };
    follow(store.content, "content");
    follow(store.currentImageData, "image");
    follow(store.currentImageMime, "mime");
    follow(store.attachmentPath, "attachment");
    follow(store.mediaType, "media");
    follow(store.current3DCreationID, "3d");
    follow(store.current3DMediaType, "3d type");

    fillMediaFields(store);
    // Drops whatever the filling announced, so that the next comparison sees the effect of set
    // alone.
    announced.clear();
    store.content.set(" ");
    EXPECT_THAT(announced, ElementsAre("content")) << "a blank is content";
    EXPECT_EQ(store.attachmentPath.get(), "set");

    announced.clear();
    store.content.set("");
    // ElementsAre also checks the order: content is announced first, then the six fields one after
    // the other.
    EXPECT_THAT(announced, ElementsAre("content", "image", "mime", "attachment", "media", "3d", "3d type"));
    EXPECT_FALSE(store.currentImageData.get() || store.currentImageMime.get() || store.attachmentPath.get() || store.mediaType.get()
        || store.current3DCreationID.get() || store.current3DMediaType.get());

    announced.clear();
    // The canvas is already empty and the six fields are unset, yet content and all six are
    // announced again, which makes seven.
    store.content.set("");
    EXPECT_EQ(announced.size(), 7u) << "announced even when nothing changes";
}

TEST(CanvasStoreTest, ValueObserversSeeTheNewValueAndCanLeave)
{
    CanvasStore store;
    std::vector<std::string> titles;
    // Registering does not deliver the current title: the final list holds "One" and no "Untitled"
    // before it.
    auto id = store.title.onValue([&](const std::string& title) { titles.push_back(title); });
    store.title.set("One");
    store.title.removeObserver(id);
    store.title.set("Two");
    EXPECT_THAT(titles, ElementsAre("One"));
}

// Whitespace alone, newlines included, does not count as displayed content, although the test
// above shows that a single blank is enough to keep the media fields.
TEST(CanvasStoreTest, DisplayingContentNeedsAPresentedUndismissedNonBlankCanvas)
{
    struct Case {
        bool presented;
        bool dismissed;
        std::string content;
        bool displaying;
    };
    const std::vector<Case> cases {
        { true, false, "<p>Hi</p>", true },
        { true, true, "<p>Hi</p>", false },
        { true, false, "  \n \n", false },
        { true, false, " ", false },
        { false, false, "<p>Hi</p>", false },
    };
    for (const auto& testCase : cases) {
        // A new store for each row, so that no flag or content carries over from the row before.
        CanvasStore store;
        store.isPresented.set(testCase.presented);
        store.userDismissed.set(testCase.dismissed);
        store.content.set(testCase.content);
        EXPECT_EQ(store.isDisplayingContent(), testCase.displaying) << testCase.content;
    }
}

// The comparison is exact: a capital letter or a trailing space makes the type a different one,
// and having no type at all is not native either.
TEST(CanvasStoreTest, OnlyTheTwoExactWorkspaceTypesAreNative)
{
    EXPECT_TRUE(CanvasStore::isNativeWorkspaceMediaType("model/kiv-intersector"));
    EXPECT_TRUE(CanvasStore::isNativeWorkspaceMediaType("model/kiv-spawner"));
    for (const char* type : { "Model/kiv-intersector", "model/kiv-spawner ", "model/gltf-binary" })
        EXPECT_FALSE(CanvasStore::isNativeWorkspaceMediaType(std::string(type))) << type;
    EXPECT_FALSE(CanvasStore::isNativeWorkspaceMediaType(std::nullopt));
}

// --- history on disk ---------------------------------------------------------

struct DiskStore {
    // Declared first and so destroyed last. A test's stores are declared after the DiskStore and
    // are gone before the folder is removed.
    TempDir folder;
    CanvasHarness harness;

    // Each call builds a new store over the same folder, which is how the tests restart. The
    // options refer back to the harness, so the DiskStore must stay in place while a store is
    // open.
    std::unique_ptr<CanvasStore> open() { return std::make_unique<CanvasStore>(folder.path(), CanvasStore::Options { harness.options() }); }
    CanvasStorePaths paths() const { return CanvasStorePaths::forDirectory(folder.path()); }
    // Counts everything in the entries' folder whatever its name, so a leftover file of another
    // kind would also change the number. Throws if the folder is not there.
    std::size_t entryFiles() const
    {
        auto entries = paths().entriesDir;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(entries), fs::directory_iterator()));
    }
    // Counts directories only, so a plain file beside the snapshots adds nothing.
    std::size_t snapshots() const
    {
        std::size_t count = 0;
        for (const auto& item : fs::directory_iterator(paths().backupsDir))
            count += item.is_directory() ? 1 : 0;
        return count;
    }
};

TEST(CanvasStoreTest, TheHundredAndFirstEntryEvictsTheOldestAndItsFile)
{
    DiskStore disk;
    auto store = disk.open();
    ASSERT_TRUE(store->hasPersistence());
    std::vector<CanvasHistoryEntry> recorded;
    // Records "entry 0" to "entry 100", one minute apart; the last one exceeds the cap and pushes
    // out "entry 0".
    for (int i = 0; i < 101; ++i) {
        recorded.push_back(entryAt(march1(std::chrono::minutes(i)), "entry " + std::to_string(i)));
        store->recordEntry(recorded.back());
    }
    // The list in memory is already cut here, before the flush; the number of files is checked
    // only after it.
    ASSERT_EQ(store->historyEntries->size(), 100u);
    store->flushDiskWrites();
    // The history runs from newest to oldest, so the front is the entry recorded last.
    EXPECT_EQ(store->historyEntries->front().title, "entry 100");
    EXPECT_EQ(store->historyEntries->back().title, "entry 1");
    EXPECT_EQ(disk.entryFiles(), 100u);
    // An entry's file is named after its id, which is why the recorded entries were kept in a
    // list.
    EXPECT_FALSE(fs::exists(CanvasStorePaths::forDirectory(disk.folder.path()).entriesDir + "/" + recorded[0].id.text() + ".json"));

    auto reopened = disk.open();
    // Compares the two lists whole, so the order must survive the reload as well as the entries.
    EXPECT_EQ(reopened->historyEntries.get(), store->historyEntries.get());
}

TEST(CanvasStoreTest, LoadingAppliesTheCapAndPurgesWorkspaceEntries)
{
    DiskStore disk;
    {
        // Writes through the persistence layer, because a store would cut the history to 100 while
        // recording. The scope closes it before the store opens the folder.
        auto persistence = *CanvasPersistence::create(disk.paths(), disk.harness.options());
        for (int i = 0; i < 103; ++i)
            ASSERT_TRUE(persistence->writeEntry(entryAt(march1(std::chrono::minutes(i)), "entry " + std::to_string(i))));
        // One hour is the time of "entry 60", well inside the newest hundred, so this entry can go
        // only because of its type and not because of its age.
        auto workspace = entryAt(march1(1h), "spawner");
        workspace.mediaType = "model/kiv-spawner";
        ASSERT_TRUE(persistence->writeEntry(workspace));
    }
    auto store = disk.open();
    ASSERT_EQ(store->historyEntries->size(), 100u);
    EXPECT_EQ(store->historyEntries->front().title, "entry 102");
    EXPECT_EQ(store->historyEntries->back().title, "entry 3");
    EXPECT_EQ(disk.entryFiles(), 100u) << "the three oldest files and the workspace entry are deleted";
    EXPECT_TRUE(disk.harness.logged("[CanvasStore] purged 1 stale 3D-workspace entries from canvas history"));
    // Of 104 files the workspace entry is purged first, which leaves 103 and so 3 beyond the cap.
    // Cutting before purging would have counted 4.
    EXPECT_TRUE(disk.harness.logged("[CanvasStore] 3 saved entries beyond the cap of 100; deleted 3 of their files"));
    EXPECT_TRUE(disk.harness.logged("[CanvasStore] loaded 100 history entries"));
}

TEST(CanvasStoreTest, TheFirstWriteOfADayTakesTheBackup)
{
    DiskStore disk;
    auto store = disk.open();
    // The clock is moved before the entry is recorded, because the day and the snapshot's name
    // both come from it.
    disk.harness.now = march1(9h);
    store->recordEntry(entryAt(disk.harness.now, "first"));
    store->flushDiskWrites();
    EXPECT_EQ(disk.snapshots(), 1u);
    EXPECT_EQ(*base::readFile(disk.paths().lastBackupMarker), "2026-03-01T09:00:00Z");
    // The snapshot's folder carries the same time as the marker, with dashes in place of the
    // colons.
    auto snapshot = disk.paths().backupsDir + "/2026-03-01T09-00-00Z/entries";
    EXPECT_TRUE(fs::is_empty(snapshot)) << "the snapshot holds the files from before the change";

    // Almost fifteen hours later but on the same UTC day, so no second snapshot is taken.
    disk.harness.now = march1(23h + 59min);
    store->recordEntry(entryAt(disk.harness.now, "second"));
    store->flushDiskWrites();
    EXPECT_EQ(disk.snapshots(), 1u);

    // Only two minutes after the last write, and yet a backup is due: the calendar day decides,
    // not the time that has passed.
    disk.harness.now = march1(24h + 1min);
    store->recordEntry(entryAt(disk.harness.now, "after midnight"));
    store->flushDiskWrites();
    EXPECT_EQ(disk.snapshots(), 2u);
    // Holds "first" and "second" but not "after midnight", since the copy is made before the new
    // entry is written.
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.paths().backupsDir + "/2026-03-02T00-01-00Z/entries"), fs::directory_iterator()), 2);
    EXPECT_TRUE(disk.harness.lines.size() == 1u) << "only the load line: nothing failed";
}

// A backup that fails is logged and the entry is written all the same:
// losing the entry would be worse than missing a copy. A plain file where
// the backups' folder goes stops only the backups.
TEST(CanvasStoreTest, AFailedBackupIsLoggedAndTheEntryIsWrittenAllTheSame)
{
    for (bool plainFileAtTheBackups : { false, true }) {
        DiskStore disk;
        // The parent has to exist before a plain file can be put in the backups' place.
        fs::create_directories(fs::path(disk.paths().backupsDir).parent_path());
        if (plainFileAtTheBackups) {
            ASSERT_TRUE(base::writeFileAtomically(disk.paths().backupsDir, "in the way"));
        }
        auto store = disk.open();
        ASSERT_TRUE(store->hasPersistence()) << plainFileAtTheBackups;
        // Else a folder where the marker file goes: the marker cannot be read.
        if (!plainFileAtTheBackups)
            fs::create_directories(disk.paths().lastBackupMarker);
        auto entry = entryAt(march1(9h));
        // writesOf runs the change and returns a handle on the writes it caused; kept() then tells
        // whether the disk took them.
        auto kept = store->writesOf([&] { store->recordEntry(entry); }).kept();
        // GoogleTest evaluates the streamed message only when the check fails, so error() is not
        // read from a result that succeeded.
        EXPECT_TRUE(kept) << kept.error().message;
        EXPECT_TRUE(fs::exists(disk.paths().entriesDir + "/" + entry.id.text() + ".json")) << plainFileAtTheBackups;
        EXPECT_THAT(disk.harness.lines, ::testing::Contains(HasSubstr("[CanvasStore] the day's backup failed ("))) << plainFileAtTheBackups;
    }
}

// Each change is answered by its own writes: an entry the disk did not take
// is the error of the change that made it, naming the history's folder, its
// cause and the fix, and of no change after it, whose entry is on disk.
TEST(CanvasStoreTest, EachChangeIsAnsweredByItsOwnWritesAndARefusedOneByNoneOther)
{
    DiskStore disk;
    auto store = disk.open();
    ASSERT_TRUE(store->hasPersistence());
    // The folder is replaced only after the store has opened it, so the refusal comes from the
    // write itself and not from opening the store.
    fs::remove_all(disk.paths().entriesDir);
    ASSERT_TRUE(base::writeFileAtomically(disk.paths().entriesDir, "in the way"));
    auto refusedWrites = store->writesOf([&] { store->recordEntry(entryAt(march1(9h), "refused")); });
    // A change between the refusal and its answer, like the canvas's own
    // view saving a folder, takes nothing of it.
    auto foldersWrites = store->writesOf([&] { (void)store->createFolder("Sketches"); });
    auto refused = refusedWrites.kept();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
        "the canvas history (canvas/entries) cannot be written: a file named \"entries\" stands where the folder should be; move the file \"entries\" "
        "out of the way and try again");
    EXPECT_TRUE(foldersWrites.kept()) << foldersWrites.kept().error().message;

    // Puts a real folder back, so that the same store can write again without being reopened.
    fs::remove(disk.paths().entriesDir);
    fs::create_directories(disk.paths().entriesDir);
    auto keptEntry = entryAt(march1(10h), "kept");
    auto kept = store->writesOf([&] { store->recordEntry(keptEntry); }).kept();
    EXPECT_TRUE(kept) << "the write after the refusal is answered by its own outcome: " << kept.error().message;
    EXPECT_TRUE(fs::exists(disk.paths().entriesDir + "/" + keptEntry.id.text() + ".json"));
    EXPECT_FALSE(refusedWrites.kept()) << "asked again, a write's outcome stays its own";
}

TEST(CanvasStoreTest, AStoreThatCannotOpenItsFolderWorksInMemory)
{
    DiskStore disk;
    // A plain file stands where the store needs its "canvas" folder, so the store cannot set up
    // its persistence.
    ASSERT_TRUE(base::writeFileAtomically(disk.folder.file("canvas"), "in the way"));
    auto store = disk.open();
    EXPECT_FALSE(store->hasPersistence());
    EXPECT_TRUE(disk.harness.logged("[CanvasStore] persistence init failed ("));
    // The cap does not depend on the disk: 101 entries still leave 100 in memory.
    for (int i = 0; i < 101; ++i)
        store->recordEntry(entryAt(march1(std::chrono::minutes(i))));
    EXPECT_EQ(store->historyEntries->size(), 100u);
    EXPECT_FALSE(fs::exists(disk.folder.file("backups")));
    auto kept = store->writesOf([&] { store->recordEntry(entryAt(march1(2h))); }).kept();
    ASSERT_FALSE(kept) << "a caller that waits for the disk is told the history is not kept";
    EXPECT_TRUE(kept.error().message.starts_with("the canvas is shown, but its history is not kept on disk: ")) << kept.error().message;
}

TEST(CanvasStoreTest, RecordingCallsTheIndexerAndTheCreationsHookForMedia)
{
    CanvasStore store;
    std::vector<std::string> indexed;
    std::vector<std::string> created;
    store.artifactIndexer = [&](const CanvasHistoryEntry& entry) { indexed.push_back(entry.title); };
    store.creationsHook = [&](const CanvasHistoryEntry& entry) { created.push_back(entry.title); };
    // One image, one sound and one entry without a type: the indexer receives all three, the
    // creations hook only the sound.
    for (auto [title, type] : std::vector<std::pair<std::string, std::optional<std::string>>> {
             { "png", "image/png" }, { "song", "audio/mpeg" }, { "page", std::nullopt } }) {
        auto entry = entryAt(march1(), title);
        entry.mediaType = type;
        store.recordEntry(entry);
    }
    EXPECT_THAT(indexed, ElementsAre("png", "song", "page"));
    EXPECT_THAT(created, ElementsAre("song"));
}

TEST(CanvasStoreTest, FoldersLoadWholeOrNotAtAll)
{
    DiskStore disk;
    {
        auto persistence = *CanvasPersistence::create(disk.paths(), disk.harness.options());
        ASSERT_TRUE(persistence->writeFolders({ { "F1", "Songs", march1() } }));
    }
    EXPECT_EQ(disk.open()->creationsFolders->size(), 1u);
    // The row lacks its date. The file is then not taken at all, and the list is empty instead of
    // holding a folder with a gap.
    ASSERT_TRUE(base::writeFileAtomically(disk.paths().foldersFile, R"([{"id":"F1","name":"Songs"}])"));
    EXPECT_TRUE(disk.open()->creationsFolders->empty());
}

} // namespace
} // namespace test
} // namespace kiv::canvas
