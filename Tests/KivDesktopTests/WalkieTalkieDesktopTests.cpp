// The walkie-talkie in the running desktop: its hot key pressed on the X
// server, the menu entry, the daily thread over the brain's conversation
// store, awaited relays in call order (from the gateway too), the coding
// agent's route with the test playing a fleet instance, the phone mirror,
// the window's frame and keys; and the frame rules on their own.

#include "BehindRefusingProxy.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chrome/MenuBarContent.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivDesktop/WalkieTalkie/GlobalHotKey.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieAssembly.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieController.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieFrame.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieWindow.h"
#include "KivTheme/Theme.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/VoiceEngineAdapter.h"

#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <map>
#include <mutex>

namespace kiv::desktop::test {
namespace {

namespace frame = walkie_talkie_frame;

TEST(WalkieTalkieFrameTest, TheSavedFrameIsReadClampedOrIgnoredAndAWindowOffEveryScreenComesBack)
{
    const QRect screen(0, 0, 1280, 1024);
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        QRect expected;
    };
    const Case cases[] = {
        { "nothing saved", std::nullopt, QRect(1280 - 320 - 24, 24, 320, 420) },
        { "too wide and too low", nlohmann::json { { "x", 10 }, { "y", 20 }, { "w", 1000 }, { "h", 100 } }, QRect(10, 20, 480, 360) },
        { "too narrow and too tall", nlohmann::json { { "x", 5.4 }, { "y", 6 }, { "w", 10 }, { "h", 5000 } }, QRect(5, 6, 280, 640) },
        { "no height", nlohmann::json { { "x", 10 }, { "y", 20 }, { "w", 300 } }, QRect(936, 24, 320, 420) },
        { "a width that is text", nlohmann::json { { "x", 10 }, { "y", 20 }, { "w", "wide" }, { "h", 400 } }, QRect(936, 24, 320, 420) },
        { "not a dictionary", nlohmann::json::array({ 1, 2, 3, 4 }), QRect(936, 24, 320, 420) },
    };
    for (const auto& item : cases)
        EXPECT_EQ(frame::initialFrame(item.stored, screen), item.expected) << item.name;
    EXPECT_EQ(frame::initialFrame(std::nullopt, std::nullopt), QRect(0, 0, 320, 420)) << "no screen";
    EXPECT_EQ(frame::savedFrame(frame::dictionary(QRect(7, 8, 300, 400))), QRect(7, 8, 300, 400));

