// Quick Notes in the running desktop under Xvfb: the bar's Notes slot shows
// the sheet, its title button and Ctrl+N make notes, text typed into a note
// survives the next launch, the assistant's "add_note" adds one over the
// forge's MCP route, and a note row dragged onto a folder files it.

#include "LiteralText.h"
#include "ShellProgram.h"

#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivBase/Files.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivProcess/ChildProcess.h"
#include "KivQuickNotes/QuickNotesSheetModel.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QMimeData>
#include <QUuid>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

namespace kiv::desktop::test {
namespace {

class QuickNotesDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(settle()); }

    void settle()
    {
        auto& app = *program.app;
        ASSERT_TRUE(waitFor([&] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !app.shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return app.brainHost().isRunning(); }));
    }
    QQuickWindow* window() { return program.mainWindow(); }
    QQuickWindow* panel() { return program.app->workbench().panelWindow(); }
    DesktopState& state() { return *qobject_cast<DesktopState*>(window()->property("desktop").value<QObject*>()); }
    static QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    void click(QQuickWindow* on, QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0; }));
        ASSERT_TRUE(waitForFrame(on));
        QTest::mouseClick(on, Qt::LeftButton, {}, centreOf(item));
    }
    void runXdotool(std::vector<std::string> arguments)
    {
        auto child = process::ChildProcess::spawn({ .program = "xdotool", .arguments = std::move(arguments), .pathSearch = process::PathSearch::Yes });
        ASSERT_TRUE(child.has_value()) << (child ? "" : child.error().message);
        auto status = std::async(std::launch::async, [&child] { return child->wait(); });
        ASSERT_TRUE(waitFor([&status] { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    void frameDrawn()
    {
        ASSERT_TRUE(waitForFrame(window()));
    }
    // Drags the note's row with the X pointer onto the folder's row, as a
    // person drags it: pressed, moved sideways past the drag distance, over
    // to the folder in steps, released. One xdotool process, since the drag
    // runs its own event loop until the release.
    void dragNote(const QString& noteID, const std::string& folder)
    {
        QQuickItem* note = nullptr;
        QQuickItem* target = nullptr;
        auto* header = program.item("kiv.quicknotes.sidebar.foldersHeader");
        ASSERT_TRUE(header);
        // A new row is placed by its column after it is made: until then it sits at the column's top.
        ASSERT_TRUE(waitFor([&] {
            note = program.item(("kiv.quicknotes.note." + noteID.toStdString()).c_str());
            target = program.item(("kiv.quicknotes.folder." + folder).c_str());
            return note && target && note->isVisible() && target->isVisible() && note->height() > 0 && target->height() > 0
                && target->mapToScene(QPointF(0, 0)).y() >= header->mapToScene(QPointF(0, header->height())).y();
        }));
        ASSERT_NO_FATAL_FAILURE(frameDrawn());
        const auto from = centreOf(note);
        const auto to = centreOf(target);
        const auto windowID = std::to_string(window()->winId());
        auto moveTo = [&](QPoint at) {
            return std::vector<std::string> { "mousemove", "--window", windowID, std::to_string(at.x()), std::to_string(at.y()), "sleep", "0.05" };
        };
        std::vector<std::string> steps = moveTo(from);
        steps.insert(steps.end(), { "mousedown", "1" });
        const QPoint aside = from + QPoint(24, 0);
        for (int step = 1; step <= 6; ++step) {
            auto part = moveTo(from + (aside - from) * step / 6);
            steps.insert(steps.end(), part.begin(), part.end());
        }
        for (int step = 1; step <= 12; ++step) {
            auto part = moveTo(aside + (to - aside) * step / 12);
            steps.insert(steps.end(), part.begin(), part.end());
        }
        steps.insert(steps.end(), { "mouseup", "1" });
        ASSERT_NO_FATAL_FAILURE(runXdotool(std::move(steps)));
    }
    quicknotes::QuickNotesSheetModel* openSheet()
    {
        if (!state().showNotesSheet())
            click(panel(), findItem(panel(), "kiv.bar.item.notes"));
        QQuickItem* sheet = nullptr;
        waitFor([&] { return (sheet = program.item("kiv.quicknotes.sheet")) != nullptr && sheet->isVisible(); });
        return sheet ? qobject_cast<quicknotes::QuickNotesSheetModel*>(sheet->property("model").value<QObject*>()) : nullptr;
    }
    std::string tool(const std::string& name, const nlohmann::json& arguments)
    {
        return forgeToolText(fetch(forgeToolRequest(program.app->brainHost().port(), name, arguments)));
    }
    // Sent on a thread of its own, so many are under way at once while the
    // test keeps the program's main thread turning.
    std::future<std::string> toolLater(const std::string& name, const nlohmann::json& arguments)
    {
        return std::async(std::launch::async, [request = forgeToolRequest(program.app->brainHost().port(), name, arguments)] {
            http::RequestOptions options;
            options.absoluteTimeout = std::chrono::seconds(60);
            return forgeToolText(http::HttpClient().send(request, options));
        });
    }
    nlohmann::json notesFile() const
    {
        return nlohmann::json::parse(base::readFile(program.home.path() + "/data/quick-notes.json").value_or("null"), nullptr, false);
    }

    ShellProgram program;
};

TEST_F(QuickNotesDesktopTest, TheSheetMakesNotesKeepsTypedTextAndTakesTheAssistantsNote)
{
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet) << "the bar's Notes slot shows the sheet";
    EXPECT_EQ(program.item("kiv.quicknotes.emptyText")->property("text").toString(), "No notes");

    click(window(), program.item("kiv.shell.floating.notes.titleButton"));
    ASSERT_TRUE(waitFor([&] { return sheet->notes()->count() == 1 && !sheet->selectedNoteID().isEmpty(); }));
    auto first = sheet->selectedNoteID();

    // Typed as the keyboard types it, into the window the X server focuses.
    auto* title = program.item("kiv.quicknotes.titleField");
    ASSERT_TRUE(waitFor([&] { return title->isVisible(); }));
    runXdotool({ "windowraise", std::to_string(window()->winId()), "windowfocus", "--sync", std::to_string(window()->winId()) });
    ASSERT_TRUE(waitFor([&] { return window()->isActive(); }));
    click(window(), title);
    ASSERT_TRUE(waitFor([&] { return title->hasActiveFocus(); }));
    runXdotool({ "type", "--delay", "20", "Groceries" });
    ASSERT_TRUE(waitFor([&] { return sheet->currentTitle() == "Groceries"; }));

    // Ctrl+N makes a second note and selects it.
    QTest::keyClick(window(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return sheet->notes()->count() == 2 && sheet->selectedNoteID() != first; }));

    // The assistant's note, through the Quick Notes control.
    auto invoked = tool("app_invoke", { { "app_id", "kiv.system.quicknotes" }, { "action", "add_note" }, { "args", { { "text", "Buy milk" } } } });
    ASSERT_TRUE(waitFor([&] { return sheet->notes()->count() == 3; })) << invoked;
    auto state = nlohmann::json::parse(tool("app_get", { { "app_id", "kiv.system.quicknotes" } }), nullptr, false).value("state", nlohmann::json());
    EXPECT_EQ(state.value("noteCount", -1), 3) << state.dump();

    // Two folders, then the sheet as it looks in either mode.
    EXPECT_TRUE(sheet->createFolder("Home"));
    EXPECT_TRUE(sheet->createFolder("Work"));
    EXPECT_FALSE(sheet->createFolder(" \t "));

    // A note row dragged onto a folder row files the note there; the
    // counts follow; a text that names no note changes nothing.
    auto countOf = [&](const std::string& name) {
        auto* row = program.item(name.c_str());
        return row ? row->property("count").toInt() : -1;
    };
    ASSERT_NO_FATAL_FAILURE(dragNote(first, "Work"));
    ASSERT_TRUE(waitFor([&] { return countOf("kiv.quicknotes.folder.Work") == 1; }));
    EXPECT_EQ(countOf("kiv.quicknotes.sidebar.unfiled"), 2);
    EXPECT_EQ(countOf("kiv.quicknotes.sidebar.all"), 3);
    EXPECT_EQ(countOf("kiv.quicknotes.sidebar.pinned"), 0);
    ASSERT_NO_FATAL_FAILURE(dragNote(first, "Home"));
    ASSERT_TRUE(waitFor([&] { return countOf("kiv.quicknotes.folder.Home") == 1 && countOf("kiv.quicknotes.folder.Work") == 0; }));
    EXPECT_EQ(countOf("kiv.quicknotes.sidebar.unfiled"), 2);
    EXPECT_EQ(countOf("kiv.quicknotes.sidebar.all"), 3);
    QString homeID;
    for (const auto& folder : sheet->folders())
        if (folder.toMap().value("name") == "Home")
            homeID = folder.toMap().value("id").toString();
    sheet->dropOnFolder(homeID, "hello");
    sheet->dropOnFolder(homeID, QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_EQ(countOf("kiv.quicknotes.folder.Home"), 1);
    EXPECT_EQ(sheet->unfiledCount(), 2);
    for (const auto* mode : { "white", "black" }) {
        program.app->shell().parts().theme.setModeName(mode);
        ASSERT_TRUE(waitForFrame(window()));
        QDir().mkpath("screenshots");
        EXPECT_TRUE(window()->grabWindow().save(QString("screenshots/quick-notes-%1.png").arg(mode)));
    }

    // The text typed survives the next launch.
    program.relaunch();
    ASSERT_NO_FATAL_FAILURE(settle());
    auto saved = notesFile();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["notes"].size(), 3u);
    auto* reopened = openSheet();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->notes()->count(), 3);
    reopened->setSelectedNoteID(first);
    EXPECT_EQ(reopened->currentTitle(), "Groceries");
    EXPECT_EQ(reopened->folders().size(), 2);
    EXPECT_EQ(reopened->unfiledCount(), 2);
}

