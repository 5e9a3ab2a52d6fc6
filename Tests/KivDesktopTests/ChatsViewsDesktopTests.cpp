// The Chats app's views in the running desktop: chats a person had through
// the window's gateway, shown one card per agent; a row's transcript; the
// resume into the workbench, whose reply then streams into the Chats pane;
// the rail's breakpoint, the empty texts, the local-only pill and a database
// that can no longer be read; a chat held while the app shows, listed at once.
// Clicks land where a person clicks.

#include "LabelColour.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivChat/ChatViewModel.h"
#include "KivConfig/AppConfig.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/KeptTurns.h"
#include "KivDesktop/Chats/ChatsAppViewModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivTestSupport/SQLiteShellLock.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kViewsModel = "llama3.2:3b";
constexpr std::string_view kViewsReply = "Happy to help with that.";
constexpr std::string_view kStreamedSentence = "Which trail is best in the rain?";

nlohmann::json modelLine(const std::string& text, bool done)
{
    return { { "model", kViewsModel }, { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } };
}

class ChatsViewsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& app = *program.app;
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kViewsModel } } } } }.dump() });
        // The streamed sentence sends its reply in two gated pieces; every
        // other request is answered at once.
        program.ollama.handle("POST", "/api/chat", [gates = gates](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
            if (request.body.find(kStreamedSentence) == std::string::npos)
                return { 200, { { "Content-Type", "application/x-ndjson" } }, modelLine(std::string(kViewsReply), true).dump() + "\n" };
            return { .status = 200,
                .headers = { { "Content-Type", "application/x-ndjson" } },
                .chunks = { { .bytes = modelLine("Take the", false).dump() + "\n", .gate = gates.first },
                    { .bytes = modelLine(" forest loop.", true).dump() + "\n", .gate = gates.second } } };
        });
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
        app.brainHost().brain()->setActiveLocalModel(std::string(kViewsModel));
    }

    std::shared_ptr<chat::ChatViewModel> session() { return program.app->windows().chatSession(); }
    DesktopState& state() { return *qobject_cast<DesktopState*>(program.mainWindow()->property("desktop").value<QObject*>()); }
    QQuickItem* item(const QString& name) { return findItem(program.mainWindow(), name); }
    QString text(QQuickItem* root, const char* name)
    {
        auto* found = findItem(root, name);
        return found ? found->property("text").toString() : QString("<no %1>").arg(name);
    }

    // One chat typed into the window's chat, to its stored reply.
    bool chat(const char* sentence, const char* agent)
    {
        auto chat = session();
        chat->send(QString::fromUtf8(sentence), QString::fromUtf8(agent));
        return waitFor([&] {
            const auto& messages = chat->messages();
            return !chat->isStreaming() && messages.size() >= 2 && messages.back().content == kViewsReply;
        });
    }

    // `sentence` typed with the X keyboard into the workbench's message row
    // and sent with Return, to its stored reply.
    void askInTheWorkbench(const QString& sentence)
    {
        auto* panel = program.app->workbench().panelWindow();
        QQuickItem* field = nullptr;
        ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible() && (field = findItem(panel, "messageField")) && field->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(panel, field));
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the field takes the keyboard";
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", sentence.toStdString() }));
        ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == sentence; })) << field->property("text").toString().toStdString();
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Return" }));
        auto chat = session();
        ASSERT_TRUE(waitFor([&] { return !chat->isStreaming() && chat->messages().size() >= 2 && chat->messages().back().content == kViewsReply; }))
            << chat->errorMessage().value_or("");
    }

    void click(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString();
        clickWhenPlaced(program.mainWindow(), target);
    }

    // The main window resized so the Chats view is `width` wide.
    bool widenViewTo(QQuickItem* view, int width)
    {
        auto* window = program.mainWindow();
        window->resize(window->width() + width - static_cast<int>(view->width()), window->height());
        return waitFor([&] { return static_cast<int>(view->width()) == width; });
    }

    ShellProgram program;
    std::pair<std::shared_ptr<kiv::test::ChunkGate>, std::shared_ptr<kiv::test::ChunkGate>> gates {
        std::make_shared<kiv::test::ChunkGate>(), std::make_shared<kiv::test::ChunkGate>()
    };
};

