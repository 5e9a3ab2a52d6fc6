// The window as a person uses it, under Xvfb: Clear All closing the chat
// on screen, the user's name on their bubbles, New Chat from the menu, the
// version in About, the bug report's buttons over the workbench, the port
// the title bar shows and the Videos folder recordings go to.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivConversation/ConversationStore.h"
#include "KivDesktop/Chrome/ChromeAssembly.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Voice/RecordingState.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivSettings/GeneralSettingsModel.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLocalModel = "llama3.2:3b";
constexpr std::string_view kReply = "Madrid.";

// The local model's server: one model, and one short answer to every turn.
void serveOneModel(ShellProgram& program)
{
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kLocalModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) -> kiv::test::ScriptedReply {
        nlohmann::json line = { { "model", kLocalModel }, { "message", { { "role", "assistant" }, { "content", kReply } } }, { "done", true } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, line.dump() + "\n" };
    });
}

// Past the splash and the boot guard, with the brain answering on the local model.
::testing::AssertionResult reachShell(ShellProgram& program)
{
    auto& host = program.app->shell().parts().appHost;
    if (!waitFor([&] { return host.activeAppID().has_value(); }))
        return ::testing::AssertionFailure() << "no app in front";
    program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
    if (!waitFor([&] { return !host.bootGuardActive(); }) || !program.passSplash())
        return ::testing::AssertionFailure() << "the shell did not come up";
    if (!waitFor([&] { return program.app->brainHost().isRunning(); }))
        return ::testing::AssertionFailure() << "no brain";
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kLocalModel));
    auto* panel = program.app->workbench().panelWindow();
    if (!waitFor([&] { return panel && panel->isVisible() && findItem(panel, "messageField"); }))
        return ::testing::AssertionFailure() << "no workbench";
    return ::testing::AssertionSuccess();
}

QPoint centreOf(QQuickItem* item) { return item->mapToScene({ item->width() / 2, item->height() / 2 }).toPoint(); }

// A click where the item shows once the window has placed it.
void clickIn(QQuickWindow* window, QQuickItem* target)
{
    ASSERT_TRUE(waitUntilPlaced(window, target));
    const QPoint centre = centreOf(target);
    QTest::mouseMove(window, centre);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

// Types `sentence` into the workbench's field key by key and sends it with
// Return, then waits for the reply.
void say(ShellProgram& program, const QString& sentence)
{
    auto* panel = program.app->workbench().panelWindow();
    auto* field = findItem(panel, "messageField");
    ASSERT_NE(field, nullptr);
    clickIn(panel, field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    for (const auto character : sentence)
        QTest::keyClick(panel, character.toLatin1());
    ASSERT_EQ(field->property("text").toString(), sentence);
    auto session = program.app->windows().chatSession();
    QTest::keyClick(panel, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return !session->isStreaming() && !session->messages().empty() && session->messages().back().content == kReply;
    })) << session->errorMessage().value_or("");
}

// The same with the X server's own pointer and keyboard, after the person
// has been typing in the main window.
void sayOnX(ShellProgram& program, const QString& sentence)
{
    auto* panel = program.app->workbench().panelWindow();
    auto* field = findItem(panel, "messageField");
    ASSERT_NE(field, nullptr);
    const auto at = panel->mapToGlobal(centreOf(field));
    ASSERT_EQ(QProcess::execute("xdotool", { "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" }), 0);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the field did not take the keyboard";
    ASSERT_EQ(QProcess::execute("xdotool", { "type", "--delay", "20", sentence }), 0);
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == sentence; })) << field->property("text").toString().toStdString();
    auto session = program.app->windows().chatSession();
    ASSERT_EQ(QProcess::execute("xdotool", { "key", "Return" }), 0);
    ASSERT_TRUE(waitFor([&] {
        return !session->isStreaming() && !session->messages().empty() && session->messages().back().content == kReply;
    })) << session->errorMessage().value_or("");
}

// The chat messages of the last turn the local model was asked.
nlohmann::json lastTurnMessages(ShellProgram& program)
{
    auto requests = program.ollama.requests();
    for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
        if (request->target != "/api/chat" || request->body.find("\"stream\":false") != std::string::npos)
            continue;
        auto body = nlohmann::json::parse(request->body, nullptr, false);
        if (body.is_object() && body.contains("messages"))
            return body["messages"];
    }
    return nlohmann::json::array();
}

bool anyMessageHolds(const nlohmann::json& messages, std::string_view text)
{
    for (const auto& message : messages)
        if (message.is_object() && message.value("content", "").find(text) != std::string::npos)
            return true;
    return false;
}

void saveShot(QQuickWindow* window, const QString& name)
{
    QDir().mkpath("screenshots");
    EXPECT_TRUE(window->grabWindow().save("screenshots/" + name + ".png"));
}

class EverydayWindowDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        application();
        s_program = std::make_unique<ShellProgram>();
        serveOneModel(*s_program);
        ASSERT_TRUE(reachShell(*s_program));
    }
    static void TearDownTestSuite() { s_program.reset(); }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* window() { return program().mainWindow(); }
    static QQuickWindow* panel() { return program().app->workbench().panelWindow(); }
    // Searched from the window's root: popups live in its overlay, beside the content.
    static QQuickItem* item(const QString& name)
    {
        auto* content = window()->contentItem();
        return findItem(content->parentItem() ? content->parentItem() : content, name);
    }
    static QQuickItem* overlayItem(const QString& name) { return item(name); }
    static void click(QQuickItem* target)
    {
        reveal(target);
        clickIn(window(), target);
    }

    // Ctrl+, opens Settings: its search field once it shows.
    static QQuickItem* openSettings()
    {
        window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window(), kActiveLimitMs));
        // A key pressed while the window is still taking the focus from the
        // workbench's panel can go astray; it is pressed again until Settings shows.
        QQuickItem* search = nullptr;
        auto settingsShown = [&] { return (search = item("kiv.settings.search")) && search->isVisible(); };
        for (int attempt = 0; attempt < 3 && !settingsShown(); ++attempt) {
            QTest::keyClick(window(), Qt::Key_Comma, Qt::ControlModifier);
            waitFor(settingsShown, 10s);
        }
        EXPECT_TRUE(waitFor(settingsShown));
        return search;
    }

    // The search then shows one section, opened.
    static void openSettingsSection(const QString& id, const QString& query)
    {
        auto* search = openSettings();
        ASSERT_TRUE(search);
        click(search);
        search->forceActiveFocus();
        for (const auto character : query)
            QTest::keyClick(window(), character.toLatin1());
        QQuickItem* section = nullptr;
        // Each key typed rebuilds the sections, and the ones it replaced stay in
        // the tree, hidden, until they are deleted: the section is the shown one.
        ASSERT_TRUE(waitFor([&] { return (section = item("kiv.settings.section." + id)) && section->isVisible(); }));
        if (!section->property("expanded").toBool())
            click(item("kiv.settings.section." + id + ".header"));
        ASSERT_TRUE(waitFor([&] { return section->property("expanded").toBool() && section->property("settled").toBool(); }));
    }
    static void closeSettingsSection(const QString& id)
    {
        click(item("kiv.settings.section." + id + ".header"));
        click(item("kiv.settings.clearSearch"));
        ASSERT_TRUE(program().app->core().settings.removeObject("kiv.settings.section." + id.toStdString()));
    }

    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(EverydayWindowDesktopTest, ClearAllClosesTheChatOnScreenSoTheNextMessageCarriesNoEarlierTurn)
{
    say(program(), "What is the capital of Spain?");
    auto session = program().app->windows().chatSession();
    const auto before = session->conversationId();

    openSettingsSection("intelligence", "intelligence");
    click(item("kiv.settings.intelligence.clearAll"));
    ASSERT_TRUE(waitFor([] { auto* clear = overlayItem("kiv.settings.intelligence.clear"); return clear && clear->isVisible(); }));
    click(overlayItem("kiv.settings.intelligence.clear"));
    ASSERT_TRUE(waitFor([] { return item("kiv.settings.intelligence.summary")->property("text").toString() == "0 conversations \u00B7 0 messages"; }))
        << item("kiv.settings.intelligence.summary")->property("text").toString().toStdString();
    ASSERT_TRUE(waitFor([&] { return session->messages().empty(); })) << "the workbench shows the deleted exchange";
    EXPECT_NE(session->conversationId(), before);
    closeSettingsSection("intelligence");
    // Back to the app before Settings, whose workbench takes the next message.
    auto& appHost = program().app->shell().parts().appHost;
    QTest::keyClick(window(), Qt::Key_BracketLeft, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID() != std::optional<std::string>("kiv.settings"); }));

    sayOnX(program(), "And of Portugal?");
    const auto messages = lastTurnMessages(program());
    EXPECT_TRUE(anyMessageHolds(messages, "And of Portugal?")) << messages.dump();
    EXPECT_FALSE(anyMessageHolds(messages, "Spain")) << "the cleared turn went to the model: " << messages.dump();
    ASSERT_EQ(session->messages().size(), 2u);
    EXPECT_EQ(session->messages().front().content, "And of Portugal?");
    auto store = program().app->brainHost().brain()->conversationStore();
    EXPECT_EQ(store->count().value(), 1) << "the new exchange is a conversation of its own";
    saveShot(panel(), "workbench-after-clear-all");
}

