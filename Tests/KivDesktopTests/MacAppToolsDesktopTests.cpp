// The clipboard, screen and notification tools as the running desktop
// answers them under Xvfb: a model's call reaches the Qt clipboard, the
// screen grab writes a private PNG of the whole screen on the desktop's
// clock, and a banner reaches the notification service of the bus the
// program was given.

#include "ShellProgram.h"

#include "../KivBrainTests/FakeOllamaChat.h"

#include "KivAppleApps/DesktopControlTools.h"
#include "KivAppleApps/XTestInputInjector.h"
#include "KivBase/Files.h"
#include "KivDesktop/Chrome/ShellConfirmSheetModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivBase/Uuid.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <QClipboard>
#include <QDir>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <sys/stat.h>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Results = std::vector<std::string>;


// Brings a started program to the state a chat turn needs: an app active and the brain running,
// the boot guard over, the splash passed and the test model chosen. The steps build on one
// another, so keep their order. It returns void because ASSERT_TRUE needs that of the function it
// stands in.
void launchWithModel(ShellProgram& program)
{
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value() && app.brainHost().isRunning(); }));
    // The guard is timed on the program's own clock, which the test moves by hand. Going one
    // second past the hold ends it without a real wait.
    program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
    ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
    ASSERT_TRUE(program.passSplash());
    app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
}

// One chat turn whose model calls `tool` with `arguments`; the tool results
// the model was sent back.
Results turnCalling(ShellProgram& program, const std::string& sentence, const std::string& tool, const nlohmann::json& arguments)
{
    program.ollama.handle("POST", "/api/chat", brain::test::ollamaCallingTool(tool, arguments, "Done."));
    // The fake server keeps the requests of earlier turns too, and the suite shares one program.
    // If 4 are recorded by now, the loop below starts at index 4 and reads this turn's alone.
    auto before = program.ollama.requests().size();
    nlohmann::json body { { "model", kTestChatModel }, { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", sentence } } }) } };
    auto answer = fetch({ .method = "POST",
        .url = localURL(program.app->core().options.port, "/v1/chat/stream"),
        .headers = { { "Content-Type", "application/json" } },
        .body = body.dump() });
    // EXPECT and not ASSERT, since a function that returns a value cannot hold a fatal assertion.
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
    Results results;
    auto requests = program.ollama.requests();
    for (auto i = before; i < requests.size(); ++i) {
        // With exceptions off, a body that is not JSON parses to a discarded value, for which
        // is_object() is false. Such a request is skipped and does not throw.
        auto sent = nlohmann::json::parse(requests[i].body, nullptr, false);
        if (requests[i].target != "/api/chat" || !sent.is_object())
            continue;
        // Results are read from what the program sent back to the model, not from the streamed
        // answer. A result repeated in a second follow-up request would be listed twice, so a
        // caller that expects one entry also checks that it was sent once.
        for (const auto& message : sent.value("messages", nlohmann::json::array()))
            if (message.value("role", "") == "tool")
                results.push_back(message.value("content", ""));
    }
    return results;
}

// The suite shares one running program, as a launch is long. The clock, the clipboard, the
// screenshots folder and the recorded requests therefore carry over from test to test, and each
// test sets up the part it relies on or steps the clock past it.
class MacAppToolsDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_cache = std::make_unique<kiv::test::TempDir>();
        // The cache home has to point at the temporary folder before the program starts, so that
        // screenshots land under it and not in the user's own cache.
        s_cacheHome = std::make_unique<kiv::test::ScopedEnv>("XDG_CACHE_HOME", s_cache->path());
        s_program = std::make_unique<ShellProgram>();
        launchWithModel(*s_program);
    }
    static void TearDownTestSuite()
    {
        // The reverse of the set-up: the program goes first, while its cache folder and the
        // variable naming it still exist.
        s_program.reset();
        s_cacheHome.reset();
        s_cache.reset();
    }

    static Results turn(const std::string& sentence, const std::string& tool, const nlohmann::json& arguments)
    {
        return turnCalling(*s_program, sentence, tool, arguments);
    }
    // The program runs inside the test process, so the test reads the very clipboard object the
    // tools write to.
    static std::string clipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }
    static std::string screenshots() { return s_cache->path() + "/Kiv/screenshots"; }

    static inline std::unique_ptr<kiv::test::TempDir> s_cache;
    static inline std::unique_ptr<kiv::test::ScopedEnv> s_cacheHome;
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(MacAppToolsDesktopTest, AModelsClipboardCallsReachTheQtClipboard)
{
    // Three emoji held together by two zero-width joiners: 5 code points and 18 bytes in UTF-8,
    // but one character to a reader. The "1 chars" expected below pins the count to what a reader
    // sees.
    const std::string family = "👨‍👩‍👧";
    EXPECT_EQ(turn("Copy this to my clipboard: " + family, "clipboard_write", { { "text", family } }), (Results { "Clipboard updated (1 chars)." }));
    EXPECT_EQ(clipboardText(), family);
    EXPECT_EQ(turn("What's on my clipboard?", "clipboard_read", nlohmann::json::object()), (Results { family }));

    // An empty text is a valid write and not an error. The read after it gives the same sentence
    // as a clipboard that holds no text.
    EXPECT_EQ(turn("Copy this to my clipboard: nothing", "clipboard_write", { { "text", "" } }), (Results { "Clipboard updated (0 chars)." }));
    EXPECT_EQ(turn("What's on my clipboard?", "clipboard_read", nlohmann::json::object()), (Results { "Clipboard is empty or contains non-text content." }));

    // A text member takes a number's digits, as a whole-number member takes them written as text.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_EQ(turn("Copy this to my clipboard: 5", "clipboard_write", { { "text", 5 } }), (Results { "Clipboard updated (1 chars)." }));
    // The clipboard held "kept" before this turn, so a refused call would have left that word
    // here.
    EXPECT_EQ(clipboardText(), "5");
    // An image on its own offers no text, so the read must answer as it does for an empty
    // clipboard.
    QGuiApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_EQ(turn("What's on my clipboard?", "clipboard_read", nlohmann::json::object()), (Results { "Clipboard is empty or contains non-text content." }));
}

