// The module workspace's code face and switcher in the running desktop under
// Xvfb, over drafts whose files the assistant sets through the forge's MCP
// route: each draft opens on its default file, code is numbered, a link out
// of the draft and a huge file are not read, and the switcher and the name
// field pick and rename drafts.

#include "DidOduraWorkspaceFixture.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Shell/ShellServices.h"
#include "KivTheme/Theme.h"

#include <QPointer>

#include <filesystem>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using didodura::workspace::SketchTheaterModel;

// Drives one running workspace through tool calls, the store, the model and real clicks, then
// reads the result back from named items on screen. The workspace lives in a static pointer shared
// by the whole suite, so drafts, theme and window state carry over from test to test. For that
// reason a test begins by making its own draft with draftWith, which leaves that draft shown, and
// puts back shared settings it changes. The interface catches up with the store in its own time,
// so most checks sit behind waitFor; a plain EXPECT straight after a model call means the answer
// must be ready when the call returns.
class DidOduraCodeDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_workspace = std::make_unique<DidOduraWorkspace>();
        s_workspace->openFromBar();
    }
    // Reset here, the program goes down while the test run is still alive, not during static
    // destruction after main.
    static void TearDownTestSuite() { s_workspace.reset(); }
    static DidOduraWorkspace& ws() { return *s_workspace; }

    // A new draft, shown, holding exactly `files` (path, content).
    static Uuid draftWith(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
    {
        auto made = ws().toolJSON("forge_draft_create", { { "name", name } });
        EXPECT_TRUE(made.is_object()) << made;
        auto id = *Uuid::parse(made.value("id", std::string()));
        // The writes carry a path and content but no draft id. They reach the new draft because
        // forge_draft_create ran just before, so the order of these calls matters.
        for (const auto& [path, content] : files) {
            EXPECT_EQ(ws().tool("forge_file_write", { { "path", path }, { "content", content } }).substr(0, 5), "Wrote") << path;
        }
        // Removes whatever the new draft holds beyond the wanted files, so an empty list gives a
        // draft with no files at all.
        for (const auto& file : ws().store().listFiles(id)) {
            bool kept = std::any_of(files.begin(), files.end(), [&](const auto& wanted) { return wanted.first == file; });
            if (!kept) {
                EXPECT_EQ(ws().tool("forge_file_delete", { { "path", file } }), "Deleted '" + file + "'.");
            }
        }
        // The name alone could match while the file list is still behind, so the wait also needs
        // the model's file count to equal the number asked for.
        EXPECT_TRUE(waitFor([&] { return ws().textOf("kiv.didodura.name").toStdString() == name && ws().model().files().size() == static_cast<int>(files.size()); }));
        return id;
    }
    static std::string shownPath() { return ws().model().shownPath().toStdString(); }
    // A row that does not exist counts as not selected. A caller expecting false must first know
    // the row is there, or the check passes for the wrong reason.
    static bool rowSelected(const std::string& path)
    {
        auto* row = ws().item(("kiv.didodura.file." + path).c_str());
        return row && row->property("selected").toBool();
    }

    static inline std::unique_ptr<DidOduraWorkspace> s_workspace;
};

