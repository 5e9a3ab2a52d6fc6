// The chat history browser in the running desktop: three chats through the
// window's gateway, then pinned, filed into a new folder by a real drag,
// two deleted with Ctrl+A on a search and the bulk bar, and the last one
// resumed in the workbench; a chat titled in markup renamed from its row's
// menu; a delete refused while another program holds conversation.db; and
// every field that appears at a person's click, the Chats sheet's and
// beyond it, typed into at once and left with Escape. Keys, clicks and the
// drag go through the X server, as a person's do.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivAgents/AgentsAppModel.h"
#include "KivChat/ChatViewModel.h"
#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Agents/AgentsAppViewModel.h"
#include "KivDesktop/Chats/ChatHistoryAppViewModel.h"
#include "KivDesktop/Chats/ChatHistoryModel.h"
#include "KivDesktop/Creations/CreationsAssembly.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivImageGen/CreationsList.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"
#include "KivTheme/Theme.h"
#include "KivTheme/Legibility.h"
#include "KivTheme/ThemeMode.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"

#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kHistoryModel = "llama3.2:3b";
constexpr std::string_view kHistoryReply = "Happy to help with that.";

class ChatHistoryDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& app = *program.app;
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kHistoryModel } } } } }.dump() });
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
            nlohmann::json line = { { "model", kHistoryModel }, { "message", { { "role", "assistant" }, { "content", kHistoryReply } } }, { "done", true } };
            return { 200, { { "Content-Type", "application/x-ndjson" } }, line.dump() + "\n" };
        });
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
        app.brainHost().brain()->setActiveLocalModel(std::string(kHistoryModel));
    }

    std::shared_ptr<chat::ChatViewModel> session() { return program.app->windows().chatSession(); }
    DesktopState& state() { return *qobject_cast<DesktopState*>(program.mainWindow()->property("desktop").value<QObject*>()); }
    QQuickItem* item(const QString& name) { return findItem(program.mainWindow(), name); }
    QString text(const QString& name)
    {
        auto* found = item(name);
        return found ? found->property("text").toString() : "<no " + name + ">";
    }

    Uuid chat(const char* sentence)
    {
        auto chat = session();
        chat->clearChat();
        chat->send(QString::fromUtf8(sentence), QString());
        EXPECT_TRUE(waitFor([&] { return !chat->isStreaming() && chat->messages().size() >= 2 && chat->messages().back().content == kHistoryReply; }))
            << chat->errorMessage().value_or("");
        return chat->conversationId();
    }

    QPoint globalCentre(QQuickItem* target) { return target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint(); }
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton) { clickWhenPlaced(program.mainWindow(), target, button); }
    QQuickItem* menuEntry(const QString& label) { return shownMenuEntry(program.mainWindow(), label); }
    // xdotool on the fixture's display, started without waiting, so the
    // event loop can run a drag while it moves the pointer.
    process::ChildProcess xdotool(std::vector<std::string> arguments)
    {
        auto child = process::ChildProcess::spawn({ .program = "xdotool", .arguments = std::move(arguments), .pathSearch = process::PathSearch::Yes });
        EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
        return std::move(*child);
    }
    void runXdotool(std::vector<std::string> arguments)
    {
        auto child = xdotool(std::move(arguments));
        auto status = std::async(std::launch::async, [&child] { return child.wait(); });
        waitFor([&status] { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }

    // The window takes the X server's keyboard, so keys typed through it
    // arrive, and then the click lands on the item.
    void focusedClick(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        runXdotool({ "windowraise", std::to_string(program.mainWindow()->winId()), "windowfocus", "--sync", std::to_string(program.mainWindow()->winId()) });
        ASSERT_TRUE(waitFor([this] { return program.mainWindow()->isActive(); }));
        click(target);
    }

    // The window holds the X keyboard, as it does once a person has clicked it.
    void holdXKeyboard()
    {
        auto* window = program.mainWindow();
        runXdotool({ "windowraise", std::to_string(window->winId()), "windowfocus", "--sync", std::to_string(window->winId()) });
        ASSERT_TRUE(waitFor([window] { return window->isActive(); }));
    }
    // The X pointer's right click on `target`, then a click on the entry
    // `label` of the menu it opens.
    void menuOnX(QQuickItem* target, const QString& label)
    {
        auto* window = program.mainWindow();
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(waitUntilPlaced(window, target));
        const auto at = globalCentre(target);
        runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" });
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] { return (entry = menuEntry(label)) != nullptr && entry->height() > 0; })) << label.toStdString();
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, entry));
    }
    // The shown item `name` below `at`, whatever other view of it the window holds.
    // The walk passes the items of the web views, whose classes come from a
    // library built without type information the sanitizer could check.
    __attribute__((no_sanitize("vptr"))) QQuickItem* shownItem(QQuickItem* at, const QString& name)
    {
        if (!at || !at->isVisible())
            return nullptr;
        if (at->objectName() == name)
            return at;
        for (auto* child : at->childItems())
            if (auto* found = shownItem(child, name))
                return found;
        return nullptr;
    }
    // Popups, dialogs and menus show in the window's overlay, beside its content item.
    QQuickItem* shownItem(const QString& name)
    {
        auto* content = program.mainWindow()->contentItem();
        return shownItem(content->parentItem() ? content->parentItem() : content, name);
    }
    // The Chats sheet shown over a chat that `sentence` starts, once its
    // list holds the chat's row; null parts when it never does.
    struct ChatsSheet {
        QQuickItem* view = nullptr;
        ChatHistoryAppViewModel* model = nullptr;
        QString rowName;
    };
    ChatsSheet showSheetOverChat(const char* sentence)
    {
        ChatsSheet sheet;
        sheet.rowName = "kiv.chatHistory.row." + QString::fromStdString(chat(sentence).text());
        state().setShowChatHistorySheet(true);
        EXPECT_TRUE(waitFor([&] { return (sheet.view = shownItem("kiv.chatHistory.view")) != nullptr; }));
        if (sheet.view)
            sheet.model = qobject_cast<ChatHistoryAppViewModel*>(sheet.view->property("model").value<QObject*>());
        EXPECT_TRUE(sheet.model && waitFor([&] { return sheet.model->state() == "list" && findItem(sheet.view, sheet.rowName) != nullptr; }));
        return sheet;
    }
    // Keys of the X keyboard, typed as a person types them once the field shows.
    void typeOnX(const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(::kiv::desktop::test::runXdotool({ "type", "--delay", "20", text.toStdString() }));
    }
    void keyOnX(const char* key) { ASSERT_NO_FATAL_FAILURE(::kiv::desktop::test::runXdotool({ "key", key })); }

    // No wrangler on the publish's PATH, so the Pages sheet asks for a name.
    kiv::test::TempDir noTools;
    ShellProgram program { [this](DesktopOptions& options) { options.publishEnvironment = { { { "PATH", noTools.path() } } }; } };
};

