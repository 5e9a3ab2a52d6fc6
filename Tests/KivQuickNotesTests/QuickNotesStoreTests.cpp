// The notes store on real files: the file's form, the folder operations,
// an unreadable file kept aside, and every change written as it is made.

#include "KivBase/Files.h"
#include "KivQuickNotesCore/QuickNotesFile.h"
#include "KivQuickNotesCore/QuickNotesStore.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>

namespace kiv::quicknotes {
namespace {

using namespace std::chrono_literals;

// 86400 seconds after the reference date is one whole day, so the number expected in the file is
// easy to recognise.
const time::TimePoint kSecondDay = time::fromSecondsSinceReferenceDate(86400, "now").value();

// Gives each test its own temporary home, a scheduler that moves only when told to, and a settable
// time. Calling open() again builds a new store on the same path, which is how tests check what
// was really saved.
class QuickNotesStoreTest : public ::testing::Test {
protected:
    std::string path() const { return home.path() + "/ai.qavo.Kiv/quick-notes.json"; }
    std::unique_ptr<QuickNotesStore> open()
    {
        // The lambda reads the member at each call, so a test can change the time under an open
        // store by assigning to now.
        return std::make_unique<QuickNotesStore>(path(), clock, [this] { return now; });
    }
    // A missing file reads as JSON null, and malformed text gives a discarded value instead of an
    // exception, so a test fails on its own check.
    nlohmann::json file() const { return nlohmann::json::parse(base::readFile(path()).value_or("null"), nullptr, false); }
    // The folder has to exist, since directory_iterator throws otherwise; tests that use this
    // create it first. Only the start of the name is compared because the rest varies.
    std::vector<std::string> keptAside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/ai.qavo.Kiv"))
            if (entry.path().filename().string().starts_with("quick-notes.json.corrupt-"))
                names.push_back(entry.path().string());
        return names;
    }

    kiv::test::TempDir home;
    // Separate from now: advancing this runs waiting work such as a retry, while changing now only
    // alters the dates the store gives out.
    ManualScheduler clock;
    time::TimePoint now = kSecondDay;
};

TEST_F(QuickNotesStoreTest, TheFileKeepsSecondsSince2001UpperCaseIDsAndLeavesOutAMissingFolder)
{
    auto store = open();
    auto id = store->createNote(std::nullopt);
    store->flush();

    auto written = file();
    ASSERT_TRUE(written.is_object()) << base::readFile(path()).value_or("");
    const auto& note = written["notes"][0];
    // Comparing the dumped text also fixes the form of the number: "86400.0" would fail here,
    // though it is equal as a value.
    EXPECT_EQ(note["updatedAt"].dump(), "86400");
    EXPECT_EQ(note["id"], id);
    // The id holds hexadecimal digits, so having none of a to f in lower case means it was written
    // in upper case.
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    EXPECT_FALSE(note.contains("folderID"));
    EXPECT_EQ(written["folders"], nlohmann::json::array());
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Ids are read in either case, unknown keys are ignored, a null folder is none.
    auto lower = R"({"notes":[{"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","title":"t","body":"b","folderID":null,"createdAt":0,)"
                 R"("updatedAt":1.5,"isPinned":true,"colour":"red"}],"folders":[{"id":"F","name":"Home","extra":1}],"version":2})";
    auto decoded = decodeQuickNotes(lower);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // The id is turned into upper case on reading, so an id from the file compares equal to one
    // the store made itself.
    EXPECT_EQ(decoded->notes[0].id, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(decoded->notes[0].folderID, std::nullopt);
    EXPECT_EQ(decoded->folders[0].name, "Home");
    // In turn: the folders list is missing, a note's id is not a UUID, and a note has no body. One
    // bad note fails the whole decode instead of being skipped.
    for (const auto* broken : { R"({"notes":[]})", R"({"notes":[{"id":"not-a-uuid","title":"","body":"","createdAt":0,"updatedAt":0,"isPinned":false}],"folders":[]})",
             R"({"notes":[{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"","createdAt":0,"updatedAt":0,"isPinned":false}],"folders":[]})" })
        EXPECT_FALSE(decodeQuickNotes(broken)) << broken;
}

TEST_F(QuickNotesStoreTest, ANoteDatedPastWhatTheClockHoldsIsADecodeErrorAndTheFileIsKeptAside)
{
    // The date is valid JSON but lies some 28,000 years after 2001. It has to come back as an
    // error naming the field, not as a wrapped or clamped date.
    const std::string fuzzed = R"({"notes":[{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","body":"b","createdAt":888888886400,)"
                               R"("updatedAt":0,"isPinned":false}],"folders":[]})";
    auto decoded = decodeQuickNotes(fuzzed);
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message.find("Field \"createdAt\" holds 888888886400 seconds since 2001-01-01, outside the dates"), std::string::npos)
        << decoded.error().message;