    // A display that went away: the window keeps its size at the main screen's top right.
    EXPECT_EQ(frame::recentered(QRect(3000, 500, 300, 400), { screen }, screen), QRect(1280 - 300 - 24, 24, 300, 400));
    EXPECT_EQ(frame::recentered(QRect(1100, 500, 300, 400), { screen }, screen), std::nullopt) << "its centre is still on screen";
    EXPECT_EQ(frame::recentered(QRect(3000, 500, 300, 400), { screen, QRect(1280, 0, 1920, 1080) }, screen), std::nullopt);
}


// What the fake Ollama answers to a line: a reply streamed in two pieces,
// the second held back while the line's gate is closed.
struct ScriptedLine {
    std::string reply;
    std::shared_ptr<kiv::test::ChunkGate> gate;
    // The model's stream breaks after the first half, before its last line.
    bool cut { false };
};

std::string replyLine(const std::string& text, bool done)
{
    return nlohmann::json { { "model", kTestChatModel }, { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } }.dump() + "\n";
}

class WalkieTalkieDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_token = std::make_unique<kiv::test::ScopedEnv>("KIV_GATEWAY_TOKEN", "walkie-talkie-test-token");
        s_program = std::make_unique<ShellProgram>();
        launch();
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_token.reset();
    }

    static void launch()
    {
        auto& program = *s_program;
        auto& app = *program.app;
        ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&app] { return app.brainHost().brain() != nullptr; }));
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest& request) { return answer(request); });
        app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    }

    // The reply to the newest user line of the request; lines the test did
    // not script get a greeting.
    static kiv::test::ScriptedReply answer(const kiv::test::ReceivedRequest& request)
    {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::string lastUser;
        if (body.is_object() && body.contains("messages") && body["messages"].is_array())
            for (const auto& message : body["messages"])
                if (message.is_object() && message.value("role", "") == "user" && message.contains("content") && message["content"].is_string())
                    lastUser = message["content"].get<std::string>();
        ScriptedLine scripted { "Hello from the model.", nullptr };
        {
            std::lock_guard lock(s_scriptMutex);
            for (const auto& [line, script] : s_script)
                if (lastUser.find(line) != std::string::npos)
                    scripted = script;
        }
        const auto half = scripted.reply.size() / 2;
        if (scripted.cut)
            return { .status = 200,
                .headers = { { "Content-Type", "application/x-ndjson" } },
                .chunks = { { .bytes = replyLine(scripted.reply.substr(0, half), false) } },
                .ending = kiv::test::ReplyEnding::hangUp };
        return { .status = 200,
            .headers = { { "Content-Type", "application/x-ndjson" } },
            .chunks = { { .bytes = replyLine(scripted.reply.substr(0, half), false) },
                { .bytes = replyLine(scripted.reply.substr(half), true), .gate = scripted.gate } } };
    }
    static void script(const std::string& line, ScriptedLine reply)
    {
        std::lock_guard lock(s_scriptMutex);
        s_script[line] = std::move(reply);
    }
    static std::size_t chatRequests()
    {
        const auto requests = s_program->ollama.requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.target == "/api/chat"; }));
    }

    static KivDesktopApp& app() { return *s_program->app; }
    static WalkieTalkieController& controller() { return app().walkieTalkie().controller(); }
    static chat::ChatViewModel& session() { return controller().chatVM(); }
    static QQuickWindow& window() { return controller().window()->window(); }
    static QQuickItem* item(const char* name) { return findItem(&window(), name); }
    static defaults::UserDefaults& settings() { return app().core().settings; }
    static voice::VoiceEngine& engine() { return app().voice().parts().engine; }

    static void showWindow()
    {
        if (!controller().isVisible())
            controller().show();
        ASSERT_TRUE(waitFor([] { return window().isVisible() && window().opacity() == 1; }));
    }
    static void hideWindow()
    {
        controller().hide();
        ASSERT_TRUE(waitFor([] { return !window().isVisible(); }));
    }
    static void waitUntilAnswered()
    {
        ASSERT_TRUE(waitFor([] { return !session().isStreaming() && !session().messages().empty(); }));
    }
    static bool modesSayVisible(bool visible)
    {
        auto modes = gateway(app(), "GET", "/v1/companion/modes");
        return modes && nlohmann::json::parse(modes->body, nullptr, false).value("walkieTalkie", !visible) == visible;
    }
    static int conversationCount()
    {
        auto count = gateway(app(), "GET", "/v1/conversation/count");
        return count ? nlohmann::json::parse(count->body, nullptr, false).value("count", -1) : -1;
    }
    static bool logged(const std::string& text)
    {
        const auto& entries = app().chrome().logCapture().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text.contains(QString::fromStdString(text)); });
    }
    static void typeText(const char* text)
    {
        for (const char* at = text; *at; ++at)
            QTest::keyClick(&window(), *at);
    }
    static void pressOnXServer(const char* combination) { ASSERT_EQ(QProcess::execute("xdotool", { "key", combination }), 0); }

    static inline std::unique_ptr<kiv::test::ScopedEnv> s_token;
    static inline std::unique_ptr<ShellProgram> s_program;
    static inline std::mutex s_scriptMutex;
    static inline std::map<std::string, ScriptedLine> s_script;
};