TEST_F(DidOduraCodeDesktopTest, EachDraftOpensOnItsDefaultFileWithoutHighlightingIt)
{
    // The source file is last in this list, after two Markdown files, so opening on it shows that
    // the default is chosen by kind and not by position.
    draftWith("Code Orb", { { "README.md", "# Code Orb\n" }, { "notes.md", "notes\n" }, { "Sources/App.cpp", "int main()\n{\n    return 0;\n}\n" } });
    ASSERT_TRUE(waitFor([] { return shownPath() == "Sources/App.cpp" && ws().shows("kiv.didodura.codeLines"); }));
    // Waits for the row itself, since rowSelected also answers false for a missing one.
    ASSERT_TRUE(waitFor([] { return ws().item("kiv.didodura.file.Sources/App.cpp") != nullptr; }));
    EXPECT_FALSE(rowSelected("Sources/App.cpp"));
    EXPECT_EQ(ws().textOf("kiv.didodura.lineCount"), "4 lines");
    EXPECT_EQ(ws().textOf("kiv.didodura.fileCount"), "3");
    ws().screenshot("didodura-code-face-black");
    ws().program.app->shell().parts().theme.setModeName("glass");
    ws().screenshot("didodura-code-face-glass");
    // The theme belongs to the shared program, so it goes back to black before later tests take
    // their screenshots.
    ws().program.app->shell().parts().theme.setModeName("black");

    // A click picks a file and highlights its row.
    ws().click(ws().item("kiv.didodura.file.notes.md"));
    ASSERT_TRUE(waitFor([] { return shownPath() == "notes.md" && rowSelected("notes.md"); }));
    EXPECT_TRUE(ws().shows("kiv.didodura.plainText"));

    // main.py is preferred to data.json, which is listed first.
    draftWith("Data Orb", { { "data.json", "{}\n" }, { "main.py", "print(1)\n" } });
    ASSERT_TRUE(waitFor([] { return shownPath() == "main.py"; }));
    // The default is shown without being recorded as a selection, and the notes.md picked in the
    // previous draft has not carried over.
    EXPECT_TRUE(ws().model().selectedFile().isEmpty());

    // With no source file to prefer, the first file is shown, and Markdown goes to the plain text
    // view in place of the numbered one.
    draftWith("Notes Orb", { { "a.md", "alpha\n" }, { "b.md", "beta\n" } });
    ASSERT_TRUE(waitFor([] { return shownPath() == "a.md" && ws().shows("kiv.didodura.plainText"); }));
    EXPECT_FALSE(ws().shows("kiv.didodura.codeLines"));
    EXPECT_EQ(ws().textOf("kiv.didodura.plainTextBody"), "alpha\n");
}

TEST_F(DidOduraCodeDesktopTest, CodeIsNumberedAndWhatIsOutsideOrTooLargeIsNotRead)
{
    // Splitting at line breaks gives one row more than there are breaks, so 98 breaks make the 99
    // rows of n99.cpp, 99 make 100 and 999 make 1000.
    auto id = draftWith("Lines Orb", { { "Sources/a.cpp", "a\n\nb\n" }, { "Sources/e.cpp", "" }, { "Sources/n99.cpp", std::string(98, '\n') },
                                          { "Sources/n100.cpp", std::string(99, '\n') }, { "Sources/n1000.cpp", std::string(999, '\n') } });
    ASSERT_TRUE(waitFor([] { return shownPath() == "Sources/a.cpp"; }));
    // The label counts lines that are not blank, while the viewer has a row for each piece between
    // breaks: "a\n\nb\n" reads as 2 lines but splits into a, blank, b, blank, which is 4 rows.
    EXPECT_EQ(ws().textOf("kiv.didodura.lineCount"), "2 lines");
    EXPECT_EQ(ws().model().shownLines(), (QStringList { "a", "", "b", "" }));
    auto* code = ws().item("kiv.didodura.codeLines");
    ASSERT_TRUE(code);
    ASSERT_TRUE(waitFor([&] { return code->property("count").toInt() == 4; }));

    // An empty file still has one blank row, but with no filled line to count the label is hidden.
    ws().model().selectFile("Sources/e.cpp");
    ASSERT_TRUE(waitFor([&] { return code->property("count").toInt() == 1; }));
    EXPECT_FALSE(ws().shows("kiv.didodura.lineCount"));
    // The number column grows by 8 for each further digit: 34 for two digits, 42 for three, 50 for
    // four.
    const std::pair<const char*, int> widths[] = { { "Sources/n99.cpp", 34 }, { "Sources/n100.cpp", 42 }, { "Sources/n1000.cpp", 50 } };
    for (const auto& [path, width] : widths) {
        ws().model().selectFile(path);
        // Read with no wait, so selectFile must have the new width ready when it returns.
        EXPECT_EQ(ws().model().numberWidth(), width) << path;
    }

    // A change elsewhere in the draft keeps the viewer's rows and its place.
    ASSERT_TRUE(waitFor([&] { return code->property("count").toInt() == 1000; }));
    ws().settle();
    code->setProperty("contentY", 4000);
    ws().settle();
    // Reads back the position the view settled on. The check that it is past 3000 keeps the later
    // comparison from passing on a view that stayed at the top.
    const auto scrolled = code->property("contentY").toDouble();
    ASSERT_GT(scrolled, 3000);
    // QPointer turns null when its item is destroyed, so if it is still set after the icon change,
    // this very row object survived.
    QPointer<QQuickItem> fileRow = ws().item("kiv.didodura.file.Sources/a.cpp");
    ASSERT_TRUE(fileRow);
    // An icon change alters the draft but none of its files, so neither list has a reason to be
    // rebuilt.
    ws().store().setIcon(id, "atom");
    ASSERT_TRUE(waitFor([] { return ws().model().draft().value("icon").toString() == "atom"; }));
    ws().settle();
    ws().settle();
    EXPECT_EQ(code->property("contentY").toDouble(), scrolled);
    EXPECT_TRUE(fileRow) << "the file list made its rows anew";

    // A link out of the draft and a file past the viewer's bound.
    auto folder = ws().store().draftsDirectory() + "/" + id.text();
    kiv::test::TempDir outside;
    ASSERT_TRUE(base::writeFileAtomically(outside.path() + "/secret.txt", "secret"));
    // The link's target exists and was just written, so the refusal below comes from where the
    // link leads and not from a missing file.
    std::filesystem::create_symlink(outside.path() + "/secret.txt", folder + "/Sources/link.cpp");
    ASSERT_TRUE(base::writeFileAtomically(folder + "/Sources/huge.cpp", std::string(5 * 1024 * 1024, 'x')));
    // Both files were put in the folder directly, without the store's help, so it has to read the
    // folder again.
    ws().store().reload();
    ws().model().selectFile("Sources/link.cpp");
    EXPECT_EQ(ws().model().shownText(), "(file unreadable)");
    ws().model().selectFile("Sources/huge.cpp");
    EXPECT_EQ(ws().model().shownText(), "(file too large to show)");
    ws().settle();
    // The notice stands in for the content in the line list too, as a single row, so none of the 5
    // MiB reaches the viewer.
    EXPECT_EQ(ws().model().shownLines(), (QStringList { "(file too large to show)" }));
}

