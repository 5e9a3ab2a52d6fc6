// The chat views as the desktop's engine makes them: build notices on the
// default centre reach a pipeline, and the install cards reach the running
// brain's creative installer and follow its phases.

#include "DesktopTestSupport.h"

#include "KivChatViews/ChatViewsEnvironment.h"
#include "RunningDesktop.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QQmlComponent>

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

} // namespace
} // namespace kiv::desktop::test
