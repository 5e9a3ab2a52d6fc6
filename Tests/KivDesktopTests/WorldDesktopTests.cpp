// The World app in the running desktop under Xvfb (llvmpipe): developer
// mode switched on by a click on the title bar, World opened from the dock,
// its node list, its globe with markers and arcs, its controls and panel,
// over scripted mesh ports or the brain's own mesh runtime.

#include "GoldenPicture.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainEnvironment.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Mesh/MeshIdentityDestroyer.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivKeychain/FileKeychain.h"
#include "KivMesh/MeshKeychain.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWorld/WorldViewModel.h"

#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using Status = settings::MeshRuntimeApi::Status;

// A devices port answered wholly from memory: devices() hands out a copy of `current`, requests
// succeed and are written down by node id. A test may change `current` while the program runs; the
// page shows the change once its model reads the port again, which a test can bring about with
// refresh().
class ScriptedMeshDevices final : public settings::MeshDevicesApi {
public:
    settings::MeshDevices devices() override { return current; }
    void start() override { }
    Expected<void> disconnectPeer(const std::string&) override { return {}; }
    // The id is recorded when the request is made, not when the returned function runs, so
    // `linked` shows which row was clicked whatever the caller does with the function, which only
    // answers success.
    std::function<Expected<void>()> linkRequestTo(const std::string& nodeID) override
    {
        linked.push_back(nodeID);
        return [] { return Expected<void> {}; };
    }
    Expected<void> acceptLinkRequest(const std::string& nodeID) override
    {
        accepted.push_back(nodeID);
        // The request is found by its requester's node id, not by its own id, and taken out of
        // `current`, so the next read of the port no longer lists it and the panel's row can go.
        std::erase_if(current.pending, [&](const auto& request) { return request.requesterNodeID == nodeID; });
        return {};
    }
    Expected<void> rejectLinkRequest(const std::string& nodeID) override
    {
        rejected.push_back(nodeID);
        std::erase_if(current.pending, [&](const auto& request) { return request.requesterNodeID == nodeID; });
        return {};
    }
    // Fixed, so tests can compare it letter by letter: the first node's row carries all 32
    // characters, the panel its first twelve and three dots, "feedfacecafe...".
    std::string myNodeID() override { return "feedfacecafebeef0011223344556677"; }

    settings::MeshDevices current;
    std::vector<std::string> linked;
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
};

// A runtime whose switch takes effect at once. The state is changed before `done` is called, so a
// caller that reads status() inside its callback already sees the new state, and no test has to
// wait for a real start or stop.
class ScriptedMeshRuntime final : public settings::MeshRuntimeApi {
public:
    Status status() const override { return state; }
    void start(std::function<void()> done) override
    {
        calls.push_back("start");
        state = Status::running;
        done();
    }
    void stop(std::function<void()> done) override
    {
        calls.push_back("stop");
        state = Status::stopped;
        done();
    }
    void mintInvite(std::string, std::vector<std::string>, std::chrono::seconds, std::function<void(MintAnswer)> done) override
    {
        // Refuses at once through the callback instead of staying silent, so a caller that waits
        // for an answer still gets one.
        done(std::unexpected(Error { "" }));
    }

    // Running from the beginning, so World opens with the switch at MESH ON though start() was not
    // called. `calls` therefore begins empty, and reading calls.back() is valid only after the
    // switch or Destroy has been used.
    Status state { Status::running };
    std::vector<std::string> calls;
};

// With this computer added by the page, these make four node rows: 1 local + 2 peers + 1 service.
// Tests that count markers, arcs or peers clear `discovered` or set a peer offline first, and
// their expected numbers follow from that.
settings::MeshDevices twoOnlinePeersAndOneService()
{
    settings::MeshDevices devices;
    devices.peers = { { .id = "1111aaaa2222bbbb3333cccc4444dddd", .label = "Laptop", .online = true, .endpoint = {}, .lastMessageAt = {} },
        { .id = "5555eeee6666ffff7777000088889999", .label = "Studio", .online = true, .endpoint = {}, .lastMessageAt = {} } };
    // The service name is sixteen characters long on purpose: a row shows twelve and an ellipsis,
    // so the shortening can be checked.
    devices.discovered = { { .id = "found", .serviceName = "abcdef0123456789", .endpoint = "192.168.1.20:7201" } };
    return devices;
}

// Scene coordinates are the common ground for items with different parents; x() and y() alone are
// relative to the parent and cannot be compared between a row and the list that holds it.
QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The search begins at the parent, so a list is not taken for its own scroller, and the nearest
// list wins when lists are nested. The check by class name also accepts types derived from
// Flickable, such as ListView. Null means that nothing around the item scrolls.
QQuickItem* scrollingAncestor(QQuickItem* item)
{
    for (auto* at = item->parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickFlickable"))
            return at;
    return nullptr;
}

// Looks at the vertical direction only. Half a point of slack at each edge absorbs fractional
// layout positions. An item more than one point taller than its list can never pass.
bool inSight(QQuickItem* item, QQuickItem* list)
{
    auto shown = sceneRect(item);
    auto room = sceneRect(list);
    return shown.top() >= room.top() - 0.5 && shown.bottom() <= room.bottom() + 0.5;
}

// As a person would, the wheel is turned over the list an item sits in
// until the whole item is in sight; false when it never comes into sight.
bool wheelIntoSight(ShellProgram& program, QQuickItem* item)
{
    auto* list = scrollingAncestor(item);
    // An item outside any scrolling list counts as in sight without a look at the window's own
    // bounds.
    if (!list)
        return true;
    // A wheel's notches come apart in time, as the hand turns it.
    static quint64 lastNotch = 1000;
    // At most sixty notches, so an item that cannot be reached ends in false rather than in an
    // endless loop.
    for (int turn = 0; turn < 60 && !inSight(item, list); ++turn) {
        const auto over = sceneRect(list).center();
        // Qt counts a wheel in eighths of a degree, 120 to the usual notch, and a negative value
        // moves on towards the end of the list. With the list's centre at y 300, an item centred
        // at 500 gets -120 and one at 100 gets +120. The direction is worked out again each turn,
        // since the item moves as the list scrolls.
        const QPoint notch(0, sceneRect(item).center().y() > over.y() ? -120 : 120);
        QWheelEvent wheel(over, program.mainWindow()->mapToGlobal(over), notch, notch, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // The counter is static, so the time keeps rising from one call to the next: the first
        // notch in the process is stamped 1100, the second 1200, and no two notches share a time.
        wheel.setTimestamp(lastNotch += 100);
        QCoreApplication::sendEvent(program.mainWindow(), &wheel);
        waitForFrame(program.mainWindow());
    }
    // Measured again because the loop also ends when its sixty turns are used up.
    return inSight(item, list);
}

// Clicks at `at`, in the item's own coordinates, or in its middle when no point is given. The
// ASSERTs leave only this function, so a caller runs on after a failed click; the tests follow a
// click with a check or wait of its effect.
void click(ShellProgram& program, QQuickItem* item, QPointF at = { -1, -1 })
{
    ASSERT_TRUE(item);
    ASSERT_TRUE(wheelIntoSight(program, item)) << item->objectName().toStdString() << " never came into sight";
    // A negative x stands for "no point given", so the middle is taken: (20, 10) for an item of 40
    // by 20. It is worked out here and not in the default argument because the size is known only
    // from the item.
    if (at.x() < 0)
        at = QPointF(item->width() / 2, item->height() / 2);
    // Mapped only after the scrolling is over, since a wheel turn moves the item in the scene; a
    // point taken earlier would hit whatever lies there now.
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
}

// A missing item reads as an empty text, so a wait can poll for an item that is not made yet
// without touching a null pointer. The other side of this is that an empty answer does not prove
// that the item exists.
QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// Pictures go to a folder under the working directory, made on demand. The result of the save is
// not looked at: the pictures are for a person to look at, and a full disk fails no test here.
void saveShot(const QImage& image, const std::string& name)
{
    QDir().mkpath(QStringLiteral("screenshots"));
    image.save(QStringLiteral("screenshots/") + QString::fromStdString(name));
}

// Counts distinct colours on every second pixel of every second row, about a quarter of the
// picture: 2,500 samples for 100 by 100. The mask drops the alpha byte, so pixels that differ only
// in opacity count as one colour.
std::size_t colourCount(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y) & 0xffffff);
    return colours.size();
}

