// The desktop program over what a person does with it in time: the agent
// they chose is still theirs after a restart, the application's shortcuts
// keep working once a second window was opened and closed, a cloud turn's
// cost shows under "This Chat", and a warning of the brain reads as one in
// the Logs window. Each runs the whole program on folders of its own, with
// fake model servers speaking their real protocols.

#include "DesktopTestSupport.h"

#include "../KivBrainTests/MessagesAPIWire.h"
#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBase/Scheduler.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Chrome/LogViewerModel.h"
#include "KivDesktop/Chrome/TitleBarAccessory.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUsage/UsageStore.h"
#include "KivUserDefaults/UserDefaults.h"
#include "RunningDesktop.h"

#include <QPointer>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

namespace wire = brain::test::messages;

std::vector<QQuickWindow*> visibleMainWindows()
{
    std::vector<QQuickWindow*> windows;
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == "kiv.main" && window->isVisible())
            windows.push_back(qobject_cast<QQuickWindow*>(window));
    return windows;
}

// Keys go to the window that has the focus, as they do for a person.
bool focus(QQuickWindow* window)
{
    window->requestActivate();
    return waitFor([window] { return QGuiApplication::focusWindow() == window; });
}

std::string settingsFile(const kiv::test::TempDir& home)
{
    return home.path() + "/config/ai.qavo.Kiv.json";
}

// An agent of the user's, as the Agents app stores it.
void writeAgent(const kiv::test::TempDir& home, std::string_view id, std::string_view model)
{
    nlohmann::json agent { { "id", id }, { "displayName", id }, { "description", "" }, { "voice", "v" }, { "preferredModel", model },
        { "personaPrompt", "You help." }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", "foreground" } };
    EXPECT_TRUE(base::createDirectories(home.path() + "/data/agents"));
    EXPECT_TRUE(base::writeFileAtomically(home.path() + "/data/agents/" + std::string(id) + ".json", agent.dump()));
}

TEST(DesktopRelaunchTest, TheChosenAgentIsKeptThoughAnotherAgentSortsBeforeIt)
{
    application();
    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    writeAgent(home, "ada", "qwen3:8b");
    writeAgent(home, "bo", "qwen3:8b");
    std::string chosen;
    {
        auto app = launchDesktop(desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl() }));
        auto& registry = app->hosts().parts().services.agentRegistry();
        ASSERT_TRUE(waitFor([&] { return registry.selected().has_value(); }));
        // The gateway lists the agents by id; the person picks one that is
        // neither the first listed nor the one a first start selects.
        const auto agents = registry.agents();
        ASSERT_GE(agents.size(), 2u);
        for (auto agent = agents.rbegin(); agent != agents.rend() && chosen.empty(); ++agent)
            if (agent->id != agents.front().id && agent->id != agents::ActiveAgentState::defaultAgentID)
                chosen = agent->id;
        ASSERT_FALSE(chosen.empty()) << "no agent besides the first and the default";
        ASSERT_LT(agents.front().id, chosen);
        for (const auto& agent : agents)
            if (agent.id == chosen)
                registry.select(agent);
        ASSERT_EQ(registry.selected()->id, chosen);
    }

    auto app = launchDesktop(desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl() }));
    auto& services = app->hosts().parts().services;
    ASSERT_TRUE(waitFor([&] { return services.agentRegistry().selected().has_value(); }));
    EXPECT_EQ(services.agentRegistry().selected()->id, chosen);
    EXPECT_EQ(services.activeAgent().selectedAgentID(), chosen);
    EXPECT_EQ(defaults::UserDefaults(settingsFile(home)).stringForKey(agents::ActiveAgentState::selectedIDKey), chosen);
}