TEST_F(WalkieTalkieDesktopTest, TheHotKeyOnTheXServerAndTheMenuEntryShowAndHideTheWindowAtTheTopRight)
{
    ASSERT_NE(controller().window(), nullptr) << "installed at launch";
    ASSERT_TRUE(controller().hasHotKey());
    EXPECT_FALSE(window().isVisible());

    pressOnXServer("super+shift+z");
    ASSERT_TRUE(waitFor([] { return controller().isVisible() && window().isVisible(); }));
    const auto screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window().geometry(), QRect(screen.x() + screen.width() - 320 - 24, screen.y() + 24, 320, 420));
    EXPECT_TRUE(window().flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window().flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(modesSayVisible(true));
    EXPECT_FALSE(logged("[WT] show()")) << "the window's frame is the developer's business, not the log's";

    pressOnXServer("super+shift+z");
    ASSERT_TRUE(waitFor([] { return !window().isVisible(); }));
    EXPECT_FALSE(controller().isVisible());
    EXPECT_TRUE(modesSayVisible(false));

    // The application menu's combination, pressed in the main window.
    auto& menu = app().chrome().menuBar();
    EXPECT_TRUE(menu.walkieTalkieAvailable());
    auto* main = s_program->mainWindow();
    main->requestActivate();
    ASSERT_TRUE(waitFor([main] { return QGuiApplication::focusWindow() == main; }));
    QTest::keyClick(main, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([] { return window().isVisible(); }));
    EXPECT_EQ(menu.walkieTalkieLabel(), "Hide Walkie-Talkie");
    menu.toggleWalkieTalkie();
    ASSERT_TRUE(waitFor([] { return !window().isVisible(); }));
}

TEST_F(WalkieTalkieDesktopTest, TypedLinesGoToTheDaysConversationWhichTheNextShowThatDayReloads)
{
    // A new day: every show clears the session until something is sent.
    (void)settings().setString(WalkieTalkieController::kLastThreadDayKey, "2001-01-01");
    session().injectUserTurn("left over from yesterday", std::nullopt, std::nullopt, "desktop", {});
    showWindow();
    EXPECT_TRUE(session().messages().empty());
    EXPECT_TRUE(item("kiv.walkieTalkie.placeholder")->isVisible());
    EXPECT_EQ(item("kiv.walkieTalkie.placeholder")->property("text").toString(), "Talk to your agent without leaving your work.");
    hideWindow();
    session().injectUserTurn("still yesterday", std::nullopt, std::nullopt, "desktop", {});
    showWindow();
    EXPECT_TRUE(session().messages().empty()) << "the day is stamped only by a send";

    const int before = conversationCount();
    window().requestActivate();
    ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == &window() && item("kiv.walkieTalkie.field")->hasActiveFocus(); }));
    typeText("hello");
    EXPECT_EQ(controller().input().text(), "hello");
    EXPECT_TRUE(item("kiv.walkieTalkie.send")->isEnabled());
    QTest::keyClick(&window(), Qt::Key_Return);
    EXPECT_EQ(controller().input().text(), "");
    waitUntilAnswered();
    ASSERT_TRUE(waitFor([] { return item("kiv.walkieTalkie.bubble")->isVisible(); }));
    EXPECT_EQ(item("kiv.walkieTalkie.reply")->property("text").toString(), "Hello from the model.");
    EXPECT_FALSE(item("kiv.walkieTalkie.placeholder")->isVisible());
    EXPECT_EQ(settings().stringForKey(WalkieTalkieController::kLastThreadDayKey), time::localDayString(time::Clock::now()));
    EXPECT_EQ(settings().stringForKey(WalkieTalkieController::kLastThreadIDKey), session().conversationId().text());
    ASSERT_TRUE(waitFor([&] { return conversationCount() == before + 1; })) << conversationCount();

    typeText("and again");
    QTest::keyClick(&window(), Qt::Key_Return);
    waitUntilAnswered();
    ASSERT_EQ(session().messages().size(), 4u);
    EXPECT_EQ(conversationCount(), before + 1) << "the second line joins the day's conversation";

    // The same day: the window finds the conversation again, even after
    // the session moved on to another.
    hideWindow();
    const auto today = session().conversationId();
    session().clearChat();
    showWindow();
    ASSERT_TRUE(waitFor([&] { return session().conversationId() == today && session().messages().size() == 4; }));
    EXPECT_EQ(session().messages()[2].content, "and again");
    hideWindow();
}