    ASSERT_TRUE(base::createDirectories(home.path() + "/ai.qavo.Kiv"));
    ASSERT_TRUE(base::writeFileAtomically(path(), fuzzed));
    auto store = open();
    EXPECT_TRUE(store->notes().empty());
    // Has to stop the test when nothing was kept, since the next line takes the first element.
    ASSERT_EQ(keptAside().size(), 1u);
    EXPECT_EQ(base::readFile(keptAside()[0]).value_or(""), fuzzed);
}

TEST_F(QuickNotesStoreTest, FoldersStaySortedAndDeletingOneUnfilesItsNotes)
{
    auto store = open();
    auto beta = store->createFolder("Beta");
    store->createFolder("alpha");
    store->createFolder("Gamma");
    std::vector<std::string> names;
    for (const auto& folder : store->folders())
        names.push_back(folder.name);
    // The order ignores case. A plain byte comparison would put "alpha" last, after the names with
    // capitals.
    EXPECT_EQ(names, (std::vector<std::string> { "alpha", "Beta", "Gamma" }));
    // Renaming sorts again, and the id stays the same, so beta.id goes on naming this folder
    // below.
    store->renameFolder(beta.id, "zeta");
    EXPECT_EQ(store->folders().back().name, "zeta");

    auto filed = store->createNote(beta.id);
    store->createNote(std::nullopt);
    EXPECT_EQ(store->count(beta.id), 1u);
    // Without a folder the count covers all notes, not just the unfiled ones: here that is the
    // filed note plus the unfiled one.
    EXPECT_EQ(store->count(std::nullopt), 2u);
    auto changedAt = store->note(filed)->updatedAt;
    // Moves the time on, so a deletion that stamped the note anew would give a different
    // updatedAt. Losing its folder does not count as an edit of the note.
    now += 10s;
    store->deleteFolder(beta.id);
    EXPECT_EQ(store->note(filed)->folderID, std::nullopt);
    EXPECT_EQ(store->note(filed)->updatedAt, changedAt);
    EXPECT_EQ(store->folders().size(), 2u);

    // What was saved is what the next store reads.
    store.reset();
    // No flush was called, and the first store is already destroyed, so these counts come from the
    // file alone.
    auto reopened = open();
    EXPECT_EQ(reopened->notes().size(), 2u);
    EXPECT_EQ(reopened->folders().size(), 2u);
}

TEST_F(QuickNotesStoreTest, AnUnreadableFileIsKeptAsideUntouchedAndTheStoreStartsEmpty)
{
    ASSERT_TRUE(base::createDirectories(home.path() + "/ai.qavo.Kiv"));
    // Well-formed JSON, but without the folders list it does not decode, so it is treated as
    // unreadable.
    const std::string original = R"({"notes":[]})";
    ASSERT_TRUE(base::writeFileAtomically(path(), original));

    auto store = open();
    EXPECT_TRUE(store->notes().empty());
    auto kept = keptAside();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(base::readFile(kept[0]).value_or(""), original);
    // The message gives the file name without its folder.
    EXPECT_EQ(store->loadProblem(),
        "Your notes file could not be read; it was kept as " + std::filesystem::path(kept[0]).filename().string() + ".");
    // The file was moved and not copied, which frees the path for the next save.
    EXPECT_FALSE(base::fileExists(path()));

    store->createNote(std::nullopt);
    store->flush();
    EXPECT_EQ(file()["notes"].size(), 1u);
    // Saving new notes writes a fresh file and must leave the kept one as it was.
    EXPECT_EQ(base::readFile(kept[0]).value_or(""), original);
}