TEST(DesktopShortcutsTest, CtrlQQuitsAfterASecondWindowWasOpenedAndClosed)
{
    application();
    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    ManualScheduler clock;
    auto app = launchDesktop(desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .clock = &clock }));
    ASSERT_TRUE(waitFor([&] { return app->brainHost().isRunning(); }));
    auto& appHost = app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID().has_value(); }));
    auto windows = visibleMainWindows();
    ASSERT_EQ(windows.size(), 1u);
    auto* first = windows.front();

    // While the canvas is in front its chrome bar owns Ctrl+N, so once the
    // launch has settled the person brings Chats forward (a click on its
    // dock tile) first.
    clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }));
    appHost.open(QStringLiteral("kiv.chats"));
    ASSERT_EQ(appHost.activeAppID(), "kiv.chats");
    // The chrome bar and its own Ctrl+N go with the canvas.
    ASSERT_TRUE(waitFor([&] { return first->findChildren<QObject*>(QStringLiteral("kiv.chromeBar.newShortcut")).isEmpty(); }));
    ASSERT_TRUE(focus(first));
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().size() == 2u; }));
    QPointer<QQuickWindow> second;
    for (auto* window : visibleMainWindows())
        if (window != first)
            second = window;
    ASSERT_TRUE(second);

    // With two windows, the workbench toggle acts on the focused one.
    ASSERT_TRUE(focus(second));
    const auto& entries = app->shell().parts().windows.entries();
    DesktopState* secondState = nullptr;
    for (const auto& entry : entries)
        if (entry.window == second.data())
            secondState = entry.desktopState;
    ASSERT_NE(secondState, nullptr);
    bool shown = secondState->isWorkbenchVisible();
    QTest::keyClick(second.data(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(secondState->isWorkbenchVisible(), shown);

    // The title bar's close button closes it; the window and what it owned go.
    second->close();
    ASSERT_TRUE(waitFor([&] { return second.isNull(); }));
    EXPECT_EQ(entries.size(), 1u);

    ASSERT_TRUE(focus(first));
    QTest::keyClick(first, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(app->brainHost().waitUntilIdle(std::chrono::milliseconds(0))) << "Ctrl+Q did not quit";
    EXPECT_FALSE(fetch({ .url = localURL(app->brainHost().port(), "/v1/health") })) << "the gateway still answers";
}

constexpr std::string_view kCloudAgent = "scout";
constexpr std::string_view kCloudModel = "claude-sonnet-4-6";

// A desktop whose active agent answers through the cloud Messages API (a
// fake on a TLS socket of its own), each reply billed 1000 tokens in and
// 500 out: $0.0105 at the model's rates.
class CloudDesktop {
public:
    CloudDesktop()
    {
        application();
        messages.reply("POST", std::string(wire::messagesPath),
            { 200, { { "Content-Type", "text/event-stream" } },
                wire::messageStart(1000) + wire::textBlock(0, { "Try Beacon." }) + wire::messageEnd("end_turn", 500) });
        writeAgent(home, kCloudAgent, kCloudModel);
        defaults::UserDefaults settings(settingsFile(home));
        (void)settings.setBool(agents::ActiveAgentState::velloResetKey, true);
        (void)settings.setString(agents::ActiveAgentState::selectedIDKey, kCloudAgent);
        auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl() });
        options.modelEndpoints->messagesAPI = brain::AnthropicClientOptions { messages.url(wire::messagesPath), messages.caFile() };
        app = launchDesktop(std::move(options));
    }

    kiv::test::ScopedEnv key { "ANTHROPIC_API_KEY", "sk-desktop-cost-test" };
    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    kiv::test::TestHttpServer messages { kiv::test::Transport::tls };
    std::unique_ptr<KivDesktopApp> app;
};