// A word typed with the X keyboard into Settings' search leaves the sections
// that hold it, their titles on the X screen: "port" the gateway's port
// (General), the pairing address's (Devices) and Export's letters
// (Intelligence); "local" the local models the brain serves (Live Status)
// and Local-Only Mode (Security).
TEST_F(EverydayWindowDesktopTest, SettingsSearchTypedPortOrLocalShowsThePortAndLocalModelSectionsOnTheXScreen)
{
    auto* search = openSettings();
    ASSERT_TRUE(search);
    const auto done = qScopeGuard([] { click(item("kiv.settings.clearSearch")); });
    struct Case {
        const char* query;
        std::vector<std::pair<QString, QString>> shown;
    };
    const std::vector<Case> cases {
        { "port", { { "devices", "Devices" }, { "general", "General" }, { "intelligence", "Intelligence" } } },
        { "local", { { "liveStatus", "Live Status" }, { "security", "Security" } } },
    };
    for (const auto& [query, shown] : cases) {
        ASSERT_NO_FATAL_FAILURE(clickOnX(window(), search));
        ASSERT_TRUE(waitFor([&] { return search->hasActiveFocus(); })) << query;
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+a", "BackSpace" }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "40", query }));
        ASSERT_TRUE(waitFor([&] { return search->property("text").toString() == QString::fromLatin1(query); }))
            << search->property("text").toString().toStdString();
        // The sections a key replaced stay in the tree, hidden, until deleted.
        std::function<QQuickItem*(QQuickItem*, const QString&)> shownItem = [&](QQuickItem* root, const QString& name) -> QQuickItem* {
            if (!root || !root->isVisible())
                return nullptr;
            if (root->objectName() == name)
                return root;
            for (auto* child : root->childItems())
                if (auto* found = shownItem(child, name))
                    return found;
            return nullptr;
        };
        auto sectionShown = [&](const QString& id) { return shownItem(window()->contentItem(), "kiv.settings.section." + id) != nullptr; };
        ASSERT_TRUE(waitFor([&] {
            return std::ranges::all_of(shown, [&](const auto& entry) { return sectionShown(entry.first); }) && !sectionShown("appearance");
        })) << query;
        for (const auto& [id, title] : shown) {
            auto* header = shownItem(window()->contentItem(), "kiv.settings.section." + id + ".header");
            ASSERT_TRUE(header && waitUntilPlaced(window(), header)) << id.toStdString();
            const auto shot = xScreenShowing(window(), onXScreen(*window(), *header), title.toStdString());
            keepXScreen(shot, QString("x-screen-settings-search-%1").arg(QString::fromLatin1(query)));
        }
    }
}

TEST_F(EverydayWindowDesktopTest, TheUsersNameIsOnTheirBubblesAfterARelaunchAndNewChatFromTheMenuStartsAnother)
{
    openSettingsSection("profile", "profile");
    auto* name = item("kiv.settings.profile.name");
    ASSERT_NE(name, nullptr);
    click(name);
    name->forceActiveFocus();
    for (const auto character : QString("Robin"))
        QTest::keyClick(window(), character.toLatin1());
    ASSERT_TRUE(waitFor([] { return program().app->core().settings.stringForKey("kiv.user.displayName") == "Robin"; }));
    closeSettingsSection("profile");

    program().relaunch();
    serveOneModel(program());
    ASSERT_TRUE(reachShell(program()));
    say(program(), "Hello there");
    auto session = program().app->windows().chatSession();
    const auto& mine = session->messages().front();
    QQuickItem* bubble = nullptr;
    ASSERT_TRUE(waitFor([&] { return (bubble = findItem(panel(), "bubble_" + QString::fromStdString(mine.id.text()))) != nullptr; }));
    EXPECT_EQ(bubble->property("speaker").toString(), "Robin");
    saveShot(panel(), "workbench-bubble-display-name");

    // New Chat from the application menu starts a chat of its own.
    const auto before = session->conversationId();
    click(item("kiv.titlebar.wordmark"));
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitFor([&] { return (entry = item("kiv.appMenu.newChat")) && entry->isVisible() && entry->height() > 0; }));
    EXPECT_TRUE(findItem(entry, "kiv.appMenu.newChat.item")->isEnabled());
    saveShot(window(), "app-menu-new-chat");
    click(entry);
    ASSERT_TRUE(waitFor([&] { return session->messages().empty() && session->conversationId() != before; }));
    ASSERT_TRUE(program().app->core().settings.removeObject("kiv.user.displayName"));
}

TEST_F(EverydayWindowDesktopTest, AboutShowsTheVersionOverItsLinks)
{
    openSettingsSection("about", "about");
    QQuickItem* version = nullptr;
    ASSERT_TRUE(waitFor([&] { return (version = item("kiv.settings.about.version")) && version->isVisible(); }));
    EXPECT_TRUE(version->property("text").toString().startsWith("Version: ")) << version->property("text").toString().toStdString();
    EXPECT_LT(version->mapToScene({ 0, 0 }).y(), item("kiv.settings.about.0")->mapToScene({ 0, 0 }).y());
    saveShot(window(), "settings-about-version");
    closeSettingsSection("about");
}