TEST_F(ChatHistoryDesktopTest, APersonPinsFilesDeletesAndResumesChats)
{
    auto trip = chat("Plan the alpine trip for the team.");
    auto cooking = chat("What should I cook tonight for the team?");
    auto report = chat("Draft the quarterly report summary.");

    state().setShowChatHistorySheet(true);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chatHistory.view")) && view->isVisible(); }));
    auto* model = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "3 chats" && model->state() == "list"; })) << model->countLabel().toStdString();
    EXPECT_EQ(text("kiv.chatHistory.count"), "3 chats");
    const auto row = [&](const Uuid& id) { return item("kiv.chatHistory.row." + QString::fromStdString(id.text())); };
    ASSERT_TRUE(waitFor([&] { return row(trip) && row(cooking) && row(report); }));
    EXPECT_EQ(findItem(row(trip), "kiv.chatHistory.row.turns")->property("text").toString(), "2 msgs");
    EXPECT_EQ(findItem(row(trip), "kiv.chatHistory.row.stamp")->property("text").toString(), "just now");

    // Pin the report through its menu.
    click(row(report), Qt::RightButton);
    QQuickItem* pin = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pin = menuEntry("Pin")) != nullptr; }));
    click(pin);
    ASSERT_TRUE(waitFor([&] { return item("kiv.chatHistory.section.pinned") != nullptr; }));

    // A new folder "Work", typed and committed with Return.
    click(item("kiv.chatHistory.newFolder"));
    auto* nameField = item("kiv.chatHistory.newFolderField.name");
    ASSERT_TRUE(nameField && nameField->isVisible());
    focusedClick(nameField);
    ASSERT_TRUE(waitFor([&] { return nameField->hasActiveFocus(); }));
    runXdotool({ "type", "--delay", "20", "  Work " });
    runXdotool({ "key", "Return" });
    ASSERT_TRUE(waitFor([&] { return model->model().folders().size() == 1 && !model->newFolderActive(); }));
    const auto work = model->model().folders().front();
    EXPECT_EQ(work.name, "Work");

    // The trip dragged onto the folder's header, once the closed field's
    // room is gone from the layout (a grab lays the scene out).
    ASSERT_TRUE(waitFor([&] { return !item("kiv.chatHistory.newFolderField")->isVisible(); }));
    (void)program.mainWindow()->grabWindow();
    auto* folder = item("kiv.chatHistory.folder." + QString::fromStdString(work.id));
    ASSERT_TRUE(folder && row(trip));
    auto from = globalCentre(row(trip));
    auto to = globalCentre(folder);
    runXdotool({ "windowraise", std::to_string(program.mainWindow()->winId()) });
    // The pointer leaves the press by a few points, which starts the drag.
    // The drag runs an event loop of its own, so a timer, which runs there
    // too, moves on to the header once the drag is under way, however late.
    std::vector<std::string> lift { "mousemove", std::to_string(from.x()), std::to_string(from.y()), "mousedown", "1", "sleep", "0.2" };
    for (int step : { 8, 20, 40 })
        lift.insert(lift.end(), { "mousemove", std::to_string(from.x()), std::to_string(from.y() - step), "sleep", "0.1" });
    auto lifter = xdotool(std::move(lift));
    std::optional<process::ChildProcess> dropper;
    QTimer watch;
    QPointer<QQuickItem> dragged = findItem(row(trip), "kiv.chatHistory.row.area");
    ASSERT_FALSE(dragged.isNull());
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* drag = dragged ? dragged->property("drag").value<QObject*>() : nullptr;
        if (dropper || !drag || !drag->property("active").toBool())
            return;
        std::vector<std::string> drop;
        for (int wiggle : { 4, 0, 3, 1, 2, 0 })
            drop.insert(drop.end(), { "mousemove", std::to_string(to.x() + wiggle), std::to_string(to.y()), "sleep", "0.2" });
        drop.insert(drop.end(), { "mouseup", "1" });
        dropper = xdotool(std::move(drop));
    });
    watch.start(50);
    auto filed = [&] {
        const auto& listed = model->model().conversations();
        auto found = std::ranges::find(listed, trip, &conversation::Conversation::id);
        return found != listed.end() && found->folderId == work.id;
    };
    EXPECT_TRUE(waitFor(filed)) << [&] {
        std::string shown;
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->isVisible())
                shown += window->objectName().toStdString() + "@" + std::to_string(window->x()) + "," + std::to_string(window->y()) + " ";
        return shown + "from " + std::to_string(from.x()) + "," + std::to_string(from.y());
    }();
    watch.stop();
    (void)lifter.wait();
    ASSERT_TRUE(dropper.has_value()) << "the drag never started";
    (void)dropper->wait();
    EXPECT_EQ(findItem(folder = item("kiv.chatHistory.folder." + QString::fromStdString(work.id)), "kiv.chatHistory.folder.count")->property("text").toString(),
        "1");

    QDir().mkpath("screenshots");
    auto& theme = program.app->shell().parts().theme;
    for (const auto& [mode, name] : { std::pair { theme::ThemeMode::white, "white" }, std::pair { theme::ThemeMode::glass, "glass" } }) {
        theme.setThemeMode(mode);
        EXPECT_TRUE(program.mainWindow()->grabWindow().save(QString("screenshots/chat-history-%1.png").arg(name)));
    }
    theme.setThemeMode(theme::ThemeMode::black);

    // A blank rename closes the field and stores nothing.
    auto before = *std::ranges::find(model->model().conversations(), cooking, &conversation::Conversation::id);
    click(row(cooking), Qt::RightButton);
    QQuickItem* rename = nullptr;
    ASSERT_TRUE(waitFor([&] { return (rename = menuEntry("Rename")) != nullptr; }));
    click(rename);
    ASSERT_TRUE(waitFor([&] { return model->renamingID() == QString::fromStdString(cooking.text()); }));
    model->setRenameDraft("   ");
    model->commitRename();
    EXPECT_EQ(model->renamingID(), "");
    auto stored = program.app->brainHost().brain()->conversationStore()->conversation(cooking);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->title, before.title);
    EXPECT_EQ((*stored)->updatedAt, before.updatedAt);

    // "the team" finds two; Ctrl+A through the X server selects them, the bulk bar deletes them.
    focusedClick(item("kiv.chatHistory.search.field"));
    runXdotool({ "type", "--delay", "20", "the team" });
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "2 of 3 chats"; })) << model->countLabel().toStdString();
    focusedClick(item("kiv.chatHistory.title"));
    runXdotool({ "key", "ctrl+a" });
    ASSERT_TRUE(waitFor([&] { return model->selectedCount() == 2; })) << model->selectedCount();
    ASSERT_TRUE(item("kiv.chatHistory.bulkBar")->isVisible());
    EXPECT_EQ(text("kiv.chatHistory.bulkBar.deleteText"), "Delete 2");
    click(item("kiv.chatHistory.bulkBar.delete"));
    ASSERT_TRUE(waitFor([&] { return item("kiv.chatHistory.alert")->isVisible(); }));
    EXPECT_EQ(text("kiv.chatHistory.alert.title"), "Delete 2 chats?");
    EXPECT_EQ(text("kiv.chatHistory.alert.message"), "This can't be undone.");
    click(item("kiv.chatHistory.alert.delete"));
    // The search lists what it may match of the whole store: none are left of it.
    ASSERT_TRUE(waitFor([&] { return model->model().total() == 1 && model->model().conversations().empty(); }));
    auto count = fetch({ .method = "GET", .url = localURL(program.app->brainHost().port(), "/v1/conversation/count") });
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(nlohmann::json::parse(count->body, nullptr, false).value("count", -1), 1) << count->body;
    click(item("kiv.chatHistory.search.clear"));
    ASSERT_TRUE(waitFor([&] { return text("kiv.chatHistory.count") == "1 chat"; })) << text("kiv.chatHistory.count").toStdString();

    // Double-clicking the last one opens it in the workbench and closes the sheet.
    ASSERT_TRUE(waitFor([&] { return row(report) != nullptr; }));
    auto* last = row(report);
    QTest::mouseDClick(program.mainWindow(), Qt::LeftButton, {}, last->mapToScene(QPointF(last->width() / 2, last->height() / 2)).toPoint());
    ASSERT_TRUE(waitFor([&] { return session()->conversationId() == report; }));
    EXPECT_TRUE(waitFor([&] { return !state().showChatHistorySheet(); }));
}

