// Names that came from outside, written in markup, in the running desktop:
// a memory's category taught over the gateway, a Quick Notes folder, a chat
// folder and the name of a module made and installed through the forge's
// tools show as their characters in the menus and lists that name them, on
// the X screen; nothing they name is fetched and nothing ends.

#include "LiteralText.h"
#include "ModuleBuildLimit.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chats/ChatHistoryAppViewModel.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMind/MindPageModel.h"
#include "KivQuickNotes/QuickNotesSheetModel.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kToken = "markup-names-test-token";
constexpr std::string_view kChatModel = "llama3.2:3b";
constexpr std::string_view kChatReply = "Happy to help with that.";

class MarkupNamesDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_token = std::make_unique<kiv::test::ScopedEnv>("KIV_GATEWAY_TOKEN", std::string(kToken));
        s_sdk = std::make_unique<kiv::test::ScopedEnv>("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR);
        s_program = std::make_unique<ShellProgram>();
        s_program->ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kChatModel } }, { { "name", "nomic-embed-text" } } } } }.dump() });
        s_program->ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
            nlohmann::json line = { { "model", kChatModel }, { "message", { { "role", "assistant" }, { "content", kChatReply } } }, { "done", true } };
            return { 200, { { "Content-Type", "application/x-ndjson" } }, line.dump() + "\n" };
        });
        // The library embeds what it is taught: a vector of each text's
        // letters, in the reply Ollama's /api/embed gives.
        s_program->ollama.handle("POST", "/api/embed", [](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            auto body = nlohmann::json::parse(request.body, nullptr, false);
            auto inputs = body.is_object() ? body.value("input", nlohmann::json()) : nlohmann::json();
            if (inputs.is_string())
                inputs = nlohmann::json::array({ inputs });
            auto embeddings = nlohmann::json::array();
            for (const auto& input : inputs) {
                std::vector<double> vector(64, 0.01);
                const auto text = input.is_string() ? input.get<std::string>() : std::string();
                for (std::size_t at = 0; at < text.size(); ++at)
                    vector[(static_cast<unsigned char>(text[at]) + at) % vector.size()] += 1;
                embeddings.push_back(vector);
            }
            return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "model", "nomic-embed-text" }, { "embeddings", embeddings } }.dump() };
        });
        settle();
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_sdk.reset();
        s_token.reset();
    }

    static void settle()
    {
        auto& app = *s_program->app;
        ASSERT_TRUE(waitFor([&] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        s_program->clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !app.shell().parts().appHost.bootGuardActive(); }) && s_program->passSplash());
        ASSERT_TRUE(waitFor([&] { return app.brainHost().isRunning(); }));
    }

    static ShellProgram& program() { return *s_program; }
    static KivDesktopApp& app() { return *s_program->app; }
    static QQuickWindow* window() { return s_program->mainWindow(); }
    static QQuickWindow* panel() { return app().workbench().panelWindow(); }
    static DesktopState& state() { return *qobject_cast<DesktopState*>(window()->property("desktop").value<QObject*>()); }
    static QQuickItem* item(const QString& name) { return findItem(window(), name); }

    static void click(QQuickWindow* on, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
        ASSERT_TRUE(waitForFrame(on));
        QTest::mouseClick(on, button, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Turns the X pointer's wheel over the Mind page's empty right margin, a
    // few notches at a time, until the whole item lies in the part of the
    // page that shows and stays there from one frame to the next.
    static void wheelMindPageTo(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        auto* scroll = program().item("kiv.mind.scroll");
        auto* flick = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
        ASSERT_TRUE(flick);
        const auto shown = [&] { return flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height())); };
        const auto margin = window()->mapToGlobal(QPointF(shown().right() - 40, shown().center().y()).toPoint());
        QRectF last;
        ASSERT_TRUE(waitFor([&] {
            if (!waitForFrame(window()))
                return false;
            const auto at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            const bool still = at == last && !at.isEmpty();
            last = at;
            if (still && shown().contains(at))
                return true;
            if (still)
                runXdotool({ "mousemove", "--sync", std::to_string(margin.x()), std::to_string(margin.y()), "click", "--repeat", "4", "--delay", "20",
                    at.top() < shown().top() ? "4" : "5" });
            return false;
        })) << "the wheel brings " << item->objectName().toStdString() << " into the page's view";
    }
    static QQuickItem* dockTile(const QString& appID, QQuickItem* root)
    {
        if (!root)
            return nullptr;
        if (root->property("appID").toString() == appID && root->property("tapAction").isValid() && root->isVisible())
            return root;
        for (auto* child : root->childItems())
            if (auto* found = dockTile(appID, child))
                return found;
        return nullptr;
    }
    // The Mind page, opened from its dock tile.
    static memoryeditor::MemoryEditorModel* openMindEditor()
    {
        // The Mind app and its tile come once the brain is up.
        QQuickItem* tile = nullptr;
        if (!waitFor([&] { return app().core().controls.get("kiv.memory") && (tile = dockTile("kiv.memory", window()->contentItem())); }))
            return nullptr;
        clickOnX(window(), tile);
        QQuickItem* view = nullptr;
        if (!waitFor([&] { return (view = program().item("kiv.mind.view")) != nullptr && view->isVisible(); }))
            return nullptr;
        auto* page = view ? qobject_cast<mind::MindPageModel*>(view->property("model").value<QObject*>()) : nullptr;
        return page ? qobject_cast<memoryeditor::MemoryEditorModel*>(page->memoryEditor()) : nullptr;
    }

    // The menu row showing `label` in the window's popups, once its menu has
    // laid it out where it stays.
    static QQuickItem* menuRow(const QString& label, QQuickWindow* on = window())
    {
        QQuickItem* row = nullptr;
        QRectF last;
        waitFor([&] {
            if (!waitForFrame(on) || !(row = shownMenuEntry(on, label)))
                return false;
            const auto at = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            const bool settled = at == last && row->height() > 0 && row->property("menu").value<QObject*>()->property("opened").toBool();
            last = at;
            return settled;
        });
        return row;
    }
    // A right click of the X server's own pointer where the item shows: a
    // menu opens where the pointer is.
    static void rightClickOnX(QQuickWindow* on, QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && waitForFrame(on); }));
        const auto at = on->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" });
    }
    static void closeMenuOf(QQuickItem* row)
    {
        auto* menu = row ? row->property("menu").value<QObject*>() : nullptr;
        ASSERT_TRUE(menu);
        QMetaObject::invokeMethod(menu, "dismiss");
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    }

    // The row's label holds the characters and lays them out at their own
    // width: read as markup, the tags would draw nothing and the line would
    // come out far narrower.
    static void expectCharactersIn(QQuickItem* row, const QString& label)
    {
        ASSERT_TRUE(row);
        auto* text = row->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), label);
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << "Text.PlainText";
        // A name longer than the menu is cut at its edge, as its characters.
        if (text->property("truncated").toBool())
            return;
        const auto advance = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(label);
        EXPECT_NEAR(text->property("contentWidth").toDouble(), advance, std::max(2.0, advance * 0.02)) << label.toStdString();
    }
    // The X screen as it stands, kept as screenshots/<name>.png, and what
    // tesseract reads of the row on it.
    static std::string readRowOnScreen(QQuickItem* row, const QString& name, QQuickWindow* on = window())
    {
        if (!row || !waitForFrame(on))
            return {};
        const auto shot = grabXScreen();
        keepXScreen(shot, name);
        return lettersOf(readText(shot, onXScreen(*on, *row).intersected(shot.rect())));
    }
    static nlohmann::json forgeTool(const std::string& name, const nlohmann::json& arguments)
    {
        const auto text = forgeToolText(fetch(forgeToolRequest(app().brainHost().port(), name, arguments)));
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << name << ": " << text;
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }

    static inline std::unique_ptr<kiv::test::ScopedEnv> s_token;
    static inline std::unique_ptr<kiv::test::ScopedEnv> s_sdk;
    static inline std::unique_ptr<ShellProgram> s_program;
};