// The X server delivers the click to the topmost window under the pointer:
// the bug report's buttons are reached only when the workbench's own window
// does not lie over them.
TEST_F(EverydayWindowDesktopTest, TheBugReportsButtonsTakeClicksWhileTheWorkbenchIsOpen)
{
    ASSERT_TRUE(panel()->isVisible());
    click(item("kiv.titlebar.bug"));
    QQuickItem* description = nullptr;
    ASSERT_TRUE(waitFor([&] { return (description = item("kiv.bugReport.description")) && description->isVisible(); }));
    ASSERT_TRUE(waitFor([] { return !panel()->isVisible(); })) << "the workbench stays over the sheet";
    saveShot(window(), "bug-report-over-workbench");

    const auto at = window()->mapToGlobal(centreOf(description));
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kActiveLimitMs));
    ASSERT_EQ(QProcess::execute("xdotool", { "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" }), 0);
    ASSERT_TRUE(waitFor([&] { return description->hasActiveFocus(); })) << "the click did not reach the sheet";
    // Send, which cannot send an empty report yet, does not look like Cancel
    // beside it on the X screen.
    auto* cancel = item("kiv.bugReport.cancel");
    ASSERT_NE(cancel, nullptr);
    auto* send = item("kiv.bugReport.send");
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(waitForFrame(window()));
    const auto buttons = grabXScreen();
    keepXScreen(buttons, "bug-report-send-disabled");
    // The mean colour of each button's face, its label's middle rows left out.
    auto face = [&buttons](const QRect& area) {
        double red = 0, green = 0, blue = 0;
        int counted = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (y > area.top() + area.height() / 4 && y < area.bottom() - area.height() / 4)
                    continue;
                const QColor pixel = buttons.pixelColor(x, y);
                red += pixel.red();
                green += pixel.green();
                blue += pixel.blue();
                ++counted;
            }
        return std::array<double, 3> { red / counted, green / counted, blue / counted };
    };
    const auto sendFace = face(onXScreen(*window(), *send).adjusted(2, 2, -2, -2));
    const auto cancelFace = face(onXScreen(*window(), *cancel).adjusted(2, 2, -2, -2));
    const double apart = std::abs(sendFace[0] - cancelFace[0]) + std::abs(sendFace[1] - cancelFace[1]) + std::abs(sendFace[2] - cancelFace[2]);
    EXPECT_GT(apart, 30) << "the disabled Send is drawn as Cancel is";
    const auto cancelAt = window()->mapToGlobal(centreOf(cancel));
    ASSERT_EQ(QProcess::execute("xdotool", { "mousemove", QString::number(cancelAt.x()), QString::number(cancelAt.y()), "click", "1" }), 0);
    ASSERT_TRUE(waitFor([&] { return !description->isVisible(); })) << "Cancel did not take the click";
    EXPECT_TRUE(waitFor([] { return panel()->isVisible(); })) << "the workbench comes back";
}

// The bug report opened and filled with the X pointer and keyboard: its
// Email field lies whole above the buttons, Send stands on Cancel's line at
// Cancel's height, and both show inside the sheet on the X screen.
TEST_F(EverydayWindowDesktopTest, TheBugReportsEmailAndSendAreReachedOnTheXScreen)
{
    ASSERT_NO_FATAL_FAILURE(clickOnX(window(), item("kiv.titlebar.bug")));
    QQuickItem* description = nullptr;
    ASSERT_TRUE(waitFor([&] { return (description = item("kiv.bugReport.description")) && description->isVisible(); }));
    // The sheet as it shows: its popup's own item.
    auto* popup = window()->findChild<QObject*>("kiv.bugReport");
    ASSERT_NE(popup, nullptr);
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    auto* sheet = content ? content->parentItem() : nullptr;
    auto* form = item("kiv.bugReport.form");
    auto* email = item("kiv.bugReport.email");
    auto* cancel = item("kiv.bugReport.cancel");
    auto* send = item("kiv.bugReport.send");
    ASSERT_TRUE(sheet && form && email && cancel && send);
    ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool() && waitForFrame(window()); }));

    // What the person sees: the whole field above the buttons' band, and
    // both buttons inside the sheet, on one line.
    const auto sheetArea = onXScreen(*window(), *sheet);
    const auto formArea = onXScreen(*window(), *form);
    const auto emailArea = onXScreen(*window(), *email);
    const auto cancelArea = onXScreen(*window(), *cancel);
    const auto sendArea = onXScreen(*window(), *send);
    EXPECT_TRUE(formArea.contains(emailArea)) << "Email at y " << emailArea.top() << "-" << emailArea.bottom() << ", the form ends at y "
                                              << formArea.bottom();
    EXPECT_LT(emailArea.bottom(), std::min(cancelArea.top(), sendArea.top()));
    EXPECT_TRUE(sheetArea.contains(sendArea) && sheetArea.contains(cancelArea)) << "a button runs out of the sheet";
    EXPECT_EQ(sendArea.top(), cancelArea.top());
    EXPECT_EQ(sendArea.height(), cancelArea.height());

    ASSERT_NO_FATAL_FAILURE(clickOnX(window(), description));
    ASSERT_TRUE(waitFor([&] { return description->hasActiveFocus(); })) << "the click did not reach the description";
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", "The globe went grey" }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window(), email));
    ASSERT_TRUE(waitFor([&] { return email->hasActiveFocus(); })) << "the click did not reach Email";
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", "ada@example.org" }));
    ASSERT_TRUE(waitFor([&] { return email->property("text").toString() == "ada@example.org" && description->property("text").toString() == "The globe went grey"; }))
        << email->property("text").toString().toStdString();
    // Send is faint while this build has nowhere to send to; Cancel on its line reads.
    auto shot = xScreenShowing(window(), cancelArea.adjusted(-4, -4, 4, 4), "Cancel");
    keepXScreen(shot, "x-screen-bug-report-filled");
    EXPECT_TRUE(showsText(shot, emailArea, "ada@example.org")) << readText(shot, emailArea);
    ASSERT_NO_FATAL_FAILURE(clickOnX(window(), cancel));
    ASSERT_TRUE(waitFor([&] { return !description->isVisible(); })) << "Cancel did not take the click";
    EXPECT_TRUE(waitFor([] { return panel()->isVisible(); })) << "the workbench comes back";
}