TEST_F(ChatsViewsDesktopTest, CardsPerAgentATranscriptAResumeThatStreamsLiveAndAnUnreadableDatabase)
{
    auto& app = *program.app;
    auto& host = app.shell().parts().appHost;
    // Before any chat the rail has nothing to list.
    host.activate("kiv.chats");
    ASSERT_TRUE(waitFor([&] { return item("kiv.chats.emptyRail") && item("kiv.chats.emptyRail")->isVisible(); }));
    EXPECT_EQ(item("kiv.chats.emptyRail.text")->property("text").toString(), "No chats yet");
    host.activate("kiv.agents");
    ASSERT_TRUE(waitFor([&] { return item("kiv.chats.view") == nullptr; }));

    ASSERT_TRUE(chat("Please plan my week around the alpine trip.", "research bot")) << session()->errorMessage().value_or("");
    const auto tripChat = session()->conversationId();
    session()->clearChat();
    ASSERT_TRUE(chat("<b>x</b>", "")) << session()->errorMessage().value_or("");
    const auto markupChat = session()->conversationId();
    session()->clearChat();

    host.activate("kiv.chats");
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chats.view")) != nullptr; }));
    auto* model = qobject_cast<ChatsAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->count() == 2 && findItem(view, "kiv.chats.card.unknown"); }));
    ASSERT_TRUE(widenViewTo(view, 1000));

    // One card per agent, newest first, each with its count and ages.
    auto* bot = findItem(view, "kiv.chats.card.research bot");
    auto* unknown = findItem(view, "kiv.chats.card.unknown");
    ASSERT_TRUE(bot && unknown);
    EXPECT_EQ(text(bot, "kiv.chats.card.title"), "Research Bot");
    EXPECT_EQ(text(unknown, "kiv.chats.card.title"), "Unknown agent");
    // Whole, with room to spare: the card's layout does not round a name's
    // width down past its last letters.
    for (auto* card : { bot, unknown })
        EXPECT_FALSE(findItem(card, "kiv.chats.card.title")->property("truncated").toBool()) << text(card, "kiv.chats.card.title").toStdString();
    EXPECT_EQ(text(bot, "kiv.chats.card.count"), "1");
    EXPECT_LT(unknown->mapToScene({}).y(), bot->mapToScene({}).y());
    EXPECT_EQ(text(bot, "kiv.chats.row.stamp"), "now");
    // The title is the first message; the preview the latest, not the title again.
    EXPECT_EQ(text(bot, "kiv.chats.row.title"), "Please plan my week around the alpine trip.");
    EXPECT_EQ(text(bot, "kiv.chats.row.preview"), QString::fromUtf8(kViewsReply.data(), kViewsReply.size()));
    // The workbench chat is new and empty: the pane asks for a pick.
    EXPECT_TRUE(findItem(view, "kiv.chats.emptyPane")->isVisible());
    EXPECT_EQ(text(view, "kiv.chats.emptyPane.title"), "Pick a chat");
    EXPECT_EQ(text(view, "kiv.chats.emptyPane.hint"), "Click a conversation in the rail to read it here.");

    // Collapsed, a card is its header with the right chevron.
    click(findItem(bot, "kiv.chats.card.header"));
    ASSERT_TRUE(waitFor([&] { return (bot = findItem(view, "kiv.chats.card.research bot")) && text(bot, "kiv.chats.card.chevron") != ""; }));
    EXPECT_EQ(findItem(bot, "kiv.chats.card.chevron")->property("name").toString(), "chevron.right");
    EXPECT_FALSE(findItem(bot, "kiv.chats.card.body")->isVisible());
    EXPECT_EQ(findItem(bot, "kiv.chats.row." + QString::fromStdString(tripChat.text())), nullptr);
    click(findItem(bot, "kiv.chats.card.header"));
    ASSERT_TRUE(waitFor([&] { return (bot = findItem(view, "kiv.chats.card.research bot")) && findItem(bot, "kiv.chats.card.body")->isVisible(); }));
    EXPECT_EQ(findItem(bot, "kiv.chats.card.chevron")->property("name").toString(), "chevron.down");

    // A search without hits, typed into the field.
    click(item("kiv.chats.search.field"));
    for (char key : std::string("zzz"))
        QTest::keyClick(program.mainWindow(), key);
    ASSERT_TRUE(waitFor([&] { return model->groups().empty(); }));
    EXPECT_EQ(text(view, "kiv.chats.emptyRail.text"), "No matches");
    click(item("kiv.chats.search.clear"));
    ASSERT_TRUE(waitFor([&] { return model->groups().size() == 2; }));

    // At 769 the rail is left out whatever the user wants; at 770 it shows.
    auto* toggle = findItem(view, "kiv.chats.sidebarToggle");
    ASSERT_TRUE(widenViewTo(view, 769));
    EXPECT_FALSE(view->property("railVisible").toBool());
    EXPECT_EQ(toggle->property("symbol").toString(), "sidebar.squares.left");
    EXPECT_EQ(toggle->property("help").toString(), "Show chat history");
    ASSERT_TRUE(widenViewTo(view, 770));
    EXPECT_TRUE(view->property("railVisible").toBool());
    EXPECT_EQ(toggle->property("symbol").toString(), "sidebar.left");
    EXPECT_EQ(toggle->property("help").toString(), "Hide chat history");
    click(toggle);
    EXPECT_FALSE(view->property("railVisible").toBool());
    EXPECT_EQ(text(view, "kiv.chats.emptyPane.hint"), "Open the chat history to pick a conversation.");
    click(toggle);
    ASSERT_TRUE(widenViewTo(view, 1000));
    ASSERT_TRUE(waitFor([&] { return findItem(view, "kiv.chats.rail")->property("x").toDouble() == 0 && findItem(view, "kiv.chats.rail")->opacity() == 1; }));

    // A row shows its stored transcript: the markup as the characters typed.
    (void)app.core().settings.setString("kiv.user.displayName", "   ");
    click(findItem(unknown = findItem(view, "kiv.chats.card.unknown"), "kiv.chats.row." + QString::fromStdString(markupChat.text())));
    ASSERT_TRUE(waitFor([&] { return model->transcript().size() == 2; }));
    auto stored = model->transcript();
    EXPECT_EQ(stored[0].toMap()["label"].toString(), "YOU");
    EXPECT_EQ(stored[0].toMap()["text"].toString(), "<b>x</b>");
    EXPECT_EQ(stored[1].toMap()["label"].toString(), "ASSISTANT");
    EXPECT_EQ(text(view, "kiv.chats.header.title"), "<b>x</b>");
    EXPECT_FALSE(findItem(view, "kiv.chats.header.agent")->isVisible());
    // The selection is handed to the workbench chat, which the pane then follows.
    ASSERT_TRUE(waitFor([&] { return model->isLive() && findItem(view, "kiv.chats.liveTranscript"); }));
    EXPECT_EQ(session()->conversationId(), markupChat);
    auto* live = findItem(view, "kiv.chats.liveTranscript");
    ASSERT_TRUE(waitFor([&] { return live->property("count").toInt() == 2; }));
    auto* userBubble = findItem(live, "kiv.chats.liveBubble." + QString::fromStdString(session()->messages()[0].id.text()));
    ASSERT_NE(userBubble, nullptr);
    EXPECT_EQ(text(userBubble, "kiv.chats.bubble.text"), "<b>x</b>");
    EXPECT_EQ(text(userBubble, "kiv.chats.bubble.label"), "YOU");

    // Resume opens the trip in the workbench; a reply sent there streams
    // into the Chats pane, "…" until its first words arrive.
    (void)app.core().settings.setString("kiv.user.displayName", "ann lee");
    click(findItem(findItem(view, "kiv.chats.card.research bot"), "kiv.chats.row." + QString::fromStdString(tripChat.text())));
    ASSERT_TRUE(waitFor([&] { return model->selectedID().toStdString() == tripChat.text() && model->isLive(); }));
    EXPECT_EQ(text(view, "kiv.chats.header.agent"), "Research Bot") << "an agent the desktop does not list is named as its card is";
    state().setDrawerHeight(0);
    click(findItem(view, "kiv.chats.resume"));
    ASSERT_TRUE(waitFor([&] { return state().drawerHeight() > 0; }));
    EXPECT_EQ(session()->conversationId(), tripChat);
    app.windows().sendPath()->handleSend(std::string(kStreamedSentence), {});
    live = findItem(view, "kiv.chats.liveTranscript");
    ASSERT_TRUE(waitFor([&] { return live && live->property("count").toInt() == 4; }));
    const auto replyID = QString::fromStdString(session()->messages().back().id.text());
    const auto sentID = QString::fromStdString(session()->messages()[2].id.text());
    auto replyText = [&] { return text(findItem(live, "kiv.chats.liveBubble." + replyID), "kiv.chats.bubble.text"); };
    ASSERT_TRUE(waitFor([&] { return replyText() == "\u2026"; })) << replyText().toStdString();
    EXPECT_EQ(text(findItem(live, "kiv.chats.liveBubble." + sentID), "kiv.chats.bubble.label"), "ANN LEE");
    gates.first->open();
    ASSERT_TRUE(waitFor([&] { return replyText() == "Take the"; })) << replyText().toStdString();
    EXPECT_TRUE(session()->isStreaming());
    gates.second->open();
    ASSERT_TRUE(waitFor([&] { return replyText() == "Take the forest loop." && !session()->isStreaming(); })) << replyText().toStdString();

    // Shown again, the two-turn trip keeps its first message as the title
    // and previews its latest reply.
    host.activate("kiv.agents");
    ASSERT_TRUE(waitFor([&] { return item("kiv.chats.view") == nullptr; }));
    host.activate("kiv.chats");
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chats.view")) != nullptr; }));
    model = qobject_cast<ChatsAppViewModel*>(view->property("model").value<QObject*>());
    QQuickItem* tripRow = nullptr;
    ASSERT_TRUE(waitFor([&] {
        bot = findItem(view, "kiv.chats.card.research bot");
        tripRow = bot ? findItem(bot, "kiv.chats.row." + QString::fromStdString(tripChat.text())) : nullptr;
        return tripRow && text(tripRow, "kiv.chats.row.preview") == "Take the forest loop.";
    })) << (tripRow ? text(tripRow, "kiv.chats.row.preview").toStdString() : "no row");
    EXPECT_EQ(text(tripRow, "kiv.chats.row.title"), "Please plan my week around the alpine trip.");

    // The pill, while local-only mode is on; one tap asks the settings once.
    auto* pill = findItem(view, "kiv.chats.localOnlyPill");
    EXPECT_FALSE(pill->isVisible());
    ASSERT_TRUE(app.core().shared->appConfig->setLocalOnlyMode(true));
    ASSERT_TRUE(waitFor([&] { return pill->isVisible(); }));
    auto* pillText = findItem(pill, "kiv.chats.localOnlyPill.text");
    EXPECT_EQ(pillText->property("text").toString(), "Local-Only");
    EXPECT_EQ(pillText->property("color").value<QColor>().name(QColor::HexArgb), "#ff00e6ff");
    std::vector<nlohmann::json> asked;
    auto settings = app.core().center.addObserver("ai.qavo.Kiv.openSettingsSection", [&](const notify::Notification& n) { asked.push_back(n.object); });
    click(findItem(pill, "kiv.chats.localOnlyPill.capsule"));
    EXPECT_EQ(asked, std::vector<nlohmann::json> { "security" });

    QDir().mkpath("screenshots");
    auto& theme = app.shell().parts().theme;
    for (const auto& [mode, name] : { std::pair { theme::ThemeMode::white, "white" }, std::pair { theme::ThemeMode::glass, "glass" } }) {
        // The grab lays the scene out and draws it afresh in the new mode.
        theme.setThemeMode(mode);
        EXPECT_TRUE(program.mainWindow()->grabWindow().save(QString("screenshots/chats-app-%1.png").arg(name)));
    }
    theme.setThemeMode(theme::ThemeMode::black);
    ASSERT_TRUE(app.core().shared->appConfig->setLocalOnlyMode(false));
    ASSERT_TRUE(waitFor([&] { return !pill->isVisible(); }));

    // A new chat clears the selection and the pane, and the workbench starts afresh.
    click(findItem(view, "kiv.chats.newChat"));
    EXPECT_EQ(model->selectedID(), "");
    EXPECT_TRUE(session()->messages().empty());
    EXPECT_NE(session()->conversationId(), tripChat);
    ASSERT_TRUE(waitFor([&] { return findItem(view, "kiv.chats.emptyPane")->isVisible(); }));

    // A database that can no longer be read: the pane says so in red, and
    // the rail still lists and selects. The shared-memory index goes too, so
    // no connection keeps reading pages it cached before.
    const auto dbPath = app.brainHost().brain()->conversationStore()->paths().dbPath;
    for (const auto& file : { dbPath, dbPath + "-wal", dbPath + "-shm" }) {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(file, ignored);
        std::ofstream garbage(file, std::ios::binary | std::ios::in | std::ios::out);
        for (std::uintmax_t at = 0; garbage && at < size; ++at)
            garbage.put('\x5a');
    }
    click(findItem(findItem(view, "kiv.chats.card.unknown"), "kiv.chats.row." + QString::fromStdString(markupChat.text())));
    ASSERT_TRUE(waitFor([&] { return model->transcriptError() != ""; }));
    auto* error = findItem(view, "kiv.chats.transcriptError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->property("text").toString().startsWith("Couldn't load transcript: ")) << error->property("text").toString().toStdString();
    EXPECT_TRUE(showsHueOf(error->property("color").value<QColor>(), QColor("red"))) << "red, in the theme's shade of it";
    EXPECT_FALSE(model->isLive());
    EXPECT_EQ(model->count(), 2);
    theme.setThemeMode(theme::ThemeMode::white);
    EXPECT_TRUE(program.mainWindow()->grabWindow().save("screenshots/chats-app-unreadable-white.png"));
    click(findItem(findItem(view, "kiv.chats.card.research bot"), "kiv.chats.row." + QString::fromStdString(tripChat.text())));
    EXPECT_EQ(model->selectedID().toStdString(), tripChat.text());
}