// A category a caller chose, taught over the gateway as the route keeps it:
// the Mind page opens from its dock tile, the wheel brings its editor card
// into view, and the card and its category menu open by clicks of the X
// pointer; the menu's row shows the category as its characters on the X
// screen, nothing ends and the image it names is never fetched, also after
// the next launch.
TEST_F(MarkupNamesDesktopTest, ACategoryTaughtInMarkupShowsAsItsCharactersInTheMindEditorsMenuAcrossARelaunchAndFetchesNothing)
{
    kiv::test::TestHttpServer listener;
    const std::string category = "<img src=\"" + listener.url("/cat.png") + "\">Tea2";
    auto taught = gateway(app(), "POST", "/v1/zuz/teach",
        nlohmann::json { { "text", "Grace takes her tea at four with a slice of lemon" }, { "category", category } }.dump());
    ASSERT_TRUE(taught && taught->status == 200) << (taught ? std::to_string(taught->status) + " " + taught->body : taught.error().message);
    EXPECT_EQ(nlohmann::json::parse(taught->body, nullptr, false).value("category", ""), category);
    ASSERT_TRUE(waitFor([&] {
        auto browsed = gateway(app(), "GET", "/v1/zuz/browse?limit=500");
        auto body = browsed ? nlohmann::json::parse(browsed->body, nullptr, false) : nlohmann::json();
        return body.is_object() && body.value("categories", nlohmann::json::object()).contains(category);
    }, std::chrono::seconds(60))) << "the library keeps the category as it was sent";

    for (int launch = 1; launch <= 2; ++launch) {
        if (launch == 2) {
            program().relaunch();
            ASSERT_NO_FATAL_FAILURE(settle());
        }
        auto* editor = openMindEditor();
        ASSERT_TRUE(editor) << "launch " << launch;
        // The editor card opens by a click on its header and lists the
        // categories of the page it loads; the first launch's editor read
        // its page before the teach, and its Refresh reads it again.
        auto* header = item("kiv.memoryEditor.header");
        ASSERT_NO_FATAL_FAILURE(wheelMindPageTo(header));
        ASSERT_NO_FATAL_FAILURE(clickOnX(window(), header));
        auto* refresh = item("kiv.memoryEditor.refresh");
        if (!waitFor([&] { return refresh && refresh->isVisible(); })) {
            const auto shot = grabXScreen();
            keepXScreen(shot, QString("mind-editor-card-closed-launch-%1").arg(launch));
            FAIL() << "launch " << launch << ": the card does not open after the X click on its header, now at " << onXScreen(*window(), *header).y()
                   << " on the X screen (kept as screenshots/mind-editor-card-closed-launch-" << launch << ".png)";
        }
        if (launch == 1) {
            ASSERT_NO_FATAL_FAILURE(wheelMindPageTo(refresh));
            ASSERT_NO_FATAL_FAILURE(clickOnX(window(), refresh));
        }
        const auto label = QString::fromStdString(category + " (1)");
        ASSERT_TRUE(waitFor([&] {
            return std::ranges::any_of(editor->sortedCategories(), [&](const QVariant& row) { return row.toMap().value("label").toString() == label; });
        })) << "launch " << launch << ": " << QJsonDocument::fromVariant(editor->sortedCategories()).toJson().toStdString();
        // Its category menu, opened by a click on its button, shows the
        // category as its characters.
        auto* menuButton = item("kiv.memoryEditor.categoryMenu");
        ASSERT_NO_FATAL_FAILURE(wheelMindPageTo(menuButton));
        ASSERT_NO_FATAL_FAILURE(clickOnX(window(), menuButton));
        auto* row = menuRow(label);
        ASSERT_TRUE(row) << "launch " << launch << ": the category menu lists the category";
        // The whole menu opens above the workbench strip, where its rows can be reached.
        auto* rows = row->property("menu").value<QObject*>()->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(rows);
        const double coverTop = window()->mapToGlobal(QPoint(0, window()->height())).y() - state().workbenchCover();
        EXPECT_LE(onXScreen(*window(), *rows).bottom(), coverTop) << "launch " << launch << ": the category menu runs under the strip";
        expectCharactersIn(row, label);
        const auto read = readRowOnScreen(row, QString("mind-editor-category-markup-menu-launch-%1").arg(launch));
        // Cut in the middle when it is longer than the menu is wide, it keeps
        // both its ends in view.
        for (const auto* letters : { "img", "src", "tea21" })
            EXPECT_NE(read.find(letters), std::string::npos) << "launch " << launch << ": " << letters << " in " << read;
        ASSERT_NO_FATAL_FAILURE(closeMenuOf(row));
    }
    const auto requests = listener.requests();
    EXPECT_TRUE(requests.empty()) << requests.front().method << " " << requests.front().target;
    app().shell().parts().appHost.activate("kiv.settings");
}