TEST_F(DidOduraCodeDesktopTest, TheSwitcherListsTheDraftsAndTheFieldRenamesTheShownOne)
{
    draftWith("First Orb", { { "Sources/a.cpp", "1\n" } });
    draftWith("Second Orb", {});
    draftWith("Third Orb", { { "Sources/a.cpp", "1\n" }, { "Sources/b.cpp", "2\n" } });
    ws().click("kiv.didodura.switcher");
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.switcherPopup"); }));
    const auto& drafts = ws().store().drafts();
    EXPECT_EQ(ws().textOf("kiv.didodura.draftCount").toStdString(), std::to_string(drafts.size()) + " drafts");
    const auto& rows = ws().model().draftRows()->rows();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(drafts.size()));
    for (std::size_t index = 0; index < drafts.size(); ++index)
        EXPECT_EQ(rows[static_cast<qsizetype>(index)].value("name").toString().toStdString(), drafts[index].name);
    // The newest draft comes first, so Third Orb, made last, is row 0. Its id is the name in lower
    // case with the space turned into an underscore.
    EXPECT_EQ(rows[0].value("detail").toString(), "2 files \u00b7 kiv.draft.third_orb");
    EXPECT_EQ(rows[1].value("detail").toString(), "0 files \u00b7 kiv.draft.second_orb");
    EXPECT_TRUE(rows[0].value("active").toBool());
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const QVariantMap& row) { return row.value("active").toBool(); }), 1);

    // A click on a row shows that draft and closes the list.
    QQuickItem* second = nullptr;
    // The row's item may not exist yet when the popup first shows, so the lookup repeats until it
    // does.
    ASSERT_TRUE(waitFor([&] { return (second = ws().item("kiv.didodura.switcherRow.1")) != nullptr; }));
    ws().click(second);
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.name") == "Second Orb" && !ws().shows("kiv.didodura.switcherPopup"); }));

    // The field renames on Return, trimmed, and the draft moves to the top.
    ws().window()->requestActivate();
    ASSERT_TRUE(waitFor([] { return ws().window()->isActive(); }));
    // Opens the field and replaces its whole text but does not commit. The caller decides how the
    // edit ends: Return, a click on another control or a click on empty space.
    auto rename = [](const QString& typed) {
        ws().click("kiv.didodura.name");
        auto* field = ws().item("kiv.didodura.nameField");
        ASSERT_TRUE(waitFor([&] { return field->isVisible(); }));
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
        field->setProperty("text", typed);
    };
    // Trimming takes the outer spaces and the line break but leaves the two spaces inside the
    // name.
    rename(" Weather  Two \n");
    QTest::keyClick(ws().window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return ws().store().drafts().front().name == "Weather  Two"; }));
    // A rename changes the name alone; the app id keeps the form made from the first name.
    EXPECT_EQ(ws().store().drafts().front().targetAppId, "kiv.draft.second_orb");
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.name") == "Weather  Two" && !ws().shows("kiv.didodura.nameField"); }));

    // A blank name keeps the old one.
    rename("   ");
    QTest::keyClick(ws().window(), Qt::Key_Return);
    // A kept name gives no change to wait for in the store, so the closing of the field marks the
    // end of the edit.
    ASSERT_TRUE(waitFor([] { return !ws().shows("kiv.didodura.nameField"); }));
    EXPECT_EQ(ws().store().drafts().front().name, "Weather  Two");

    // Losing the focus to another control commits like Return.
    rename("Focus Orb");
    ws().click("kiv.didodura.viewToggle");
    ASSERT_TRUE(waitFor([] { return ws().store().drafts().front().name == "Focus Orb"; }));
    // The first click served to take the focus; this one toggles the view back for the steps that
    // follow.
    ws().click("kiv.didodura.viewToggle");

    // So does a click on empty space in the workspace.
    rename("Space Orb");
    auto* view = ws().item("kiv.didodura.view");
    ASSERT_TRUE(view);
    // A point 6 pixels in from the bottom right corner, mapped to the scene because the click is
    // sent to the window and not to the item.
    auto empty = view->mapToScene(QPointF(view->width() - 6, view->height() - 6)).toPoint();
    QTest::mouseClick(ws().window(), Qt::LeftButton, {}, empty);
    ASSERT_TRUE(waitFor([] { return ws().store().drafts().front().name == "Space Orb" && !ws().shows("kiv.didodura.nameField"); }));
    rename("Focus Orb");
    QTest::keyClick(ws().window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return ws().store().drafts().front().name == "Focus Orb"; }));

    // A name past the store's bound is not sent.
    rename(QString(201, 'n'));
    QTest::keyClick(ws().window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.nameProblem") == "Names are at most 200 characters."; }));
    EXPECT_EQ(ws().store().drafts().front().name, "Focus Orb");
}