// The desktop with developer mode unlocked (switched on by a click later)
// and the mesh ports the test scripts.
class WorldDesktop {
public:
    // With `brains` the mesh options are left as they come, so the `mesh` and `runtime` members
    // stay unconnected and the devices handed to the constructor have no effect on the page.
    enum class Ports { scripted, brains };

    explicit WorldDesktop(settings::MeshDevices devices, std::function<void(DesktopOptions&)> adjust = {}, Ports ports = Ports::scripted)
        : program([this, adjust = std::move(adjust), ports](DesktopOptions& options) {
            (void)base::writeFileAtomically(*options.homeDirectory + "/.kiv-dev-unlock", "");
            if (ports == Ports::scripted) {
                options.meshDevices = mesh;
                options.meshRuntime = runtime;
            }
            // Runs last, so a test's own changes win over what was set above it. Tests also use
            // this moment to write the settings file, as the folder's name is known from the
            // options by then.
            if (adjust)
                adjust(options);
        })
    {
        // The port is shared by pointer, so filling it after `program` has been made still reaches
        // the program; what matters is that it is full before World is opened and reads it.
        mesh->current = std::move(devices);
    }

    // Developer mode by the title bar's switch, then World from the dock.
    bool openWorld()
    {
        if (!program.passSplash())
            return false;
        auto parts = program.app->shell().parts();
        // The shell has to have an app in front before the title bar is clicked; the splash being
        // gone does not by itself say so.
        if (!waitFor([&] { return parts.appHost.activeAppID().has_value(); }))
            return false;
        // The boot guard's hold is passed by moving the program's clock, so the test does not sit
        // through it in real time.
        program.clock.advance(DesktopAppHost::kBootGuardHold);
        click(program, program.item("kiv.titlebar.devMode"));
        // The World tile joins the dock as a result of the click on the title bar, so it is waited
        // for and looked up only then.
        if (!waitFor([&] { return program.item("dockTile_kiv.world") != nullptr; }))
            return false;
        auto* tile = program.item("dockTile_kiv.world");
        if (!program.scrollDockTo(tile))
            return false;
        click(program, tile);
        // Waits for a view that is laid out and has a model of the right type, not merely for an
        // item of that name. After a true answer a test may use view() and model() directly; a
        // placeholder page ends in false.
        return waitFor([&] { return view() && view()->isVisible() && view()->width() > 0 && model(); });
    }