// A chat deleted from its row's menu while another program (the sqlite3
// shell, as any SQLite browser a person opens) holds conversation.db: the
// sheet reads on the X screen that another program holds the file and to
// close it there and try again, and the row stays; once the file is free the
// same Delete removes it. The bar's Chats, the menu, the alert and its button are clicked with
// the X pointer.
TEST_F(ChatHistoryDesktopTest, ADeleteWhileAnotherProgramHoldsTheFileSaysCloseItThereAndTheRowStays)
{
    auto kept = chat("Which trains go to the coast on Sunday?");
    // The history from the bar, as a person opens it.
    auto* panel = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel, findItem(panel->contentItem(), QStringLiteral("kiv.bar.item.chatHistory"))));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chatHistory.view")) && view->isVisible(); }));
    auto* model = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    const auto row = [&] { return item("kiv.chatHistory.row." + QString::fromStdString(kept.text())); };
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "1 chat" && row(); })) << model->countLabel().toStdString();
    auto* window = program.mainWindow();
    const auto deleteOnX = [&] {
        ASSERT_NO_FATAL_FAILURE(menuOnX(row(), "Delete…"));
        ASSERT_TRUE(waitFor([&] { return item("kiv.chatHistory.alert")->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, item("kiv.chatHistory.alert.delete")));
    };

    kiv::test::SQLiteShellLock shell(program.app->brainHost().brain()->conversationStore()->paths().dbPath);
    ASSERT_TRUE(shell.problem.empty()) << shell.problem;
    ASSERT_TRUE(shell.hold());
    ASSERT_NO_FATAL_FAILURE(deleteOnX());
    auto* refusal = item("kiv.chatHistory.actionError");
    ASSERT_NE(refusal, nullptr);
    ASSERT_TRUE(waitFor([&] { return refusal->isVisible(); })) << "the refused delete says nothing";
    EXPECT_TRUE(text("kiv.chatHistory.actionError").startsWith("Couldn't delete chat: ")) << text("kiv.chatHistory.actionError").toStdString();
    ASSERT_TRUE(waitUntilPlaced(window, refusal));
    auto shot = xScreenShowing(window, onXScreen(*window, *refusal), "close it there and try again");
    keepXScreen(shot, "x-screen-chat-history-refused-delete");
    EXPECT_TRUE(showsText(shot, onXScreen(*window, *refusal), "another program holds")) << readText(shot, onXScreen(*window, *refusal));
    EXPECT_NE(row(), nullptr) << "the refused chat left the list";
    EXPECT_EQ(model->countLabel(), "1 chat");
    ASSERT_TRUE(shell.release());

    ASSERT_NO_FATAL_FAILURE(deleteOnX());
    EXPECT_TRUE(waitFor([&] { return model->model().conversations().empty() && !refusal->isVisible(); })) << text("kiv.chatHistory.actionError").toStdString();
    auto stored = program.app->brainHost().brain()->conversationStore()->conversation(kept);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(*stored) << "the freed delete left the chat in conversation.db";
}

// People are found by the names the window shows them by: a word of an
// agent's name typed into the Chats sheet's search on the X keyboard lists
// that agent's chats, and each row names the agent, not its id.
TEST_F(ChatHistoryDesktopTest, SearchForAWordOfAnAgentsNameListsThatAgentsChats)
{
    auto& agents = program.app->hosts().parts().services.agentRegistry();
    ASSERT_TRUE(waitFor([&] { return agents.selected().has_value(); }));
    const auto lead = *agents.selected();
    // Made over the gateway as the Agents app makes one, under the window's own credentials.
    auto made = fetch(program.app->core().inApp.requestTo("POST", localURL(program.app->brainHost().port(), "/v1/agents"),
        nlohmann::json { { "id", "greenhouse-helper" }, { "displayName", "Greenhouse Research" }, { "description", "" }, { "voice", "" },
            { "preferredModel", kHistoryModel } }
            .dump()));
    ASSERT_TRUE(made && made->status == 200) << (made ? made->body : made.error().message);
    const auto selectListed = [&](const std::string& id) {
        ASSERT_TRUE(waitFor([&] { return std::ranges::any_of(agents.agents(), [&](const auto& agent) { return agent.id == id; }); }));
        for (const auto& agent : agents.agents())
            if (agent.id == id)
                agents.select(agent);
    };
    // Sent as the message row sends, to the agent the bar names.
    const auto chatWithSelected = [&](const char* sentence) {
        auto chat = session();
        chat->clearChat();
        program.app->windows().sendPath()->handleSend(sentence, {});
        EXPECT_TRUE(waitFor([&] { return !chat->isStreaming() && chat->messages().size() >= 2 && chat->messages().back().content == kHistoryReply; }))
            << chat->errorMessage().value_or("");
        return chat->conversationId();
    };
    ASSERT_NO_FATAL_FAILURE(selectListed("greenhouse-helper"));
    auto seedlings = chatWithSelected("When do I move the seedlings outside?");
    ASSERT_NO_FATAL_FAILURE(selectListed(lead.id));
    auto other = chatWithSelected("Remind me to call the plumber.");

    auto* panel = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel, findItem(panel->contentItem(), QStringLiteral("kiv.bar.item.chatHistory"))));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chatHistory.view")) && view->isVisible(); }));
    auto* model = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    const auto row = [&](const Uuid& id) { return item("kiv.chatHistory.row." + QString::fromStdString(id.text())); };
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "2 chats" && row(seedlings) && row(other); })) << model->countLabel().toStdString();

    auto* window = program.mainWindow();
    auto* field = item("kiv.chatHistory.search.field");
    ASSERT_TRUE(waitUntilPlaced(window, field));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, field));
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    typeOnX("research");
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "1 of 2 chats"; })) << model->countLabel().toStdString();
    ASSERT_TRUE(waitFor([&] { return row(seedlings) && !row(other); }));
    auto* listed = row(seedlings);
    ASSERT_TRUE(waitUntilPlaced(window, listed));
    auto shot = xScreenShowing(window, onXScreen(*window, *listed), "Greenhouse Research");
    keepXScreen(shot, "chat-history-search-by-agent-name");
    EXPECT_TRUE(showsText(shot, onXScreen(*window, *listed), "move the seedlings outside")) << readText(shot, onXScreen(*window, *listed));
    EXPECT_FALSE(showsText(shot, onXScreen(*window, *listed), "greenhouse-helper")) << "the row names the agent by its id";
}