TEST(DesktopChatCostTest, EachCloudTurnAddsToThisChatsCostAndANewChatStartsAtZero)
{
    CloudDesktop desktop;
    auto& app = *desktop.app;
    ASSERT_TRUE(waitFor([&] { return app.brainHost().isRunning(); }));
    auto& registry = app.hosts().parts().services.agentRegistry();
    ASSERT_TRUE(waitFor([&] { return registry.selected().has_value(); }));
    ASSERT_EQ(registry.selected()->id, kCloudAgent);
    auto& accessory = app.chrome().titleBarAccessory();
    accessory.chooseCostWindow(QStringLiteral("This Chat"));
    EXPECT_EQ(accessory.costHelp(), "This Chat cost");
    ASSERT_TRUE(waitFor([&] { return accessory.costLabel() == "$0.0000"; })) << accessory.costLabel().toStdString();

    auto session = app.windows().chatSession();
    auto& send = *app.windows().sendPath();
    send.handleSend("Suggest a name for a lighthouse keeper's cat, please.", {});
    EXPECT_TRUE(waitFor([&] { return accessory.costLabel() == "$0.0105"; })) << accessory.costLabel().toStdString();
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    send.handleSend("And one for its sister, who lives on the mainland?", {});
    EXPECT_TRUE(waitFor([&] { return accessory.costLabel() == "$0.0210"; })) << accessory.costLabel().toStdString();
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    ASSERT_EQ(desktop.messages.requests().size(), 2u);
    // The ledger counts both paid calls under the conversation's id.
    EXPECT_NEAR(app.core().shared->usage->totalCost(std::string_view(session->conversationId().text())), 0.021, 1e-9);

    session->clearChat();
    EXPECT_TRUE(waitFor([&] { return accessory.costLabel() == "$0.0000"; })) << accessory.costLabel().toStdString();
}

TEST(DesktopLogsTest, ABrainWarningReadsAsAWarningInTheLogsWindow)
{
    application();
    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    auto app = launchDesktop(desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl() }));
    ASSERT_TRUE(waitFor([&] { return app->brainHost().isRunning(); }));
    auto* logs = app->showLogs();
    ASSERT_NE(logs, nullptr);
    auto* viewer = qobject_cast<LogViewerModel*>(logs->property("viewer").value<QObject*>());
    ASSERT_NE(viewer, nullptr);

    // A phone sends a turn in a role no model answers: the brain refuses it,
    // the caller's fault, in an info line.
    http::HttpRequest turn { .method = "POST",
        .url = localURL(app->brainHost().port(), "/v1/chat/stream"),
        .body = R"({"client":"ios","messages":[{"role":"narrator","content":"Tell me about the sea."}]})" };
    turn.headers.add("Content-Type", "application/json");
    auto refused = fetch(turn);
    ASSERT_TRUE(refused) << refused.error().message;
    EXPECT_EQ(refused->status, 400) << refused->body;

    auto levelRole = viewer->roleNames().key("level");
    auto levelOf = [&](QStringView wanted) -> QString {
        for (int row = 0; row < viewer->rowCount(); ++row) {
            auto index = viewer->index(row, 0);
            if (viewer->data(index, Qt::DisplayRole).toString().contains(wanted))
                return viewer->data(index, levelRole).toString();
        }
        return {};
    };
    ASSERT_TRUE(waitFor([&] { return !levelOf(u"[Brain.INFO] [ChatStream] turn refused").isEmpty(); }));
    EXPECT_EQ(levelOf(u"[Brain.INFO] [ChatStream] turn refused"), "info");
    // The model server this test holds answers 404 to every call, its model
    // list too: the brain warns that what answers there is not Ollama.
    constexpr auto serverDown = u"[Brain.WARN] [Ollama] Kiv cannot use the local model server: ";
    ASSERT_TRUE(waitFor([&] { return !levelOf(serverDown).isEmpty(); }));
    EXPECT_EQ(levelOf(serverDown), "warning");
    // A line written at info level beside it reads as such.
    ASSERT_TRUE(waitFor([&] { return !levelOf(u"[Brain.INFO] [Gateway] Brain online").isEmpty(); }));
    EXPECT_EQ(levelOf(u"[Brain.INFO] [Gateway] Brain online"), "info");
    logs->close();
}

} // namespace
} // namespace kiv::desktop::test