TEST_F(WalkieTalkieDesktopTest, AwaitedRelaysAreSentOneAfterTheOtherAndEachGetsItsOwnReply)
{
    auto gate = std::make_shared<kiv::test::ChunkGate>();
    script("first question", { "The first answer.", gate });
    script("second question", { "The second answer.", nullptr });
    const auto requestsBefore = chatRequests();
    std::optional<std::optional<brain::RelayedReply>> first, second;
    controller().relayUserTextAndAwaitReply("  first question \n", std::nullopt, std::nullopt, "ios", [&](auto reply) { first = reply; });
    controller().relayUserTextAndAwaitReply("second question", std::nullopt, std::nullopt, "ios", [&](auto reply) { second = reply; });

    // The first reply is held half-way: the second line waits unsent.
    ASSERT_TRUE(waitFor([&] {
        const auto& messages = session().messages();
        return !messages.empty() && messages.back().content == "The firs";
    }));
    EXPECT_EQ(chatRequests(), requestsBefore + 1);
    const auto& messages = session().messages();
    EXPECT_TRUE(std::none_of(messages.begin(), messages.end(), [](const auto& m) { return m.content == "second question"; }));
    EXPECT_FALSE(first.has_value());

    gate->open();
    ASSERT_TRUE(waitFor([&] { return first.has_value() && second.has_value(); }));
    EXPECT_EQ(*first, std::optional(brain::RelayedReply { "The first answer." }));
    EXPECT_EQ(*second, std::optional(brain::RelayedReply { "The second answer." }));
    EXPECT_EQ(chatRequests(), requestsBefore + 2);

    // An empty line is dropped and answered with nothing at once.
    std::optional<std::optional<brain::RelayedReply>> blank;
    controller().relayUserTextAndAwaitReply(" \n ", std::nullopt, std::nullopt, "ios", [&](auto reply) { blank = reply; });
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(*blank, std::nullopt);
}

TEST_F(WalkieTalkieDesktopTest, TheGatewaysRelayReturnsTheReplyAndTheWindowShowsBothTurns)
{
    script("what is on the list", { "Milk and bread.", nullptr });
    showWindow();
    const auto userID = Uuid::random();
    auto answered = gateway(app(), "POST", "/v1/walkie-talkie/relay",
        nlohmann::json { { "text", "what is on the list" }, { "message_id", userID.text() } }.dump());
    ASSERT_TRUE(answered && answered->status == 200) << (answered ? answered->body : answered.error().message);
    const auto body = nlohmann::json::parse(answered->body, nullptr, false);
    EXPECT_EQ(body.value("assistant_reply", ""), "Milk and bread.") << answered->body;

    const auto& messages = session().messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2].content, "what is on the list");
    EXPECT_EQ(messages[messages.size() - 2].id, userID) << "the phone's own id";
    EXPECT_EQ(messages.back().content, "Milk and bread.");
    EXPECT_EQ(messages.back().id.text(), body.value("assistant_id", ""));
    ASSERT_TRUE(waitFor([] { return item("kiv.walkieTalkie.reply")->property("text").toString() == "Milk and bread."; }));

    // The phone's own turns, echoed and mirrored.
    auto& slots = app().core().desktopMode;
    auto echoes = std::async(std::launch::async, [&slots] {
        auto hooks = slots.slots();
        hooks.mirrorIOSExchange({ { std::nullopt, "not mirrored while the mirror is off" }, brain::MirroredLine { std::nullopt, "nor this" } });
        hooks.echoWalkieTalkieExchange({ { std::nullopt, "typed on the phone" }, brain::MirroredLine { std::nullopt, "answered by the coding agent" } });
    });
    echoes.wait();
    ASSERT_TRUE(waitFor([] { return session().messages().back().content == "answered by the coding agent"; }));
    EXPECT_EQ(session().messages().back().agentName, std::optional<std::string>("CC"));
    EXPECT_EQ(session().messages()[session().messages().size() - 2].content, "typed on the phone");
    hideWindow();
}

// A model's reply cut off mid-way reaches the phone as a failure, with what
// was said apart from it, never as the reply.
TEST_F(WalkieTalkieDesktopTest, ARelayedReplyCutOffReachesThePhoneAsAFailure)
{
    script("how is the weather", { "Sunny all day long.", nullptr, true });
    showWindow();
    auto answered = gateway(app(), "POST", "/v1/walkie-talkie/relay", nlohmann::json { { "text", "how is the weather" } }.dump());
    ASSERT_TRUE(answered && answered->status == 200) << (answered ? answered->body : answered.error().message);
    const auto body = nlohmann::json::parse(answered->body, nullptr, false);
    EXPECT_EQ(body.value("ok", true), false) << answered->body;
    EXPECT_FALSE(body.value("error", "").empty()) << answered->body;
    EXPECT_FALSE(body.value("fix", "").empty()) << answered->body;
    EXPECT_FALSE(body.contains("assistant_reply")) << answered->body;
    EXPECT_EQ(body.value("partial_reply", ""), "Sunny all") << answered->body;
    hideWindow();
}