TEST_F(DidOduraCodeDesktopTest, ThePickerMarksTheCurrentIconAndAPickGoesToTheStore)
{
    auto id = draftWith("Icon Orb", { { "Sources/a.cpp", "1\n" } });
    ws().store().setIcon(id, "atom");
    ASSERT_TRUE(waitFor([] { return ws().model().draft().value("icon").toString() == "atom"; }));
    // A query of spaces counts as no query, so all 15 sections stay listed.
    ws().model().setIconQuery(QStringLiteral("  "));
    const auto& sections = ws().model().iconSections()->rows();
    ASSERT_EQ(sections.size(), 15);
    int marked = 0;
    for (const auto& section : sections) {
        // Each section row carries its icons as a nested model behind a QObject pointer; the cast
        // gives null if it holds something else.
        auto* icons = qobject_cast<appkit::RowListModel*>(section.value("icons").value<QObject*>());
        ASSERT_TRUE(icons) << section.value("title").toString().toStdString();
        for (const auto& icon : icons->rows())
            marked += icon.value("current").toBool() ? 1 : 0;
    }
    EXPECT_EQ(marked, 2) << "atom stands in Modules and in Science & Math";

    ws().click("kiv.didodura.iconButton");
    QQuickItem* cube = nullptr;
    ASSERT_TRUE(waitFor([&] { return (cube = ws().item("kiv.didodura.icon.Modules.cube")) != nullptr && cube->isVisible(); }));
    EXPECT_TRUE(ws().item("kiv.didodura.icon.Modules.atom")->property("current").toBool());
    EXPECT_FALSE(cube->property("current").toBool());
    ws().screenshot("didodura-icon-picker-black");
    ws().click(cube);
    ASSERT_TRUE(waitFor([&] { return ws().store().drafts().front().icon == "cube" && !ws().model().showIconPicker(); }));
    EXPECT_EQ(ws().store().drafts().front().id, id);

    // The canvas's Make Module makes a draft that asks for an icon: the
    // workspace comes forward with the picker open.
    auto& canvas = *ws().program.app->core().canvasStore;
    canvas.title.set("Moon Page");
    canvas.content.set("<html><body>a moon</body></html>");
    ws().program.app->core().center.post(forgenotices::kMakeModule);
    ASSERT_TRUE(waitFor([] { return ws().textOf("kiv.didodura.name") == "Moon Page" && ws().model().showIconPicker(); }));
    // The store's request for an icon pick must be used up once the picker is open.
    ASSERT_TRUE(waitFor([] { return ws().shows("kiv.didodura.iconPicker") && !ws().store().pendingIconPickForDraftId(); }));
    ws().click("kiv.didodura.iconPickerClose");
    ASSERT_TRUE(waitFor([] { return !ws().model().showIconPicker(); }));
}

