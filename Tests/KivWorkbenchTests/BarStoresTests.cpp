// The bar's slot layout and key combinations on real files in a temporary
// data folder: what a file loads as, what a change writes, drops, and the
// key presses that make a combination.

#include "KivWorkbench/BarLayoutStore.h"
#include "KivWorkbench/BarShortcutStore.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivTestSupport/TempDir.h"

#include <QInputDevice>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv::workbench::test {
namespace {

// n must be a single digit: the literal already holds eleven digits of the last group, so
// slotID(7) completes the twelve that a UUID needs, while slotID(10) would be one character too
// long.
std::string slotID(int n)
{
    return "00000000-0000-4000-8000-00000000000" + std::to_string(n);
}

// A file of ten slots: the kind (or "app:<id>", or "" for empty) per slot.
std::string layoutFile(const std::vector<std::string>& contents)
{
    auto array = json::Value::array();
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // The modulo keeps the id well formed when a case has more than ten entries. The eleventh
        // entry, i = 10, gets slotID(0), so that file also repeats the first slot's id.
        json::Value entry { { "id", slotID(static_cast<int>(i % 10)) } };
        // An empty string matches neither branch and leaves the entry with its id alone. "app:x.y"
        // loses its four-character prefix and is stored as the app id "x.y".
        if (contents[i].starts_with("app:"))
            entry["customAppID"] = contents[i].substr(4);
        else if (!contents[i].empty())
            entry["kind"] = contents[i];
        array.push_back(entry);
    }
    return array.dump();
}

// The slots as the same notation.
std::vector<std::string> contentsOf(const BarLayoutStore& store)
{
    std::vector<std::string> contents;
    // This is the inverse of layoutFile, so a loaded store can be compared directly with a row of
    // a case table. A slot's kind is looked at before its app id.
    for (const auto& slot : store.slots())
        contents.push_back(slot.kind ? std::string(rawValue(*slot.kind)) : slot.customAppID ? "app:" + *slot.customAppID : "");
    return contents;
}

// Ten slots, seven filled and three empty. Tests that need an empty slot without writing a file
// rely on indices 7 to 9 here.
const std::vector<std::string> kDefaults { "newChat", "chatHistory", "notes", "canvas", "memory", "snapshot", "record", "", "", "" };

class BarLayoutStoreTest : public ::testing::Test {
protected:
    std::string path() const { return home.path() + "/layout/workbench-bar.json"; }
    // A failed ASSERT in this helper returns from the helper alone, and the calling test carries
    // on with whatever is on disk.
    void writeLayout(const std::string& text) const
    {
        ASSERT_TRUE(base::createDirectories(home.path() + "/layout"));
        ASSERT_TRUE(base::writeFileAtomically(path(), text));
    }
    // Each call builds a fresh store on the same folder, so calling it again after a change reads
    // back what was saved. The callback captures the fixture, so a store must not outlive its
    // test.
    std::unique_ptr<BarLayoutStore> open() const
    {
        return std::make_unique<BarLayoutStore>(home.path(), [this](const std::string& id) -> std::optional<BarApp> {
            if (id != "kiv.notes.app")
                return std::nullopt;
            // Recorded after the id check, so the list holds the known app's lookups and says
            // nothing about ids that were asked for and refused.
            lookups.push_back(id);
            return BarApp { id, "note.text", "Quick Notes" };
        });
    }
    // A file that can't be read and an empty file both give "", so tests that care about the
    // difference ask fileExists instead.
    std::string onDisk() const { return base::readFile(path()).value_or(""); }

    kiv::test::TempDir home;
    // Mutable because open() is const, yet the callback it hands out appends here.
    mutable std::vector<std::string> lookups;
};