// The app opened from the dock before any chat; the person then types a
// chat into the workbench's message row with the X keyboard: the rail lists
// it as soon as it is stored, with no reopening, on the X screen.
// A chat's next turn typed while the sqlite3 shell holds conversation.db
// waits in the kept file; the workbench goes on to a new chat and the held
// one is opened from the Chats app's rail, which says on the X screen that
// its turns wait. Once the shell lets go and the retry on the test's clock
// stores them, the notice leaves the screen with nothing else clicked.
TEST_F(ChatsViewsDesktopTest, TheKeptTurnsNoticeLeavesTheChatsAppOnceItsTurnsAreStored)
{
    ASSERT_NO_FATAL_FAILURE(askInTheWorkbench(QStringLiteral("Which trail is driest in spring?")));
    const auto heldChat = session()->conversationId();
    kiv::test::SQLiteShellLock shell(program.app->core().layout.data + "/conversation.db");
    ASSERT_TRUE(shell.hold()) << shell.problem;
    ASSERT_NO_FATAL_FAILURE(askInTheWorkbench(QStringLiteral("And which one has the widest view?")));
    conversation::KeptTurns kept(program.app->core().layout.data);
    ASSERT_TRUE(waitFor([&] { return kept.turnIds().size() == 2; })) << kept.turnIds().size() << " turns kept";
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+shift+n" }));
    ASSERT_TRUE(waitFor([&] { return session()->conversationId() != heldChat; })) << "Ctrl+Shift+N started no new chat";

    auto* tile = item("dockTile_kiv.chats");
    ASSERT_TRUE(program.scrollDockTo(tile));
    ASSERT_NO_FATAL_FAILURE(clickOnX(program.mainWindow(), tile));
    QQuickItem* view = nullptr;
    QQuickItem* row = nullptr;
    const auto rowName = "kiv.chats.row." + QString::fromStdString(heldChat.text());
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chats.view")) && (row = findItem(view, rowName)) && row->isVisible(); }));
    ASSERT_TRUE(waitUntilPlaced(program.mainWindow(), row));
    ASSERT_NO_FATAL_FAILURE(clickOnX(program.mainWindow(), row));
    // The pane shows the chat live or as stored, each with its own notice.
    auto shownNotice = [&]() -> QQuickItem* {
        for (const char* name : { "kiv.chats.storeNotice", "kiv.chats.keptNotice" })
            if (auto* notice = findItem(view, name); notice && notice->isVisible() && notice->property("text").toString().contains("not saved yet"))
                return notice;
        return nullptr;
    };
    QQuickItem* notice = nullptr;
    ASSERT_TRUE(waitFor([&] { return (notice = shownNotice()) != nullptr; })) << "the Chats app does not say the turns wait";
    ASSERT_TRUE(waitUntilPlaced(program.mainWindow(), notice));
    const auto noticeArea = onXScreen(*program.mainWindow(), *notice);
    auto shot = xScreenShowing(program.mainWindow(), noticeArea, "not saved yet");
    keepXScreen(shot, "chats-app-says-turns-wait");

    ASSERT_TRUE(shell.release());
    program.clock.advance(chat::ChatViewModel::kUnsavedRetryDelay + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return kept.turnIds().empty(); })) << "the kept turns were never stored";
    EXPECT_TRUE(waitFor([&] { return shownNotice() == nullptr; })) << "the Chats app still says: " << notice->property("text").toString().toStdString();
    EXPECT_TRUE(waitFor([&] { return !showsText(grabXScreen(), noticeArea, "not saved yet"); })) << "the notice is still on the X screen";
    // The turns that waited stay in the pane, stored now.
    auto* model = qobject_cast<ChatsAppViewModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->keptNotice(), "");
    EXPECT_EQ(session()->conversationId(), heldChat);
    EXPECT_EQ(session()->messages().size(), 4u);
}