// The recorder writes to the Videos folder the user-dirs file names, as the
// Media section says.
TEST_F(EverydayWindowDesktopTest, ARecordingLandsInTheUserDirsVideosFolder)
{
    const auto clips = program().home.path() + "/Clips";
    ASSERT_TRUE(base::writeFileAtomically(program().home.path() + "/user-dirs.dirs", "XDG_VIDEOS_DIR=\"" + clips + "\"\n", 0600));
    program().relaunch();
    serveOneModel(program());
    ASSERT_TRUE(reachShell(program()));
    EXPECT_EQ(program().app->core().videosDirectory(), clips);

    openSettingsSection("media", "media");
    EXPECT_TRUE(item("kiv.settings.media.caption")->property("text").toString().contains("/Clips/Kiv/"))
        << item("kiv.settings.media.caption")->property("text").toString().toStdString();
    closeSettingsSection("media");

    auto& recording = program().app->voice().parts().recording;
    auto* button = findItem(panel(), "kiv.bar.item.record");
    ASSERT_NE(button, nullptr);
    clickIn(panel(), button);
    ASSERT_TRUE(waitFor([&] { return recording.isRecording() || recording.lastError(); }));
    ASSERT_FALSE(recording.lastError()) << *recording.lastError();
    // A second of screen, so the file holds frames.
    const auto began = std::chrono::steady_clock::now();
    waitFor([&] { return std::chrono::steady_clock::now() - began >= 1200ms; }, 5s);
    clickIn(panel(), button);
    ASSERT_TRUE(waitFor([&] { return !recording.isRecording(); }));
    ASSERT_FALSE(recording.lastError()) << *recording.lastError();
    ASSERT_TRUE(waitFor([&] { return !QDir(QString::fromStdString(clips + "/Kiv")).entryList({ "Kiv-*.mp4" }, QDir::Files).isEmpty(); }));
    EXPECT_TRUE(QDir(QString::fromStdString(program().app->core().homeDirectory() + "/Videos/Kiv")).entryList(QDir::Files).isEmpty());
}

// The title bar and the desktop's own chat dial the port the gateway bound.
TEST(GatewayPortDesktopTest, ThePillShowsThePortTheGatewayBoundAndTheChatDialsIt)
{
    application();
    {
        ShellProgram program([](DesktopOptions& options) { options.port = 0; });
        serveOneModel(program);
        ASSERT_TRUE(reachShell(program));
        const auto bound = program.app->brainHost().port();
        ASSERT_NE(bound, 0);
        QQuickItem* pill = nullptr;
        ASSERT_TRUE(waitFor([&] {
            program.clock.advance(1s);
            pill = program.item("kiv.titlebar.pillLabel");
            return pill && pill->property("text").toString() == QString::number(bound);
        })) << (pill ? pill->property("text").toString().toStdString() : "no pill");
        say(program, "Which city is the capital of Spain?");
        saveShot(program.mainWindow(), "titlebar-bound-port");
    }
    ShellProgram program([](DesktopOptions& options) { options.port = 2000; });
    serveOneModel(program);
    ASSERT_TRUE(reachShell(program));
    QQuickItem* pill = nullptr;
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(1s);
        pill = program.item("kiv.titlebar.pillLabel");
        return pill && pill->property("text").toString() == "2000";
    })) << (pill ? pill->property("text").toString().toStdString() : "no pill");
}