    // Looked up by name on each call and not kept, because a stored pointer would dangle if the
    // page were torn down, for example by a relaunch.
    QQuickItem* view() const { return program.item("kiv.world.view"); }
    world::WorldViewModel* model() const
    {
        // The cast gives null when the property is empty or holds another type, so null covers
        // both "no page" and "not World's model".
        return view() ? qobject_cast<world::WorldViewModel*>(view()->property("model").value<QObject*>()) : nullptr;
    }
    // The globe a second after the view shows, with its lattice and markers.
    QQuickItem* globe()
    {
        // Moves the program's clock by 1,300 ms in all before looking, so what the page puts off
        // by its clock has had its time.
        program.clock.advance(1000ms);
        program.clock.advance(50ms);
        program.clock.advance(250ms);
        QQuickItem* found = nullptr;
        // Wants a marker as well as the globe. When time runs out, the last globe found is still
        // returned even if it has no marker, so a non-null answer does not prove one; tests that
        // need the number check markerCount themselves.
        waitFor([&] { return (found = program.item("kiv.world.globe")) != nullptr && found->property("markerCount").toInt() > 0; });
        return found;
    }
    // The window after the scene has drawn a few frames with what it holds now.
    QImage settledShot()
    {
        int frames = 0;
        auto connection = QObject::connect(program.mainWindow(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        waitFor([&] {
            // A scene at rest draws no new frames, so each poll asks for one; otherwise the count
            // could stop short of six.
            program.mainWindow()->update();
            return frames >= 6;
        });
        // The connected function writes to a local counter by reference, so it must be cut off
        // before this function returns and the counter is gone.
        QObject::disconnect(connection);
        return program.mainWindow()->grabWindow();
    }

    // Both ports are declared before `program`, so they exist when its constructor runs the
    // function that hands them over, and they are destroyed after it. Moving them below `program`
    // would let that function read members not yet made.
    std::shared_ptr<ScriptedMeshDevices> mesh = std::make_shared<ScriptedMeshDevices>();
    std::shared_ptr<ScriptedMeshRuntime> runtime = std::make_shared<ScriptedMeshRuntime>();
    ShellProgram program;
};

// The file keychain, writing each removal to a log shared with the runtime,
// and refusing one account when told to.
class LoggingKeychain final : public keychain::Keychain {
public:
    LoggingKeychain(std::string folder, std::vector<std::string>& log)
        : m_file(std::move(folder))
        , m_log(log)
    {
    }
    Expected<std::optional<std::string>> get(std::string_view service, std::string_view account) override { return m_file.get(service, account); }
    Expected<void> set(std::string_view service, std::string_view account, std::string_view secret) override
    {
        return m_file.set(service, account, secret);
    }
    Expected<void> remove(std::string_view service, std::string_view account) override
    {
        // Logged before the refusal is considered, so the log lists what was attempted, including
        // an item that stayed.
        m_log.push_back("remove " + std::string(account));
        if (account == refused)
            return std::unexpected(Error { "the keychain refused" });
        return m_file.remove(service, account);
    }

    // The one account whose removal fails. Reading and writing it work as usual, so a test can
    // store the item first and then have its removal refused.
    std::string refused;

private:
    keychain::FileKeychain m_file;
    // Held by reference and shared with the runtime below: one list for both is what lets a test
    // see that the stop came before the first removal. The list must outlive both objects.
    std::vector<std::string>& m_log;
};

// Logs a stop although it reports itself as stopped already, so the test also shows that the
// destroyer asks for the stop without relying on the status.
class StopLoggingRuntime final : public settings::MeshRuntimeApi {
public:
    explicit StopLoggingRuntime(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    Status status() const override { return Status::stopped; }
    void start(std::function<void()> done) override { done(); }
    void stop(std::function<void()> done) override
    {
        m_log.push_back("stop");
        done();
    }
    void mintInvite(std::string, std::vector<std::string>, std::chrono::seconds, std::function<void(MintAnswer)> done) override
    {
        done(std::unexpected(Error { "" }));
    }

private:
    std::vector<std::string>& m_log;
};

// Runs the destroyer twice over one folder. The first run meets everything in place and must leave
// nothing; the second meets keys stored anew, trust files already gone and one refusal, and must
// report only the refused item.
TEST(MeshIdentityDestroyerTest, StopsTheRuntimeFirstThenRemovesTheFiveKeysInOrderAndTheTrustFiles)
{
    kiv::test::TempDir folder;
    std::vector<std::string> log;
    LoggingKeychain keys(folder.path(), log);
    for (const auto& account : MeshIdentityDestroyer::identityAccounts())
        ASSERT_TRUE(keys.set(mesh::MeshKeychain::service, account, "secret"));
    std::filesystem::create_directories(folder.file("mesh"));
    for (const auto& name : MeshIdentityDestroyer::trustFiles())
        ASSERT_TRUE(base::writeFileAtomically(folder.file("mesh/" + name), "{}"));
    MeshIdentityDestroyer destroyer(std::make_shared<StopLoggingRuntime>(log), keys, folder.file("mesh"));

    // Optional, so "the callback never came" differs from "nothing was left". It can be checked
    // straight after destroy() because the logging runtime answers stop within the call.
    std::optional<std::vector<std::string>> left;
    destroyer.destroy([&](std::vector<std::string> remaining) { left = std::move(remaining); });
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty());
    // Six entries in this exact order: the stop, then the five accounts with the signing key's
    // private half first. A removal ahead of the stop, or a changed order of accounts, fails here.
    EXPECT_EQ(log, (std::vector<std::string> { "stop", "remove mesh.ed25519.private", "remove mesh.ed25519.public",
                       "remove mesh.ed25519.recovery.enrollments", "remove mesh.x25519.lt.private", "remove mesh.x25519.lt.public" }));
    for (const auto& name : MeshIdentityDestroyer::trustFiles())
        EXPECT_FALSE(std::filesystem::exists(folder.file("mesh/" + name))) << name;

    // Only the keys are put back, not the trust files, so the second run has to cope with files
    // that are missing.
    for (const auto& account : MeshIdentityDestroyer::identityAccounts())
        ASSERT_TRUE(keys.set(mesh::MeshKeychain::service, account, "secret"));
    keys.refused = "mesh.ed25519.public";
    // Cleared so that the first run's answer cannot pass for the second's if the callback does not
    // come.
    left.reset();
    destroyer.destroy([&](std::vector<std::string> remaining) { left = std::move(remaining); });
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (std::vector<std::string> { "mesh.ed25519.public" })) << "items already gone count as removed";
}

TEST(WorldDesktopTest, TheDocksWorldShowsItsOwnPageWithThisComputerFirstAmongItsNodes)
{
    WorldDesktop desktop(twoOnlinePeersAndOneService());
    ASSERT_TRUE(desktop.openWorld());
    auto* model = desktop.model();
    ASSERT_TRUE(model) << "World's own view, not the placeholder";
    EXPECT_FALSE(desktop.program.item("unavailableMessage"));
    // Four rows: this computer at index 0, the two peers, and the discovered service last at index
    // 3, whose name "abcdef0123456789" is cut after twelve characters.
    ASSERT_TRUE(waitFor([&] { return model->nodes()->rowCount() == 4; }));
    auto local = model->nodes()->get(0);
    EXPECT_TRUE(local["isLocal"].toBool());
    EXPECT_EQ(local["label"].toString(), QStringLiteral("This computer"));
    EXPECT_EQ(local["nodeID"].toString(), QStringLiteral("feedfacecafebeef0011223344556677"));
    EXPECT_EQ(model->nodes()->get(3)["label"].toString(), QStringLiteral("abcdef012345\u2026"));
    auto& app = *desktop.program.app->shell().parts().registry.app("kiv.world");
    EXPECT_EQ(app.displayName(), "World");
    EXPECT_EQ(app.icon(), "globe.americas");
    EXPECT_FALSE(app.isRemovable());
}

TEST(WorldDesktopTest, TheGlobeShowsTheTexturedEarthWithAMarkerPerNodeAndAnArcPerOnlinePeer)
{
    auto devices = twoOnlinePeersAndOneService();
    // Without the service three nodes remain, this computer and two peers, which gives the three
    // markers; the two arcs belong to the online peers only.
    devices.discovered.clear();
    // Kept outside the inner block: the first desktop is closed at the block's end, before the
    // second one starts, and its picture is still needed for the comparison.
    QImage textured;
    {
        WorldDesktop desktop(devices);
        ASSERT_TRUE(desktop.openWorld());
        auto* globe = desktop.globe();
        ASSERT_TRUE(globe);
        EXPECT_TRUE(globe->property("texturedEarth").toBool());
        EXPECT_EQ(globe->property("markerCount").toInt(), 3);
        EXPECT_EQ(globe->property("arcCount").toInt(), 2);
        EXPECT_TRUE(globe->property("latticeVisible").toBool());
        textured = desktop.settledShot();
        saveShot(textured, "world-globe-black.png");
        auto area = globe->mapRectToScene(QRectF(0, 0, globe->width(), globe->height())).toRect();
        // Only the globe's rectangle is counted, since the controls around it bring colours of
        // their own and could hide a blank globe. Scene points are used as picture pixels here,
        // which agree at a device pixel ratio of 1.
        EXPECT_GT(colourCount(textured.copy(area)), 200u) << "the globe's area is not blank";

        // In the white mode the globe is made again, on its light ground.
        auto* theme = desktop.program.app->core().hooks.windowProperties.value(QStringLiteral("theme")).value<QObject*>();
        ASSERT_TRUE(theme);
        // A guarded pointer turns null when the old globe is destroyed. That tells a newly made
        // globe from the old one still standing, which a look-up by name alone could not.
        QPointer<QQuickItem> blackGlobe(globe);
        theme->setProperty("mode", QStringLiteral("white"));
        ASSERT_TRUE(waitFor([&] {
            auto* again = desktop.program.item("kiv.world.globe");
            return blackGlobe.isNull() && again && again->property("markerCount").toInt() == 3 && !again->property("dark").toBool();
        }));
        saveShot(desktop.settledShot(), "world-globe-white.png");
        theme->setProperty("mode", QStringLiteral("black"));
    }
    kiv::test::TempDir noImages;
    // An empty image folder leaves the globe without its Earth picture, so it falls back to the
    // plain sphere. The folder is declared before the desktop and so outlives it.
    WorldDesktop plain(devices, [&](DesktopOptions& options) { options.worldEarthImageFolder = noImages.path(); });
    ASSERT_TRUE(plain.openWorld());
    auto* globe = plain.globe();
    ASSERT_TRUE(globe);
    EXPECT_FALSE(globe->property("texturedEarth").toBool());
    auto sphere = plain.settledShot();
    saveShot(sphere, "world-globe-plain.png");
    // Both pictures show the whole window, so they must agree in size before the largest
    // difference between them says anything.
    const auto difference = pictureDifference(textured, sphere, 0);
    ASSERT_TRUE(difference.sameSize) << difference.describe();
    EXPECT_GT(difference.largest, 60) << "the plain sphere looks unlike the textured Earth";
}

// False both for an item that does not exist and for one hidden by itself or by a parent. An item
// scrolled out of its list still counts as shown; use inSight for that.
bool shows(ShellProgram& program, const char* name)
{
    auto* item = program.item(name);
    return item && item->isVisible();
}

// In every theme the mesh panel's "Emergency Destroy" and the switch's
// "MESH OFF" read on what lies under them as the X server shows them (the
// White theme's World is light grey, the panel dark on it).
TEST(WorldDesktopTest, InEveryThemeEmergencyDestroyAndMeshOffReadOnTheXScreen)
{
    WorldDesktop desktop(twoOnlinePeersAndOneService());
    ASSERT_TRUE(desktop.openWorld());
    auto& program = desktop.program;
    auto& theme = program.app->shell().parts().theme;
    const auto before = theme.modeName();
    // Puts the theme back even when an ASSERT leaves the test early. It is declared after the
    // desktop, so it runs while the theme object is still there.
    const auto restore = qScopeGuard([&] { theme.setModeName(before); });
    auto* window = program.mainWindow();
    // An ASSERT inside this function leaves only the function, which is why each call is wrapped
    // in ASSERT_NO_FATAL_FAILURE; without that the test would go on after a missing label.
    auto measureAll = [&](const char* part, const QString& shown) {
        for (const char* mode : { "white", "glass", "black", "jetBlack" }) {
            theme.setModeName(mode);
            // Looked up again in each theme, because a change of theme can make items anew, as it
            // does the globe, and an earlier pointer would then be dead.
            auto* label = program.item(part);
            ASSERT_TRUE(label && label->isVisible()) << part << " in " << mode;
            const auto name = theme.displayName();
            // The floor of 4.5 is the WCAG AA contrast for normal text. The theme's name goes into
            // the picture's name, so the four themes do not overwrite one another's pictures.
            EXPECT_GE(settledLabelContrastOnX(window, label, shown + "-" + name), 4.5) << part << " in the " << name.toStdString() << " theme";
        }
    };
    ASSERT_TRUE(waitFor([&] { return shows(program, "kiv.world.panel") && shows(program, "kiv.world.panel.emergencyDestroy.label"); }));
    // A panel taller than the room it is given shows its scroll bar, which
    // the measuring scrolls with the wheel to bring Emergency Destroy into view.
    auto* scroller = program.item("kiv.world.panel.scroller");
    ASSERT_TRUE(scroller);
    // Whether the panel overflows depends on the room it gets, so the bar is demanded only when
    // the content is taller than the scroller; otherwise this part is passed over.
    if (scroller->property("contentHeight").toReal() > scroller->height()) {
        ASSERT_TRUE(shows(program, "kiv.world.panel.scrollBar")) << "the panel scrolls and shows no scroll bar";
        theme.setModeName("white");
        EXPECT_GE(settledLabelContrastOnX(window, program.item("kiv.world.panel.scrollBar"), "world-panel-scroll-bar"), 3.0);
    }
    ASSERT_NO_FATAL_FAILURE(measureAll("kiv.world.panel.emergencyDestroy.label", "world-emergency-destroy"));

    // The scripted runtime starts out running, so the word "MESH OFF" has to be brought about by a
    // click before it can be measured.
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, program.item("kiv.world.meshSwitch")));
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH OFF"; }));
    ASSERT_NO_FATAL_FAILURE(measureAll("kiv.world.meshSwitch.word", "world-mesh-off"));
}