// While the sqlite3 shell holds the chat history, the retry of the kept
// turns waits for the file off the window's thread: the message field takes
// what is typed the whole time, and once the shell lets go the waiting retry
// stores the turns, once each, with no later retry due on the test's clock.
TEST_F(ChatsViewsDesktopTest, TheWindowTakesKeysWhileARetryWaitsForTheHeldChatHistoryAndStoresTheTurnsOnceItIsFree)
{
    ASSERT_NO_FATAL_FAILURE(askInTheWorkbench(QStringLiteral("Which trail is driest in spring?")));
    const auto chat = session()->conversationId();
    const auto& data = program.app->core().layout.data;
    const auto database = data + "/conversation.db";
    kiv::test::SQLiteShellLock shell(database);
    ASSERT_TRUE(shell.hold()) << shell.problem;
    ASSERT_NO_FATAL_FAILURE(askInTheWorkbench(QStringLiteral("And which one has the widest view?")));
    conversation::KeptTurns kept(data);
    ASSERT_TRUE(waitFor([&] { return kept.turnIds().size() == 2; })) << kept.turnIds().size() << " turns kept";
    ASSERT_TRUE(waitFor([&] { return session()->storeNotice().has_value(); })) << "the chat does not say its turns wait";

    auto* panel = program.app->workbench().panelWindow();
    auto* field = findItem(panel, "messageField");
    ASSERT_NE(field, nullptr);
    const QString typed = QStringLiteral("Is the ridge path open");
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", typed.toStdString() }));
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == typed; })) << field->property("text").toString().toStdString();
    auto shot = xScreenShowing(panel, onXScreen(*panel, *field), "ridge path");
    keepXScreen(shot, "field-takes-keys-while-the-chat-history-is-held");
    EXPECT_EQ(kept.turnIds().size(), 2u) << "the shell still holds the file";

    ASSERT_TRUE(shell.release());
    ASSERT_TRUE(waitFor([&] { return kept.turnIds().empty(); })) << "the retry did not store the turns once the file was free";
    EXPECT_EQ(kiv::test::readWithSQLiteShell(database, "SELECT content FROM turns WHERE conversation_id = '" + chat.text() + "' ORDER BY created_at, rowid;"),
        "Which trail is driest in spring?\n" + std::string(kViewsReply) + "\nAnd which one has the widest view?\n" + std::string(kViewsReply) + "\n");
    EXPECT_TRUE(waitFor([&] { return !session()->storeNotice(); })) << *session()->storeNotice();
}

