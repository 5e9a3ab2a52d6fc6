// A mesh peer's label is a name a stranger on the network chose: in the
// running desktop under Xvfb, with the brain's own mesh node running, a
// paired peer labelled in markup reads as its characters in the Activity
// app's mesh panel and the Legacy Capsule's peer rows, and the image its
// label names is never fetched.

#include "LiteralText.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivBrain/Assembly/BrainEnvironment.h"
#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivPairing/PairingFiles.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QDir>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

// Runs the desktop program twice over one home: the first launch supplies the pairing store in
// which a peer with a markup label is saved, the second reads it back as a known mesh peer. The
// fixture configures the program before it starts and offers helpers that wait for items, click
// them and scroll to them. The test then opens two apps in turn and compares the drawn label with
// its raw characters. A local HTTP server, named in the label's image tag, records whether
// anything tried to load it.
constexpr std::string_view kPeerNodeID = "0123456789abcdef0123456789abcdef";

class MeshPeerLabelDesktopTest : public ::testing::Test {
protected:
    // Must follow each launch, since it looks up the app afresh and a relaunch leaves earlier
    // references stale. The guard is waited out on the test's clock, by advancing one second past
    // its hold, and the brain is awaited last because the test reaches into its context.
    void settle()
    {
        auto& app = *program.app;
        ASSERT_TRUE(waitFor([&] { return app.shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !app.shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return app.brainHost().isRunning() && app.brainHost().brain() != nullptr; }));
    }
    QQuickWindow* window() { return program.mainWindow(); }
    static QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    void click(QQuickItem* item)
    {
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0; }));
        // The click point is computed after the item stops moving, otherwise the press could land
        // where it used to be.
        ASSERT_TRUE(waitForStill(window(), item));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item));
    }
    // Installs the app as the launchpad would, then the person scrolls the
    // dock to its tile and clicks it.
    QQuickItem* openFromDock(const std::string& appID, const char* viewName)
    {
        auto& registry = program.app->shell().parts().registry;
        if (!registry.isInstalled(appID) && !registry.install(appID))
            return nullptr;
        QQuickItem* tile = nullptr;
        // The lookup stores the tile as it polls, and the short-circuit keeps a null tile from
        // reaching the scroll.
        if (!waitFor([&] { return (tile = program.item(("dockTile_" + appID).c_str())) != nullptr; }) || !program.scrollDockTo(tile))
            return nullptr;
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(tile));
        QQuickItem* view = nullptr;
        waitFor([&] { return (view = program.item(viewName)) != nullptr && view->isVisible(); });
        return view;
    }
    QQuickItem* shown(const char* name)
    {
        QQuickItem* found = nullptr;
        // Width is checked too, as an item can be visible before layout has given it a size.
        waitFor([&] { return (found = program.item(name)) != nullptr && found->isVisible() && found->width() > 0; });
        return found;
    }
    // Scrolls the view that holds `item` until it stands mid-way down it.
    static void bringIntoView(QQuickItem* item)
    {
        // Climbs to the nearest ancestor with a contentY property, which marks it as scrollable; a
        // null item or no such ancestor leaves everything as it was.
        auto* flickable = item ? item->parentItem() : nullptr;
        while (flickable && !flickable->property("contentY").isValid())
            flickable = flickable->parentItem();
        auto* content = flickable ? flickable->property("contentItem").value<QQuickItem*>() : nullptr;
        // With a view 600 high, an item at 900 scrolls to 600 and so starts at 300; one at 200
        // would give -100, which is held at 0.
        if (content)
            flickable->setProperty("contentY", std::max(0.0, item->mapToItem(content, QPointF(0, 0)).y() - flickable->height() / 2));
    }
    void screenshot(const char* name)
    {
        ASSERT_TRUE(waitForFrame(window()));
        QDir().mkpath("screenshots");
        EXPECT_TRUE(window()->grabWindow().save(QString("screenshots/%1.png").arg(name)));
    }

    // Declared before the program, so the server and the directory exist when its setup runs and
    // outlive it on teardown.
    kiv::test::TestHttpServer listener;
    kiv::test::TempDir discovery;
    ShellProgram program { [this](DesktopOptions& options) {
        auto environment = brain::BrainEnvironment::read();
        environment.meshDiscoveryDirectory = discovery.path();
        options.brainEnvironment = environment;
        options.wallClock = [] { return std::chrono::system_clock::now(); };
        // Written to the settings file during setup, so the values are there when the program
        // first reads it; the settings directory must already be set.
        defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
        ASSERT_TRUE(settings.setBool(std::string(brain::MeshAssembly::runtimeEnabledKey), true));
        ASSERT_TRUE(settings.setInteger("kiv.mesh.port", 0));
        ASSERT_TRUE(settings.setInteger(std::string(brain::PairingAssembly::tlsPortKey), 0));
        // The Legacy Capsule is in the dock in developer mode.
        ASSERT_TRUE(settings.setBool("kiv.dev.unshippedApps", true));
    } };
};

TEST_F(MeshPeerLabelDesktopTest, APeerLabelledInMarkupReadsAsItsCharactersInActivityAndTheCapsule)
{
    ASSERT_NO_FATAL_FAILURE(settle());
    // Read as rich text, this would show an italic x and an image, and the image's address points
    // at the listener.
    const auto label = "<i>x</i><img src=\"" + listener.url("/p.png") + "\">";
    const auto literal = QString::fromStdString(label);

    // The peer as pairing stored it, read by the next launch.
    pairing::PairedDevice device;
    device.id = "A1B2C3D4-0000-4000-8000-000000000001";
    device.name = label;
    device.token = std::string(43, 'a');
    device.pairedAt = time::Clock::now() - std::chrono::hours(2);
    // Ties the stored device to the node ID that the mesh is later asked about.
    device.meshNodeID = std::string(kPeerNodeID);
    program.app->brainHost().brain()->context().pairing->files->saveDevices({ device });
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    program.relaunch();
    ASSERT_NO_FATAL_FAILURE(settle());
    // Taken only after the relaunch, because it refers into the running brain.
    auto& node = *program.app->brainHost().brain()->context().mesh->runtime;
    ASSERT_TRUE(waitFor([&] { return node.knownPeers().contains(std::string(kPeerNodeID)); })) << node.status().description();

    ASSERT_TRUE(openFromDock("kiv.activity", "kiv.activity.view"));
    click(program.item("kiv.activity.section.mesh.header"));
    auto* inActivity = shown("kiv.activity.mesh.peer.label");
    EXPECT_TRUE(waitFor([&] { return drawsLiterally(inActivity, literal); })) << (inActivity ? inActivity->implicitWidth() : -1);
    bringIntoView(inActivity);
    screenshot("activity-mesh-peer-markup-label");

    ASSERT_TRUE(openFromDock("kiv.legacy-capsule", "kiv.capsule.view"));
    auto* inCapsule = shown("kiv.capsule.peerLabel");
    EXPECT_TRUE(waitFor([&] { return drawsLiterally(inCapsule, literal); })) << (inCapsule ? inCapsule->implicitWidth() : -1);
    screenshot("legacy-capsule-peer-markup-label");

    // Checked last so that it covers both apps; the message is evaluated only on failure, when
    // there is a first request to print.
    EXPECT_TRUE(listener.requests().empty()) << listener.requests().front().target;
}

} // namespace
} // namespace kiv::desktop::test
