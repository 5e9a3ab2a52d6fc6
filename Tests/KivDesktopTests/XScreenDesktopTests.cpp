// What a person sees on the X screen of the running desktop under Xvfb's
// software rasteriser, with the render loop the program chooses there (and
// with Qt Quick's threaded one, where the run names it): after the
// onboarding done by clicks, the workbench's message row where its window
// says, a sentence typed with the X keyboard and the streamed reply, the
// model menu over the canvas with no compositor to blend it, and the
// walkie-talkie, Logs and a second main window, each with its own content
// and each opened by its shortcut from where the keyboard is (the message
// row, the walkie-talkie, the Notes sheet, a second main window); the
// walkie-talkie's turn kept out of the workbench's chat and its file; then
// again under a window manager. Every look is a grab of the root window
// from the X server, read by tesseract.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Onboarding/OllamaInstallStepModel.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Onboarding/OnboardingCoordinator.h"
#include "KivDesktop/Onboarding/OnboardingStateModel.h"
#include "KivQuickNotes/QuickNotesSheetModel.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"

#include <QGuiApplication>
#include <QPointer>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using Step = OnboardingStateModel::Step;

constexpr std::string_view kCatQuestion = "What is a good name for a cat?";
constexpr std::string_view kCatReplyStart = "Whiskers suits";
constexpr std::string_view kCatReply = "Whiskers suits a curious cat well.";
constexpr std::string_view kDogQuestion = "What is a good name for a dog?";
constexpr std::string_view kDogReply = "Biscuit suits a happy dog.";
constexpr std::string_view kFishQuestion = "What is a good name for a fish?";
constexpr std::string_view kFishReply = "Bubbles suits a calm fish.";
constexpr std::string_view kBirdQuestion = "What is a good name for a bird?";
constexpr std::string_view kBirdReply = "Tweety suits a bright bird.";

class XScreenDesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        // The cat's reply holds its second half until the test has seen the
        // first on the screen; any other call (the librarian's) gets an
        // empty object.
        program.ollama.handle("POST", "/api/chat", [gate = m_rest](const kiv::test::ReceivedRequest& request) {
            kiv::test::ScriptedReply reply { 200, { { "Content-Type", "application/x-ndjson" } } };
            const bool streamed = request.body.find("\"stream\":true") != std::string::npos;
            if (streamed && request.body.find(kFishQuestion) != std::string::npos) {
                reply.body = ollamaChatLine(std::string(kFishReply), true).dump() + "\n";
            } else if (streamed && request.body.find(kBirdQuestion) != std::string::npos) {
                reply.body = ollamaChatLine(std::string(kBirdReply), true).dump() + "\n";
            } else if (streamed && request.body.find(kDogQuestion) != std::string::npos) {
                reply.body = ollamaChatLine(std::string(kDogReply), true).dump() + "\n";
            } else if (streamed && request.body.find(kCatQuestion) != std::string::npos) {
                reply.chunks = { { .bytes = ollamaChatLine(std::string(kCatReplyStart), false).dump() + "\n" },
                    { .bytes = ollamaChatLine(std::string(kCatReply.substr(kCatReplyStart.size())), false).dump() + "\n"
                            + ollamaChatLine("", true).dump() + "\n",
                        .gate = gate } };
            } else {
                reply.body = ollamaChatLine("{}", true).dump() + "\n";
            }
            return reply;
        });
    }

    QQuickWindow* main() const { return program.mainWindow(); }
    QQuickWindow* panel() const { return program.app->workbench().panelWindow(); }
    QQuickItem* panelItem(const char* name) const { return panel() ? findItem(panel(), name) : nullptr; }

    QQuickItem* shown(const std::string& name)
    {
        QQuickItem* found = nullptr;
        EXPECT_TRUE(waitFor([&] { return (found = program.item(name.c_str())) != nullptr && found->isVisible(); })) << name;
        return found;
    }

    // Every step moved on by a click of the X pointer where a person
    // clicks: both legal boxes, each step's button, "Not now" for the
    // microphone and the coding agent left for later; the install step goes
    // by itself once it sees the model server.
    void walkTheOnboardingByClicks()
    {
        ASSERT_TRUE(waitFor([this] {
            program.clock.advance(100ms);
            return program.item("kiv.onboarding") != nullptr;
        }));
        auto& state = *program.app->onboarding().coordinator().state();
        for (const char* box : { "kiv.onboarding.legal.terms", "kiv.onboarding.legal.privacy" })
            ASSERT_NO_FATAL_FAILURE(clickOnX(main(), shown(box)->findChild<QQuickItem*>("box")));
        while (state.currentStep() != Step::complete) {
            const auto step = state.currentStep();
            const auto name = state.stepName().toStdString();
            if (step == Step::ollamaInstall) {
                ASSERT_TRUE(waitFor([&] { return state.ollamaReady(); }));
                program.clock.advance(OllamaInstallStepModel::kReadyPause);
            } else {
                auto* card = shown("kiv.onboarding.step." + name);
                ASSERT_TRUE(waitFor([card] { return card->opacity() == 1; })) << name;
                const auto target = step == Step::zuraziruSetup ? "kiv.onboarding.zuraziruSetup.skip"
                    : step == Step::micPermission               ? "kiv.onboarding.micPermission.notNow"
                                                                : "kiv.onboarding." + name + ".button";
                ASSERT_NO_FATAL_FAILURE(clickOnX(main(), shown(target)));
            }
            ASSERT_TRUE(waitFor([&] { return state.currentStep() != step; })) << "the click left the onboarding at " << name;
        }
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([this] { return program.app->brainHost().isRunning(); }));
        // The launch's guard over the first app ends on the program's clock.
        auto& host = program.app->shell().parts().appHost;
        program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
        ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
    }

    // The message row shows its placeholder where the panel's geometry puts
    // it, in no black band.
    void expectTheMessageRowOnScreen(const QString& shotName)
    {
        ASSERT_TRUE(waitFor([this] { return panel() && panel()->isVisible() && panelItem("messageField"); }));
        auto* field = panelItem("messageField");
        ASSERT_TRUE(waitUntilPlaced(panel(), field));
        const auto row = onXScreen(*panel(), *field);
        ASSERT_TRUE(panel()->geometry().contains(row));
        auto shot = xScreenShowing(panel(), row, "Message");
        keepXScreen(shot, shotName);
        EXPECT_LT(blackShare(shot, row), 0.2) << "the message row is black on the X screen";
    }

    // Typed with the X keyboard into the row clicked with the X pointer:
    // the sentence shows in the row, then in the transcript with the reply.
    void askOnX(std::string_view question, std::string_view reply, const QString& shotName, const std::shared_ptr<kiv::test::ChunkGate>& gate = {})
    {
        auto* field = panelItem("messageField");
        ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), field));
        ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the workbench's field did not take the click";
        // Typed over what the row holds.
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+a" }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", std::string(question) }));
        ASSERT_TRUE(waitFor([&] { return field->property("text").toString().toStdString() == question; }))
            << field->property("text").toString().toStdString();
        keepXScreen(xScreenShowing(panel(), onXScreen(*panel(), *field), question), shotName + "-typed");
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Return" }));
        auto* transcript = panelItem("kiv.workbench.transcriptRow");
        ASSERT_TRUE(waitFor([&] { return transcript->height() > 100 && waitUntilPlaced(panel(), transcript); }));
        const auto drawer = onXScreen(*panel(), *transcript);
        if (gate) {
            keepXScreen(xScreenShowing(panel(), drawer, kCatReplyStart), shotName + "-streaming");
            gate->open();
        }
        auto shot = xScreenShowing(panel(), drawer, reply);
        EXPECT_TRUE(showsText(shot, drawer, question)) << readText(shot, drawer);
        keepXScreen(shot, shotName + "-answered");
    }

    // Typed with the X keyboard into the message row clicked with the X
    // pointer, and left there unsent: the keyboard is in the workbench's
    // own window.
    void typeIntoTheMessageRow(std::string_view text)
    {
        auto* field = panelItem("messageField");
        ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), field));
        ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == panel() && field->hasActiveFocus(); }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+a" }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", std::string(text) }));
        ASSERT_TRUE(waitFor([&] { return field->property("text").toString().toStdString() == text; }))
            << field->property("text").toString().toStdString();
    }

    // The conversation in conversation.db that holds the user's line, read
    // with the sqlite3 shell; empty when no conversation holds it.
    std::string conversationHolding(std::string_view line) const
    {
        std::string path;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(program.home.path() + "/data"))
            if (entry.path().filename() == "conversation.db")
                path = entry.path().string();
        EXPECT_FALSE(path.empty()) << "no conversation.db under the program's data";
        auto read = process::run({ .program = "sqlite3",
            .arguments = { "-readonly", "-cmd", ".timeout 30000", path, fmt::format("SELECT conversation_id FROM turns WHERE role = 'user' AND content = '{}';", line) },
            .pathSearch = process::PathSearch::Yes });
        EXPECT_TRUE(read && read->status.success()) << (read ? read->standardError : read.error().message);
        auto found = read ? read->standardOutput : std::string();
        while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
            found.pop_back();
        return found;
    }

    QQuickWindow* shownWindow(const char* name, const QQuickWindow* other = nullptr)
    {
        QQuickWindow* found = nullptr;
        EXPECT_TRUE(waitFor([&] {
            for (auto* window : QGuiApplication::topLevelWindows())
                if (window->objectName() == name && window->isVisible() && window != other && window->opacity() == 1)
                    found = qobject_cast<QQuickWindow*>(window);
            return found != nullptr && waitForFrame(found);
        })) << name;
        return found;
    }

    // Without a compositor the open model menu leaves the canvas above the
    // strip as the main window draws it: nothing there turns black.
    void expectTheModelMenuOverTheCanvas()
    {
        auto* picker = panelItem("kiv.bar.modelPicker");
        ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), picker));
        auto* menu = panel()->findChild<QObject*>("kiv.bar.modelMenu");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool() && waitForFrame(panel()); }));
        auto* strip = panelItem("kiv.workbench.cluster");
        const auto stripTop = onXScreen(*panel(), *strip).top();
        const auto above = panel()->geometry().intersected(main()->geometry()).intersected(QRect(0, 0, 100000, stripTop - 12));
        ASSERT_FALSE(above.isEmpty());
        auto shot = grabXScreen();
        keepXScreen(shot, "x-screen-model-menu-no-compositor");
        EXPECT_LT(blackShare(shot, above), 0.01) << "the canvas above the workbench turned black while its model menu is open";
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    }

    std::shared_ptr<kiv::test::ChunkGate> m_rest = std::make_shared<kiv::test::ChunkGate>();
    ShellProgram program { ShellProgram::Onboarding::pending };
};