// A build from source has no release service: the disabled button says so
// to the pointer of the X server resting on it.
TEST_F(EverydayWindowDesktopTest, TheDisabledCheckForUpdatesSaysWhyUnderThePointer)
{
    openSettingsSection("general", "general");
    auto* update = item("kiv.settings.general.update");
    ASSERT_NE(update, nullptr);
    EXPECT_FALSE(update->isEnabled());
    ASSERT_TRUE(waitUntilPlaced(window(), update));
    const auto at = window()->mapToGlobal(centreOf(update));
    ASSERT_EQ(QProcess::execute("xdotool", { "mousemove", "--sync", "5", "5" }), 0);
    ASSERT_EQ(QProcess::execute("xdotool", { "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) }), 0);
    const auto expected = QString::fromUtf8(settings::GeneralSettingsModel::kNoUpdateService.data(), settings::GeneralSettingsModel::kNoUpdateService.size());
    QQuickItem* help = nullptr;
    const bool shown = waitFor([&] { return (help = item("kiv.plainToolTip.text")) && help->isVisible() && help->property("text").toString() == expected; });
    saveShot(window(), "settings-general-update-hover");
    ASSERT_EQ(QProcess::execute("xdotool", { "mousemove", "5", "5" }), 0);
    closeSettingsSection("general");
    EXPECT_TRUE(shown) << "no hover text on the disabled button: " << (help ? help->property("text").toString().toStdString() : "none");
}

// The coined name the Skills section names says once what it stands for.
TEST_F(EverydayWindowDesktopTest, TheSkillsConsentSaysWhatVododUvevaIs)
{
    openSettingsSection("skills", "skills");
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = item("kiv.settings.skills.alwaysAllow")) && row->isVisible(); }));
    QStringList shown;
    std::function<void(QQuickItem*)> read = [&](QQuickItem* at) {
        if (at->isVisible() && at->property("text").toString().contains("VododUveva"))
            shown << at->property("text").toString();
        for (auto* child : at->childItems())
            read(child);
    };
    read(row);
    EXPECT_EQ(shown, QStringList { "Quietly learn skills from your behavior. You can review them in VododUveva, the library of learned skills, which this build does not have yet." });
    closeSettingsSection("skills");
}

// The relative luminance of a pixel, as the contrast ratio reads it.
double luminance(QRgb pixel)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

struct Look {
    // Between the lightest and the darkest pixel: ink against its ground.
    double contrast { 0 };
    double meanLuminance { 0 };
};

Look lookIn(const QImage& picture, QRect rect)
{
    rect = rect.intersected(picture.rect());
    double lightest = 0, darkest = 1, sum = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const auto l = luminance(picture.pixel(x, y));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
            sum += l;
        }
    const auto count = std::max(1, rect.width() * rect.height());
    return { (lightest + 0.05) / (darkest + 0.05), sum / count };
}

// Once every panel around the item has faded in and grown to its size.
void waitForSettled(QQuickWindow* window, QQuickItem* item)
{
    EXPECT_TRUE(waitFor([&] {
        for (auto* at = item; at; at = at->parentItem())
            if (at->opacity() != 1 || at->scale() != 1)
                return false;
        return true;
    }));
    EXPECT_TRUE(waitForFrame(window));
}

Look lookOf(QQuickWindow* window, QQuickItem* item)
{
    waitForSettled(window, item);
    return lookIn(window->grabWindow(), item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect());
}