TEST_F(MacAppToolsDesktopTest, AScreenshotIsAPrivatePngOfTheWholeScreenAtMostOnceEveryThreeSeconds)
{
    auto results = turn("Take a screenshot", "screen_capture", nlohmann::json::object());
    ASSERT_EQ(results.size(), 1u);
    std::smatch saved;
    // Group 1 is the full path, group 2 the file's name without its ending (36 upper-case hex
    // digits and hyphens), group 3 the byte count. Each is checked against the file below.
    const std::regex pattern("Saved screenshot to (" + screenshots() + "/([0-9A-F-]{36})\\.png) \\((\\d+) bytes\\)");
    ASSERT_TRUE(std::regex_match(results.front(), saved, pattern)) << results.front();
    const std::string path = saved[1];
    // The pattern checks only length and alphabet; parsing checks that the hyphens and digits form
    // a real UUID.
    EXPECT_TRUE(Uuid::parse(saved[2].str()));
    EXPECT_EQ(std::stoull(saved[3]), fs::file_size(path));
    QImage picture(QString::fromStdString(path), "PNG");
    auto* screen = QGuiApplication::primaryScreen();
    // Screen geometry is in logical pixels and the picture in physical ones. At a ratio of 2, a
    // screen of 800x600 gives a picture of 1600x1200.
    EXPECT_EQ(picture.size(), screen->geometry().size() * screen->devicePixelRatio());
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(screenshots().c_str(), &folder), 0);
    // The mask drops the file type bits and keeps the special bits with the permissions, so
    // equality also rules out a stray setuid or sticky bit.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    const std::string limited = "screen tool error: the action failed (-1): screen capture rate-limited; wait ";
    // The wait is told in whole seconds, rounded up: 1.2 s after the capture, 1.8 s of the 3
    // remain and the answer says 2s.
    s_program->clock.advance(1200ms);
    EXPECT_EQ(turn("Take a screenshot", "screen_capture", nlohmann::json::object()), (Results { limited + "2s" }));
    // Now 2.0 s have passed and 1 s is left.
    s_program->clock.advance(800ms);
    EXPECT_EQ(turn("Take a screenshot", "screen_capture", nlohmann::json::object()), (Results { limited + "1s" }));
    // At 3.0 s the capture is allowed again. This also shows that a refused call does not restart
    // the wait: counted from the refusal at 2.0 s, 2 s would still remain.
    s_program->clock.advance(1000ms);
    auto third = turn("Take a screenshot", "screen_capture", nlohmann::json::object());
    ASSERT_EQ(third.size(), 1u);
    EXPECT_TRUE(third.front().starts_with("Saved screenshot to " + screenshots())) << third.front();
}