TEST(WorldDesktopTest, TheControlRowPanelAndSheetFollowTheRuntimeAndTheSwitchStopsIt)
{
    auto devices = twoOnlinePeersAndOneService();
    // One peer offline separates two numbers that could be mixed up: the counter says 2 (this
    // computer and the Laptop), while the panel's connections say "1 peer", leaving this computer
    // out.
    devices.peers[1].online = false;
    devices.discovered.clear();
    WorldDesktop desktop(devices);
    ASSERT_TRUE(desktop.openWorld());
    auto& program = desktop.program;
    ASSERT_TRUE(desktop.globe());
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH ON"; }));
    EXPECT_EQ(program.item("kiv.world.meshSwitch")->property("tooltip").toString(), QStringLiteral("Disable Mesh"));
    EXPECT_EQ(program.item("kiv.world.counter.active")->property("valueText").toString(), QStringLiteral("2"));
    EXPECT_TRUE(shows(program, "kiv.world.panel"));
    EXPECT_EQ(text(program.item("kiv.world.panel.title")), QStringLiteral("Mesh Data"));
    EXPECT_EQ(text(program.item("kiv.world.panel.nodeID")), QStringLiteral("feedfacecafe..."));
    EXPECT_EQ(text(program.item("kiv.world.panel.badgeWord")), QStringLiteral("ONLINE"));
    EXPECT_EQ(text(program.item("kiv.world.panel.connections")), QStringLiteral("1 peer"));
    EXPECT_FALSE(program.item("kiv.world.localNetworkSettings")) << "Linux has no Local Network settings page";
    saveShot(desktop.settledShot(), "world-panel-open.png");

    click(program, program.item("kiv.world.panelButton"));
    ASSERT_TRUE(waitFor([&] { return !shows(program, "kiv.world.panel"); }));
    EXPECT_EQ(program.item("kiv.world.panelButton")->property("tooltip").toString(), QStringLiteral("Expand mesh details"));
    // The click stores the panel's state as well as hiding it; the relaunch at the test's end
    // shows that the stored value lasts.
    EXPECT_EQ(program.app->core().settings.objectForKey("meshDataPanelOpen"), nlohmann::json(false));
    saveShot(desktop.settledShot(), "world-panel-closed.png");

    click(program, program.item("kiv.world.infoButton"));
    auto* sheet = program.item("kiv.world.infoSheet.item0");
    // The sheet is looked up again on each poll, as it may not exist yet right after the click. A
    // height above zero means that it has been laid out, so its text and bounds can be read.
    ASSERT_TRUE(waitFor([&] { return (sheet = program.item("kiv.world.infoSheet.item0")) && sheet->isVisible() && sheet->height() > 0; }));
    EXPECT_EQ(sheet->property("item").value<QQuickItem*>()->property("text").toString(), QStringLiteral("What is the Mesh?"));
    auto* sheetText = program.item("kiv.world.infoSheet.scroll");
    ASSERT_TRUE(sheetText);
    EXPECT_LE(sceneRect(sheetText).bottom(), sceneRect(desktop.view()).bottom() + 0.5) << "the sheet ends above the workbench strip";
    saveShot(desktop.settledShot(), "world-info-sheet.png");
    click(program, program.item("kiv.world.infoSheet.close"));
    ASSERT_TRUE(waitFor([&] { return !shows(program, "kiv.world.infoSheet.item0"); }));

    click(program, program.item("kiv.world.meshSwitch"));
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH OFF"; }));
    EXPECT_EQ(desktop.runtime->calls.back(), "stop");
    EXPECT_EQ(program.item("kiv.world.meshSwitch")->property("tooltip").toString(), QStringLiteral("Enable Mesh"));
    // Switching off stores both settings as false, not only the runtime's state.
    EXPECT_EQ(program.app->core().settings.objectForKey("kiv.mesh.autostart"), nlohmann::json(false));
    EXPECT_EQ(program.app->core().settings.objectForKey("kiv.mesh.runtimeEnabled"), nlohmann::json(false));
    // The scripted runtime does not touch the devices port, so the test empties it itself to play
    // a stopped mesh. refresh() reads it at once, hence no wait before the row count.
    desktop.mesh->current = {};
    desktop.model()->refresh();
    EXPECT_EQ(desktop.model()->nodes()->rowCount(), 1) << "only this computer";
    EXPECT_FALSE(shows(program, "kiv.world.counters"));

    // From here on, items and models fetched earlier belong to the program that was closed; only
    // values read through `program` again are used.
    program.relaunch();
    ASSERT_TRUE(program.passSplash());
    EXPECT_EQ(program.app->core().settings.objectForKey("meshDataPanelOpen"), nlohmann::json(false)) << "the panel stays closed";
}

