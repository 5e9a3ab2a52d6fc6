// Quick Notes in the running desktop under Xvfb: the bar's Notes slot shows
// the sheet, its title button and Ctrl+N make notes, text typed into a note
// survives the next launch, the assistant's "add_note" adds one over the
// forge's MCP route, and a note row dragged onto a folder files it. The
// notes a model was told it added outlive a SIGKILL of the program.

#include "../KivBrainTests/FakeOllamaChat.h"
#include "KivProgramRun.h"
#include "LiteralText.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivProcess/ChildProcess.h"
#include "KivQuickNotesCore/QuickNotesFile.h"
#include "KivQuickNotes/QuickNotesSheetModel.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QMimeData>
#include <QPainter>
#include <QUuid>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
            return forgeToolText(http::HttpClient().sendReadingRefusals(request, options));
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

    // Ctrl+N makes a second note and selects it, its title taking the
    // keyboard from wherever it was, as "New Note" does.
    click(window(), program.item("kiv.quicknotes.bodyField"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.quicknotes.bodyField")->hasActiveFocus(); }));
    QTest::keyClick(window(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return sheet->notes()->count() == 2 && sheet->selectedNoteID() != first; }));
    ASSERT_TRUE(waitFor([&] { return title->hasActiveFocus(); })) << "the new note's title has the keyboard";
    runXdotool({ "type", "--delay", "20", "Bakery" });
    ASSERT_TRUE(waitFor([&] { return sheet->currentTitle() == "Bakery"; }));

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

// The notes card stands in the height the workbench strip leaves free, with
// the bar shown or folded away: its bottom is above the strip's top, as the
// window and the strip's own window stand on the screen.
TEST_F(QuickNotesDesktopTest, TheSheetEndsAboveTheWorkbenchStripWithTheBarShownOrFolded)
{
    ASSERT_TRUE(openSheet());
    auto* card = program.item("kiv.shell.floating.notes.panel.card");
    auto* strip = findItem(panel(), "kiv.workbench.cluster");
    ASSERT_TRUE(card && strip);
    for (bool expanded : { true, false }) {
        state().setChromeExpanded(expanded);
        double cardBottom = 0;
        double stripTop = 0;
        ASSERT_TRUE(waitFor([&] {
            cardBottom = card->mapToGlobal(QPointF(0, card->height())).y();
            stripTop = strip->mapToGlobal(QPointF(0, 0)).y();
            return card->scale() == 1 && card->height() > 0 && strip->height() > 0 && cardBottom <= stripTop;
        })) << (expanded ? "bar shown" : "bar folded") << ": card bottom " << cardBottom << ", strip top " << stripTop;
        ASSERT_TRUE(waitForFrame(window()));
        // The strip drawn over the window where it stands; the rest of its
        // window is clear on screen but grabs as black.
        QImage picture = window()->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto stripRect = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height())).toAlignedRect();
        const auto scale = panel()->devicePixelRatio();
        QPainter painter(&picture);
        painter.drawImage(QRectF(stripRect.translated(panel()->position() - window()->position())), panel()->grabWindow(),
            QRectF(stripRect.x() * scale, stripRect.y() * scale, stripRect.width() * scale, stripRect.height() * scale));
        painter.end();
        QDir().mkpath("screenshots");
        EXPECT_TRUE(picture.save(QString("screenshots/quick-notes-above-strip-%1.png").arg(expanded ? "bar" : "folded")));
    }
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

    // Its Delete asks first, naming the note as the characters it is; Escape
    // keeps it.
    auto* row = program.item(("kiv.quicknotes.note." + noteID.toStdString()).c_str());
    ASSERT_TRUE(row && waitUntilPlaced(window(), row));
    const auto at = window()->mapToGlobal(row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" }));
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitFor([&] { return (entry = shownMenuEntry(window(), QString::fromUtf8("Delete\u2026"))) != nullptr && entry->height() > 0; }));
    ASSERT_TRUE(waitUntilPlaced(window(), entry));
    const auto onEntry = window()->mapToGlobal(entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(onEntry.x()), std::to_string(onEntry.y()), "click", "1" }));
    QQuickItem* question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = program.item("kiv.quicknotes.deleteNoteAlert.text")) && question->isVisible(); }));
    EXPECT_TRUE(waitFor([&] {
        return drawsLiterally(question, QString::fromUtf8("The note \u201c") + shown + QString::fromUtf8("\u201d is deleted and cannot be brought back."));
    })) << question->property("text").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitFor([&] { return !question->isVisible(); }));
    EXPECT_EQ(notesFile()["notes"].size(), 1u);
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

