/*
 * Checks how canvas entries, folders, the backup marker and snapshots are kept on disk. Each test
 * works in its own temporary folder, mostly through a small fixture that opens the persistence
 * there, and then compares what the methods return with the files that really lie in the folder.
 * Files are also planted by hand to show what loading, deleting and pruning do with things they
 * did not write. Times are given as offsets from 1 March 2026 in UTC, so snapshot names can be
 * spelled out in the tests.
 */
#include "KivCanvas/CanvasPersistence.h"

#include "CanvasTestSupport.h"
#include "KivCanvas/CanvasDates.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv::canvas::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// The persistence is declared last because opening it needs the folder and the harness. It is also
// destroyed first, while both still exist.
struct Opened {
    TempDir folder;
    CanvasHarness harness;
    std::unique_ptr<CanvasPersistence> persistence;

    Opened() { reopen(); }
    // Opens the same folder again, as a restart would. The result is dereferenced without a check,
    // so this suits folders that are expected to open.
    void reopen() { persistence = *CanvasPersistence::create(CanvasStorePaths::forDirectory(folder.path()), harness.options()); }
    const CanvasStorePaths& paths() const { return persistence->paths(); }
    void write(const std::string& path, std::string_view bytes) { ASSERT_TRUE(base::writeFileAtomically(path, bytes)); }
};

// A directory iterator gives no fixed order, so the names are sorted before they can be compared
// as a list.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CanvasPersistenceTest, OpeningPreparesTheFoldersAndLeavesAnExistingSchemaAlone)
{
    Opened opened;
    for (const auto* folder : { &opened.paths().canvasDir, &opened.paths().entriesDir })
        EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
    EXPECT_FALSE(fs::exists(opened.paths().backupsDir)) << "the first backup makes its folder";
    EXPECT_EQ(*json::parse(*base::readFile(opened.paths().schemaFile)), (json::Value { { "schema_version", 1 } }));
    EXPECT_FALSE(fs::exists(opened.paths().foldersFile));
    EXPECT_EQ(opened.paths().backupsDir, opened.folder.path() + "/backups/canvas");

    // A schema file that exists is kept byte for byte, whether it names a higher version or is not
    // JSON at all, and neither stops the folder from opening.
    for (std::string_view schema : { "{\n  \"schema_version\": 2\n}", "not json" }) {
        opened.write(opened.paths().schemaFile, schema);
        opened.reopen();
        ASSERT_TRUE(opened.persistence);
        EXPECT_EQ(*base::readFile(opened.paths().schemaFile), schema);
    }
}

TEST(CanvasPersistenceTest, OpeningFailsWhenTheFoldersCannotBeMade)
{
    TempDir folder;
    // A plain file already holds the name of the canvas folder, so the directory cannot be created
    // and create reports an error.
    ASSERT_TRUE(base::writeFileAtomically(folder.file("canvas"), "a file where the folder goes"));
    EXPECT_FALSE(CanvasPersistence::create(CanvasStorePaths::forDirectory(folder.path())));
}

TEST(CanvasPersistenceTest, LoadingSkipsAndReportsWhatItCannotRead)
{
    Opened opened;
    auto older = entryAt(march1(1h), "older");
    auto newer = entryAt(march1(2h), "newer");
    ASSERT_TRUE(opened.persistence->writeEntry(older));
    ASSERT_TRUE(opened.persistence->writeEntry(newer));
    // The extension is matched without regard to case: this entry must still load after the
    // rename.
    fs::rename(opened.persistence->entryFile(newer.id), opened.paths().entriesDir + "/" + newer.id.text() + ".JSON");
    const auto& entries = opened.paths().entriesDir;
    opened.write(entries + "/notes.txt", "not an entry");
    // The name is a proper UUID, so the content alone is at fault here.
    auto broken = Uuid::random().text() + ".json";
    opened.write(entries + "/" + broken, "{ not json");
    auto noFraction = Uuid::random();
    // Name and id agree and every key is there; the timestamp without a fraction is what makes
    // this one unreadable.
    opened.write(entries + "/" + noFraction.text() + ".json",
        json::Value { { "id", noFraction.text() }, { "title", "t" }, { "content", "c" }, { "timestamp", "2026-03-01T09:30:05Z" } }.dump());
    // The content is valid, but the file is not named after the id it holds. Such an entry is
    // refused, since deleting or rewriting it by id would go to another path.
    auto renamed = entryAt(march1(3h), "renamed");
    opened.write(entries + "/renamed.json", toJson(renamed).dump());
    // The name before the extension is compared with case, so even the right UUID in lower case is
    // refused.
    auto lowerCase = entryAt(march1(4h), "lower");
    opened.write(entries + "/" + text::lowercased(lowerCase.id.text()) + ".json", toJson(lowerCase).dump());

    auto loaded = opened.persistence->loadEntries();
    ASSERT_TRUE(loaded);
    std::vector<std::string> titles;
    for (const auto& entry : *loaded)
        titles.push_back(entry.title);
    // The result is sorted newest first, whatever order the directory gave.
    EXPECT_THAT(titles, ElementsAre("newer", "older"));

    auto& lines = opened.harness.lines;
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("CanvasPersistence: skipping unreadable entry " + broken + ": ")));
    EXPECT_THAT(lines,
        ::testing::Contains("CanvasPersistence: skipping unreadable entry " + noFraction.text()
            + ".json: Expected ISO8601 with fractional seconds, got 2026-03-01T09:30:05Z"));
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("skipping unreadable entry renamed.json")));
    // Four reports: the broken JSON, the missing fraction, and the two files whose names do not
    // match their ids.
    EXPECT_EQ(lines.size(), 4u) << "the text file is not an entry and is not reported";
    // Seven files: two good entries, the text file and the four that were skipped.
    EXPECT_EQ(namesIn(entries).size(), 7u) << "unreadable files stay on disk";
}