// More chats than the sheet lists at once: the count is the store's, and a
// search reaches a chat far below the newest ones the list holds.
TEST_F(ChatHistoryDesktopTest, FiveThousandAndOneChatsAreCountedAndSearchFindsOneTheListDoesNotHold)
{
    constexpr int kChats = 5001;
    auto store = program.app->brainHost().brain()->conversationStore();
    ASSERT_NE(store, nullptr);
    for (int number = 1; number <= kChats; ++number) {
        auto made = store->createConversation(fmt::format("Chat number {} about herons", number));
        ASSERT_TRUE(made) << made.error().description();
    }
    // The newest chats come first, so the one sought is far below the loaded part.
    auto all = store->conversations(kChats);
    ASSERT_TRUE(all && all->size() == static_cast<std::size_t>(kChats));
    auto found = std::ranges::find(*all, std::optional<std::string>("Chat number 4321 about herons"), &conversation::Conversation::title);
    ASSERT_NE(found, all->end());
    ASSERT_GE(found - all->begin(), ChatHistoryModel::kLoadLimit);
    const Uuid sought = found->id;

    auto* panel = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel, findItem(panel->contentItem(), QStringLiteral("kiv.bar.item.chatHistory"))));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chatHistory.view")) && view->isVisible(); }));
    auto* model = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "5001 chats"; }, std::chrono::seconds(120))) << model->countLabel().toStdString();

    auto* window = program.mainWindow();
    auto* field = item("kiv.chatHistory.search.field");
    ASSERT_TRUE(waitUntilPlaced(window, field));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, field));
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    typeOnX("4321");
    const auto rowName = "kiv.chatHistory.row." + QString::fromStdString(sought.text());
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "1 of 5001 chats" && item(rowName); })) << model->countLabel().toStdString();
    auto* listed = item(rowName);
    ASSERT_TRUE(waitUntilPlaced(window, listed));
    auto shot = xScreenShowing(window, onXScreen(*window, *listed), "Chat number 4321 about herons");
    keepXScreen(shot, "chat-history-search-beyond-the-loaded-chats");
    auto* count = item("kiv.chatHistory.count");
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(showsText(shot, onXScreen(*window, *count), "1 of 5001 chats")) << readText(shot, onXScreen(*window, *count));
}

// A chat whose title came in as markup, renamed from the Chats sheet: the
// row's Rename, clicked with the X pointer, shows the field with the title
// in its own characters, and nothing the markup names is fetched; a new
// name typed at once with the X keyboard and Return renames it.
TEST_F(ChatHistoryDesktopTest, RenameShowsTheFieldForATitleInMarkupFetchesNothingAndRenames)
{
    kiv::test::TestHttpServer listener;
    const std::string title = "<img src=\"" + listener.url("/ph.png") + "\"><b>Bold</b> title";
    const auto id = chat(title.c_str());

    // The sheet's own browser, whatever other view of the chats the window holds.
    const std::function<QQuickItem*(QQuickItem*, const QString&)> shownItem = [&](QQuickItem* at, const QString& name) -> QQuickItem* {
        if (!at->isVisible())
            return nullptr;
        if (at->objectName() == name)
            return at;
        for (auto* child : at->childItems())
            if (auto* found = shownItem(child, name))
                return found;
        return nullptr;
    };
    state().setShowChatHistorySheet(true);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = shownItem(program.mainWindow()->contentItem(), "kiv.chatHistory.view")) != nullptr; }));
    auto* model = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    const auto rowName = "kiv.chatHistory.row." + QString::fromStdString(id.text());
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = findItem(view, rowName)) != nullptr && findItem(row, "kiv.chatHistory.row.title")->property("text").toString() == QString::fromStdString(title); }));

    auto* window = program.mainWindow();
    runXdotool({ "windowraise", std::to_string(window->winId()), "windowfocus", "--sync", std::to_string(window->winId()) });
    ASSERT_TRUE(waitFor([window] { return window->isActive(); }));
    ASSERT_TRUE(waitUntilPlaced(window, row));
    const auto at = globalCentre(row);
    runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" });
    QQuickItem* rename = nullptr;
    ASSERT_TRUE(waitFor([&] { return (rename = menuEntry("Rename")) != nullptr && rename->height() > 0; }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, rename));

    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = findItem(view, rowName);
        field = row ? findItem(row, "kiv.chatHistory.row.renameField") : nullptr;
        return field && field->isVisible() && field->width() > 40 && field->height() > 0 && waitForFrame(window);
    })) << "Rename shows no field: " << (field ? QString("%1x%2 visible %3").arg(field->width()).arg(field->height()).arg(field->isVisible()).toStdString() : "none")
        << ", renaming " << model->renamingID().toStdString();
    EXPECT_EQ(field->property("text").toString(), QString::fromStdString(title)) << "the field holds the chat's own words";
    // The field stands in the title's line: the preview and the agent's
    // line below it keep their own.
    const auto fieldBox = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    for (const char* below : { "kiv.chatHistory.row.preview", "kiv.chatHistory.row.agent" })
        if (auto* line = findItem(row, below); line && line->isVisible()) {
            EXPECT_LE(fieldBox.bottom(), line->mapRectToScene(QRectF(0, 0, line->width(), line->height())).top() + 0.5)
                << "the rename field draws over " << below;
        }
    const auto shown = onXScreen(*window, *field).adjusted(-2, -4, 2, 4);
    // The tags show as the letters they are; tesseract reads "<img" in this
    // field's small type as it pleases, the bold tag whole.
    keepXScreen(xScreenShowing(window, shown, "<b>Bold</b>"), "chats-rename-field-markup-title");

    ASSERT_NO_FATAL_FAILURE(::kiv::desktop::test::runXdotool({ "key", "ctrl+a" }));
    ASSERT_NO_FATAL_FAILURE(::kiv::desktop::test::runXdotool({ "type", "--delay", "20", "Renamed trip" }));
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == "Renamed trip"; })) << field->property("text").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(::kiv::desktop::test::runXdotool({ "key", "Return" }));
    ASSERT_TRUE(waitFor([&] {
        row = findItem(view, rowName);
        auto* shownTitle = row ? findItem(row, "kiv.chatHistory.row.title") : nullptr;
        return shownTitle && shownTitle->isVisible() && shownTitle->property("text").toString() == "Renamed trip";
    }));
    auto stored = std::ranges::find(model->model().conversations(), id, &conversation::Conversation::id);
    ASSERT_NE(stored, model->model().conversations().end());
    EXPECT_EQ(stored->title.value_or(""), "Renamed trip");
    EXPECT_TRUE(listener.requests().empty()) << "the title's markup fetched " << listener.requests().front().target;
}