TEST_F(BarLayoutStoreTest, AFileLoadsCleanedUpOrAsTheDefaultsAndNothingIsWrittenAtLoad)
{
    struct Case {
        const char* what;
        std::vector<std::string> file;
        std::vector<std::string> loaded;
    };
    // Ten filled slots without a record, and with newChat, notes and logs twice. It must load
    // unchanged: repeats are kept, and no filled slot is given up to make room for record.
    const std::vector<std::string> full { "newChat", "notes", "canvas", "memory", "logs", "snapshot", "chatHistory", "newChat", "notes", "logs" };
    // Retired entries are emptied in place, so their neighbours keep their positions. That happens
    // before record is placed: in the third case walkieTalkie at index 2 is emptied first and then
    // becomes the first empty slot, which record takes. The two files of the wrong length hold
    // newChat alone, so getting the full defaults shows that the file was refused and not cut or
    // padded to ten.
    const std::vector<Case> cases {
        { "retired kinds", { "newChat", "notes", "walkieTalkie", "moduleMaker", "record", "", "", "", "", "" },
            { "newChat", "notes", "", "", "record", "", "", "", "", "" } },
        { "retired apps, exact names only", { "app:ai.qavo.apps.motion", "app:ai.qavo.apps.motionX", "record", "", "", "", "", "", "", "" },
            { "", "app:ai.qavo.apps.motionX", "record", "", "", "", "", "", "", "" } },
        { "no record: the first empty slot", { "newChat", "app:x.y", "walkieTalkie", "", "", "", "", "", "", "" },
            { "newChat", "app:x.y", "record", "", "", "", "", "", "", "" } },
        { "no record and no empty slot", full, full },
        { "eleven entries", { "newChat", "", "", "", "", "", "", "", "", "", "" }, kDefaults },
        { "nine entries", { "newChat", "", "", "", "", "", "", "", "" }, kDefaults },
    };
    for (const auto& c : cases) {
        writeLayout(layoutFile(c.file));
        const auto before = onDisk();
        auto store = open();
        EXPECT_EQ(contentsOf(*store), c.loaded) << c.what;
        // Loading may clean up the slots in memory, but the file keeps its old bytes, retired
        // names included.
        EXPECT_EQ(onDisk(), before) << c.what;
    }
    // A retired slot keeps its id when it is emptied.
    writeLayout(layoutFile({ "newChat", "notes", "walkieTalkie", "record", "", "", "", "", "", "" }));
    EXPECT_EQ(open()->slots()[2].id.text(), slotID(2));

    std::filesystem::remove(path());
    EXPECT_EQ(contentsOf(*open()), kDefaults);
    EXPECT_FALSE(base::fileExists(path())) << "no file until the first change";
}

TEST_F(BarLayoutStoreTest, AMalformedFileLeavesTheDefaultsAndIsSetAsideBeforeTheNextChangeRewritesIt)
{
    // An unknown kind, here a wrong capital, spoils the whole file, unlike a retired kind, which
    // empties one slot. The others are an id that is no UUID, an object in place of the array,
    // JSON that breaks off, and an array without slots behind 71,680 spaces.
    const std::vector<std::string> malformed {
        layoutFile({ "NewChat", "", "", "", "", "", "", "", "", "" }),
        R"([{"id":"not-a-uuid"},{},{},{},{},{},{},{},{},{}])",
        R"({"id":"00000000-0000-4000-8000-000000000001"})",
        "[{\"id\":",
        std::string(70 * 1024, ' ') + "[]",
    };
    for (const auto& text : malformed) {
        writeLayout(text);
        auto store = open();
        EXPECT_EQ(contentsOf(*store), kDefaults) << text.substr(0, 40);
        // Opening alone has already moved the file away. This differs from a file that merely
        // needs cleaning up, which stays where it is.
        EXPECT_FALSE(base::fileExists(path()));
        // From the second round on, a .bad file from the round before is already there, so this
        // also checks that the newer one replaces it.
        EXPECT_EQ(base::readFile(path() + ".bad").value_or(""), text);
        // The move must be a real change, since one that changes nothing writes no file. Indices 0
        // and 1 hold different default kinds.
        store->moveSlot(0, 1);
        EXPECT_EQ(base::readFile(path() + ".bad").value_or(""), text) << "the set-aside file survives the rewrite";
    }
}

TEST_F(BarLayoutStoreTest, TheFileIsCompactJsonWithUpperCaseIdsAndAMoveIsASwap)
{
    auto store = open();
    // The auto takes a copy, so the later moves leave it as it was.
    const auto before = store->slots();
    // Moving a slot onto itself, from below the range, or to index 10, one past the last slot, is
    // ignored.
    store->moveSlot(3, 3);
    store->moveSlot(-1, 2);
    store->moveSlot(2, 10);
    EXPECT_FALSE(base::fileExists(path())) << "no change, no write";
    EXPECT_EQ(store->slots(), before);

    // Whole slots change places, ids included. If the move shifted the others along instead,
    // before[1] would land at index 0 and the loop over 1 to 8 would fail.
    store->moveSlot(0, 9);
    EXPECT_EQ(store->slots()[0], before[9]);
    EXPECT_EQ(store->slots()[9], before[0]);
    for (std::size_t i = 1; i <= 8; ++i)
        EXPECT_EQ(store->slots()[i], before[i]);

    const auto text = onDisk();
    // This holds because the slots here carry kinds alone. An app name such as "Quick Notes" would
    // put a space into the text.
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    const auto id = store->slots()[0].id.text();
    // Searching backwards from position 0 can match at the very start alone, so the result 0 means
    // that the text begins with this entry.
    EXPECT_EQ(text.rfind("[{\"id\":\"" + id + "\"},", 0), 0u) << "an empty slot is its id alone: " << text;
    EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());
    // The expected text also fixes the order of the keys, id before kind.
    EXPECT_NE(text.find(R"({"id":")" + store->slots()[9].id.text() + R"(","kind":"newChat"})"), std::string::npos) << text;

    // What was written loads as it was.
    EXPECT_EQ(open()->slots(), store->slots());
}