TEST_F(XScreenDesktopTest, AfterTheOnboardingByClicksEveryWindowDrawsAndTakesTheKeysOnTheXScreenWithAndWithoutAWindowManager)
{
    ASSERT_NO_FATAL_FAILURE(walkTheOnboardingByClicks());
    ASSERT_NO_FATAL_FAILURE(expectTheMessageRowOnScreen("x-screen-workbench-no-wm"));
    // The onboarding's last card points to the message row: it holds the
    // keyboard once the last click is done, so what is typed next lands in
    // it with no click into it.
    auto* row = panelItem("messageField");
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == panel() && row->hasActiveFocus(); }))
        << "the message row did not take the keyboard after the onboarding";
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", "Hi" }));
    ASSERT_TRUE(waitFor([&] { return row->property("text").toString() == QStringLiteral("Hi"); })) << row->property("text").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(askOnX(kCatQuestion, kCatReply, "x-screen-cat-no-wm", m_rest));
    ASSERT_NO_FATAL_FAILURE(expectTheModelMenuOverTheCanvas());

    // The application menu's shortcuts, pressed where the keyboard is after
    // a line typed into the message row, with no other window focused
    // first: Logs shows and takes the keyboard, so Escape closes it the
    // first time it shows; then the walkie-talkie.
    ASSERT_NO_FATAL_FAILURE(typeIntoTheMessageRow("hello"));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+shift+l" }));
    auto* logs = shownWindow("kiv.logs");
    ASSERT_NE(logs, nullptr);
    // Its subsystem chips, in the band below its filter field.
    keepXScreen(xScreenShowing(logs, QRect(logs->geometry().topLeft(), QSize(logs->width(), 80)), "Gateway"), "x-screen-logs");
    ASSERT_TRUE(waitFor([logs] { return QGuiApplication::focusWindow() == logs; })) << "Logs did not take the keyboard";
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitFor([logs] { return !logs->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+shift+w" }));
    auto* walkie = shownWindow("kiv.walkieTalkie");
    ASSERT_NE(walkie, nullptr);

    // The walkie-talkie: its field takes a line typed with the X keyboard,
    // and the agent's reply shows above it, in a conversation of its own.
    auto* walkieField = findItem(walkie, "kiv.walkieTalkie.field");
    ASSERT_NE(walkieField, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickOnX(walkie, walkieField));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == walkie && walkieField->hasActiveFocus(); }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", std::string(kDogQuestion) }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Return" }));
    auto shot = xScreenShowing(walkie, walkie->geometry(), kDogReply);
    keepXScreen(shot, "x-screen-walkie-talkie");
    EXPECT_LT(blackShare(shot, onXScreen(*walkie, *walkieField)), 0.2) << "the walkie-talkie's field is black on the X screen";
    // Its rounded corner over the main window shows the main window.
    const QRect corner(walkie->geometry().topLeft(), QSize(3, 3));
    if (main()->geometry().contains(corner)) {
        EXPECT_EQ(blackShare(shot, corner), 0) << "the walkie-talkie's corner is black over the main window";
    }
    // The workbench still shows its own chat, without the walkie-talkie's turn.
    auto* transcript = panelItem("kiv.workbench.transcriptRow");
    const auto drawer = onXScreen(*panel(), *transcript);
    const auto pane = readText(xScreenShowing(panel(), drawer, kCatReply), drawer);
    EXPECT_EQ(lettersOf(pane).find(lettersOf(kDogQuestion)), std::string::npos) << "the workbench shows the walkie-talkie's turn: " << pane;
    keepXScreen(grabXScreen(), "x-screen-workbench-beside-the-walkie-talkie");

    // From the walkie-talkie, Logs again; Ctrl+W closes it.
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+shift+l" }));
    ASSERT_TRUE(waitFor([logs] { return logs->isVisible() && QGuiApplication::focusWindow() == logs; }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+w" }));
    ASSERT_TRUE(waitFor([logs] { return !logs->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(clickOnX(walkie, walkieField));
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == walkie; }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitFor([walkie] { return !walkie->isVisible(); }));

    // A line typed in the workbench afterwards joins the workbench's chat,
    // in the file too, and the walkie-talkie's turn stays in its own.
    ASSERT_NO_FATAL_FAILURE(typeIntoTheMessageRow(kBirdQuestion));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Return" }));
    keepXScreen(xScreenShowing(panel(), drawer, kBirdReply), "x-screen-workbench-after-the-walkie-talkie");
    auto workbenchChat = std::string();
    ASSERT_TRUE(waitFor([&] { return !(workbenchChat = conversationHolding(kBirdQuestion)).empty(); })) << "the workbench's line is not in conversation.db";
    EXPECT_EQ(workbenchChat, conversationHolding(kCatQuestion)) << "the workbench's line went to another chat than its first question";
    const auto walkieChat = conversationHolding(kDogQuestion);
    EXPECT_FALSE(walkieChat.empty());
    EXPECT_NE(walkieChat, workbenchChat) << "the walkie-talkie's turn is stored in the workbench's chat";

    // With the Notes sheet open from the bar, Ctrl+N makes a note, the
    // keyboard still in the workbench's window.
    auto* notesItem = panelItem("kiv.bar.item.notes");
    ASSERT_NE(notesItem, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), notesItem));
    QQuickItem* notesSheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (notesSheet = program.item("kiv.quicknotes.sheet")) != nullptr && notesSheet->isVisible(); }));
    auto* notes = qobject_cast<quicknotes::QuickNotesSheetModel*>(notesSheet->property("model").value<QObject*>());
    ASSERT_NE(notes, nullptr);
    const auto notesBefore = notes->notes()->count();
    ASSERT_NO_FATAL_FAILURE(typeIntoTheMessageRow("hello"));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+n" }));
    ASSERT_TRUE(waitFor([&] { return notes->notes()->count() == notesBefore + 1; })) << "Ctrl+N made no note";
    // Its sheet goes when it closes.
    QPointer<QQuickItem> openSheet(notesSheet);
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), notesItem));
    ASSERT_TRUE(waitFor([&] { return !openSheet || !openSheet->isVisible(); }));

    // Over another app than Canvas (over Canvas it makes a new canvas)
    // Ctrl+N opens a second main window, which draws its own shell.
    auto* agents = shown("dockTile_kiv.agents");
    ASSERT_TRUE(program.scrollDockTo(agents));
    ASSERT_NO_FATAL_FAILURE(clickOnX(main(), agents));
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == "kiv.agents"; })) << host.activeAppID().value_or("none") << " is in front";
    ASSERT_NO_FATAL_FAILURE(typeIntoTheMessageRow("hello"));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+n" }));
    auto* second = shownWindow("kiv.main", main());
    ASSERT_NE(second, nullptr);
    // Its launch splash runs on the program's clock.
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(100ms);
        auto* splash = findItem(second, "kiv.shell.splash");
        return findItem(second, "kiv.shell.view") != nullptr && splash && !splash->property("active").toBool();
    }));
    // Its own dock, read where it lies, as a whole window's many small
    // labels are more than tesseract reads at once.
    auto* secondCanvas = findItem(second, "dockTile_ai.qavo.apps.canvas");
    ASSERT_NE(secondCanvas, nullptr);
    keepXScreen(xScreenShowing(second, onXScreen(*second, *secondCanvas), "Canvas"), "x-screen-second-window");
    // With the keyboard in the second window, Logs by its shortcut.
    ASSERT_TRUE(waitFor([second] { return QGuiApplication::focusWindow() == second; }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+shift+l" }));
    ASSERT_TRUE(waitFor([logs] { return logs->isVisible() && QGuiApplication::focusWindow() == logs; }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Escape" }));
    ASSERT_TRUE(waitFor([logs] { return !logs->isVisible(); }));
    second->close();
    ASSERT_TRUE(waitFor([second] { return !second->isVisible(); }));
    // The row emptied again, so it shows its placeholder.
    ASSERT_NO_FATAL_FAILURE(clickOnX(panel(), panelItem("messageField")));
    ASSERT_TRUE(waitFor([this] { return QGuiApplication::focusWindow() == panel(); }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+a", "BackSpace" }));
    ASSERT_TRUE(waitFor([this] { return panelItem("messageField")->property("text").toString().isEmpty(); }));

    // Under a window manager the windows are framed and drawn the same.
    auto wm = process::ChildProcess::spawn({ .program = "openbox", .arguments = { "--sm-disable" }, .pathSearch = process::PathSearch::Yes });
    ASSERT_TRUE(wm.has_value()) << "openbox, the window manager this case runs under, is missing (./kiv.sh installs it): " << wm.error().message;
    ASSERT_TRUE(waitFor([this] { return framedOnX(*main()) && framedOnX(*panel()); })) << "openbox did not take the windows";
    ASSERT_NO_FATAL_FAILURE(expectTheMessageRowOnScreen("x-screen-workbench-openbox"));
    ASSERT_NO_FATAL_FAILURE(askOnX(kFishQuestion, kFishReply, "x-screen-fish-openbox"));
    wm->terminate();
}

} // namespace
} // namespace kiv::desktop::test
