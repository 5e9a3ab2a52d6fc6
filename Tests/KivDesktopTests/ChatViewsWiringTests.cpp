// The chat views as the desktop's engine makes them: build notices on the
// default centre reach a pipeline, the install cards reach the running
// brain's creative installer and follow its phases, and a failed tool's chip
// tells why.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "../KivBrainTests/FakeOllamaChat.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/MessageSendPath.h"

#include "KivChatViews/ChatViewsEnvironment.h"
#include "RunningDesktop.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kiv::desktop::test {
namespace {

TEST(ChatViewsWiringTest, TheDesktopsChatViewsHearBuildNoticesAndDriveTheBrainsInstaller)
{
    application();
    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    auto options = desktopOptions({ .root = home.path(), .modelServer = ollama.baseUrl(), .ownHome = false });
    auto app = launchDesktop(std::move(options));
    ASSERT_TRUE(waitFor([&] { return app->brainHost().isRunning() || app->brainHost().startupError(); }));

    auto& engine = app->core().engine;
    engine.addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kiv.Chat\nQtObject { property var views: ChatViews }", QUrl());
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    auto* views = qobject_cast<chat::ChatViewsEnvironment*>(qvariant_cast<QObject*>(probe->property("views")));
    ASSERT_TRUE(views);

    auto* pipeline = views->makePipelineModel(probe.get());
    pipeline->wireNotifications();
    notify::NotificationCenter::defaultCenter().post("kiv.forge.started", { { "manifestPath", "/tmp/m.json" } });
    ASSERT_TRUE(waitFor([&] { return pipeline->isActive(); }));

    auto* installer = views->installer();
    installer->install(QStringLiteral("musicgen"));
    ASSERT_TRUE(waitFor([&] { return installer->phaseFor(QStringLiteral("musicgen")).value("kind").toString() == "failed"; }));
    EXPECT_EQ(installer->phaseFor(QStringLiteral("musicgen")).value("reason").toString(),
        "Install Pinokio first, then MusicGen from its catalog.");
}


// The model asks for the git status of a folder that is no repository: the
// chip of the failed call says so on hover and, clicked, beneath itself.
TEST(ChatViewsWiringTest, AFailedToolsChipShowsTheToolsWordsOnHoverAndClick)
{
    // Windows an earlier program of this process left are not this one's.
    std::vector<QPointer<QWindow>> earlier;
    for (auto* top : QGuiApplication::topLevelWindows())
        earlier.emplace_back(top);
    ShellProgram program;
    program.ollama.reply("GET", "/api/tags",
        { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
    program.ollama.handle("POST", "/api/chat", brain::test::ollamaCallingTool("git_status", nlohmann::json { { "directory", "/nonexistent" } }, "That folder is no repository."));
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&app] { return app.shell().parts().appHost.activeAppID().has_value() && app.brainHost().isRunning(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&app] { return !app.shell().parts().appHost.bootGuardActive(); }));
    ASSERT_TRUE(program.passSplash());
    app.brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));

    app.windows().sendPath()->handleSend("What is the git status of /nonexistent?", {});
    // The transcript is the workbench's, in whichever window shows it.
    QQuickWindow* window = nullptr;
    auto shown = [&window, &earlier](const char* name) -> QQuickItem* {
        for (auto* top : QGuiApplication::topLevelWindows()) {
            if (std::ranges::any_of(earlier, [top](const QPointer<QWindow>& left) { return left == top; }))
                continue;
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (auto* found = quick && quick->isVisible() ? findItem(quick, name) : nullptr) {
                window = quick;
                return found;
            }
        }
        return nullptr;
    };
    QQuickItem* icon = nullptr;
    ASSERT_TRUE(waitFor([&] {
        icon = shown("toolChipIcon");
        return icon && icon->isVisible() && icon->property("name").toString() == "exclamationmark.triangle.fill";
    }));
    auto* chip = icon->parentItem()->parentItem();
    auto* label = shown("toolChipLabel");
    ASSERT_TRUE(chip && label);
    EXPECT_EQ(label->property("text").toString(), "git status");
    const QString said = "Error: '/nonexistent' is not inside a git repository.";

    // The reply that follows the failed call lays the transcript out again
    // and moves the chip from under a pointer; the pointer comes once the
    // turn has ended.
    auto session = app.windows().chatSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] {
        const auto& messages = session->messages();
        return !session->isStreaming() && !messages.empty() && messages.back().content == "That folder is no repository.";
    }));
    ASSERT_TRUE(waitForStill(window, chip));
    const auto centre = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
    // The pointer comes onto the chip from beside it, as a person's does, so
    // the chip sees it arrive.
    QTest::mouseMove(window, centre - QPoint(0, static_cast<int>(chip->height())));
    QTest::mouseMove(window, centre);
    QObject* tip = nullptr;
    ASSERT_TRUE(waitFor([&] {
        tip = chip->findChild<QObject*>("toolChipToolTip");
        return tip && tip->property("opened").toBool();
    }));
    EXPECT_EQ(tip->property("text").toString(), said);
    QDir().mkpath("screenshots");
    ASSERT_TRUE(waitForFrame(window));
    EXPECT_TRUE(window->grabWindow().save("screenshots/failed-tool-chip-hover.png"));

    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    QQuickItem* detail = nullptr;
    ASSERT_TRUE(waitFor([&] { return (detail = findItem(window, "toolChipError")) && detail->isVisible() && detail->height() > 0; }));
    EXPECT_EQ(detail->property("text").toString(), said);
    EXPECT_EQ(detail->property("textFormat").toInt(), Qt::PlainText);
    ASSERT_TRUE(waitForFrame(window));
    EXPECT_TRUE(window->grabWindow().save("screenshots/failed-tool-chip-clicked.png"));
}

} // namespace
} // namespace kiv::desktop::test