TEST(WorldDesktopTest, ThePanelListsPeersByIdAnswersLinkRequestsAndDestroysTheIdentity)
{
    auto devices = twoOnlinePeersAndOneService();
    // Both peers now have the same label, so the rows can be told apart only by id, and the later
    // click on the second row's Link must yield the Studio's id.
    devices.peers[1].label = "Laptop";
    devices.pending = { { .id = "request-1", .requesterNodeID = "abcdabcdabcdabcdabcdabcdabcdabcd", .requesterLabel = "Phone", .receivedAt = {} } };
    devices.discovered.clear();
    // Set before the desktop is made, so the program starts with the token in its environment, and
    // taken back only after the desktop is gone.
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", "world-owner-token" };
    WorldDesktop desktop(devices);
    ASSERT_TRUE(desktop.openWorld());
    auto& program = desktop.program;
    // The memory calls below are answered by the brain, which comes up on its own time after the
    // page is already open.
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().brain() != nullptr; }));
    for (int i = 0; i < 3; ++i) {
        auto added = gateway(*program.app, "POST", "/v1/memory/add",
            nlohmann::json { { "text", "The garden's " + std::to_string(i + 1) + " beds get water before nine in the morning" } }.dump());
        ASSERT_TRUE(added && added->status == 200) << (added ? added->body : added.error().message);
    }
    ASSERT_TRUE(desktop.globe());
    // The panel reads the library again when it opens.
    click(program, program.item("kiv.world.panelButton"));
    // The panel starts open, so the first of these two clicks closes it and this one opens it
    // again.
    click(program, program.item("kiv.world.panelButton"));
    // The library's real total: what the program seeded at its first launch and the three.
    auto stats = gateway(*program.app, "GET", "/v1/memory/stats");
    ASSERT_TRUE(stats && stats->status == 200);
    // Read from the library rather than written as a number, since the first launch adds entries
    // of its own. A total of 8, say, must appear as "8 entries".
    auto total = nlohmann::json::parse(stats->body)["total_memories"].get<long long>();
    EXPECT_GE(total, 3);
    auto expected = QString::number(total) + " entries";
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.panel.library")) == expected; })) << text(program.item("kiv.world.panel.library")).toStdString();
    EXPECT_EQ(text(program.item("kiv.world.panel.peer.0.label")), QStringLiteral("Laptop"));
    EXPECT_EQ(text(program.item("kiv.world.panel.peer.1.label")), QStringLiteral("Laptop"));
    EXPECT_NE(text(program.item("kiv.world.panel.peer.0.id")), text(program.item("kiv.world.panel.peer.1.id")));
    EXPECT_EQ(text(program.item("kiv.world.panel.meshCompute")), QStringLiteral("+2 nodes \u00B7 0 caps"));
    saveShot(desktop.settledShot(), "world-panel-sections.png");

    click(program, program.item("kiv.world.panel.peer.1.link"));
    ASSERT_TRUE(waitFor([&] { return !desktop.mesh->linked.empty(); }));
    EXPECT_EQ(desktop.mesh->linked, (std::vector<std::string> { "5555eeee6666ffff7777000088889999" }));
    click(program, program.item("kiv.world.panel.request.0.accept"));
    // Checked without a wait, unlike the link above it: the port has the answer by the time the
    // click returns.
    EXPECT_EQ(desktop.mesh->accepted, (std::vector<std::string> { "abcdabcdabcdabcdabcdabcdabcdabcd" }));
    ASSERT_TRUE(waitFor([&] { return !program.item("kiv.world.panel.request.0"); })) << "the answered request's row goes";

    // A long label gives way: every row's id and "Link" stay inside the panel.
    for (auto& peer : desktop.mesh->current.peers)
        peer.label = "The big studio workstation under the stairs by the garden door";
    desktop.model()->refresh();
    auto* peersSection = program.item("kiv.world.panel.peers");
    ASSERT_TRUE(peersSection);
    // The section's right edge in scene coordinates is the limit that each Link must keep to, with
    // half a point of slack.
    const auto sectionRight = peersSection->mapToScene(QPointF(peersSection->width(), 0)).x();
    for (int row = 0; row < 2; ++row) {
        const auto name = "kiv.world.panel.peer." + std::to_string(row);
        ASSERT_TRUE(waitFor([&] { return text(program.item((name + ".label").c_str())).startsWith("The big"); })) << name;
        auto* link = program.item((name + ".link").c_str());
        auto* id = program.item((name + ".id").c_str());
        ASSERT_TRUE(link && id);
        EXPECT_TRUE(waitFor([&] { return link->mapToScene(QPointF(link->width(), 0)).x() <= sectionRight + 0.5; })) << name;
        // The id must end before the Link begins; if only the Link's right edge were checked, the
        // two could still be drawn over each other.
        EXPECT_LE(id->mapToScene(QPointF(id->width(), 0)).x(), link->mapToScene(QPointF(0, 0)).x()) << name;
    }
    saveShot(desktop.settledShot(), "world-panel-long-labels.png");
    click(program, program.item("kiv.world.panel.peer.1.link"));
    EXPECT_TRUE(waitFor([&] { return desktop.mesh->linked.size() == 2u; })) << "the Link of a long-labelled row is in reach";

    auto& keys = *program.app->core().shared->keychain;
    // The scripted runtime stores no identity, so the five items are put in by hand; otherwise
    // Destroy would have nothing to remove and the check after it would prove nothing.
    for (const auto& account : MeshIdentityDestroyer::identityAccounts())
        ASSERT_TRUE(keys.set(mesh::MeshKeychain::service, account, "secret"));
    click(program, program.item("kiv.world.panel.emergencyDestroy"));
    ASSERT_TRUE(waitFor([&] { return shows(program, "kiv.world.destroyConfirm.destroy"); }));
    click(program, program.item("kiv.world.destroyConfirm.destroy"));
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.destroyResult")) == "Mesh identity destroyed."; }));
    EXPECT_EQ(desktop.runtime->calls.back(), "stop");
    // A read that fails gives "x" and an absent item gives nullopt, so a keychain that cannot be
    // read is not mistaken for one that has been emptied.
    for (const auto& account : MeshIdentityDestroyer::identityAccounts())
        EXPECT_EQ(keys.get(mesh::MeshKeychain::service, account).value_or("x"), std::nullopt) << account;
    EXPECT_EQ(program.app->core().settings.objectForKey("kiv.mesh.autostart"), nlohmann::json(false));
    desktop.mesh->current = {};
    desktop.model()->refresh();
    program.clock.advance(1000ms);
    auto* globe = program.item("kiv.world.globe");
    ASSERT_TRUE(globe);
    EXPECT_TRUE(waitFor([&] { return desktop.model()->nodes()->rowCount() == 1; })) << "this computer only";
}