TEST_F(BarLayoutStoreTest, DropsSwapByIndexBindAnInstalledAppAndClearTheHoverRing)
{
    auto store = open();
    const auto before = store->slots();
    store->dropEntered(5);
    store->drop(" \n\t", 5);
    EXPECT_EQ(store->hoveredIndex(), 5) << "blank text changes nothing, not even the ring";

    // The text is trimmed and read as the index of the source slot, so slot 7 changes places with
    // slot 0. The ring stood on 5, not on the target, and is still cleared; -1 means that no slot
    // is hovered.
    store->drop(" 7\n", 0);
    EXPECT_EQ(store->slots()[0], before[7]);
    EXPECT_EQ(store->slots()[7], before[0]);
    EXPECT_EQ(store->hoveredIndex(), -1);

    // The prefixed form names a source index just as the bare number does.
    store->drop("slot:2", 5);
    EXPECT_EQ(store->slots()[5], before[2]);
    EXPECT_EQ(store->slots()[2], before[5]);

    const auto swapped = store->slots();
    // Twelve is past the last slot with or without a sign, the twenty-digit number doesn't fit in
    // 64 bits, "slot:x" has no number, and the callback refuses the last id. None changes a slot,
    // but each clears the ring, which blank text does not.
    for (const char* nothing : { "12", "+12", "99999999999999999999", "slot:x", "kiv.unknown" }) {
        store->dropEntered(3);
        store->drop(nothing, 3);
        EXPECT_EQ(store->slots(), swapped) << nothing;
        EXPECT_EQ(store->hoveredIndex(), -1) << nothing;
    }
    // So the swaps and the refused drops never reached the known app. A lookup of kiv.unknown
    // would not show up here, because the callback returns before recording it.
    EXPECT_TRUE(lookups.empty());

    // An app dropped on slot 1 leaves slot 4, which held it; both keep their ids.
    store->assignApp(4, "kiv.notes.app", "note.text", "Quick Notes");
    store->drop("kiv.notes.app", 1);
    EXPECT_EQ(contentsOf(*store)[1], "app:kiv.notes.app");
    EXPECT_EQ(store->slots()[1].customAppName, "Quick Notes");
    EXPECT_TRUE(store->slots()[4].isEmpty());
    EXPECT_EQ(store->slots()[4].id, swapped[4].id);
    EXPECT_EQ(store->slots()[1].id, swapped[1].id);

    // The empty slot's menu puts an app in a second slot and a kind clears the app.
    store->assignApp(8, "kiv.notes.app", "note.text", "Quick Notes");
    // Assigning the app to slot 8 leaves it in slot 1, whereas dropping it above emptied the slot
    // that held it.
    EXPECT_EQ(contentsOf(*store)[1], "app:kiv.notes.app");
    store->assignKind(8, "logs");
    // Comparing the whole slot catches leftovers: the fields not named here have their defaults,
    // so a remaining app id, icon or name would fail. The outer parentheses keep the commas from
    // splitting the macro's arguments.
    EXPECT_EQ(store->slots()[8], (BarSlot { .id = swapped[8].id, .kind = BarItemKind::logs }));
    EXPECT_EQ(open()->slots(), store->slots());
}

class BarShortcutStoreTest : public ::testing::Test {
protected:
    std::string path() const { return home.path() + "/layout/workbench-shortcuts.json"; }
    void writeShortcuts(const std::string& text) const
    {
        ASSERT_TRUE(base::createDirectories(home.path() + "/layout"));
        ASSERT_TRUE(base::writeFileAtomically(path(), text));
    }
    kiv::test::TempDir home;
};

TEST_F(BarShortcutStoreTest, ModifierSymbolsReadControlOptionShiftCommandThenTheKey)
{
    using R = BarShortcutRecord;
    // The flags are combined in differing orders, but the symbols come out in one fixed order. The
    // key is stored in lower case and shown in upper case.
    const std::vector<std::pair<R, std::string>> cases {
        { { "k", R::kControl | R::kCommand }, "⌃⌘K" },
        { { "1", R::kCommand }, "⌘1" },
        { { "a", R::kCommand | R::kShift | R::kOption | R::kControl }, "⌃⌥⇧⌘A" },
        { { "/", R::kOption }, "⌥/" },
    };
    for (const auto& [record, text] : cases)
        EXPECT_EQ(record.displayString(), text);
}