TEST_F(ChatsViewsDesktopTest, AChatHeldWhileTheAppShowsIsListedInTheRailAtOnce)
{
    auto* tile = item("dockTile_kiv.chats");
    ASSERT_TRUE(program.scrollDockTo(tile));
    ASSERT_NO_FATAL_FAILURE(clickOnX(program.mainWindow(), tile));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = item("kiv.chats.view")) && item("kiv.chats.emptyRail") && item("kiv.chats.emptyRail")->isVisible(); }));
    EXPECT_EQ(text(view, "kiv.chats.emptyRail.text"), "No chats yet");
    ASSERT_TRUE(widenViewTo(view, 1000));

    const QString sentence = "Which bakery opens earliest on Sunday";
    ASSERT_NO_FATAL_FAILURE(askInTheWorkbench(sentence));
    auto chat = session();

    // Listed once the question is stored, the row previews the reply once
    // that is stored too.
    const auto rowName = "kiv.chats.row." + QString::fromStdString(chat->conversationId().text());
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = findItem(view, rowName);
        return row && row->isVisible() && text(row, "kiv.chats.row.preview") == QString::fromUtf8(kViewsReply.data(), kViewsReply.size());
    })) << "the rail lists the chat just held";
    EXPECT_EQ(item("kiv.chats.view"), view) << "the same view, not a reopened one";
    EXPECT_EQ(text(row, "kiv.chats.row.title"), sentence);
    EXPECT_FALSE(item("kiv.chats.emptyRail")->isVisible());
    ASSERT_TRUE(waitUntilPlaced(program.mainWindow(), row));
    const auto shot = grabXScreen();
    keepXScreen(shot, "chats-rail-lists-the-chat-just-held");
    EXPECT_TRUE(showsText(shot, onXScreen(*program.mainWindow(), *row).intersected(shot.rect()), "Which bakery opens")) << "the row is on the screen";
}