// Synthetic mouse events on the running globe: at rest it turns by itself;
// a drag turns it and it keeps turning after release, slower each tick; a
// click a few pixels from a marker names the node.
TEST(WorldDesktopTest, TheGlobeSpinsAtRestCoastsAfterADragAndNamesTheNodeNearAClick)
{
    auto devices = twoOnlinePeersAndOneService();
    devices.discovered.clear();
    WorldDesktop desktop(devices);
    ASSERT_TRUE(desktop.openWorld());
    auto* globe = desktop.globe();
    ASSERT_TRUE(globe);
    auto& program = desktop.program;
    auto turnedY = [&] { return globe->property("turnedY").toDouble(); };
    // The tick runs only while the program is the active one.
    program.mainWindow()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.mainWindow(), kActiveLimitMs));
    ASSERT_TRUE(waitFor([&] { return globe->property("ticking").toBool(); })) << "the 4 Hz tick runs while the window shows";
    auto atRest = turnedY();
    ASSERT_TRUE(waitFor([&] { return turnedY() > atRest; })) << "the globe turns by itself at rest";
    // The step is 0.075 degrees in radians, so at four ticks a second the globe turns 0.3 degrees
    // a second. The narrow tolerance means that the poll has to catch the angle after exactly one
    // tick.
    EXPECT_NEAR(turnedY() - atRest, 0.001308996938995747, 1e-9) << "one tick of the automatic spin";

    // A click five pixels beside the local marker names it.
    QVariant marker;
    // The point is in the globe's own coordinates, the same that markerAt and the click below
    // take. Arguments and result are wrapped in QVariant because that is how functions written in
    // QML are reached from C++.
    ASSERT_TRUE(QMetaObject::invokeMethod(globe, "markerPoint", Q_RETURN_ARG(QVariant, marker), Q_ARG(QVariant, QStringLiteral("node_local"))));
    ASSERT_GT(marker.toPointF().x(), 0) << "the local marker is drawn";
    QVariant near;
    // Asks the globe directly before clicking, so a failure here points to the search for a near
    // marker and a failure after the click to the mouse's way there. The offset of (5, 3) is about
    // 5.8 pixels from the marker.
    ASSERT_TRUE(QMetaObject::invokeMethod(globe, "markerAt", Q_RETURN_ARG(QVariant, near), Q_ARG(QVariant, marker.toPointF().x() + 5),
        Q_ARG(QVariant, marker.toPointF().y() + 3)));
    EXPECT_TRUE(near.value<QObject*>()) << "marker at " << marker.toPointF().x() << "," << marker.toPointF().y() << " of " << globe->width() << "x" << globe->height();
    click(program, globe, marker.toPointF() + QPointF(5, 3));
    ASSERT_TRUE(waitFor([&] { return globe->property("tooltipShown").toBool(); }));
    EXPECT_EQ(globe->property("tooltipText").toString(), QStringLiteral("This computer \u2014 Active\nLocation unknown"));
    saveShot(desktop.settledShot(), "world-globe-tooltip.png");

    auto* window = program.mainWindow();
    auto centre = globe->mapToScene(QPointF(globe->width() / 2, globe->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    auto beforeDrag = turnedY();
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(window, centre + QPoint(20 * step, 0));
    // Read while the button is still down; after the release the coast would be added to the drag.
    auto afterDrag = turnedY();
    // Five moves of 20 points at 0.01 make 1.0 rad. The tolerance of 0.01 leaves room for several
    // ticks of the resting spin, about 0.0013 each.
    EXPECT_NEAR(afterDrag - beforeDrag, 5 * 20 * 0.01, 0.01) << "the drag turns the globe 0.01 rad a point";
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre + QPoint(100, 0));
    ASSERT_TRUE(waitFor([&] { return turnedY() > afterDrag; }));
    auto firstCoast = turnedY() - afterDrag;
    EXPECT_NEAR(firstCoast, 0.2, 0.01) << "the fling's first tick: 20 points at 0.01";
    auto afterFirst = turnedY();
    ASSERT_TRUE(waitFor([&] { return turnedY() > afterFirst; }));
    // The second tick is compared with the first and not with a fixed number, so the test asks
    // only that the coast slows, not by how much.
    EXPECT_LT(turnedY() - afterFirst, firstCoast) << "each tick slows the coast";
    EXPECT_LT(globe->property("velocityX").toDouble(), 20);

}