// A line relayed to the active agent on a cloud model, behind the user's
// proxy answering 502 in place of the Messages API: the phone is told the
// failure, naming the proxy and its answer, never an empty reply.
TEST_F(WalkieTalkieDesktopTest, BehindAProxyAnswering502ALineRelayedToACloudModelReachesThePhoneAsAFailureNamingTheProxy)
{
    std::vector<kiv::test::ReceivedRequest> asked;
    const auto proxyURL = behindRefusingProxy(kiv::test::refusingProxyCases().at(0), &asked, { { "ANTHROPIC_API_KEY", "sk-ant-key-of-this-test" } });
    if (!proxyURL) {
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& request) { return request.target == "api.anthropic.com:443"; }))
            << "the Messages API was not asked for through the proxy";
        return;
    }
    const auto agent = app().hosts().parts().services.activeAgent().selectedAgentID();
    auto changed = gateway(app(), "PUT", "/v1/agents/" + agent, nlohmann::json { { "preferredModel", "claude-sonnet-4-6" } }.dump());
    ASSERT_TRUE(changed && changed->status == 200) << (changed ? changed->body : changed.error().message);
    showWindow();
    auto answered = gateway(app(), "POST", "/v1/walkie-talkie/relay", nlohmann::json { { "text", "when is high tide" } }.dump());
    ASSERT_TRUE(answered && answered->status == 200) << (answered ? answered->body : answered.error().message);
    const auto body = nlohmann::json::parse(answered->body, nullptr, false);
    EXPECT_EQ(body.value("ok", true), false) << answered->body;
    const auto error = body.value("error", "");
    EXPECT_TRUE(error.contains("the proxy " + *proxyURL) && error.contains("502")) << answered->body;
    EXPECT_FALSE(body.contains("assistant_reply")) << answered->body;
    hideWindow();
}

TEST_F(WalkieTalkieDesktopTest, TheMirrorFromTheGatewayMutesBothAndAttachingPutsTheFileNameFirst)
{
    auto updated = gateway(app(), "PUT", "/v1/companion/modes", R"({"iosMirror":true})");
    ASSERT_TRUE(updated && updated->status == 200) << (updated ? updated->body : updated.error().message);
    EXPECT_EQ(nlohmann::json::parse(updated->body, nullptr, false).value("iosMirror", false), true) << updated->body;
    ASSERT_TRUE(waitFor([] { return controller().isPhoneMirrorActive(); }));
    EXPECT_TRUE(engine().isMuted());
    EXPECT_TRUE(engine().isMicMuted());
    // Mirrored phone turns now land in the window's session.
    app().core().desktopMode.slots().mirrorIOSExchange({ { std::nullopt, "what did the phone ask" }, brain::MirroredLine { std::nullopt, "a reply the phone got" } });
    EXPECT_EQ(session().messages().back().content, "a reply the phone got");
    EXPECT_EQ(session().messages()[session().messages().size() - 2].content, "what did the phone ask");

    updated = gateway(app(), "PUT", "/v1/companion/modes", R"({"iosMirror":false})");
    ASSERT_TRUE(updated && updated->status == 200);
    ASSERT_TRUE(waitFor([] { return !controller().isPhoneMirrorActive(); }));
    EXPECT_FALSE(engine().isMuted());
    EXPECT_FALSE(engine().isMicMuted());

    // The attach button opens its dialog, made at the first click; the
    // file chosen there goes in front of the line.
    showWindow();
    EXPECT_EQ(window().findChild<QObject*>("kiv.walkieTalkie.attachDialog"), nullptr);
    auto* attach = item("kiv.walkieTalkie.attach");
    QTest::mouseClick(&window(), Qt::LeftButton, {}, attach->mapToScene({ attach->width() / 2, attach->height() / 2 }).toPoint());
    auto* dialog = window().findChild<QObject*>("kiv.walkieTalkie.attachDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Attach");
    // It opens in the person's home folder, not where the program started.
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
    EXPECT_NE(QDir::homePath(), QDir::currentPath()) << "the test cannot tell the two folders apart";
    const auto notes = s_program->home.path() + "/notes.txt";
    ASSERT_TRUE(base::writeFileAtomically(notes, "Buy milk"));
    controller().input().setText("hello");
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(QString::fromStdString(notes)));
    QMetaObject::invokeMethod(dialog, "accepted");
    QMetaObject::invokeMethod(dialog, "close");
    EXPECT_EQ(controller().input().text(), "[file: notes.txt] hello");
    controller().input().setText("");
    controller().attachFile("file:///tmp/plan.md");
    EXPECT_EQ(controller().input().text(), "[file: plan.md] ");
    controller().input().setText("   ");
    EXPECT_FALSE(item("kiv.walkieTalkie.send")->isEnabled()) << "only spaces";
    controller().input().setText("");
}