TEST_F(MacAppToolsDesktopTest, TheFiftyFirstScreenshotRemovesTheOldest)
{
    // Pictures left by earlier tests would upset the exact count at the end. The folder must exist
    // by now, since directory_iterator throws on a missing one; the captures of the test above
    // create it.
    for (const auto& entry : fs::directory_iterator(screenshots()))
        fs::remove(entry.path());
    std::vector<std::string> seeded;
    auto now = fs::file_time_type::clock::now();
    // Counts down from 50 hours to 1, so seeded.front() is the oldest. The times are set by hand
    // because files written in one loop would be almost equally old.
    for (int age = 50; age >= 1; --age) {
        auto path = screenshots() + "/" + Uuid::random().text() + ".png";
        ASSERT_TRUE(base::writeFileAtomically(path, "png", 0600));
        fs::last_write_time(path, now - std::chrono::hours(age));
        seeded.push_back(path);
    }
    // A file that is not a picture must neither be removed nor take one of the fifty places.
    ASSERT_TRUE(base::writeFileAtomically(screenshots() + "/notes.txt", "mine", 0600));

    // Moves past the three-second limit, which may still be running from a capture in an earlier
    // test.
    s_program->clock.advance(3s);
    auto results = turn("Take a screenshot", "screen_capture", nlohmann::json::object());
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results.front().starts_with("Saved screenshot to ")) << results.front();
    EXPECT_FALSE(fs::exists(seeded.front()));
    for (auto kept = seeded.begin() + 1; kept != seeded.end(); ++kept)
        EXPECT_TRUE(fs::exists(*kept)) << *kept;
    EXPECT_TRUE(fs::exists(screenshots() + "/notes.txt"));
    // 49 seeded pictures, the new one and notes.txt make 51.
    EXPECT_EQ(std::distance(fs::directory_iterator(screenshots()), fs::directory_iterator()), 51);
}

TEST_F(MacAppToolsDesktopTest, WithoutANotificationServiceTheBannerIsNotShown)
{
    // The missing service is told to the model as an ordinary tool result that repeats the title,
    // and the turn itself still ends with status 200.
    EXPECT_EQ(turn("Notify me when it is done", "system_notify", { { "title", "Build done" } }),
        (Results { "No banner was shown: no notification service took it on this desktop session. Title was: Build done" }));
}

// A frameless window at the screen's corner with a button and a text field,
// which the model's input reaches through the X server.
constexpr const char* kControls = R"(
import QtQuick
import QtQuick.Controls
Rectangle {
    width: 420; height: 400; color: "white"
    Button { objectName: "ok"; x: 200; y: 280; width: 100; height: 40; text: "OK" }
    TextField { objectName: "field"; x: 20; y: 20; width: 300; height: 40 }
}
)";