// In the white theme and the dark one, the controls the person reads stand
// out from their ground: the Modules panel's "Add" and its installed apps'
// icons, the agent label in Chats, a switch and a combo box in Settings,
// none of them the controls style's own light colours on the dark theme.
TEST_F(EverydayWindowDesktopTest, ControlsReadAgainstTheirGroundInTheWhiteAndTheDarkTheme)
{
    say(program(), "What is the capital of Spain?");
    auto& theme = program().app->shell().parts().theme;
    const auto before = theme.modeName();
    auto* state = qobject_cast<DesktopState*>(window()->property("desktop").value<QObject*>());
    ASSERT_NE(state, nullptr);
    auto modulesRow = [&](const QString& query, const QString& name) -> QQuickItem* {
        auto* search = item("kiv.modules.search");
        search->setProperty("text", query);
        QQuickItem* found = nullptr;
        EXPECT_TRUE(waitFor([&] { return (found = item(name)) && found->isVisible(); })) << name.toStdString();
        return found;
    };
    for (const QString mode : { "white", "black" }) {
        SCOPED_TRACE(mode.toStdString());
        theme.setModeName(mode);
        const bool dark = mode != "white";

        state->setShowModules(true);
        ASSERT_TRUE(waitFor([&] { return item("kiv.modules.search") != nullptr; }));
        auto* add = modulesRow("Web Designer", "kiv.modules.action.ai.qavo.apps.webdesigner");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->property("label").toString(), "Add");
        EXPECT_GE(lookOf(window(), add).contrast, 4.5) << "\"Add\"";
        auto* icon = modulesRow("Settings", "kiv.modules.icon.kiv.settings");
        ASSERT_NE(icon, nullptr);
        EXPECT_GE(lookOf(window(), icon).contrast, 4.5) << "an installed app's icon";
        auto* meaning = modulesRow("Vovuvirodi", "kiv.modules.subtitle.ai.qavo.apps.vovuvirodi");
        ASSERT_NE(meaning, nullptr);
        EXPECT_EQ(meaning->property("text").toString(), "Particle workspace") << "a module's id is no word for a person";
        // Every built-in app says what it is for, under its name.
        if (!dark) {
            for (const auto& entry : builtinAppTable()) {
                auto* line = modulesRow(QString::fromStdString(entry.displayName), QString::fromStdString("kiv.modules.subtitle." + entry.id));
                ASSERT_NE(line, nullptr) << entry.id;
                EXPECT_EQ(line->property("text").toString().toStdString(), entry.purpose) << entry.id;
                EXPECT_FALSE(entry.purpose.empty()) << entry.id;
            }
        }
        // A search that matches nothing says so, not a blank list.
        auto* none = modulesRow("no-such-module-here", "kiv.modules.noMatch.text");
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->property("text").toString(), QString::fromUtf8("No module matches \u201cno-such-module-here\u201d"));
        EXPECT_GE(lookOf(window(), none).contrast, 4.5) << "the line that nothing matches";
        modulesRow("", "kiv.modules.list");
        saveShot(window(), "modules-panel-" + mode);
        state->setShowModules(false);

        state->setActivePanel("chats");
        QQuickItem* agent = nullptr;
        EXPECT_TRUE(waitFor([&] { return (agent = item("kiv.chatHistory.row.agent")) && agent->isVisible(); })) << "no agent label in Chats";
        // Once the panel has faded in and grown to its size.
        EXPECT_TRUE(waitFor([&] {
            auto* overlay = item("kiv.panelOverlay");
            auto* card = item("kiv.panelOverlay.card");
            return overlay && card && overlay->opacity() == 1 && card->scale() == 1;
        }));
        if (agent) {
            EXPECT_GE(lookOf(window(), agent).contrast, 3.0) << "the agent label in Chats";
        }
        saveShot(window(), "chats-agent-label-" + mode);
        state->setActivePanel("");

        openSettingsSection("general", "general");
        const auto toggle = lookOf(window(), item("kiv.settings.general.launchAtLogin"));
        EXPECT_GE(toggle.contrast, 3.0) << "a switch";
        if (dark) {
            EXPECT_LT(toggle.meanLuminance, 0.3) << "a light switch on the dark theme";
        }
        saveShot(window(), "settings-switch-" + mode);
        closeSettingsSection("general");

        openSettingsSection("zuraziru", "zuraziru");
        auto* combo = item("kiv.settings.zuraziru.defaultAgent");
        ASSERT_NE(combo, nullptr);
        const auto picker = lookOf(window(), combo);
        EXPECT_GE(picker.contrast, 4.5) << "a combo box";
        if (dark) {
            EXPECT_LT(picker.meanLuminance, 0.3) << "a light combo box on the dark theme";
        }
        saveShot(window(), "settings-combo-" + mode);
        closeSettingsSection("zuraziru");

        // The launchpad's tile of the app in front, and its and the Notes
        // panel's title buttons.
        state->setShowLaunchpad(true);
        const auto front = program().app->shell().parts().appHost.activeAppID().value_or("");
        QQuickItem* tile = nullptr;
        EXPECT_TRUE(waitFor([&] { return (tile = item(("kiv.launchpad.name." + front).c_str())) && tile->isVisible(); })) << front;
        if (tile) {
            EXPECT_GE(lookOf(window(), tile).contrast, 4.5) << "the name of the app in front, in the launchpad";
        }
        QQuickItem* virUrodo = nullptr;
        EXPECT_TRUE(waitFor([&] { return (virUrodo = item("kiv.shell.floating.modules.titleButton")) && virUrodo->isVisible(); }));
        if (virUrodo) {
            EXPECT_GE(lookOf(window(), virUrodo).contrast, 4.5) << "the launchpad's Vir Urodo button";
        }
        saveShot(window(), "launchpad-" + mode);
        state->setShowLaunchpad(false);
        state->setShowNotesSheet(true);
        QQuickItem* newNote = nullptr;
        EXPECT_TRUE(waitFor([&] { return (newNote = item("kiv.shell.floating.notes.titleButton")) && newNote->isVisible(); }));
        if (newNote) {
            EXPECT_GE(lookOf(window(), newNote).contrast, 4.5) << "the Notes panel's New Note button";
        }
        saveShot(window(), "notes-" + mode);
        state->setShowNotesSheet(false);

        // The Logs window's own close control, which a window without a
        // frame is closed by.
        auto* logs = program().app->showLogs();
        ASSERT_NE(logs, nullptr);
        auto* close = findItem(logs, "kiv.logs.close");
        ASSERT_NE(close, nullptr);
        EXPECT_GE(lookOf(logs, close).contrast, 3.0) << "the Logs window's close control";
        saveShot(logs, "logs-" + mode);
        logs->close();
        window()->requestActivate();
    }
    theme.setModeName(before);
}