TEST_F(WalkieTalkieDesktopTest, TheMuteButtonMutesBothEscapeOrCtrlWClosesAndMutesAndCtrlPeriodLeavesTheWindowOpen)
{
    showWindow();
    auto& shim = controller().voice();
    engine().setMuted(false);
    engine().setMicMuted(true);
    ASSERT_TRUE(waitFor([&] { return shim.isMicMuted() && !shim.isSpeakerMuted(); }));
    auto* mute = item("kiv.walkieTalkie.mute");
    EXPECT_EQ(mute->property("symbol").toString(), "speaker.wave.2.fill") << "one mute alone counts as not muted";
    EXPECT_EQ(mute->property("help").toString(), "Mute audio (mic + speaker)");
    QTest::mouseClick(&window(), Qt::LeftButton, {}, mute->mapToScene({ mute->width() / 2, mute->height() / 2 }).toPoint());
    ASSERT_TRUE(waitFor([&] { return shim.isMicMuted() && shim.isSpeakerMuted(); }));
    EXPECT_EQ(mute->property("symbol").toString(), "speaker.slash.fill");
    EXPECT_EQ(mute->property("help").toString(), "Unmute audio (mic + speaker)");
    QTest::mouseClick(&window(), Qt::LeftButton, {}, mute->mapToScene({ mute->width() / 2, mute->height() / 2 }).toPoint());
    ASSERT_TRUE(waitFor([&] { return !shim.isMicMuted() && !shim.isSpeakerMuted(); }));

    window().requestActivate();
    ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == &window(); }));
    QTest::keyClick(&window(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_TRUE(controller().isVisible());
    EXPECT_FALSE(engine().isMuted());
    for (auto [key, modifiers] : { std::pair { Qt::Key_Escape, Qt::KeyboardModifiers {} }, std::pair { Qt::Key_W, Qt::KeyboardModifiers { Qt::ControlModifier } } }) {
        showWindow();
        engine().setMuted(false);
        engine().setMicMuted(false);
        window().requestActivate();
        ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == &window(); }));
        QTest::keyClick(&window(), key, modifiers);
        EXPECT_FALSE(controller().isVisible());
        EXPECT_TRUE(engine().isMuted());
        EXPECT_TRUE(engine().isMicMuted());
        ASSERT_TRUE(waitFor([] { return !window().isVisible(); }));
    }
}