TEST_F(BarShortcutStoreTest, TheFileLoadsWholeOrNotAtAllAndEveryChangeRewritesIt)
{
    // A name that is no known kind, here teleport, is skipped and the rest still loads. A known
    // kind with a bad record is treated more strictly, as the malformed texts below show.
    writeShortcuts(R"({"notes":{"key":"1","modifiers":16},"teleport":{"key":"t","modifiers":4}})");
    {
        BarShortcutStore store(home.path());
        ASSERT_EQ(store.shortcuts().size(), 1u);
        EXPECT_EQ(store.shortcut(BarItemKind::notes), (BarShortcutRecord { "1", 16 }));
        EXPECT_EQ(store.conflict({ "1", 16 }, std::nullopt), BarItemKind::notes);
        // The second argument names the kind being edited, so keeping its own combination is no
        // conflict. The modifiers count too: "1" with 2 doesn't collide with "1" with 16.
        EXPECT_EQ(store.conflict({ "1", 16 }, BarItemKind::notes), std::nullopt);
        EXPECT_EQ(store.conflict({ "1", 2 }, std::nullopt), std::nullopt);
        store.set(BarItemKind::chatHistory, { "k", 20 });
    }
    // The skipped teleport entry is gone for good after the first change, and chatHistory stands
    // first although it was added last.
    EXPECT_EQ(base::readFile(path()).value_or(""), R"({"chatHistory":{"key":"k","modifiers":20},"notes":{"key":"1","modifiers":16}})");

    // In the first text the notes record is sound, but logs lacks its modifiers, and that is
    // enough to refuse both.
    for (const char* malformed : { R"({"notes":{"key":"1","modifiers":16},"logs":{"key":"l"}})", R"({"notes":{"key":1,"modifiers":16}})", "[]", "{" }) {
        writeShortcuts(malformed);
        BarShortcutStore store(home.path());
        EXPECT_TRUE(store.shortcuts().empty()) << malformed;
        EXPECT_EQ(base::readFile(path() + ".bad").value_or(""), malformed);
        // Nothing is bound at this point, yet the removal still writes a file, unlike a slot move
        // that changes nothing.
        store.remove(BarItemKind::notes);
        EXPECT_EQ(base::readFile(path()).value_or(""), "{}");
    }
}

TEST_F(BarShortcutStoreTest, OnlyAKeyWithAModifierMakesACombinationAndKivsOwnAreReserved)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<BarShortcutRecord> record;
    };
    // Read as flags, Control gives 16, Alt 8, Meta 4 and Shift 2, so Control with Meta is 16 + 4 =
    // 20. The keypad flag is dropped, which makes a keypad 1 equal to the one in the top row.
    const std::vector<Case> cases {
        { Qt::Key_K, Qt::NoModifier, std::nullopt },
        { Qt::Key_K, Qt::ControlModifier, BarShortcutRecord { "k", 16 } },
        { Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier, BarShortcutRecord { "k", 20 } },
        { Qt::Key_A, Qt::ShiftModifier, BarShortcutRecord { "a", 2 } },
        // Shift with 1 reports the exclamation mark: neither digit nor punctuation.
        { Qt::Key_Exclam, Qt::ShiftModifier, std::nullopt },
        { Qt::Key_QuoteLeft, Qt::AltModifier, BarShortcutRecord { "`", 8 } },
        { Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, BarShortcutRecord { "1", 16 } },
        { Qt::Key_F1, Qt::ControlModifier, std::nullopt },
        { Qt::Key_Escape, Qt::ControlModifier, std::nullopt },
    };
    // Not the process's primary keyboard, which outlives the test unfreed.
    const QInputDevice keyboard(QStringLiteral("keyboard"), 1, QInputDevice::DeviceType::Keyboard);
    for (const auto& c : cases) {
        // The event carries no text and no native codes, so the record can come from the key and
        // modifiers alone. That is why Shift with A still gives a lower-case "a".
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, 0, 0, 0, {}, false, 1, &keyboard);
        EXPECT_EQ(shortcutRecordFrom(event), c.record) << c.key;
    }
    EXPECT_TRUE(isReservedShortcut({ "q", 16 }));
    EXPECT_TRUE(isReservedShortcut({ "z", 16 | 2 }));
    EXPECT_TRUE(isReservedShortcut({ "[", 16 }));
    EXPECT_EQ(reservedShortcutUse({ ",", 16 }), "opens Settings");
    EXPECT_EQ(reservedShortcutUse({ "a", 16 }), "selects all");
    EXPECT_EQ(reservedShortcutUse({ "w", 16 }), "closes the window");
    // The modifiers must match as a whole: "a" with 16 selects all, but with 16 | 2 = 18 it has
    // another use.
    EXPECT_EQ(reservedShortcutUse({ "a", 16 | 2 }), "opens the modules");
    EXPECT_FALSE(isReservedShortcut({ "1", 16 }));
    EXPECT_FALSE(isReservedShortcut({ "q", 4 }));
}

} // namespace
} // namespace kiv::workbench::test