// A note the assistant wrote in markup, as a model steered by a page it read
// may: the row, its preview and the editor show its characters, and the
// image it names is not fetched, however often the sheet is opened.
TEST_F(QuickNotesDesktopTest, ANoteWrittenInMarkupReadsAsItsCharactersAndFetchesNothing)
{
    kiv::test::TestHttpServer listener;
    const auto line = "<b>BOLD</b> <img src=\"" + listener.url("/qn.png") + "\"> groceries";
    const auto shown = QString::fromStdString(line);
    auto invoked = tool("app_invoke", { { "app_id", "kiv.system.quicknotes" }, { "action", "add_note" }, { "args", { { "text", line + "\n" + line } } } });
    ASSERT_TRUE(waitFor([&] {
        auto saved = notesFile();
        return saved.is_object() && saved["notes"].size() == 1;
    })) << invoked;
    const auto noteID = QString::fromStdString(notesFile()["notes"][0].value("id", ""));

    for (int opening = 1; opening <= 3; ++opening) {
        if (opening > 1) {
            click(panel(), findItem(panel(), "kiv.bar.item.notes"));
            ASSERT_TRUE(waitFor([&] { return !state().showNotesSheet(); }));
            ASSERT_TRUE(waitForFrame(window()));
        }
        auto* sheet = openSheet();
        ASSERT_TRUE(sheet) << "opening " << opening;
        QQuickItem* row = nullptr;
        ASSERT_TRUE(waitFor([&] { return (row = program.item(("kiv.quicknotes.note." + noteID.toStdString()).c_str())) != nullptr && row->isVisible(); }));
        if (sheet->selectedNoteID() != noteID)
            click(window(), row);
        ASSERT_TRUE(waitFor([&] { return sheet->selectedNoteID() == noteID; }));
        auto* title = findItem(row, "kiv.quicknotes.noteTitle");
        auto* preview = findItem(row, "kiv.quicknotes.notePreview");
        EXPECT_TRUE(waitFor([&] { return drawsLiterally(title, shown); })) << "row title, opening " << opening;
        EXPECT_TRUE(waitFor([&] { return drawsLiterally(preview, shown); })) << "row preview, opening " << opening;
        auto* titleField = program.item("kiv.quicknotes.titleField");
        auto* body = program.item("kiv.quicknotes.bodyField");
        ASSERT_TRUE(titleField && body);
        ASSERT_TRUE(waitFor([&] { return body->property("text").toString() == shown; })) << body->property("text").toString().toStdString();
        EXPECT_EQ(titleField->property("text").toString(), shown);
        // Read as markup, the body would hold only the words the tags wrap.
        EXPECT_EQ(body->property("length").toInt(), shown.size());
        ASSERT_TRUE(waitForFrame(window()));
    }
    QDir().mkpath("screenshots");
    EXPECT_TRUE(window()->grabWindow().save("screenshots/quick-notes-markup-note.png"));
    EXPECT_TRUE(listener.requests().empty()) << listener.requests().front().method << " " << listener.requests().front().target;
}