TEST_F(WalkieTalkieDesktopTest, ABurstOfMovesIsSavedOnceAQuarterSecondAfterTheLast)
{
    showWindow();
    int writes = 0;
    auto watch = settings().observeKey(WalkieTalkieWindow::kFrameKey, [&writes] { ++writes; });
    const auto size = window().size();
    // Each move as the X server reports it back, 200 ms apart.
    QSignalSpy moves(&window(), &QWindow::xChanged);
    for (int step = 1; step <= 3; ++step) {
        const QPoint origin(100 + 20 * step, 120 + 10 * step);
        const auto reported = moves.count();
        window().setPosition(origin);
        ASSERT_TRUE(waitFor([&] { return moves.count() > reported && window().position() == origin; }));
        s_program->clock.advance(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(writes, 0);
    s_program->clock.advance(std::chrono::milliseconds(49));
    EXPECT_EQ(writes, 0);
    s_program->clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(frame::savedFrame(settings().dictionaryForKey(WalkieTalkieWindow::kFrameKey)), QRect(QPoint(160, 150), size));
    s_program->clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(writes, 1);

    // Shown with its centre on no screen, it comes back to the top right.
    hideWindow();
    window().setPosition(-5000, -5000);
    ASSERT_TRUE(waitFor([] { return window().position() == QPoint(-5000, -5000); }));
    showWindow();
    const auto screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window().position(), QPoint(screen.x() + screen.width() - size.width() - 24, screen.y() + 24));
    hideWindow();
}

TEST_F(WalkieTalkieDesktopTest, RoutedToTheCodingAgentALineIsSentNormallyUntilAnInstanceIsReadyThenCCAnswers)
{
    (void)settings().setBool(brain::routeToCCKey, true);
    script("plan the trip", { "Here is a plan.", nullptr });
    controller().relayUserText("plan the trip");
    waitUntilAnswered();
    EXPECT_EQ(session().messages().back().content, "Here is a plan.") << "no coding agent is ready";

    kiv::test::TestHttpServer instance;
    instance.reply("GET", "/ping", { .status = 200, .body = R"({"ok":true})" });
    auto registered = gateway(app(), "POST", "/v1/mainline/instances/register",
        nlohmann::json { { "instance_id", "cc-walkie" }, { "name", "test agent" }, { "host", "127.0.0.1" }, { "port", instance.port() } }.dump());
    ASSERT_TRUE(registered && registered->status == 201) << (registered ? registered->body : registered.error().message);
    const auto secret = nlohmann::json::parse(registered->body).at("instance_secret").get<std::string>();
    const auto& tools = app().brainHost().brain()->context().foreman->harnessTools;
    ASSERT_TRUE(waitFor([&] { return tools->zuraziruReady(); }, std::chrono::seconds(40)));

    const auto before = session().messages().size();
    controller().relayUserText("build the page");
    ASSERT_EQ(session().messages().size(), before + 1);
    EXPECT_EQ(session().messages().back().content, "build the page");
    EXPECT_TRUE(session().isStreaming()) << "waiting for the coding agent";
    ASSERT_TRUE(waitFor([] { return controller().showsWhimsy(); }));

    nlohmann::json task;
    ASSERT_TRUE(waitFor([&] {
        auto pending = gateway(app(), "GET", "/v1/mainline/tasks/pending?instance_id=cc-walkie");
        auto listed = pending ? nlohmann::json::parse(pending->body, nullptr, false) : nlohmann::json();
        if (!listed.is_object() || listed.value("count", 0) != 1)
            return false;
        task = listed["tasks"][0];
        return true;
    }));
    EXPECT_EQ(task["caller_agent"], "wt-voice");
    const auto id = task["id"].get<std::string>();
    auto claimed = gateway(app(), "POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=cc-walkie", id), "", secret);
    ASSERT_TRUE(claimed && claimed->status == 200) << (claimed ? claimed->body : claimed.error().message);
    auto done = gateway(app(), "POST", fmt::format("/v1/mainline/tasks/{}/result", id), R"({"result":"The page is built."})", secret);
    ASSERT_TRUE(done && done->status == 200) << (done ? done->body : done.error().message);

    ASSERT_TRUE(waitFor([&] { return session().messages().size() == before + 2 && !session().isStreaming(); }));
    EXPECT_EQ(session().messages().back().content, "The page is built.");
    EXPECT_EQ(session().messages().back().agentName, std::optional<std::string>("CC"));

    // A line typed into the window reads the same routing as a relayed one.
    showWindow();
    window().requestActivate();
    ASSERT_TRUE(waitFor([] { return QGuiApplication::focusWindow() == &window() && item("kiv.walkieTalkie.field")->hasActiveFocus(); }));
    typeText("Fix the failing build in this folder.");
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        auto pending = gateway(app(), "GET", "/v1/mainline/tasks/pending?instance_id=cc-walkie");
        auto listed = pending ? nlohmann::json::parse(pending->body, nullptr, false) : nlohmann::json();
        if (!listed.is_object() || listed.value("count", 0) != 1)
            return false;
        task = listed["tasks"][0];
        return true;
    })) << "the typed line did not reach the coding agent";
    EXPECT_EQ(task["prompt"], "Fix the failing build in this folder.");
    const auto typedID = task["id"].get<std::string>();
    claimed = gateway(app(), "POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=cc-walkie", typedID), "", secret);
    ASSERT_TRUE(claimed && claimed->status == 200) << (claimed ? claimed->body : claimed.error().message);
    done = gateway(app(), "POST", fmt::format("/v1/mainline/tasks/{}/result", typedID), R"({"result":"The build passes."})", secret);
    ASSERT_TRUE(done && done->status == 200) << (done ? done->body : done.error().message);
    ASSERT_TRUE(waitFor([&] { return session().messages().back().content == "The build passes." && !session().isStreaming(); }));
    hideWindow();
    (void)settings().setBool(brain::routeToCCKey, false);
}