// A Quick Notes folder named in markup: the Notes sheet opens, the folder's
// row and a note's "Move to folder" menu show its characters.
TEST_F(MarkupNamesDesktopTest, AQuickNotesFolderNamedInMarkupShowsAsItsCharactersInTheSheetAndItsMenu)
{
    const QString name = "<img src=\"x.png\">Work";
    click(panel(), findItem(panel(), "kiv.bar.item.notes"));
    QQuickItem* sheetItem = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheetItem = program().item("kiv.quicknotes.sheet")) != nullptr && sheetItem->isVisible(); }));
    auto* sheet = qobject_cast<quicknotes::QuickNotesSheetModel*>(sheetItem->property("model").value<QObject*>());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->createFolder(name));
    click(window(), program().item("kiv.shell.floating.notes.titleButton"));
    ASSERT_TRUE(waitFor([&] { return sheet->notes()->count() >= 1 && !sheet->selectedNoteID().isEmpty(); }));

    QQuickItem* folder = nullptr;
    ASSERT_TRUE(waitFor([&] { return (folder = item("kiv.quicknotes.folder." + name)) && folder->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return drawsLiterally(findItem(folder, "kiv.quicknotes.sidebarRow.title"), name); })) << "the sidebar's row";

    QQuickItem* note = nullptr;
    ASSERT_TRUE(waitFor([&] { return (note = item("kiv.quicknotes.note." + sheet->selectedNoteID())) && note->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(rightClickOnX(window(), note));
    auto* move = menuRow("Move to folder");
    ASSERT_TRUE(move);
    click(window(), move);
    auto* row = menuRow(name);
    ASSERT_TRUE(row);
    expectCharactersIn(row, name);
    // The X pointer rests on the row, as a person's does before picking it:
    // the row's label reads on the highlight the style draws there.
    const auto over = window()->mapToGlobal(row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    runXdotool({ "mousemove", "--sync", std::to_string(over.x()), std::to_string(over.y()) });
    ASSERT_TRUE(waitFor([&] { return row->property("highlighted").toBool(); })) << "the row under the X pointer is not highlighted";
    EXPECT_GE(settledLabelContrastOnX(window(), row, "quick-notes-folder-highlighted-row"), 4.5) << "the highlighted row's label";
    const auto read = readRowOnScreen(row, "quick-notes-folder-markup-move-menu");
    EXPECT_NE(read.find("img"), std::string::npos) << read;
    EXPECT_NE(read.find("pngwork"), std::string::npos) << read;
    ASSERT_NO_FATAL_FAILURE(closeMenuOf(move));

    // A name 100,000 characters long, tags and entities among them, in the
    // same menu.
    QString longName;
    while (longName.size() < 100'000)
        longName += "<i>long</i> &amp; ";
    longName.resize(100'000);
    ASSERT_TRUE(sheet->createFolder(longName));
    ASSERT_NO_FATAL_FAILURE(rightClickOnX(window(), note));
    move = menuRow("Move to folder");
    ASSERT_TRUE(move);
    click(window(), move);
    auto* longRow = menuRow(longName);
    ASSERT_TRUE(longRow);
    expectCharactersIn(longRow, longName);
    EXPECT_TRUE(longRow->property("contentItem").value<QQuickItem*>()->property("truncated").toBool());
    ASSERT_TRUE(waitForFrame(window()));
    keepXScreen(grabXScreen(), "quick-notes-folder-long-name-move-menu");
    ASSERT_NO_FATAL_FAILURE(closeMenuOf(move));
    click(panel(), findItem(panel(), "kiv.bar.item.notes"));
    ASSERT_TRUE(waitFor([&] { return !state().showNotesSheet(); }));
}

// A chat folder named in markup, typed as a person types it: its header in
// the history and a chat's "Move to folder" menu show its characters.
TEST_F(MarkupNamesDesktopTest, AChatFolderNamedInMarkupShowsAsItsCharactersInTheHistoryAndItsMenu)
{
    const QString name = "<b>Bold</b>";
    app().brainHost().brain()->setActiveLocalModel(std::string(kChatModel));
    auto chat = app().windows().chatSession();
    chat->clearChat();
    chat->send("Plan the alpine trip for the team.", QString());
    ASSERT_TRUE(waitFor([&] { return !chat->isStreaming() && chat->messages().size() >= 2 && chat->messages().back().content == kChatReply; }))
        << chat->errorMessage().value_or("");
    const auto trip = QString::fromStdString(chat->conversationId().text());

    state().setShowChatHistorySheet(true);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = program().item("kiv.chatHistory.view")) && view->isVisible(); }));
    auto* history = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(history);
    click(window(), program().item("kiv.chatHistory.newFolder"));
    auto* field = program().item("kiv.chatHistory.newFolderField.name");
    ASSERT_TRUE(field);
    runXdotool({ "windowraise", std::to_string(window()->winId()), "windowfocus", "--sync", std::to_string(window()->winId()) });
    ASSERT_TRUE(waitFor([&] { return window()->isActive(); }));
    click(window(), field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    runXdotool({ "type", "--delay", "20", name.toStdString() });
    runXdotool({ "key", "Return" });
    ASSERT_TRUE(waitFor([&] { return history->model().folders().size() == 1 && !history->newFolderActive(); }));
    const auto folder = history->model().folders().front();
    EXPECT_EQ(folder.name, name.toStdString());
    EXPECT_TRUE(waitFor([&] { return drawsLiterally(findItem(item("kiv.chatHistory.folder." + QString::fromStdString(folder.id)), "kiv.chatHistory.folder.name"), name); }))
        << "the folder's header";

    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = item("kiv.chatHistory.row." + trip)) && row->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(rightClickOnX(window(), row));
    auto* move = menuRow("Move to folder");
    ASSERT_TRUE(move);
    click(window(), move);
    auto* entry = menuRow(name);
    ASSERT_TRUE(entry);
    expectCharactersIn(entry, name);
    ASSERT_TRUE(waitForFrame(window()));
    keepXScreen(grabXScreen(), "chat-history-folder-markup-move-menu");
    ASSERT_NO_FATAL_FAILURE(closeMenuOf(move));
    state().setShowChatHistorySheet(false);
}

// A module named in markup, made, published and installed through the
// forge's tools as a coding agent does: an empty bar slot's "Mods" menu
// lists it by its characters.
TEST_F(MarkupNamesDesktopTest, AModuleNamedInMarkupShowsAsItsCharactersInABarSlotsModsMenu)
{
    const QString name = "<b>Bold</b>";
    auto draft = forgeTool("forge_draft_create", { { "name", name.toStdString() } });
    auto receipt = forgeTool("forge_publish", { { "id", draft.value("id", "") } });
    auto queued = forgeTool("forge_install", { { "manifest_path", receipt.value("manifestURL", "") } });
    ASSERT_EQ(queued.value("status", ""), "queued") << queued;
    nlohmann::json status;
    ASSERT_TRUE(waitFor([&] {
        status = forgeTool("forge_install_status", { { "job_id", queued.value("job_id", "") } });
        return status.value("status", "") == "installed" || status.value("status", "") == "failed";
    }, kModuleBuildLimit)) << status;
    ASSERT_EQ(status.value("status", ""), "installed") << status;
    auto& bar = *app().workbench().bar();
    ASSERT_TRUE(waitFor([&] {
        const auto apps = bar.installedApps();
        return std::ranges::any_of(apps, [&](const QVariant& row) { return row.toMap().value("displayName").toString() == name; });
    })) << "the bar lists the installed module";

    auto* slot = findItem(panel(), "kiv.bar.slot.7");
    ASSERT_TRUE(slot);
    ASSERT_NO_FATAL_FAILURE(rightClickOnX(panel(), slot));
    auto* mods = menuRow("Mods", panel());
    ASSERT_TRUE(mods);
    click(panel(), mods);
    auto* row = menuRow(name, panel());
    ASSERT_TRUE(row);
    expectCharactersIn(row, name);
    ASSERT_TRUE(waitForFrame(panel()));
    keepXScreen(grabXScreen(), "bar-slot-mods-menu-markup-module");
    ASSERT_NO_FATAL_FAILURE(closeMenuOf(mods));
}

} // namespace
} // namespace kiv::desktop::test