// Renaming as a person clears a name: right click, Rename, then at once
// Ctrl+A, Backspace, the new name and Return with the X keyboard, no click
// into the field. The keys are the field's, not the sheet's: nothing is
// selected and no delete alert shows.
TEST_F(ChatHistoryDesktopTest, RenameFromTheRowMenuTakesTheKeysTypedAtOnceAndNeverTheSheets)
{
    const auto trip = chat("Plan the alpine trip for the team.");
    chat("What should I cook tonight for the team?");
    chat("Draft the quarterly report summary.");
    state().setShowChatHistorySheet(true);
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = shownItem("kiv.chatHistory.view")) != nullptr; }));
    auto* model = qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->countLabel() == "3 chats" && model->state() == "list"; }));
    int alerts = 0;
    auto* alert = findItem(view, "kiv.chatHistory.alert");
    ASSERT_NE(alert, nullptr);
    QObject::connect(alert, &QQuickItem::visibleChanged, alert, [&] { alerts += alert->isVisible(); });
    const auto rowName = "kiv.chatHistory.row." + QString::fromStdString(trip.text());
    ASSERT_TRUE(waitFor([&] { return findItem(view, rowName) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard());

    ASSERT_NO_FATAL_FAILURE(menuOnX(findItem(view, rowName), "Rename"));
    ASSERT_TRUE(waitFor([&] { return shownItem(view, "kiv.chatHistory.row.renameField") != nullptr; }));
    keyOnX("ctrl+a");
    keyOnX("BackSpace");
    typeOnX("Trips");
    keyOnX("Return");
    ASSERT_TRUE(waitFor([&] {
        auto* title = findItem(findItem(view, rowName), "kiv.chatHistory.row.title");
        return title && title->isVisible() && title->property("text").toString() == "Trips";
    })) << "the field holds " << model->renameDraft().toStdString();
    auto stored = std::ranges::find(model->model().conversations(), trip, &conversation::Conversation::id);
    ASSERT_NE(stored, model->model().conversations().end());
    EXPECT_EQ(stored->title.value_or(""), "Trips");
    EXPECT_EQ(alerts, 0) << "a delete alert showed";
    EXPECT_EQ(model->selectedCount(), 0);
    EXPECT_FALSE(model->isEditing());
}

// The new folder's Add and the selection bar's Select All, read on the X
// screen in every theme: each reads at least 4.5:1 on the sheet.
TEST_F(ChatHistoryDesktopTest, AddAndSelectAllReadInEveryTheme)
{
    const auto sheet = showSheetOverChat("Plan the alpine trip for the team.");
    ASSERT_TRUE(sheet.view && sheet.model);
    auto* view = sheet.view;
    auto* model = sheet.model;
    const auto& rowName = sheet.rowName;
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard());
    auto* window = program.mainWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(view, "kiv.chatHistory.newFolder")));
    ASSERT_TRUE(waitFor([&] { return shownItem(view, "kiv.chatHistory.newFolderField.name") != nullptr; }));
    typeOnX("Receipts");
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(view, "kiv.chatHistory.edit")));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(view, rowName)));
    QQuickItem* add = nullptr;
    QQuickItem* selectAll = nullptr;
    ASSERT_TRUE(waitFor([&] {
        add = shownItem(view, "kiv.chatHistory.newFolderField.add");
        selectAll = shownItem(view, "kiv.chatHistory.bulkBar.selectAll");
        return add && selectAll && add->opacity() == 1;
    })) << "the new folder field holds " << model->newFolderName().toStdString() << ", " << model->selectedCount() << " selected";

    auto& theme = program.app->shell().parts().theme;
    for (auto mode : theme::kAllThemeModes) {
        const auto shown = theme::displayName(mode);
        const auto name = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
        SCOPED_TRACE(name.toStdString());
        theme.setThemeMode(mode);
        EXPECT_GE(settledLabelContrastOnX(window, add, "chats-add-" + name), 4.5);
        EXPECT_GE(settledLabelContrastOnX(window, selectAll, "chats-select-all-" + name), 4.5);
    }
}

// A chat row's menu, opened with the X pointer's right button, in the
// theme's colours in every theme: each entry reads at least 4.5:1 on the
// menu's ground, and the menu is edged with the theme's faint hairline, not
// the controls style's frame in the ink's own strength.
TEST_F(ChatHistoryDesktopTest, AChatRowsMenuReadsInEveryTheme)
{
    const auto sheet = showSheetOverChat("Plan the alpine trip for the team.");
    ASSERT_TRUE(sheet.view && sheet.model);
    auto* view = sheet.view;
    const auto& rowName = sheet.rowName;
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard());
    auto* window = program.mainWindow();
    auto& theme = program.app->shell().parts().theme;
    const auto restore = qScopeGuard([&] { theme.setModeName(QStringLiteral("black")); });
    const QString entries[] = { "Resume", "Rename", "Pin", "Color", "Move to folder", "Delete…" };
    for (auto mode : theme::kAllThemeModes) {
        const auto shown = theme::displayName(mode);
        const auto name = QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
        SCOPED_TRACE(name.toStdString());
        theme.setThemeMode(mode);
        QPointer<QQuickItem> row = findItem(view, rowName);
        ASSERT_TRUE(waitUntilPlaced(window, row));
        const auto at = globalCentre(row);
        runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" });
        QPointer<QQuickItem> last;
        ASSERT_TRUE(waitFor([&] { return (last = menuEntry(entries[std::size(entries) - 1])) != nullptr && last->height() > 0; }));
        for (const auto& label : entries) {
            QPointer<QQuickItem> entry = menuEntry(label);
            ASSERT_TRUE(entry) << label.toStdString();
            EXPECT_GE(settledLabelContrastOnX(window, entry, "chats-row-menu-" + name + "-" + QString(label).remove(QChar(0x2026)).replace(' ', '-')), 4.5)
                << label.toStdString();
        }
        auto* menu = findItem(view, rowName)->findChild<QObject*>("kiv.chatHistory.rowMenu");
        ASSERT_NE(menu, nullptr);
        QPointer<QQuickItem> ground = menu->property("background").value<QQuickItem*>();
        ASSERT_TRUE(ground);
        const auto read = settledContrastOnX(window, ground);
        ASSERT_FALSE(read.gone);
        const auto edge = onXScreen(*window, *ground);
        const auto fill = dominantColourIn(read.shot, edge);
        const QPoint topEdge(edge.center().x(), edge.top());
        auto rgba = [](QRgb pixel) { return theme::Rgba { qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0 }; };
        EXPECT_LT(theme::contrastRatio(rgba(read.shot.pixel(topEdge)), rgba(fill)), 1.6) << "the menu's frame stands out of its ground";
        keepXScreen(read.shot, "chats-row-menu-" + name);
        keyOnX("Escape");
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    }
}