// The assistant's notes in a burst: each is on disk when its action
// answers, so the file as a kill -9 would leave it right after the last
// answer, which is what the next launch reads, holds every one of them.
TEST_F(QuickNotesDesktopTest, EveryNoteTheAssistantIsToldWasAddedIsOnDiskByItsAnswer)
{
    constexpr int kBurst = 40;
    std::vector<std::future<std::string>> answers;
    for (int number = 0; number < kBurst; ++number) {
        answers.push_back(toolLater("app_invoke", { { "app_id", "kiv.system.quicknotes" }, { "action", "add_note" },
                                                      { "args", { { "text", "Burst note " + std::to_string(number) } } } }));
    }
    ASSERT_TRUE(waitFor([&] {
        return std::ranges::all_of(answers, [](auto& answer) { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }));
    for (auto& answer : answers) {
        auto text = answer.get();
        auto state = nlohmann::json::parse(text, nullptr, false);
        EXPECT_TRUE(state.is_object() && !state.contains("error")) << text;
    }

    // Read at once, with nothing flushed or quit.
    auto saved = notesFile();
    ASSERT_TRUE(saved.is_object());
    std::set<std::string> titles;
    for (const auto& note : saved["notes"])
        titles.insert(note.value("title", ""));
    EXPECT_EQ(titles.size(), static_cast<std::size_t>(kBurst));
    EXPECT_TRUE(titles.contains("Burst note 0") && titles.contains("Burst note 39"));
}

} // namespace
} // namespace kiv::desktop::test