// The workbench's chat shown in the Chats app, with no row picked, has no
// header: its first bubble starts below the history and new-chat buttons
// over the pane's corner, and reads whole on the X screen.
TEST_F(ChatsViewsDesktopTest, TheWorkbenchChatsFirstBubbleStartsBelowTheHistoryAndNewChatButtons)
{
    const QString sentence = "Which bakery opens earliest on Sunday";
    ASSERT_NO_FATAL_FAILURE(askInTheWorkbench(sentence));
    auto chat = session();

    auto* tile = item("dockTile_kiv.chats");
    ASSERT_TRUE(program.scrollDockTo(tile));
    ASSERT_NO_FATAL_FAILURE(clickOnX(program.mainWindow(), tile));
    QQuickItem* transcript = nullptr;
    QQuickItem* first = nullptr;
    ASSERT_TRUE(waitFor([&] {
        transcript = item("kiv.chats.liveTranscript");
        if (!transcript || !transcript->isVisible())
            return false;
        QMetaObject::invokeMethod(transcript, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        return first != nullptr && first->height() > 0;
    })) << "the pane shows the workbench's chat";
    auto* buttons = item("kiv.chats.chromeButtons");
    ASSERT_TRUE(buttons && buttons->isVisible());
    ASSERT_TRUE(waitUntilPlaced(program.mainWindow(), first));
    const auto bubble = onXScreen(*program.mainWindow(), *first);
    const auto chrome = onXScreen(*program.mainWindow(), *buttons);
    EXPECT_GE(bubble.top(), chrome.bottom()) << "bubble at " << bubble.top() << ", buttons down to " << chrome.bottom();
    const auto shot = xScreenShowing(program.mainWindow(), bubble, sentence.toStdString());
    keepXScreen(shot, "chats-workbench-chat-below-its-buttons");
}

// The user's caption over their turn in the Chats transcript, and the red
// Delete of the chat history's confirmation, read at 4.5:1 on their own
// grounds in the Gray and the White theme, measured from the X screen: the
// caption was the theme's accent on a wash of it, the red a fixed one that
// fades on White's light greys.
TEST_F(ChatsViewsDesktopTest, TheUsersCaptionAndTheHistorysRedDeleteReadInTheGrayAndTheWhiteThemeOnTheXScreen)
{
    auto& theme = program.app->shell().parts().theme;
    const auto before = theme.modeName();
    const auto restore = qScopeGuard([&] { theme.setModeName(before); });
    const QString sentence = "Which bakery opens earliest on Sunday";
    ASSERT_NO_FATAL_FAILURE(askInTheWorkbench(sentence));
    const auto chatID = QString::fromStdString(session()->conversationId().text());
    auto* window = program.mainWindow();

    auto* tile = item("dockTile_kiv.chats");
    ASSERT_TRUE(program.scrollDockTo(tile));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, tile));
    QQuickItem* caption = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* transcript = item("kiv.chats.liveTranscript");
        QQuickItem* first = nullptr;
        if (transcript && transcript->isVisible())
            QMetaObject::invokeMethod(transcript, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        caption = first ? findItem(first, "kiv.chats.bubble.label") : nullptr;
        return caption && caption->property("text").toString() == "YOU" && caption->width() > 0;
    })) << "the pane shows the workbench's chat, the user's turn first";
    ASSERT_TRUE(waitUntilPlaced(window, caption));
    for (const char* mode : { "black", "white" }) {
        theme.setModeName(QString::fromLatin1(mode));
        EXPECT_GE(settledLabelContrastOnX(window, caption, "chats-you-" + theme.displayName()), 4.5) << mode;
    }

    // The history from the bar, a right click on the chat, "Delete…".
    auto* panel = program.app->workbench().panelWindow();
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel, findItem(panel->contentItem(), QStringLiteral("kiv.bar.item.chatHistory"))));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = item("kiv.chatHistory.row." + chatID)) != nullptr && row->isVisible() && row->width() > 0; }));
    ASSERT_TRUE(waitUntilPlaced(window, row));
    const auto at = window->mapToGlobal(row->mapToScene({ row->width() / 2, row->height() / 2 }).toPoint());
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "3" }));
    QQuickItem* deleteEntry = nullptr;
    ASSERT_TRUE(waitFor([&] { return (deleteEntry = shownMenuEntry(window, "Delete\u2026")) != nullptr && deleteEntry->width() > 0; }))
        << "the row's menu offers Delete";
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, deleteEntry));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (confirm = item("kiv.chatHistory.alert.delete")) != nullptr && confirm->isVisible() && confirm->width() > 0; }));
    ASSERT_TRUE(waitUntilPlaced(window, confirm));
    for (const char* mode : { "white", "black" }) {
        theme.setModeName(QString::fromLatin1(mode));
        EXPECT_GE(settledLabelContrastOnX(window, confirm, "chat-history-delete-" + theme.displayName()), 4.5) << mode;
    }
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, item("kiv.chatHistory.alert.cancel")));
    ASSERT_TRUE(waitFor([&] { return !item("kiv.chatHistory.alert")->isVisible(); }));
    EXPECT_TRUE(item("kiv.chatHistory.row." + chatID)) << "Cancel keeps the chat";
}

} // namespace
} // namespace kiv::desktop::test