// Each call goes the whole way: the model's tool call raises a request on the confirm sheet, the
// handler below approves it, and the input comes back through the X server to a window this test
// owns. The tool's answer, the question asked and the effect in the window are checked separately.
TEST_F(MacAppToolsDesktopTest, TheModelsInputReachesAWindowThroughTheXServerOnceApproved)
{
    auto& sheet = s_program->app->chrome().shellConfirm();
    std::vector<std::string> asked;
    std::vector<std::string> questions;
    auto approving = QObject::connect(&sheet, &ShellConfirmSheetModel::requestChanged, &sheet, [&] {
        // The signal also comes when a request is cleared, and then there is nothing to approve.
        if (!sheet.hasRequest())
            return;
        // Both texts are copied before approve() settles the request they belong to.
        asked.push_back(sheet.command().toStdString());
        questions.push_back(sheet.question().toStdString());
        sheet.approve();
    });
    // A failed assertion returns early; the approver captures this test's locals.
    auto stopApproving = std::shared_ptr<void>(nullptr, [&](void*) { QObject::disconnect(approving); });
    auto* screen = QGuiApplication::primaryScreen();
    auto status = turn("Is desktop control ready?", "desktop_status", nlohmann::json::object());
    EXPECT_EQ(status, (Results { "Input control: ready. Screen " + std::to_string(screen->geometry().width()) + "x"
                            + std::to_string(screen->geometry().height()) + " px (top-left origin). Ready to control mouse + keyboard." }));
    // Asking for the status moves nothing, so it must not raise a question.
    EXPECT_TRUE(asked.empty());

    QQuickView view;
    view.setFlags(Qt::FramelessWindowHint);
    view.setTitle(QStringLiteral("Order form"));
    // With no frame and the corner at 0, 0, a place in the window is the same place on the screen.
    view.setPosition(0, 0);
    QQmlComponent component(view.engine());
    component.setData(kControls, QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // The view takes over the root item, hence the release().
    view.setContent(QUrl(), &component, root.release());
    view.show();
    view.requestActivate();
    ASSERT_TRUE(waitFor([&] { return view.isExposed(); }));
    auto* button = view.rootObject()->findChild<QQuickItem*>("ok");
    auto* field = view.rootObject()->findChild<QQuickItem*>("field");
    ASSERT_TRUE(button && field);
    // The string form of the signal is needed because the button is held as a QQuickItem, a type
    // that declares no clicked().
    QSignalSpy clicked(button, SIGNAL(clicked()));
    // The middle of the 100x40 button. With the window at 0, 0 this is 200+50, 280+20, that is
    // 250, 300.
    auto centre = button->mapToGlobal(QPointF(50, 20)).toPoint();
    // The point was worked out before the window was known to have settled. This makes sure it
    // still holds before anything is clicked.
    ASSERT_TRUE(waitFor([&] { return button->mapToGlobal(QPointF(50, 20)).toPoint() == centre && view.position() == QPoint(0, 0); }));

    auto x = std::to_string(centre.x());
    auto y = std::to_string(centre.y());
    // x goes as text and y as a number on purpose: the tool has to take both.
    EXPECT_EQ(turn("Click the OK button for me", "mouse_click", { { "x", x }, { "y", centre.y() } }), (Results { "Clicked left at (" + x + ", " + y + ")." }));
    // The click returns as an X event after the tool has answered, so it is waited for.
    EXPECT_TRUE(waitFor([&] { return clicked.count() == 1; }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked.front().starts_with("mouse_click ")) << asked.front();
    // The question names the point and the window the X server shows there.
    EXPECT_EQ(questions.front(), "Click at " + x + ", " + y + " in Order form?");

    // 40, 20 inside the field, which itself starts at 20, 20, so the point is 60, 40 in the
    // window.
    auto fieldPoint = field->mapToGlobal(QPointF(40, 20)).toPoint();
    auto fieldClick = turn("Click the field", "mouse_click", { { "x", fieldPoint.x() }, { "y", fieldPoint.y() } });
    // No window manager runs here to give the clicked window the keyboard, as a desktop's does
    // for as long as it is the one clicked last.
    ASSERT_TRUE(waitFor([&] {
        if (QGuiApplication::focusWindow() != &view)
            view.requestActivate();
        return field->hasActiveFocus();
    })) << "focus window " << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() + "/" + QGuiApplication::focusWindow()->title().toStdString() : "none")
        << " active " << view.isActive() << " field focus " << field->hasFocus() << " click " << (fieldClick.empty() ? std::string("none") : fieldClick.front()) << " asked " << asked.size() << " at " << fieldPoint.x() << "," << fieldPoint.y() << " active item " << (view.activeFocusItem() ? view.activeFocusItem()->objectName().toStdString() : "none");
    // "héllo" is 6 bytes in UTF-8 but counts as 5 characters.
    EXPECT_EQ(turn("Type into the field", "type_text", { { "text", "héllo" } }), (Results { "Typed 5 characters." }));
    EXPECT_TRUE(waitFor([&] { return field->property("text").toString() == QStringLiteral("héllo"); })) << field->property("text").toString().toStdString();
    EXPECT_EQ(turn("Press the key t with a keyboard shortcut", "key_press", { { "key", "t" }, { "modifiers", { "cmd", "shift" } } }),
        (Results { "Pressed cmd+shift+t." }));
    // No dx is given, and both the answer and the question show it as 0.
    EXPECT_EQ(turn("Scroll down", "scroll", { { "dy", -5 } }), (Results { "Scrolled dx=0 dy=-5." }));
    EXPECT_EQ(questions.back(), "Scroll by 0, -5?");
}

// Looks the window up afresh on each call and gives null when none of that name is visible, so the
// same call serves to wait for a window to open and to close.
QQuickWindow* shownWindow(const char* name)
{
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == name && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
}

// The share of the window's own pixels that the X server's screen shows at
// its place: 1 when nothing covers it.
double shareShownOnScreen(QQuickWindow& window, const QImage& screen)
{
    // Both pictures are in RGB32, which has no alpha, so pixels are compared by colour alone.
    auto own = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    auto place = window.geometry();
    std::size_t same = 0;
    std::size_t all = 0;
    // One pixel in sixteen is enough: a window of 400x200 gives 100 x 50 = 5000 samples.
    for (int y = 0; y < own.height(); y += 4) {
        for (int x = 0; x < own.width(); x += 4) {
            ++all;
            // The window's corner turns its own coordinates into the screen's. Logical and
            // physical pixels must be the same size for the two to line up.
            if (screen.pixel(place.x() + x, place.y() + y) == own.pixel(x, y))
                ++same;
        }
    }
    // An empty grab counts as fully covered, so a caller that polls goes on waiting and does not
    // divide by zero.
    return all ? static_cast<double>(same) / static_cast<double>(all) : 0;
}

// The user sends a sentence from the workbench, whose transcript opens by
// itself; the model's shell command is asked about in a window on top of
// everything, which holds the keyboard, so a real Escape through the X
// server denies it and the model is told so.
TEST_F(MacAppToolsDesktopTest, AShellCommandIsAskedAboveTheOpenTranscriptAndEscapeDeniesIt)
{
    auto& program = *s_program;
    kiv::test::TempDir scratch;
    // The command would create this file, so its absence at the end proves that the command never
    // ran.
    const auto marker = scratch.file("ran");
    program.ollama.handle("POST", "/api/chat", brain::test::ollamaCallingTool("execute_shell", { { "command", "touch " + marker } }, "Done."));
    const auto before = program.ollama.requests().size();
    // Sent by the window's own path and not by turnCalling, which returns only when the answer is
    // complete. Here the test has to act while the question is still open.
    program.app->windows().sendPath()->handleSend("Please run the command touch " + marker + " in the shell", {});

    QQuickWindow* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = shownWindow("kiv.shellConfirm")) && sheet->isExposed(); }));
    auto* state = qobject_cast<DesktopState*>(program.mainWindow()->property("desktop").value<QObject*>());
    ASSERT_NE(state, nullptr);
    EXPECT_GT(state->drawerHeight(), 0) << "the transcript opened with the send";
    EXPECT_EQ(findItem(sheet, "kiv.shellConfirm.question")->property("text").toString(), "Run this shell command?");
    EXPECT_EQ(findItem(sheet, "kiv.shellConfirm.command")->property("text").toString().toStdString(), "touch " + marker);
    // An X key press goes to whichever window holds the keyboard, so Escape may be sent only once
    // the sheet is active and its Deny button has the focus.
    ASSERT_TRUE(waitFor([&] { return sheet->isActive() && findItem(sheet, "kiv.shellConfirm.deny")->hasActiveFocus(); }));

    QImage screen;
    // A window can be exposed before its picture is on the screen, so the whole screen is grabbed
    // again on each try until at least 95% of the samples match.
    ASSERT_TRUE(waitFor([&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        return shareShownOnScreen(*sheet, screen) > 0.95;
    })) << "the question is covered on the screen";
    QDir().mkpath("screenshots");
    EXPECT_TRUE(screen.save("screenshots/approval-above-transcript.png"));

    // The key is pressed by the test itself through the X server, with no model call behind it.
    appleapps::DesktopControlDriver keyboard(std::make_shared<appleapps::XTestInputInjector>());
    ASSERT_TRUE(keyboard.keyPress("escape", {}));
    ASSERT_TRUE(waitFor([&] { return !shownWindow("kiv.shellConfirm"); }));

    // Gives the first tool result sent since the sentence, or an empty string while there is none,
    // so that it can be polled.
    auto told = [&] {
        auto requests = program.ollama.requests();
        for (auto i = before; i < requests.size(); ++i) {
            auto sent = nlohmann::json::parse(requests[i].body, nullptr, false);
            if (requests[i].target != "/api/chat" || !sent.is_object())
                continue;
            for (const auto& message : sent.value("messages", nlohmann::json::array()))
                if (message.value("role", "") == "tool")
                    return message.value("content", "");
        }
        return std::string();
    };
    ASSERT_TRUE(waitFor([&] { return !told().empty(); }));
    // The refusal reaches the model as a normal tool result with "ok" false, and the turn goes on
    // from there.
    EXPECT_EQ(told(), R"({"error":"Shell command was not approved by the user.","ok":false})");
    EXPECT_FALSE(fs::exists(marker));
}