TEST_F(WalkieTalkieDesktopTest, ThePictureInGlass)
{
    auto& theme = app().shell().parts().theme;
    theme.setThemeMode(theme::ThemeMode::glass);
    script("what does the walkie-talkie look like", { "A small window that floats above your work, with my orb on top.", nullptr });
    showWindow();
    controller().relayUserText("what does the walkie-talkie look like");
    waitUntilAnswered();
    controller().input().setText("Thanks!");
    QTest::mouseMove(&window(), QPoint(window().width() / 2, window().height() / 2));
    ASSERT_TRUE(waitFor([] { return item("kiv.walkieTalkie.bubble")->isVisible() && !item("kiv.walkieTalkie.mute")->property("hovered").toBool(); }));
    QDir().mkpath("screenshots");
    const auto picture = window().grabWindow();
    EXPECT_TRUE(picture.save("screenshots/walkie-talkie-glass.png"));
    // And as the X server shows it, above the main window.
    s_program->mainWindow()->raise();
    window().raise();
    ASSERT_TRUE(waitForFrame(&window()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save("screenshots/walkie-talkie-on-screen.png"));
    controller().input().setText("");
    hideWindow();
    theme.setThemeMode(theme::ThemeMode::black);
}

// Last: it relaunches the program on the same folders.
TEST_F(WalkieTalkieDesktopTest, AfterARelaunchATooLargeSavedFrameIsClampedAndACombinationHeldElsewhereIsLoggedOnce)
{
    (void)settings().setObject(WalkieTalkieWindow::kFrameKey, nlohmann::json { { "x", 60 }, { "y", 80 }, { "w", 1000 }, { "h", 100 } });
    // Command+Control+X, while another X client holds every key with Super+Control.
    (void)settings().setInteger(WalkieTalkieController::kHotKeyCodeKey, 7);
    (void)settings().setInteger(WalkieTalkieController::kHotKeyModifiersKey, StoredHotKey::kCommand | StoredHotKey::kControl);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> other(xcb_connect(nullptr, nullptr), xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(other.get()), 0);
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(other.get())).data->root;
    std::unique_ptr<xcb_generic_error_t, void (*)(void*)> refused(xcb_request_check(other.get(),
        xcb_grab_key_checked(other.get(), 1, root, XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL, XCB_GRAB_ANY, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)), std::free);
    ASSERT_EQ(refused, nullptr);

    s_program->relaunch();
    launch();
    ASSERT_NE(controller().window(), nullptr);
    EXPECT_EQ(controller().window()->frame(), QRect(60, 80, 480, 360));
    EXPECT_FALSE(controller().hasHotKey());
    const std::string line = "the global hot key could not be taken (the X server refused the grab";
    ASSERT_TRUE(waitFor([&] { return logged(line); }));
    const auto& entries = app().chrome().logCapture().entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text.contains(QString::fromStdString(line)); }), 1);
    EXPECT_TRUE(logged("); Ctrl+Shift+W in a Kiv window, the title bar's menu and the bar's Walkie-Talkie slot still show it"));
    // The bar's slot still shows and hides it.
    app().workbench().bar()->dispatch("walkieTalkie");
    EXPECT_TRUE(controller().isVisible());
    app().workbench().bar()->dispatch("walkieTalkie");
    EXPECT_FALSE(controller().isVisible());
}

} // namespace
} // namespace kiv::desktop::test