namespace {

constexpr std::string_view kAskedToNote = "Put this in the Quick Notes app, please: ";

// A local model that makes a note of what each request asks it to note,
// then says so.
kiv::test::ScriptedReply notingWhatItIsAsked(const kiv::test::ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("tools") || body["messages"].empty() || body["messages"].back().value("role", "") != "user")
        return brain::test::ollamaChatAnswering("Noted.")(request);
    auto asked = body["messages"].back().value("content", "");
    if (auto at = asked.rfind(kAskedToNote); at != std::string::npos)
        asked.erase(0, at + kAskedToNote.size());
    return brain::test::ollamaToolCallReply(
        body, "app_invoke", { { "app_id", "kiv.system.quicknotes" }, { "action", "add_note" }, { "args", { { "text", asked } } } });
}

} // namespace

// The Kiv program as a child process, its local model asked for a note in
// each of 40 chat turns sent one after the other; killed with SIGKILL the
// moment the last turn is answered, with nothing quit or flushed, the next
// start of the program finds every one of the 40 notes.
TEST(QuickNotesProgramTest, EveryNoteTheAssistantWasToldItAddedOutlivesAKillOfTheProgram)
{
    constexpr int kBurst = 40;
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", { .body = nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    ollama.handle("POST", "/api/chat", notingWhatItIsAsked);
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    kiv::test::TempDir home;
    const auto port = freePort();
    auto child = process::ChildProcess::spawn(programLaunch(home, port, {}));
    ASSERT_TRUE(child) << child.error().message;
    std::mutex mutex;
    std::string said;
    process::RunOptions collect;
    collect.timeout = std::chrono::seconds(600);
    collect.onOutputLine = [&](std::string_view line) {
        std::lock_guard lock(mutex);
        said.append(line).append("\n");
    };
    collect.onErrorLine = collect.onOutputLine;
    auto exchange = std::async(std::launch::async, [&] { return process::ProcessExchange(*child, collect).run(); });
    auto heard = [&](std::string_view part) {
        std::lock_guard lock(mutex);
        return said.find(part) != std::string::npos;
    };
    // The assistant's app actions are there once the window is.
    ASSERT_TRUE(waitFor([&] { return (heard(kOnlineLine) && heard(kFirstFrameLine)) || exchange.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(300)));
    ASSERT_TRUE(heard(kOnlineLine) && heard(kFirstFrameLine)) << said;
    // The brain registers its tools while it starts; the app actions come
    // last, after the coding agent's login-shell lookup.
    ASSERT_TRUE(waitFor([&] {
        auto tools = http::HttpClient().sendReadingRefusals({ .method = "GET", .url = localURL(port, "/v1/tools") }, {});
        return tools && tools->status == 200 && tools->body.find("\"app_invoke\"") != std::string::npos;
    }, std::chrono::seconds(300))) << "the app actions were never offered";

    for (int number = 0; number < kBurst; ++number) {
        nlohmann::json turn { { "model", kTestChatModel },
            { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", std::string(kAskedToNote) + "Burst note " + std::to_string(number) } } }) } };
        http::RequestOptions options;
        options.absoluteTimeout = std::chrono::seconds(120);
        auto answer = http::HttpClient().sendReadingRefusals(
            { .method = "POST", .url = localURL(port, "/v1/chat/stream"), .headers = { { "Content-Type", "application/json" } }, .body = turn.dump() },
            options);
        ASSERT_TRUE(answer && answer->status == 200) << number << ": " << (answer ? answer->body : answer.error().message);
    }
    ::kill(child->pid(), SIGKILL);
    auto ended = exchange.get();
    ASSERT_TRUE(ended) << ended.error().message;
    EXPECT_EQ(ended->status, process::ExitStatus::signaled(SIGKILL));

    // What the model was told: each note was made.
    int told = 0;
    for (const auto& request : ollama.requests()) {
        auto sent = nlohmann::json::parse(request.body, nullptr, false);
        if (request.target != "/api/chat" || !sent.is_object() || sent["messages"].back().value("role", "") != "tool")
            continue;
        ++told;
        EXPECT_EQ(sent["messages"].back().value("content", "").find("error"), std::string::npos) << sent["messages"].dump();
    }
    EXPECT_EQ(told, kBurst);

    auto restarted = runUntilHealthy(home, {});
    EXPECT_TRUE(restarted.answeredHealth) << restarted.result.standardError;
    auto saved = nlohmann::json::parse(base::readFile(home.path() + "/kiv/" + std::string(quicknotes::kQuickNotesFileName)).value_or("null"), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << "the file the restart read is still in place";
    std::set<std::string> titles;
    for (const auto& note : saved["notes"])
        titles.insert(note.value("title", ""));
    EXPECT_EQ(titles.size(), static_cast<std::size_t>(kBurst));
    for (int number = 0; number < kBurst; ++number)
        EXPECT_TRUE(titles.contains("Burst note " + std::to_string(number))) << number;
}

} // namespace kiv::desktop::test