TEST(CanvasPersistenceTest, LoadingSkipsOversizedFiles)
{
    Opened opened;
    auto entry = entryAt(march1(1h));
    // The content alone fills the limit, so the keys and quotes around it push the file over.
    // Writing does not refuse it; loading does, with a log line and without failing the other
    // entries.
    entry.content = std::string(CanvasPersistence::kMaxEntryFileBytes, 'x');
    ASSERT_TRUE(opened.persistence->writeEntry(entry));
    EXPECT_TRUE(opened.persistence->loadEntries()->empty());
    EXPECT_TRUE(opened.harness.logged("more than the 16777216 an entry may have"));
}

TEST(CanvasPersistenceTest, DeletingTouchesOnlyEntryFiles)
{
    Opened opened;
    auto entry = entryAt(march1(1h));
    EXPECT_TRUE(opened.persistence->deleteEntry(entry.id)) << "no file is no failure";
    ASSERT_TRUE(opened.persistence->writeEntry(entry));
    ASSERT_TRUE(opened.persistence->deleteEntry(entry.id));
    EXPECT_FALSE(fs::exists(opened.persistence->entryFile(entry.id)));

    const auto& entries = opened.paths().entriesDir;
    // The extension decides, in either case, and the name need not be a UUID. The text file and
    // the subfolder are left standing.
    opened.write(entries + "/x.JSON", "{}");
    opened.write(entries + "/a.json", "{}");
    opened.write(entries + "/notes.txt", "keep");
    fs::create_directory(entries + "/drafts");
    ASSERT_TRUE(opened.persistence->deleteAllEntries());
    EXPECT_THAT(namesIn(entries), ElementsAre("drafts", "notes.txt"));
}

TEST(CanvasPersistenceTest, FoldersRoundTripAndOneBadFolderFailsTheFile)
{
    Opened opened;
    // The 5 milliseconds on the second folder show that folder dates keep their fraction too.
    std::vector<CreationsFolder> folders { { "F1", "Songs", march1(1s) }, { "F2", "Art", march1(2s + 5ms) } };
    ASSERT_TRUE(opened.persistence->writeFolders(folders));
    EXPECT_EQ(*opened.persistence->loadFolders(), folders);
    auto written = *json::parse(*base::readFile(opened.paths().foldersFile));
    EXPECT_EQ(written[0], (json::Value { { "createdAt", "2026-03-01T00:00:01.000Z" }, { "id", "F1" }, { "name", "Songs" } }));

    // Entries lie in a file each and can be skipped one by one, but the folders share one file: a
    // single folder without its date fails the whole load, not just that folder.
    written[1].erase("createdAt");
    opened.write(opened.paths().foldersFile, written.dump());
    EXPECT_FALSE(opened.persistence->loadFolders());
}

TEST(CanvasPersistenceTest, MarkerAndSnapshotNamesUseWholeSecondsInUTC)
{
    Opened opened;
    // The 250 milliseconds are dropped, not rounded. The snapshot name puts hyphens where the time
    // has colons.
    auto at = march1(9h + 30min + 5s + 250ms);
    EXPECT_EQ(markerDateText(at), "2026-03-01T09:30:05Z");
    EXPECT_EQ(CanvasPersistence::snapshotName(at), "2026-03-01T09-30-05Z");

    const auto& marker = opened.paths().lastBackupMarker;
    // Two layers: the outer result says that reading went well, the inner optional that there is
    // no usable date. A missing marker and one that does not parse both end in the second.
    EXPECT_FALSE(*opened.persistence->readMarker()) << "no marker";
    // The first backup makes the folder the marker lies in.
    fs::create_directories(opened.paths().backupsDir);
    // The line feed at the end is tolerated.
    opened.write(marker, "2026-03-01T09:30:05Z\n");
    EXPECT_EQ(*opened.persistence->readMarker(), march1(9h + 30min + 5s));
    opened.write(marker, "2026-03-01T09:30:05.250Z");
    EXPECT_FALSE(*opened.persistence->readMarker()) << "a fraction does not parse";
}