// Every field that appears at a person's request holds the keys typed right
// after it shows: a chat's rename in the Chats sheet and in the Chats panel,
// the sheet's new folder and a folder's rename, and Notes' New Folder.
TEST_F(ChatHistoryDesktopTest, EveryFieldThatAppearsHoldsTheKeysTypedRightAfterItShows)
{
    const auto trip = chat("Plan the alpine trip for the team.");
    const auto rowName = "kiv.chatHistory.row." + QString::fromStdString(trip.text());
    ChatHistoryAppViewModel* model = nullptr;
    QQuickItem* view = nullptr;
    auto showBrowser = [&](auto show) {
        show();
        EXPECT_TRUE(waitFor([&] {
            view = shownItem("kiv.chatHistory.view");
            model = view ? qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>()) : nullptr;
            return model && model->state() == "list" && findItem(view, rowName) != nullptr;
        }));
    };
    auto titleOfTrip = [&] {
        auto stored = std::ranges::find(model->model().conversations(), trip, &conversation::Conversation::id);
        return stored == model->model().conversations().end() ? std::string("<gone>") : stored->title.value_or("");
    };
    auto folderNamed = [&](const QString& name) {
        for (const auto& folder : model->folders())
            if (folder.toMap().value("name").toString() == name)
                return folder.toMap().value("id").toString();
        return QString();
    };
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard());

    struct Field {
        const char* where;
        std::function<void()> show;
        QString field;
        QString typed;
        std::function<bool()> took;
        // A search stays in its view, whose shortcuts act from it.
        bool holdsShortcuts = true;
    };
    const std::vector<Field> fields {
        { "a chat's rename in the Chats sheet",
            [&] {
                showBrowser([&] { state().setShowChatHistorySheet(true); });
                menuOnX(findItem(view, rowName), "Rename");
            },
            "kiv.chatHistory.row.renameField", "Alps", [&] { return titleOfTrip() == "Alps"; } },
        { "the new folder of the Chats sheet", [&] { clickOnX(program.mainWindow(), findItem(view, "kiv.chatHistory.newFolder")); },
            "kiv.chatHistory.newFolderField.name", "Receipts", [&] { return !folderNamed("Receipts").isEmpty(); } },
        { "a folder's rename in the Chats sheet",
            [&] {
                QQuickItem* folder = nullptr;
                ASSERT_TRUE(waitFor([&] { return (folder = findItem(view, "kiv.chatHistory.folder." + folderNamed("Receipts"))) != nullptr; }));
                menuOnX(folder, "Rename");
            },
            "kiv.chatHistory.folder.renameField", "Bills", [&] { return !folderNamed("Bills").isEmpty(); } },
        { "the Chats panel's search",
            [&] {
                state().setShowChatHistorySheet(false);
                showBrowser([&] { state().setActivePanel("chats"); });
            },
            "kiv.chatHistory.search.field", "alpine", [&] { return model->searchText() == "alpine"; }, false },
        { "a chat's rename in the Chats panel", [&] { menuOnX(findItem(view, rowName), "Rename"); }, "kiv.chatHistory.row.renameField", "Hikes",
            [&] { return titleOfTrip() == "Hikes"; } },
        { "the Module Catalog's search",
            [&] {
                state().setActivePanel("");
                clickOnX(program.mainWindow(), item("kiv.titlebar.wordmark"));
                QQuickItem* entry = nullptr;
                ASSERT_TRUE(waitFor([&] { return (entry = shownItem("kiv.appMenu.modules")) != nullptr && entry->height() > 0; }));
                clickOnX(program.mainWindow(), entry);
            },
            "kiv.modules.search", "weather", [&] { auto* search = shownItem("kiv.modules.search"); return search && search->property("text").toString() == "weather"; }, false },
        { "Notes' New Folder",
            [&] {
                state().setShowModules(false);
                state().setShowNotesSheet(true);
                QQuickItem* button = nullptr;
                ASSERT_TRUE(waitFor([&] { return (button = shownItem("kiv.quicknotes.newFolderButton")) != nullptr; }));
                clickOnX(program.mainWindow(), button);
            },
            "kiv.quicknotes.newFolderField", "Tea", [&] { return shownItem("kiv.quicknotes.folder.Tea") != nullptr; } },
    };
    auto shownWindows = [] {
        return std::ranges::count_if(QGuiApplication::topLevelWindows(), [](const QWindow* window) { return window->isVisible(); });
    };
    auto notesFile = [&] { return base::readFile(program.home.path() + "/data/quick-notes.json").value_or(""); };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.where);
        ASSERT_NO_FATAL_FAILURE(field.show());
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(waitFor([&] { return (shown = shownItem(field.field)) != nullptr; }));
        const auto before = shown->property("text").toString();
        keyOnX("ctrl+a");
        typeOnX(field.typed);
        // Ctrl+N, the application's "new", waits while the field holds the
        // keys: no note, no canvas, no second window, and the field keeps
        // what was typed.
        const auto windows = shownWindows();
        const auto notes = notesFile();
        ASSERT_TRUE(waitFor([&] { return shown->property("text").toString().endsWith(field.typed); })) << shown->property("text").toString().toStdString();
        if (!field.holdsShortcuts) {
            keyOnX("Return");
            EXPECT_TRUE(waitFor(field.took)) << "the field holds " << shown->property("text").toString().toStdString();
            continue;
        }
        keyOnX("ctrl+n");
        typeOnX("Q");
        EXPECT_TRUE(waitFor([&] { return shown->property("text").toString().endsWith(field.typed + "Q"); })) << shown->property("text").toString().toStdString();
        EXPECT_TRUE(shown->hasActiveFocus()) << "Ctrl+N took the keys from the field";
        EXPECT_EQ(shownWindows(), windows) << "Ctrl+N opened a window";
        EXPECT_EQ(notesFile(), notes) << "Ctrl+N made a note";
        keyOnX("BackSpace");
        keyOnX("Return");
        EXPECT_TRUE(waitFor(field.took)) << "the field holds " << (shownItem(field.field) ? shownItem(field.field)->property("text").toString().toStdString() : "<gone>")
                                         << " after " << before.toStdString();
    }
}