// The notification service's one method, answered with a banner id.
class NotificationService final : public QDBusVirtualObject {
public:
    struct Shown {
        std::string application;
        std::string summary;
        std::string body;
    };

    QString introspect(const QString&) const override
    {
        // Eight arguments in and one out. Keep this in step with handleMessage, which counts the
        // same eight and answers with the one unsigned number.
        return QStringLiteral("<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
                              "</method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false makes Qt answer the caller with a D-Bus error, so a call of another
        // shape fails visibly and is not recorded.
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
            return false;
        auto arguments = message.arguments();
        {
            // The banner is recorded before the reply is sent, so it is already in shown() when
            // the caller learns of success. The lock is let go before the send.
            std::lock_guard lock(m_mutex);
            // Of the eight arguments, places 0, 3 and 4 are the ones the test compares.
            m_shown.push_back({ arguments[0].toString().toStdString(), arguments[3].toString().toStdString(), arguments[4].toString().toStdString() });
        }
        // The u suffix matters: a plain 7 would travel as a signed number and not match the
        // declared "u".
        return connection.send(message.createReply(QVariantList { QVariant::fromValue(7u) }));
    }
    std::vector<Shown> shown() const
    {
        // Hands out a copy made under the lock, so the caller can read it while further banners
        // arrive.
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

TEST(MacAppToolsNotificationTest, ABannerReachesTheNotificationServiceWithItsTitleAndBody)
{
    application();
    kiv::test::TempDir folder;
    // The socket lies in the temporary folder, so the user's session bus is not involved.
    auto address = "unix:path=" + folder.file("bus");
    // With --nofork the daemon stays the process that was spawned, so terminate() at the end
    // reaches it.
    auto daemon = process::ChildProcess::spawn({ .program = "dbus-daemon",
        .arguments = { "--session", "--nofork", "--nopidfile", "--address=" + address },
        .pathSearch = process::PathSearch::Yes,
        .output = process::OutputMode::Null,
        .error = process::OutputMode::Null });
    // A machine without dbus-daemon skips this test and does not fail it.
    if (!daemon)
        GTEST_SKIP() << "dbus-daemon could not be started: " << daemon.error().message;
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.file("bus")); }));
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("kiv.test.notifications"));
    ASSERT_TRUE(bus.isConnected());
    NotificationService service;
    // The object is in place before the name is claimed, so whoever finds the name also finds
    // something that answers.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &service));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    {
        // The inner block ends the program while the bus and the service it talks to are still
        // there.
        ShellProgram program([&](DesktopOptions& options) { options.notificationBusAddress = address; });
        launchWithModel(program);
        EXPECT_EQ(turnCalling(program, "Notify me when it is done", "system_notify", { { "title", "Build done" }, { "subtitle", "Kiv" }, { "body", "All green." } }),
            (Results { "Banner posted: Build done" }));
        // No wait is needed, because the service records a banner before it replies.
        ASSERT_EQ(service.shown().size(), 1u);
        EXPECT_EQ(service.shown().front().application, "Kiv");
        EXPECT_EQ(service.shown().front().summary, "Build done");
        // The call has no separate place for a subtitle, so it becomes the first line of the body.
        EXPECT_EQ(service.shown().front().body, "Kiv\nAll green.");
    }
    // The service is a local object, so it is taken off the bus before it is destroyed. Qt keeps
    // connections by name for the whole process, so they are closed by name before the daemon
    // stops.
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kiv.test.notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kiv.notifications"));
    daemon->terminate();
}

} // namespace
} // namespace kiv::desktop::test