TEST(CanvasPersistenceTest, ASnapshotCopiesTheCanvasFilesButNoLinks)
{
    Opened opened;
    auto entry = entryAt(march1(1h));
    ASSERT_TRUE(opened.persistence->writeEntry(entry));
    TempDir outside;
    // One link to a file and one to a folder lead outside the canvas. Following either would copy
    // foreign data into the backup, so the snapshot must hold neither, nor the hidden file.
    opened.write(outside.file("secret.txt"), "outside the canvas");
    fs::create_symlink(outside.file("secret.txt"), opened.paths().canvasDir + "/linked.txt");
    fs::create_directory_symlink(outside.path(), opened.paths().entriesDir + "/linked-folder");
    opened.write(opened.paths().canvasDir + "/.hidden", "x");

    auto at = march1(9h);
    ASSERT_TRUE(opened.persistence->takeSnapshot(at));
    auto snapshot = opened.paths().backupsDir + "/2026-03-01T09-00-00Z";
    EXPECT_THAT(namesIn(snapshot), ElementsAre("entries", "schema.json"));
    EXPECT_THAT(namesIn(snapshot + "/entries"), ElementsAre(entry.id.text() + ".json"));
}

TEST(CanvasPersistenceTest, APruneKeepsFourteenDaysAndFourAgeKeepers)
{
    Opened opened;
    // Day 1 is 1 March, so day 40 is 1 March plus 39 days, which is 9 April.
    auto dayAt9 = [](int day) { return march1(std::chrono::days(day - 1) + 9h); };
    for (int day = 1; day <= 40; ++day)
        ASSERT_TRUE(opened.persistence->takeSnapshot(dayAt9(day)));
    // Not candidates, never removed.
    opened.write(opened.paths().backupsDir + "/readme", "x");
    fs::create_directory(opened.paths().backupsDir + "/manual-copy");
    opened.write(opened.paths().lastBackupMarker, "2026-04-09T09:00:00Z");

    ASSERT_TRUE(opened.persistence->prune(dayAt9(40)));

    std::vector<std::string> expected { ".last-backup", "manual-copy", "readme" };
    // The older snapshots that stay lie seven days apart: seen from day 40 they are 28, 21 and 14
    // days old.
    for (int day : { 12, 19, 26 })
        expected.push_back(CanvasPersistence::snapshotName(dayAt9(day)));
    // Days 27 to 40 are the last fourteen, today included, and each keeps its snapshot.
    for (int day = 27; day <= 40; ++day)
        expected.push_back(CanvasPersistence::snapshotName(dayAt9(day)));
    EXPECT_THAT(namesIn(opened.paths().backupsDir), UnorderedElementsAreArray(expected));
    // The three names taken off are no snapshots, which leaves 14 + 3 = 17.
    EXPECT_EQ(expected.size() - 3, 17u);
}

TEST(CanvasPersistenceTest, OfTwoSnapshotsOnADayTheLaterSurvives)
{
    Opened opened;
    ASSERT_TRUE(opened.persistence->takeSnapshot(march1(8h)));
    ASSERT_TRUE(opened.persistence->takeSnapshot(march1(20h)));
    ASSERT_TRUE(opened.persistence->prune(march1(21h)));
    // Both snapshots fall on 1 March, and the pruning keeps one per day even for the current day.
    EXPECT_THAT(namesIn(opened.paths().backupsDir), ElementsAre("2026-03-01T20-00-00Z"));
}

TEST(CanvasPersistenceTest, TheCalendarsTimeZoneDecidesTheDay)
{
    TempDir folder;
    CanvasHarness harness;
    auto options = harness.options();
    // 23:00 UTC on 1 March and 01:00 UTC on 2 March are one day at UTC-3.
    options.calendar = CanvasCalendar::fixedOffset(-180min);
    auto persistence = *CanvasPersistence::create(CanvasStorePaths::forDirectory(folder.path()), options);
    // At UTC-3 these two are 20:00 and 22:00 on 1 March, so the earlier one goes. With UTC days
    // they would fall on different dates and both would stay.
    ASSERT_TRUE(persistence->takeSnapshot(march1(23h)));
    ASSERT_TRUE(persistence->takeSnapshot(march1(25h)));
    ASSERT_TRUE(persistence->prune(march1(26h)));
    // The calendar groups the days but does not name the snapshots: the name is still in UTC and
    // says 2 March.
    EXPECT_THAT(namesIn(persistence->paths().backupsDir), ElementsAre("2026-03-02T01-00-00Z"));
}

} // namespace
} // namespace kiv::canvas::test