TEST_F(QuickNotesStoreTest, EveryChangeIsOnDiskBeforeTheListHearsOfItAndAnAddedNoteBeforeItsAnswer)
{
    auto store = open();
    std::vector<std::string> seenOnDisk;
    // Reads the file at the very moment the store reports a change, so an entry is right only if
    // the write was finished before the callback ran.
    store->changed = [&] {
        const auto notes = file()["notes"];
        seenOnDisk.push_back(notes.empty() ? std::string() : notes[0].value("title", ""));
    };
    auto id = store->createNote(std::nullopt);
    for (const auto* title : { "G", "Gr", "Groceries" }) {
        // Works on a copy; the store learns of the new title only through update().
        auto note = *store->note(id);
        note.title = title;
        store->update(note);
    }
    // The first entry is empty because createNote makes a note without a title. No flush is called
    // before this check.
    EXPECT_EQ(seenOnDisk, (std::vector<std::string> { "", "G", "Gr", "Groceries" }));
    EXPECT_EQ(clock.pending(), 0u) << "nothing waits to be written";

    // The first line becomes the title and the rest the body, without the newline between them.
    auto added = store->addNoteWithText("Call the plumber\nabout the sink");
    ASSERT_TRUE(added) << added.error().message;
    auto saved = file()["notes"];
    ASSERT_EQ(saved.size(), 2u);
    // The added note comes first in the file, before the older one.
    EXPECT_EQ(saved[0]["id"], *added);
    EXPECT_EQ(saved[0]["title"], "Call the plumber");
    EXPECT_EQ(saved[0]["body"], "about the sink");
    EXPECT_EQ(saved[1]["title"], "Groceries");
}

TEST_F(QuickNotesStoreTest, AChangeThatCannotBeWrittenIsTriedAgainAMomentLater)
{
    auto store = open();
    // A folder where the file should be: the atomic replace cannot land.
    ASSERT_TRUE(base::createDirectories(path()));
    // Neither this write nor the one from update() below can succeed, yet the store keeps both
    // changes in memory.
    auto id = store->createNote(std::nullopt);
    auto note = *store->note(id);
    note.title = "Groceries";
    store->update(note);
    // This removes a folder only if it is empty, so it also shows that nothing was left inside it.
    ASSERT_TRUE(std::filesystem::remove(path()));
    // The retry is driven by the scheduler, so no real waiting is needed. It writes the current
    // state, which is why the file holds one note with the later title.
    clock.advance(QuickNotesStore::kRetryDelay);
    ASSERT_EQ(file()["notes"].size(), 1u);
    EXPECT_EQ(file()["notes"][0]["title"], "Groceries");
}

TEST_F(QuickNotesStoreTest, AnAddedNoteThatCannotBeWrittenSaysSoAndStaysPending)
{
    auto store = open();
    // A folder where the file should be: the atomic replace cannot land.
    ASSERT_TRUE(base::createDirectories(path()));
    auto added = store->addNoteWithText("Buy milk");
    // The error says that the note is not on disk yet, not that it was dropped: the store still
    // holds it, and the flush below writes it once the path is free.
    ASSERT_FALSE(added);
    EXPECT_NE(added.error().message.find("could not be saved"), std::string::npos) << added.error().message;
    ASSERT_TRUE(std::filesystem::remove(path()));
    store->flush();
    ASSERT_EQ(file()["notes"].size(), 1u);
    EXPECT_EQ(file()["notes"][0]["title"], "Buy milk");
}

TEST_F(QuickNotesStoreTest, TimesReadAndWrittenBackLeaveTheFileUnchangedToTheByte)
{
    ASSERT_TRUE(base::createDirectories(home.path() + "/ai.qavo.Kiv"));
    ASSERT_TRUE(base::writeFileAtomically(path(),
        R"({"notes":[{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","title":"t","body":"b","folderID":"F","createdAt":1750000001.5,)"
        R"("updatedAt":1750000002.123456789,"isPinned":false}],"folders":[{"id":"F","name":"Home"}]})"));
    // The store reads the file and writes it back, as every save does.
    open()->renameFolder("F", "Home");
    // The baseline is what the store wrote, not the text above. A double near 1.75 billion moves
    // in steps of about 0.00000024, so it cannot hold all nine decimals of updatedAt; the half
    // second in createdAt is exact and must survive.
    auto first = base::readFile(path());
    ASSERT_TRUE(first);
    EXPECT_NE(first->find(R"("createdAt":1750000001.5,)"), std::string::npos) << *first;

    std::string bytes = *first;
    // Each round reads the output of the one before, so even a tiny rounding error in the
    // conversion would add up or show at once.
    for (int round = 0; round < 1000; ++round) {
        auto decoded = decodeQuickNotes(bytes);
        ASSERT_TRUE(decoded) << decoded.error().message;
        bytes = encodeQuickNotes(*decoded).value();
        ASSERT_EQ(bytes, *first) << "after " << round + 1 << " rounds";
    }
    // Does the same through a real store, where renaming the folder to its present name is enough
    // to cause a save.
    open()->renameFolder("F", "Home");
    EXPECT_EQ(base::readFile(path()).value_or(""), *first);
}

} // namespace
} // namespace kiv::quicknotes