// The white theme as the X server shows it: Settings' switch stands out
// from its card off and on, and the Logs window's list is a light ground on
// which every line's time, level mark, subsystem and text reads, at every
// level. (ThemedLooksProgramTest looks at both in the Kiv program itself,
// under the controls style it takes when none is named.)
TEST_F(EverydayWindowDesktopTest, TheWhiteThemesSwitchAndLogLinesReadOnTheXScreen)
{
    const auto style = qEnvironmentVariable("QT_QUICK_CONTROLS_STYLE", "Default");
    auto& theme = program().app->shell().parts().theme;
    const auto before = theme.modeName();
    theme.setModeName("white");

    openSettingsSection("general", "general");
    auto* toggle = item("kiv.settings.general.launchAtLogin");
    ASSERT_NE(toggle, nullptr);
    const bool wasOn = toggle->property("checked").toBool();
    for (const bool on : { wasOn, !wasOn }) {
        if (on != wasOn) {
            ASSERT_NO_FATAL_FAILURE(clickOnX(window(), toggle));
            ASSERT_TRUE(waitFor([&] { return toggle->property("checked").toBool() == on; }));
        }
        waitForSettled(window(), toggle);
        QImage shot;
        Look look;
        // The knob slides to its place over a few frames.
        waitFor([&] {
            const auto last = look.contrast;
            shot = grabXScreen();
            look = lookIn(shot, onXScreen(*window(), *toggle));
            return look.contrast == last;
        });
        keepXScreen(shot, "x-screen-settings-switch-white-" + style + (on ? "-on" : "-off"));
        EXPECT_GE(look.contrast, 3.0) << "the switch " << (on ? "on" : "off") << " under " << style.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(clickOnX(window(), toggle));
    ASSERT_TRUE(waitFor([&] { return toggle->property("checked").toBool() == wasOn; }));
    closeSettingsSection("general");

    // A line at each level, each taken in before the next is written: the
    // capture gives the lines of one read the level it finds in them.
    auto& capture = program().app->chrome().logCapture();
    for (const char* line : { "\u2713 an answer", "\u26A0 a slow answer", "error: a refused request", "a request" }) {
        std::fprintf(stderr, "[Gateway] %s for the look of the logs\n", line);
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(capture.entries().begin(), capture.entries().end(), [&](const auto& entry) { return entry.text.contains(QString::fromUtf8(line)); });
        })) << line;
    }
    auto* logs = program().app->showLogs();
    ASSERT_NE(logs, nullptr);
    auto* list = findItem(logs, "kiv.logs.list");
    ASSERT_NE(list, nullptr);
    // The four above, found by their words typed into the filter, as the
    // brain's own lines keep coming.
    auto* filter = findItem(logs, "kiv.logs.filter");
    ASSERT_NE(filter, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickOnX(logs, filter));
    ASSERT_TRUE(waitFor([&] { return filter->hasActiveFocus(); }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", "look of the logs" }));
    auto* rows = list->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(rows, nullptr);
    auto shownRows = [&] {
        const auto listArea = onXScreen(*logs, *list);
        std::vector<QQuickItem*> shown;
        for (auto* row : rows->childItems()) {
            if (!row->isVisible() || row->property("level").toString().isEmpty())
                continue;
            if (listArea.contains(onXScreen(*logs, *row)))
                shown.push_back(row);
        }
        return shown;
    };
    auto levelsShown = [&] {
        std::set<QString> levels;
        for (auto* row : shownRows())
            levels.insert(row->property("level").toString());
        return levels;
    };
    ASSERT_TRUE(waitFor([&] { return levelsShown() == std::set<QString> { "info", "warning", "error", "debug" } && waitForFrame(logs); }))
        << levelsShown().size() << " of the four levels in view: " << [&] {
               std::string seen;
               for (auto* row : shownRows())
                   seen += row->property("level").toString().toStdString() + " " + row->property("text").toString().left(60).toStdString() + "\n";
               return seen;
           }();
    QImage shot;
    ASSERT_TRUE(waitFor([&] {
        shot = grabXScreen();
        return !shot.isNull() && waitForFrame(logs);
    }));
    keepXScreen(shot, "x-screen-logs-white-" + style);
    const auto ground = lookIn(shot, onXScreen(*logs, *list->parentItem()));
    EXPECT_GT(ground.meanLuminance, 0.7) << "the Logs list is dark in the white theme";
    for (auto* row : shownRows()) {
        const auto level = row->property("level").toString();
        const auto parts = row->childItems();
        ASSERT_EQ(parts.size(), 4);
        const auto badge = parts[2]->childItems();
        ASSERT_FALSE(badge.empty());
        const struct {
            const char* part;
            QQuickItem* shown;
            double least;
        } reads[] = { { "time", parts[0], 4.5 }, { "level mark", parts[1], 3.0 }, { "subsystem", badge.front(), 4.5 }, { "text", parts[3], 4.5 } };
        for (const auto& read : reads)
            EXPECT_GE(lookIn(shot, onXScreen(*logs, *read.shown)).contrast, read.least)
                << "the " << read.part << " of a " << level.toStdString() << " line: " << row->property("text").toString().toStdString();
    }
    // After a click into a line, Escape closes the window, and Ctrl+W at its next showing.
    for (const char* key : { "Escape", "ctrl+w" }) {
        SCOPED_TRACE(key);
        logs = program().app->showLogs();
        ASSERT_TRUE(waitFor([&] { return logs->isVisible() && !shownRows().empty() && waitForFrame(logs); }));
        ASSERT_NO_FATAL_FAILURE(clickOnX(logs, shownRows().back()->childItems().back()));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", key }));
        EXPECT_TRUE(waitFor([&] { return !logs->isVisible(); })) << "the Logs window stays";
        logs->close();
    }
    window()->requestActivate();
    theme.setModeName(before);
}

} // namespace
} // namespace kiv::desktop::test