// Escape in a field that appeared ends that field only: a chat's rename
// with "XY" typed, the new folder with "Temp", a folder's rename with "zz",
// Notes' New Folder, the canvas title, the tags of a creation in the
// canvas drawer and in the gallery, a module draft's name and its icon
// search, and the Web Designer's new stylesheet and Pages name leave what
// was there as it was, and the sheet or app the person was in stays open.
// A field whose own dialog holds nothing else (the tags, the stylesheet,
// the Pages name, the icon picker) goes with its dialog. What is typed is
// read from the X screen in the field before the Escape.
TEST_F(ChatHistoryDesktopTest, EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen)
{
    const auto trip = chat("Plan the alpine trip for the team.");
    const auto rowName = "kiv.chatHistory.row." + QString::fromStdString(trip.text());
    // A picture the creations drawer and gallery list; a module draft; a web project.
    const auto picture = program.home.path() + "/harbour.png";
    ASSERT_TRUE(base::writeFileAtomically(picture, kiv::test::testPNG(96, 64)));
    program.app->creations().list().registerItem(
        { .id = "harbour-1", .title = "Harbour at dawn", .filePath = picture, .backend = "flux", .createdAt = std::chrono::system_clock::now(), .mediaType = "image/png" });
    auto& drafts = program.app->forge().services().draftStore();
    ASSERT_TRUE(drafts.create("Lantern Orb").has_value());
    auto& sites = program.app->webDesigner().store();
    const auto site = sites.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    ASSERT_TRUE(program.app->shell().parts().registry.install("ai.qavo.apps.webdesigner"));
    auto& appHost = program.app->shell().parts().appHost;

    state().setShowChatHistorySheet(true);
    QQuickItem* view = nullptr;
    ChatHistoryAppViewModel* model = nullptr;
    ASSERT_TRUE(waitFor([&] {
        view = shownItem("kiv.chatHistory.view");
        model = view ? qobject_cast<ChatHistoryAppViewModel*>(view->property("model").value<QObject*>()) : nullptr;
        return model && model->state() == "list" && findItem(view, rowName) != nullptr;
    }));
    auto titleOfTrip = [&] {
        auto stored = std::ranges::find(model->model().conversations(), trip, &conversation::Conversation::id);
        return stored == model->model().conversations().end() ? std::string("<gone>") : stored->title.value_or("");
    };
    auto folderNames = [&] {
        QStringList names;
        for (const auto& folder : model->folders())
            names.append(folder.toMap().value("name").toString());
        return names;
    };
    auto* window = program.mainWindow();
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard());
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, findItem(view, "kiv.chatHistory.newFolder")));
    ASSERT_TRUE(waitFor([&] { return shownItem(view, "kiv.chatHistory.newFolderField.name") != nullptr; }));
    typeOnX("Kept");
    keyOnX("Return");
    ASSERT_TRUE(waitFor([&] { return folderNames().contains("Kept"); }));
    const auto title = titleOfTrip();
    const auto folders = folderNames();
    auto sheetOpen = [&](const char* sheet) {
        auto* panel = item(QString("kiv.shell.floating.%1.panel").arg(sheet));
        return panel && panel->isVisible() && panel->property("appeared").toBool();
    };
    auto appOpen = [&](const char* app, const char* viewName) {
        return appHost.activeAppID() == app && shownItem(viewName) != nullptr;
    };
    auto textOf = [&](const char* name) {
        auto* found = shownItem(name);
        return found ? found->property("text").toString() : QStringLiteral("<not shown>");
    };
    // Opens `app` and waits for `viewName` to show.
    auto openApp = [&](const char* app, const char* viewName) {
        appHost.activate(app);
        ASSERT_TRUE(waitFor([&] { return appOpen(app, viewName); })) << app;
    };
    QString canvasTitle;

    struct Field {
        const char* where;
        std::function<void()> show;
        QString field;
        QString typed;
        std::function<bool()> stays;
        // Typed over what the field shows when it opens.
        bool replaces = false;
        // What is typed read from the X screen in the field.
        bool readOnX = false;
    };
    const std::vector<Field> fields {
        { "a chat's rename", [&] { menuOnX(findItem(view, rowName), "Rename"); }, "kiv.chatHistory.row.renameField", "XY", [&] { return sheetOpen("chats"); }, false, false },
        { "the new folder", [&] { clickOnX(window, findItem(view, "kiv.chatHistory.newFolder")); }, "kiv.chatHistory.newFolderField.name", "Temp",
            [&] { return sheetOpen("chats"); }, false, false },
        { "a folder's rename",
            [&] {
                QQuickItem* folder = nullptr;
                ASSERT_TRUE(waitFor([&] {
                    for (const auto& entry : model->folders())
                        if (entry.toMap().value("name") == "Kept")
                            folder = findItem(view, "kiv.chatHistory.folder." + entry.toMap().value("id").toString());
                    return folder != nullptr;
                }));
                menuOnX(folder, "Rename");
            },
            "kiv.chatHistory.folder.renameField", "zz", [&] { return sheetOpen("chats"); }, false, false },
        { "Notes' New Folder",
            [&] {
                // What the Chats sheet holds is read before it closes.
                EXPECT_EQ(titleOfTrip(), title);
                EXPECT_EQ(folderNames(), folders);
                state().setShowChatHistorySheet(false);
                state().setShowNotesSheet(true);
                QQuickItem* button = nullptr;
                ASSERT_TRUE(waitFor([&] { return (button = shownItem("kiv.quicknotes.newFolderButton")) != nullptr; }));
                clickOnX(window, button);
            },
            "kiv.quicknotes.newFolderField", "Soups", [&] { return sheetOpen("notes"); }, false, false },
        { "the canvas title",
            [&] {
                EXPECT_EQ(shownItem("kiv.quicknotes.folder.Soups"), nullptr);
                state().setShowNotesSheet(false);
                ASSERT_NO_FATAL_FAILURE(openApp("ai.qavo.apps.canvas", "kiv.chromeBar.title"));
                canvasTitle = textOf("kiv.chromeBar.title");
                clickOnX(window, shownItem("kiv.chromeBar.title"));
            },
            "kiv.chromeBar.titleField", "Harbour",
            [&] { return appOpen("ai.qavo.apps.canvas", "kiv.chromeBar.title") && textOf("kiv.chromeBar.title") == canvasTitle; }, true, true },
        { "a creation's tags in the canvas drawer",
            [&] {
                clickOnX(window, shownItem("kiv.drawer.gripArea"));
                QQuickItem* tile = nullptr;
                ASSERT_TRUE(waitFor([&] { return (tile = shownItem("kiv.drawer.tile.harbour-1")) != nullptr && waitUntilPlaced(window, tile); }));
                menuOnX(tile, "Add Tags…");
            },
            "kiv.drawer.tagInput", "sunset", [&] { return appOpen("ai.qavo.apps.canvas", "kiv.drawer.tile.harbour-1"); }, false, true },
        { "a creation's tags in the gallery",
            [&] {
                auto& creations = program.app->creations().list();
                ASSERT_TRUE(waitFor([&] { return creations.library() != nullptr; }));
                const auto saved = creations.library()->save(
                    { .imageData = kiv::test::testPNG(96, 64), .prompt = "boats in the harbour", .backend = "flux", .width = 96, .height = 64 });
                ASSERT_TRUE(saved.has_value());
                ASSERT_NO_FATAL_FAILURE(openApp("ai.qavo.apps.creations", "kiv.creations.view"));
                QQuickItem* tile = nullptr;
                ASSERT_TRUE(waitFor([&] { return (tile = shownItem("kiv.creations.tile.img:" + QString::fromStdString(saved->uuid))) != nullptr && waitUntilPlaced(window, tile); }));
                menuOnX(tile, "Add Tags…");
            },
            "kiv.creations.tagInput", "boats", [&] { return appOpen("ai.qavo.apps.creations", "kiv.creations.view"); }, false, true },
        { "a module draft's name",
            [&] {
                ASSERT_NO_FATAL_FAILURE(openApp("kiv.didodura", "kiv.didodura.view"));
                ASSERT_TRUE(waitFor([&] { return textOf("kiv.didodura.name") == "Lantern Orb"; })) << textOf("kiv.didodura.name").toStdString();
                clickOnX(window, shownItem("kiv.didodura.name"));
            },
            "kiv.didodura.nameField", "Beacon",
            [&] { return appOpen("kiv.didodura", "kiv.didodura.view") && textOf("kiv.didodura.name") == "Lantern Orb" && drafts.drafts().front().name == "Lantern Orb"; },
            true, true },
        { "a module draft's icon search", [&] { clickOnX(window, shownItem("kiv.didodura.iconButton")); }, "kiv.didodura.iconSearch", "star",
            [&] { return appOpen("kiv.didodura", "kiv.didodura.view") && shownItem("kiv.didodura.iconPicker") == nullptr; }, false, true },
        { "the Web Designer's new stylesheet",
            [&] {
                ASSERT_NO_FATAL_FAILURE(openApp("ai.qavo.apps.webdesigner", "kiv.webdesigner.view"));
                auto* css = shownItem("kiv.webdesigner.card.css");
                ASSERT_NE(css, nullptr);
                if (!css->property("expanded").toBool())
                    clickOnX(window, shownItem("kiv.webdesigner.card.css.label"));
                QQuickItem* add = nullptr;
                ASSERT_TRUE(waitFor([&] { return (add = shownItem("kiv.webdesigner.css.add")) != nullptr && waitUntilPlaced(window, add); }));
                clickOnX(window, add);
            },
            "kiv.webdesigner.css.name", "about",
            [&] {
                return appOpen("ai.qavo.apps.webdesigner", "kiv.webdesigner.view")
                    && !std::filesystem::exists(std::filesystem::path(sites.projectsDir()) / site / "about.css");
            },
            false, true },
        { "the Web Designer's Pages name", [&] { clickOnX(window, shownItem("kiv.webdesigner.publish")); }, "kiv.webdesigner.pagesSheet.name", "bakery",
            [&] {
                auto* shown = shownItem("kiv.webdesigner.view");
                auto* designer = shown ? qobject_cast<webdesigner::views::WebDesignerWindowModel*>(shown->property("model").value<QObject*>()) : nullptr;
                return appOpen("ai.qavo.apps.webdesigner", "kiv.webdesigner.view") && designer && designer->pagesPromptID().isEmpty()
                    && !sites.getProject(site)->meta.pagesProjectName;
            },
            true, true },
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.where);
        ASSERT_NO_FATAL_FAILURE(field.show());
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(waitFor([&] { return (shown = shownItem(field.field)) != nullptr; }));
        if (field.replaces)
            keyOnX("ctrl+a");
        typeOnX(field.typed);
        ASSERT_TRUE(waitFor([&] { return shown->property("text").toString().endsWith(field.typed); })) << shown->property("text").toString().toStdString();
        if (field.readOnX)
            // Inside the field's frame, which tesseract reads as a letter.
            keepXScreen(xScreenShowing(window, onXScreen(*window, *shown).adjusted(3, 3, -3, -3), field.typed.toStdString()),
                QString("appeared-field-%1").arg(field.field));
        keyOnX("Escape");
        ASSERT_TRUE(waitFor([&] { return shownItem(field.field) == nullptr; })) << "Escape left the field";
        EXPECT_TRUE(waitFor(field.stays)) << "Escape closed what the field stood in, or changed what it holds";
    }
}