// Forty peers: the panel keeps to the room under the control row and
// scrolls under the wheel, so Emergency Destroy is still reached.
TEST(WorldDesktopTest, AFullPanelScrollsWithinTheViewAndEmergencyDestroyStaysWithinReach)
{
    settings::MeshDevices devices;
    // The number in hexadecimal, filled with zeros to 32 characters, gives each peer an id of its
    // own: peer 17 ends in "11", peer 40 in "28".
    for (int at = 1; at <= 40; ++at)
        devices.peers.push_back({ .id = QString::number(at, 16).rightJustified(32, '0').toStdString(), .label = "Peer " + std::to_string(at),
            .online = true, .endpoint = {}, .lastMessageAt = {} });
    WorldDesktop desktop(devices);
    ASSERT_TRUE(desktop.openWorld());
    auto& program = desktop.program;
    ASSERT_TRUE(waitFor([&] { return desktop.model()->peerRows().size() == 40; }));
    auto* panel = program.item("kiv.world.panel");
    auto* destroy = program.item("kiv.world.panel.emergencyDestroy");
    ASSERT_TRUE(panel && destroy);
    ASSERT_TRUE(waitFor([&] { return sceneRect(panel).bottom() <= sceneRect(desktop.view()).bottom() + 0.5; }))
        << "the panel ends within the view: " << sceneRect(panel).bottom() << " of " << sceneRect(desktop.view()).bottom();
    auto* scroller = program.item("kiv.world.panel.scroller");
    ASSERT_TRUE(scroller);
    // The wheel is turned over the nearest scrolling ancestor, so this makes sure that it is the
    // panel's scroller being tested and not some list outside it.
    ASSERT_EQ(scrollingAncestor(destroy), scroller);
    // The button has to start out of sight; if it were visible already, the wheel step below would
    // succeed without a single notch.
    ASSERT_FALSE(inSight(destroy, scroller)) << "forty rows fill more than the room";
    ASSERT_TRUE(wheelIntoSight(program, destroy)) << "the wheel brings Emergency Destroy into the panel: at " << sceneRect(destroy).top()
                                                  << " of " << sceneRect(scroller).top() << "-" << sceneRect(scroller).bottom() << ", scrolled "
                                                  << scroller->property("contentY").toDouble() << " of "
                                                  << scroller->property("contentHeight").toDouble() << ", interactive "
                                                  << scroller->property("interactive").toBool();
    // inSight compares the button with the scroller only. The button being within the panel
    // follows only if the scroller itself does not stick out of the panel.
    EXPECT_GE(sceneRect(scroller).top(), sceneRect(panel).top());
    EXPECT_LE(sceneRect(scroller).bottom(), sceneRect(panel).bottom());
    saveShot(desktop.settledShot(), "world-panel-scrolled.png");
    click(program, destroy);
    EXPECT_TRUE(waitFor([&] { return shows(program, "kiv.world.destroyConfirm.destroy"); }));
}

// Asks the brain through its gateway on each call, so two calls can give different states. A
// failed call or a status other than 200 gives a null value, and a body that is not JSON gives a
// discarded value instead of an exception.
nlohmann::json meshStatus(KivDesktopApp& app)
{
    auto answer = gateway(app, "GET", "/v1/mesh/status");
    return answer && answer->status == 200 ? nlohmann::json::parse(answer->body, nullptr, false) : nlohmann::json();
}

// The brain's own node on a folder of announcements: its id is the local
// node's, the switch stops and starts it, and the emergency destroy leaves
// none of its key items and trust files: the next switch-on is a new node
// that trusts no one.
// A first start, the mesh never switched: the switch reads MESH OFF, and
// one click of the X pointer on it starts the brain's mesh, stores it on
// and shows the Mesh Data card.
TEST(WorldDesktopTest, OnAFirstStartTheMeshSwitchTurnsTheMeshOnAtTheFirstClick)
{
    kiv::test::TempDir discovery;
    // The empty first argument would fill the scripted port, which is not connected when the
    // brain's own ports are used.
    WorldDesktop desktop(
        {},
        [&](DesktopOptions& options) {
            // Starts from the process's environment and changes only the discovery folder, so the
            // node works on an empty folder of this test's own.
            auto environment = brain::BrainEnvironment::read();
            environment.meshDiscoveryDirectory = discovery.path();
            options.brainEnvironment = environment;
            defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
            ASSERT_TRUE(settings.setInteger("kiv.mesh.port", 0));
        },
        WorldDesktop::Ports::brains);
    ASSERT_TRUE(desktop.openWorld());
    auto& program = desktop.program;
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&] { return app.brainHost().brain() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH OFF"; }));
    // The mesh must be down before the click, or its running afterwards would not show that the
    // click started it.
    ASSERT_FALSE(meshStatus(app).value("running", false)) << meshStatus(app).dump();

    ASSERT_NO_FATAL_FAILURE(clickOnX(program.mainWindow(), program.item("kiv.world.meshSwitch")));
    ASSERT_TRUE(waitFor([&] { return meshStatus(app).value("running", false); }, 60s)) << meshStatus(app).dump();
    EXPECT_TRUE(waitFor([&] {
        // The page reads the mesh by the program's clock, not by real time, so the clock is moved
        // on at each poll; each step makes another read due.
        program.clock.advance(world::WorldViewModel::kReadInterval);
        return text(program.item("kiv.world.meshSwitch.word")) == "MESH ON";
    }));
    EXPECT_EQ(app.core().settings.objectForKey("kiv.mesh.runtimeEnabled"), nlohmann::json(true));
    EXPECT_TRUE(waitFor([&] { return shows(program, "kiv.world.panel"); })) << "the Mesh Data card is hidden";
}