// "star" typed into the picker's search on the X keyboard: every heading the
// screen shows stands over icons drawn there; a search that matches nothing
// says so in place of headings.
TEST_F(DidOduraCodeDesktopTest, ASearchShowsOnlyHeadingsOverIconsAndSaysWhenNothingMatches)
{
    draftWith("Search Orb", { { "Sources/a.cpp", "1\n" } });
    auto* window = ws().window();
    // The keys typed later are real X events, which go to the window holding the X focus, so the
    // window is raised and focused first.
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "windowraise", std::to_string(window->winId()), "windowfocus", "--sync", std::to_string(window->winId()) }));
    ASSERT_TRUE(waitFor([window] { return window->isActive(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, ws().item("kiv.didodura.iconButton")));
    QQuickItem* search = nullptr;
    // Opening the picker must itself put the focus in the search field; the test types without
    // clicking there.
    ASSERT_TRUE(waitFor([&] { return (search = ws().item("kiv.didodura.iconSearch")) != nullptr && search->isVisible() && search->hasActiveFocus(); }));
    ASSERT_EQ(typeIntoOnX(search, "star"), "");

    // Held by reference, so the waits below see the rows change as the query does. Unfiltered
    // there are 15 sections, hence the bound.
    const auto& sections = ws().model().iconSections()->rows();
    ASSERT_TRUE(waitFor([&] { return !sections.isEmpty() && sections.size() < 15; })) << sections.size() << " sections";
    for (const auto& section : sections) {
        const auto title = section.value("title").toString();
        SCOPED_TRACE(title.toStdString());
        auto* heading = ws().item(("kiv.didodura.iconSection." + title).toUtf8().constData());
        ASSERT_NE(heading, nullptr);
        ASSERT_NO_FATAL_FAILURE(bringIntoViewOnX(window, heading));
        // The heading is drawn in capitals, so the screen is searched for the title in upper case,
        // with 4 pixels of margin around the item.
        xScreenShowing(window, onXScreen(*window, *heading).adjusted(-4, -4, 4, 4), title.toUpper().toStdString());
        auto* icons = qobject_cast<appkit::RowListModel*>(section.value("icons").value<QObject*>());
        ASSERT_TRUE(icons && !icons->rows().isEmpty());
        for (const auto& icon : icons->rows()) {
            const auto name = icon.value("name").toString();
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(name.contains("star"));
            auto* cell = ws().item(("kiv.didodura.icon." + title + "." + name).toUtf8().constData());
            ASSERT_NE(cell, nullptr);
            // A cell can exist in the item tree and still draw nothing, so the contrast is
            // measured on the X screen itself.
            EXPECT_GE(settledLabelContrastOnX(window, cell, "didodura-icon-star-" + title + "-" + name), 3.0) << "the cell shows no icon";
        }
    }

    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+a", "BackSpace" }));
    // Typing before the field is empty would add to "star" and search for something else.
    ASSERT_TRUE(waitFor([&] { return search->property("text").toString().isEmpty(); }));
    ASSERT_EQ(typeIntoOnX(search, "zzq"), "");
    auto* none = ws().item("kiv.didodura.iconsNoMatch");
    ASSERT_NE(none, nullptr);
    ASSERT_TRUE(waitFor([&] { return sections.isEmpty() && none->isVisible(); }));
    keepXScreen(xScreenShowing(window, onXScreen(*window, *none).adjusted(-4, -4, 4, 4), "No icon matches"), "x-screen-didodura-icon-no-match");
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitFor([] { return !ws().model().showIconPicker(); }));
}