// Notes: New Folder "Recipes", then its Rename with Ctrl+A, Backspace,
// "Meals" and Return, all on the X keyboard: the row shows "Meals" and no
// field, and keys typed afterwards go into no field.
TEST_F(ChatHistoryDesktopTest, ANotesFolderRenamedShowsTheNewNameAndNoFieldTakesTheKeysAfter)
{
    auto* window = program.mainWindow();
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard());
    state().setShowNotesSheet(true);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(waitFor([&] { return (button = shownItem("kiv.quicknotes.newFolderButton")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, button));
    ASSERT_TRUE(waitFor([&] { return shownItem("kiv.quicknotes.newFolderField") != nullptr; }));
    typeOnX("Recipes");
    keyOnX("Return");
    QQuickItem* folder = nullptr;
    ASSERT_TRUE(waitFor([&] { return (folder = shownItem("kiv.quicknotes.folder.Recipes")) != nullptr; }));

    ASSERT_NO_FATAL_FAILURE(menuOnX(folder, "Rename"));
    ASSERT_TRUE(waitFor([&] { return shownItem("kiv.quicknotes.renameField") != nullptr; }));
    keyOnX("ctrl+a");
    keyOnX("BackSpace");
    typeOnX("Meals");
    keyOnX("Return");
    QQuickItem* renamed = nullptr;
    ASSERT_TRUE(waitFor([&] { return (renamed = shownItem("kiv.quicknotes.folder.Meals")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return shownItem("kiv.quicknotes.renameField") == nullptr; })) << "a rename field still shows";
    auto* title = findItem(renamed, "kiv.quicknotes.sidebarRow.title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), "Meals");

    typeOnX("ab");
    // Every key of the two reaches the window before it is asked where they went.
    ASSERT_TRUE(waitForFrame(window));
    std::function<void(QQuickItem*)> noFieldTookThem = [&](QQuickItem* at) {
        if (at->inherits("QQuickTextInput") || at->inherits("QQuickTextEdit")) {
            EXPECT_FALSE(at->property("text").toString().contains("ab")) << at->objectName().toStdString() << " took the keys";
        }
        for (auto* child : at->childItems())
            noFieldTookThem(child);
    };
    noFieldTookThem(window->contentItem());
    auto* holder = window->activeFocusItem();
    EXPECT_FALSE(holder && (holder->inherits("QQuickTextInput") || holder->inherits("QQuickTextEdit")))
        << "the keyboard is with " << holder->objectName().toStdString();
}

// Agents, "+", then "Maple" typed on the X keyboard the moment the sheet
// shows and Return: an agent named Maple exists. Create with the name left
// out says the name is missing.
TEST_F(ChatHistoryDesktopTest, CreateAgentTakesTheNameTypedAtOnceAndSaysWhenItIsMissing)
{
    auto* window = program.mainWindow();
    program.app->shell().parts().appHost.activate("kiv.agents");
    QQuickItem* plus = nullptr;
    ASSERT_TRUE(waitFor([&] { return (plus = shownItem("kiv.agents.createButton")) != nullptr; }));
    AgentsAppViewModel* model = nullptr;
    for (auto* at = plus; at && !model; at = at->parentItem())
        model = qobject_cast<AgentsAppViewModel*>(at->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    auto named = [&](const std::string& name) {
        return std::ranges::count(model->model().agents(), name, &agents::AgentConfig::name);
    };
    ASSERT_NO_FATAL_FAILURE(holdXKeyboard());

    ASSERT_NO_FATAL_FAILURE(clickOnX(window, plus));
    ASSERT_TRUE(waitFor([&] { return shownItem("kiv.agents.nameField") != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, shownItem("kiv.agents.createConfirm")));
    QQuickItem* missing = nullptr;
    ASSERT_TRUE(waitFor([&] { return (missing = shownItem("kiv.agents.createMissing")) != nullptr; })) << "an empty name said nothing";
    EXPECT_EQ(missing->property("text").toString(), "Type a name for the agent: it needs one to be created.");
    typeOnX("Maple");
    keyOnX("Return");
    ASSERT_TRUE(waitFor([&] { return named("Maple") == 1; })) << "the field holds " << findItem(window->contentItem(), "kiv.agents.nameField")->property("text").toString().toStdString();
    ASSERT_TRUE(waitFor([&] { return shownItem("kiv.agents.nameField") == nullptr; }));
}

} // namespace
} // namespace kiv::desktop::test