TEST(WorldDesktopTest, OverTheBrainsOwnRuntimeTheSwitchStopsAndStartsItAndDestroyLeavesNoIdentity)
{
    kiv::test::TempDir discovery;
    WorldDesktop desktop(
        {},
        [&](DesktopOptions& options) {
            auto environment = brain::BrainEnvironment::read();
            environment.meshDiscoveryDirectory = discovery.path();
            options.brainEnvironment = environment;
            defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
            // Stored as enabled before the launch, so the mesh comes up by itself without a click
            // on the switch, unlike on a first start, where the setting is absent.
            ASSERT_TRUE(settings.setBool("kiv.mesh.runtimeEnabled", true));
            ASSERT_TRUE(settings.setInteger("kiv.mesh.port", 0));
        },
        WorldDesktop::Ports::brains);
    ASSERT_TRUE(desktop.openWorld());
    auto& program = desktop.program;
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&] { return app.brainHost().brain() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return meshStatus(app).value("running", false); }, 60s)) << meshStatus(app).dump();
    auto nodeID = meshStatus(app)["nodeID"].get<std::string>();
    ASSERT_FALSE(nodeID.empty());
    auto* model = desktop.model();
    // The view reads the mesh once a second of the program's clock: the node can have come up after the last read.
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(world::WorldViewModel::kReadInterval);
        // The page's local row must name the id that the gateway reports, which ties the page to
        // the same node and not just to some running mesh.
        return model->nodes()->get(0)["nodeID"].toString().toStdString() == nodeID;
    })) << "the first row names " << model->nodes()->get(0)["nodeID"].toString().toStdString() << ", the node is " << nodeID;
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH ON"; }));

    click(program, program.item("kiv.world.meshSwitch"));
    ASSERT_TRUE(waitFor([&] { return meshStatus(app).value("status", "") == "stopped"; })) << meshStatus(app).dump();
    // The brain's status and the page's word are both waited for, so the next click is made only
    // when the page itself shows the mesh as off.
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH OFF"; }));
    click(program, program.item("kiv.world.meshSwitch"));
    ASSERT_TRUE(waitFor([&] { return meshStatus(app).value("running", false); }, 60s)) << meshStatus(app).dump();
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH ON"; }));

    const std::string trustedPeer = "0123456789abcdef0123456789abcdef";
    // Makes one trusted peer under an id invented for the test, so Destroy has a trust record to
    // erase; the calls after the new start look for what is left of it.
    auto trusted = gateway(app, "POST", "/v1/mesh/peers/" + trustedPeer + "/trust", R"({"label":"Old laptop"})");
    ASSERT_TRUE(trusted && trusted->status == 200) << (trusted ? trusted->body : trusted.error().message);
    // Kept from before Destroy, to be compared with the new node's.
    const auto fingerprint = meshStatus(app)["fingerprint"];
    auto& keys = *app.core().shared->keychain;
    ASSERT_TRUE(keys.get(mesh::MeshKeychain::service, "mesh.ed25519.private").value_or(std::nullopt)) << "the node stored its identity";
    ASSERT_TRUE(waitFor([&] { return shows(program, "kiv.world.panel.emergencyDestroy"); }));
    click(program, program.item("kiv.world.panel.emergencyDestroy"));
    ASSERT_TRUE(waitFor([&] { return shows(program, "kiv.world.destroyConfirm.destroy"); }));
    click(program, program.item("kiv.world.destroyConfirm.destroy"));
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.destroyResult")) == "Mesh identity destroyed."; }))
        << text(program.item("kiv.world.destroyResult")).toStdString();
    // No wait is needed: the line saying that the identity is destroyed comes only after the
    // runtime has been stopped.
    EXPECT_EQ(meshStatus(app).value("status", ""), "stopped");
    for (const auto& account : MeshIdentityDestroyer::identityAccounts())
        EXPECT_EQ(keys.get(mesh::MeshKeychain::service, account).value_or("x"), std::nullopt) << account;
    for (const auto& name : MeshIdentityDestroyer::trustFiles())
        EXPECT_FALSE(std::filesystem::exists(app.core().layout.data + "/mesh/" + name)) << name;

    // The person switches the mesh on again once the page shows it off.
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH OFF"; }));
    // The globe stays on the page; with the identity gone it has no node to
    // mark, so this does not wait for a marker.
    ASSERT_TRUE(program.item("kiv.world.globe"));
    click(program, program.item("kiv.world.meshSwitch"));
    ASSERT_TRUE(waitFor([&] { return meshStatus(app).value("running", false); }, 60s)) << meshStatus(app).dump();
    auto renewed = meshStatus(app);
    const auto newNodeID = renewed["nodeID"].get<std::string>();
    EXPECT_NE(newNodeID, nodeID) << "a new identity, not the destroyed one from memory";
    EXPECT_NE(renewed["fingerprint"], fingerprint);
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(world::WorldViewModel::kReadInterval);
        // The panel shows a shortened id, so only the first eight characters are compared, well
        // within the part it shows.
        return text(program.item("kiv.world.panel.nodeID")).startsWith(QString::fromStdString(newNodeID.substr(0, 8)));
    })) << text(program.item("kiv.world.panel.nodeID")).toStdString();
    EXPECT_TRUE(keys.get(mesh::MeshKeychain::service, "mesh.ed25519.private").value_or(std::nullopt)) << "the new identity is stored";
    // Passes when the line is empty and also when its item is gone, as a missing item reads as an
    // empty text.
    EXPECT_TRUE(waitFor([&] { return text(program.item("kiv.world.destroyResult")).isEmpty(); })) << "the destroyed line goes with the new identity";
    // Relabelling works as a probe: a peer whose record survived would take the new label, while
    // 404 says that the node no longer knows it.
    auto relabelled = gateway(app, "PUT", "/v1/mesh/peers/" + trustedPeer + "/label", R"({"label":"Still mine?"})");
    ASSERT_TRUE(relabelled);
    EXPECT_EQ(relabelled->status, 404) << "the peer trusted before Destroy is trusted no more: " << relabelled->body;
    auto peers = gateway(app, "GET", "/v1/mesh/peers");
    ASSERT_TRUE(peers && peers->status == 200);
    // The list need not be empty, but no row in it may be trusted; a row that does not mention
    // trust counts as untrusted.
    for (const auto& row : nlohmann::json::parse(peers->body).value("peers", nlohmann::json::array()))
        EXPECT_FALSE(row.value("trusted", false)) << row.dump();
    EXPECT_FALSE(std::filesystem::exists(app.core().layout.data + "/mesh/" + std::string(MeshIdentityDestroyer::trustFiles().front())));
    saveShot(desktop.settledShot(), "world-after-destroy-new-identity.png");
    std::printf("after Destroy and switch-on: %s\n", renewed.dump().c_str());
}

// With no mDNS daemon to browse through (the system bus it lives on is
// gone), the brain's node says why it sees no one, and the World page shows
// that line while the mesh is on.
TEST(WorldDesktopTest, WithoutAvahiThePanelSaysWhyTheMeshSeesNoOne)
{
    // Set before the desktop is made, so the program starts with a bus address that leads to no
    // socket, whether or not the machine running the test has a daemon.
    kiv::test::ScopedEnv noSystemBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kiv-world-test-bus");
    kiv::test::ScopedEnv noDiscoveryFolder("KIV_MESH_DISCOVERY_DIR", "");
    WorldDesktop desktop(
        {},
        [&](DesktopOptions& options) {
            auto environment = brain::BrainEnvironment::read();
            // Drops a folder that may have come in from the environment. With a folder of
            // announcements the node would not depend on mDNS and would have nothing to report.
            environment.meshDiscoveryDirectory.reset();
            options.brainEnvironment = environment;
            defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
            ASSERT_TRUE(settings.setBool("kiv.mesh.runtimeEnabled", true));
            ASSERT_TRUE(settings.setInteger("kiv.mesh.port", 0));
        },
        WorldDesktop::Ports::brains);
    ASSERT_TRUE(desktop.openWorld());
    auto& program = desktop.program;
    auto& app = *program.app;
    ASSERT_TRUE(waitFor([&] { return meshStatus(app).value("running", false); }, 60s)) << meshStatus(app).dump();
    ASSERT_TRUE(waitFor([&] { return meshStatus(app)["localNetwork"].value("state", "") == "denied"; })) << meshStatus(app).dump();
    // The wording is taken from the node's own status and compared with the page, so the text can
    // change without this test as long as the page shows what the node says.
    const auto banner = meshStatus(app)["localNetwork"]["bannerText"].get<std::string>();
    ASSERT_FALSE(banner.empty());
    ASSERT_TRUE(waitFor([&] { return text(program.item("kiv.world.meshSwitch.word")) == "MESH ON"; }));
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(world::WorldViewModel::kReadInterval);
        return shows(program, "kiv.world.panel.localNetwork");
    }));
    EXPECT_EQ(text(program.item("kiv.world.panel.localNetwork")).toStdString(), banner);
    saveShot(desktop.settledShot(), "world-without-avahi.png");
}

} // namespace
} // namespace kiv::desktop::test