TEST_F(DidOduraCodeDesktopTest, TheTheaterTypesItsTilesOnTheProgramsClockAndRestartsForANewFile)
{
    // Five lines of 39 characters and a break make exactly 200 characters.
    std::string twoHundred;
    for (int line = 0; line < 5; ++line)
        twoHundred += std::string(39, 'x') + "\n";
    std::string thirty;
    for (int line = 1; line <= 30; ++line)
        thirty += "l" + std::to_string(line) + "\n";
    // The second file has 39 + 1 + 39 = 79 characters, the third 30 short lines, and the fourth
    // one line of 70.
    draftWith("Theater Orb", { { "Sources/a.cpp", twoHundred }, { "Sources/b.cpp", std::string(39, 'y') + "\n" + std::string(39, 'y') },
                                 { "Sources/c.cpp", thirty }, { "Sources/d.cpp", std::string(70, 'w') } });
    auto& theater = ws().model().theater();
    ASSERT_TRUE(waitFor([&] { return theater.tiles()->count() == 4; }));
    EXPECT_EQ(theater.phase(), "code");

    // One step of 22 ms: two characters of the 200, one of the 79.
    auto before = theater.revealed();
    ws().program.clock.advance(SketchTheaterModel::kRevealStep);
    auto after = theater.revealed();
    EXPECT_EQ(after[0] - before[0], 2u);
    EXPECT_EQ(after[1] - before[1], 1u);
    // With the first step this makes 161. The 200 characters need 100 steps at two each and the 79
    // need 79 at one each, so both are fully typed.
    ws().program.clock.advance(std::chrono::milliseconds(22 * 160));
    const auto& tiles = theater.tiles()->rows();
    EXPECT_EQ(tiles[0].value("typed").toString().size(), 200);
    EXPECT_FALSE(tiles[0].value("typing").toBool());
    // Thirteen breaks mean 14 lines, so the tile shows the start of the 30-line file and leaves
    // out the rest.
    EXPECT_EQ(tiles[2].value("typed").toString().count('\n'), 13);
    // A long line is cut to 64 characters: 63 of its own and the ellipsis.
    EXPECT_EQ(tiles[3].value("typed").toString(), QString(63, 'w') + QStringLiteral("\u2026"));

    // The act ends in the glitch, then the module card; an edit keeps it,
    // a new file starts over.
    ws().program.clock.advance(SketchTheaterModel::kCodeAct - SketchTheaterModel::kRevealStep * 161);
    EXPECT_EQ(theater.phase(), "glitch");
    ws().program.clock.advance(SketchTheaterModel::kPulse * (SketchTheaterModel::kPulses + 1));
    EXPECT_EQ(theater.phase(), "module");
    EXPECT_EQ(theater.card().value("files").toString(), "4 files");
    // Writing to an existing path leaves the set of files as it was, so the card stays. The new
    // path below makes a fifth tile and sends the theater back to typing code.
    ASSERT_EQ(ws().tool("forge_file_write", { { "path", "Sources/a.cpp" }, { "content", "edited" } }).substr(0, 5), "Wrote");
    EXPECT_EQ(theater.phase(), "module");
    ASSERT_EQ(ws().tool("forge_file_write", { { "path", "Sources/e.cpp" }, { "content", "new" } }).substr(0, 5), "Wrote");
    ASSERT_TRUE(waitFor([&] { return theater.phase() == "code" && theater.tiles()->count() == 5; }));
}

} // namespace
} // namespace kiv::desktop::test
