// The Devices section in the running desktop under Xvfb: the phones the
// brain's own pairing manager holds and the machines a mesh that answers as
// the runtime does reports, merged into one list; the detail sheet's
// actions; and the phone pairing sheet generating a real code on the
// gateway's port, then its countdown and owner binding over a pairing host
// that answers as the host does.

#include "../KivMeshTests/RuntimeNode.h"
#include "../KivPairingTests/FakeJwksFetcher.h"
#include "DesktopTestSupport.h"
#include "LabelColour.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Creative/CreationsStore.h"
#include "KivBrain/Gateway/MeshDispatch.h"
#include "KivBrain/Routes/CreationsRoutes.h"
#include "KivBrain/BrainContext.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Program/KivDesktopApp.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivMesh/Discovery/FolderServiceDirectory.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivPairing/PairingFiles.h"
#include "KivPairing/PairingHost.h"
#include "KivPairing/PairingSignatures.h"
#include "KivPairing/PairingManager.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivSettingsCore/DeviceSources.h"
#include "KivTestSupport/GatewayTestClient.h"
#include "KivTestSupport/TLSTestClient.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivText/Text.h"
#include "KivTheme/Theme.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QScopeGuard>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Reports what the test sets and records every action with its argument;
// `failing` makes the next action fail as a runtime without a channel does.
class ScriptedMesh final : public settings::MeshDevicesApi {
public:
    // The list gets a copy of `current`, so a test changes what the mesh reports by editing that
    // field and then ticking the program's clock.
    settings::MeshDevices devices() override { return current; }
    void start() override { ++starts; }
    Expected<void> disconnectPeer(const std::string& nodeID) override { return record("disconnect " + nodeID); }
    // The call is recorded here, when the request is made, and not when the returned function
    // runs. A `failing` set beforehand is therefore used up at once and kept in `outcome`. The
    // function holds its own copy of `linkHeld`, so clearing the member later does not release or
    // disturb a request that is already waiting.
    std::function<Expected<void>()> linkRequestTo(const std::string& target) override
    {
        return [outcome = record("link " + target), held = linkHeld] {
            if (held.valid())
                held.wait();
            return outcome;
        };
    }
    Expected<void> acceptLinkRequest(const std::string& nodeID) override { return record("accept " + nodeID); }
    Expected<void> rejectLinkRequest(const std::string& nodeID) override { return record("reject " + nodeID); }

    settings::MeshDevices current;
    std::vector<std::string> calls;
    int starts { 0 };
    bool failing { false };
    // Set, a link request waits for it before it answers, as a long dial does.
    std::shared_future<void> linkHeld;

private:
    Expected<void> record(std::string call)
    {
        // The call is logged before the failure is decided, so a failed action still shows in
        // `calls`. Tests can wait for the call first and for the failure text afterwards.
        calls.push_back(std::move(call));
        // `std::exchange` clears the flag while reading it, so one `failing = true` fails exactly
        // one action and the next one succeeds again.
        if (std::exchange(failing, false))
            return std::unexpected(Error { "no open channel to the peer" });
        return {};
    }
};

// Keeps the code, owner and devices as the pairing host does; a code lives
// until it is expired, as the host's own sweep is what the test drives.
class ScriptedPairingHost final : public settings::PairingHostApi {
public:
    std::optional<settings::PairedDevice> deviceForMeshNodeID(const std::string&) override { return std::nullopt; }
    std::vector<settings::PairedDevice> listDevices() override { return devices; }
    bool setMeshInviteMetadata(const std::string&, const std::optional<std::string>&, const std::optional<std::vector<std::string>>&,
        const std::optional<std::string>&) override
    {
        return false;
    }
    bool available() override { return isAvailable; }
    bool attestationKeySet() override { return keySet; }
    settings::PairingCodeState codeState() override
    {
        // The count lets the countdown test prove that the panel keeps asking the host after the
        // expiry, which the text on screen alone would not show.
        ++stateReads;
        return state;
    }
    Expected<void> generateCode(const std::string& host, std::uint16_t port) override
    {
        // The arguments are kept so that a test can check which address and port the panel passed
        // on. The last value of the state stays empty, and the countdown test expects no Port row
        // for it.
        generated.emplace_back(host, port);
        state = { true, "K7M2Q9", std::nullopt };
        return {};
    }
    void expireCode() override { state = {}; }
    Expected<void> unpair(const std::string& id) override
    {
        // Removing by id leaves the list unchanged when no device matches, and the call still
        // reports success.
        std::erase_if(devices, [&](const auto& device) { return device.id == id; });
        return {};
    }
    std::optional<std::string> boundOwnerAppleUserID() override { return owner; }
    void resetOwner() override { owner.reset(); }
    std::vector<settings::LocalAddress> localAddresses() override { return { { "192.168.1.20", "eth0" } }; }
    std::string primaryAddress() override { return "192.168.1.20"; }

    bool isAvailable { true };
    bool keySet { true };
    settings::PairingCodeState state;
    std::vector<std::pair<std::string, std::uint16_t>> generated;
    // Five characters is shorter than the cut the owner line makes: "abcde" is shown whole with an
    // ellipsis after it, while the longer id in the other suite is cut to "001234.a".
    std::optional<std::string> owner { "abcde" };
    std::vector<settings::PairedDevice> devices;
    int stateReads { 0 };
};

// Runs one desktop program on a test clock and finds, clicks and reads its items by object name.
// Call `reachShell` once before anything else, then `openDevices` in each test that needs the
// section. Most helpers look items up afresh by name, because the interface may rebuild them
// between two calls.
class DevicesFixture {
public:
    // The program's wall clock starts at the real time, the clock the
    // brain's pairing manager stamps a phone's last sighting with.
    explicit DevicesFixture(std::function<void(DesktopOptions&)> adjust)
        : start(std::chrono::system_clock::now())
        , program(std::make_unique<ShellProgram>([adjust, start = start](DesktopOptions& options) {
            // The wall clock given to the program stands still at `start`. What moves time on is
            // the program's own test clock, which `wallNow` adds to it. `adjust` runs after this
            // line, so a suite's own options have the last word.
            options.wallClock = [start] { return start; };
            adjust(options);
        }))
    {
    }

    // Brings the program from launch to a usable shell in a fixed order: an app becomes active,
    // the boot guard runs out, the splash is passed. It returns false at the first stage that does
    // not come about, so the suite's setup can stop there.
    bool reachShell()
    {
        auto& shell = *program;
        if (!waitFor([&] { return shell.app->shell().parts().appHost.activeAppID().has_value(); }))
            return false;
        // The guard is timed by the test clock, which does not move by itself. Without this step,
        // one second past the hold, the wait below would run until its time limit.
        shell.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
        return waitFor([&] { return !shell.app->shell().parts().appHost.bootGuardActive(); }) && shell.passSplash();
    }

    // The shown item of that name, else a hidden one.
    QQuickItem* item(const QString& name) const
    {
        // A shown item wins because the same name can also belong to a hidden one. The fallback
        // lets a test read properties of an item that is not on screen, so a result from here does
        // not prove visibility; use `shows` for that.
        auto* window = program->mainWindow();
        auto* shownOne = window ? findShown(window->contentItem(), name) : nullptr;
        return shownOne ? shownOne : program->item(name.toUtf8().constData());
    }
    static QQuickItem* findShown(QQuickItem* root, const QString& name)
    {
        // `isVisible` on a Qt Quick item takes its parents into account, so a hidden item has no
        // visible descendants and its whole branch can be skipped. Among several shown items of
        // one name the first in depth-first child order is returned.
        if (!root || !root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (auto* child : root->childItems())
            if (auto* found = findShown(child, name))
                return found;
        return nullptr;
    }
    QString textOf(const QString& name) const
    {
        auto* found = item(name);
        // A missing item gives a text that names it, such as "<no kiv.settings.devices.figures>".
        // A comparison then fails with the item's name in the message instead of crashing on a
        // null pointer.
        return found ? found->property("text").toString() : "<no " + name + ">";
    }
    bool shows(const QString& name) const { return item(name) && item(name)->isVisible(); }

    // Lays out and draws what changed, as the screen shows it before a
    // person can aim at it.
    void drawn()
    {
        // The function returns void because `ASSERT_TRUE` needs that. A failed assertion leaves
        // only this function, not its caller; a test that has to stop wraps its helper calls in
        // `ASSERT_NO_FATAL_FAILURE`.
        auto* window = program->mainWindow();
        ASSERT_TRUE(waitForFrame(window));
    }
    void click(const QString& name)
    {
        drawn();
        // The item is looked up after the frame is drawn and not before, since drawing can lay out
        // or rebuild items and a pointer fetched earlier could be stale.
        auto* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        clickWhenPlaced(program->mainWindow(), target);
    }
    void typeInto(const QString& name, const QString& text)
    {
        auto* window = program->mainWindow();
        // Key events go to the item that has the focus in the active window. The window is
        // therefore made active first, then the field is clicked, and no key is sent until the
        // field really has the focus.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kActiveLimitMs));
        click(name);
        ASSERT_TRUE(waitFor([&] { return item(name)->hasActiveFocus(); }));
        // Keys are sent one character at a time as Latin-1. A character outside Latin-1 turns into
        // a zero, so pass plain text such as "MAC".
        for (auto key : text)
            QTest::keyClick(window, key.toLatin1());
    }

    // The Devices section, alone on the page and open.
    bool openDevices()
    {
        // Opens the settings app, narrows the page to one section by its search query and waits
        // until that section has stopped moving. It may be called again while the section is
        // already open, which the tests rely on because they share one program.
        program->app->shell().parts().appHost.activate("kiv.settings");
        QQuickItem* view = nullptr;
        if (!waitFor([&] { return (view = item("kiv.settings.view")) != nullptr; }))
            return false;
        qobject_cast<settings::SettingsPageModel*>(view->property("model").value<QObject*>())->setQuery("devices");
        if (!waitFor([&] { return item("kiv.settings.section.devices") != nullptr; }))
            return false;
        // A click on the header toggles the section, so an open one must be left alone or this
        // call would close it.
        if (!item("kiv.settings.section.devices")->property("expanded").toBool())
            click("kiv.settings.section.devices.header");
        // Waiting for `settled` matters as much as waiting for the card: a click is aimed at the
        // place where an item is, and rows still sliding into position would be missed.
        return waitFor([&] { return shows("kiv.settings.devices.card") && item("kiv.settings.section.devices")->property("settled").toBool(); });
    }

    // The rows' names as the list shows them, top to bottom; none while the
    // list has not yet placed rows it was just given.
    std::vector<std::string> rowNames() const
    {
        std::vector<std::string> names;
        // Starting below zero lets the first row sit at y 0. After that each row has to lie
        // strictly lower than the one before, so freshly made rows that still share one position
        // make the result empty and a surrounding `waitFor` tries again.
        qreal lastY = -1;
        for (int index = 0; auto* row = item(QString("kiv.settings.devices.row.%1").arg(index)); ++index) {
            if (row->y() <= lastY)
                return {};
            lastY = row->y();
            names.push_back(textOf(QString("kiv.settings.devices.row.%1.name").arg(index)).toStdString());
        }
        // An empty result can mean either no rows or rows not yet placed. A test that expects an
        // empty list should check the "empty" item as well.
        return names;
    }
    // The time of day the sections see: the program's start moved on by its clock.
    std::chrono::system_clock::time_point wallNow() const
    {
        // Stamps built from this value have an exact age. A phone stamped `wallNow() - 299s` stays
        // 299 s old until the test clock moves, and is 300 s old after one `tick`.
        return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(program->clock.now().time_since_epoch());
    }
    QString statusOf(int row) const { return textOf(QString("kiv.settings.devices.row.%1.status").arg(row)); }
    // The sections refresh once a second on the test clock, so a change made behind the interface
    // shows after a tick and not by waiting in real time.
    void tick() { program->clock.advance(1s); }

    // This member must stay declared before `program`: members are initialised in that order, and
    // building the program copies `start`.
    std::chrono::system_clock::time_point start;
    std::unique_ptr<ShellProgram> program;
};

void saveShot(ShellProgram& program, const char* name)
{
    // The folder is relative to the working directory and is made when missing. A picture that
    // cannot be saved is reported, but the test goes on.
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program.mainWindow()->grabWindow().save(QString("screenshots/") + name));
}

// One program serves the whole suite, so what a test leaves behind is there for the next one. The
// first test expects "0 total" and so has to run before anything pairs a phone. Only the mesh is
// scripted here; pairing is the brain's own, reached through `manager`.
class DevicesSettingsDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_mesh = std::make_shared<ScriptedMesh>();
        // The mesh has to exist before the program is built, because its options take a copy of
        // the pointer. The test keeps its own copy to change the reports and read the calls.
        s_devices = std::make_unique<DevicesFixture>([](DesktopOptions& options) { options.meshDevices = s_mesh; });
        ASSERT_TRUE(s_devices->reachShell());
    }
    static void TearDownTestSuite()
    {
        // The program is torn down first, while the mesh it was given is still held here.
        s_devices.reset();
        s_mesh.reset();
    }
    // This dereferences the brain, which is null until it has come up after the shell, so the
    // first test waits for it before making any use of the manager.
    static pairing::PairingManager& manager() { return *s_devices->program->app->brainHost().brain()->context().pairing->manager; }

    static inline std::shared_ptr<ScriptedMesh> s_mesh;
    static inline std::unique_ptr<DevicesFixture> s_devices;
};

TEST_F(DevicesSettingsDesktopTest, ThePairedPhonesOfTheBrainAndEveryMeshSourceShareOneListWhoseSheetActsOnTheRightIds)
{
    auto& ui = *s_devices;
    ASSERT_TRUE(waitFor([] { return s_devices->program->app->brainHost().brain() != nullptr; }));
    ASSERT_TRUE(ui.openDevices());
    EXPECT_GE(s_mesh->starts, 1) << "showing the list starts the mesh";
    EXPECT_EQ(ui.textOf("kiv.settings.devices.figures"), "0 total \u00B7 0 online");
    EXPECT_FALSE(ui.shows("kiv.settings.devices.breakdown"));
    EXPECT_TRUE(ui.shows("kiv.settings.devices.empty"));
    saveShot(*ui.program, "settings-devices-empty.png");

    // A phone the brain's pairing manager holds, seen just now by the real clock.
    auto planted = manager().autoPair("Work iPhone", std::nullopt);
    ui.tick();
    // The names are compared inside the wait, since the phone arrives with a refresh and its row
    // still has to be laid out.
    ASSERT_TRUE(waitFor([&] { return ui.rowNames() == std::vector<std::string> { "Work iPhone" }; }));
    EXPECT_EQ(ui.statusOf(0).toStdString(), "Online");

    using settings::MeshPeer;
    // Two peers, two LAN entries, one tailnet machine and one request join the paired phone, which
    // makes seven entries. The first LAN entry has the id of the offline peer and is merged into
    // it, so six rows remain. That peer has no name, so its label is the first six and last four
    // characters of its id.
    s_mesh->current.peers = { MeshPeer { "0123456789abcdef", "", false, "192.168.1.30:9443", ui.start - 40s },
        MeshPeer { "a1b2c3d4e5f6", "Studio Mac", true, std::nullopt, std::nullopt } };
    s_mesh->current.discovered = { { "0123456789abcdef", "0123456789abcdef", "192.168.1.30:9443" }, { "lanmacmini01", "lanmacmini01", "192.168.1.31:9443" } };
    s_mesh->current.tailnet = { { "ts-1", "Build MacBook", "build", { "100.64.0.9" }, "macOS", true, ui.start - 10s } };
    s_mesh->current.pending = { { "request-7", "feedfacefeedface", "Garden sensor", ui.start - 3s } };
    ui.tick();
    ASSERT_TRUE(waitFor([&] { return ui.rowNames().size() == 6; }));
    // The order follows the sources: paired phones, mesh peers, LAN entries, tailnet machines,
    // then link requests. The row numbers used in the rest of this test depend on it.
    EXPECT_EQ(ui.rowNames(), (std::vector<std::string> { "Work iPhone", "012345\u2026cdef", "Studio Mac", "lanmacmini01", "Build MacBook", "Garden sensor" }))
        << "the LAN entry of an offline peer has no row";
    // The peer was seen only 40 s before the start, yet it is not online: a mesh peer without a
    // connection does not count as online, however recently it was seen.
    EXPECT_EQ(ui.statusOf(1), "Idle");
    EXPECT_EQ(ui.statusOf(5), "Requesting link");
    // The three online rows are "Work iPhone", "Studio Mac" and "Build MacBook".
    EXPECT_EQ(ui.textOf("kiv.settings.devices.figures").toStdString(), "6 total \u00B7 3 online");

    // Online plus "MAC" narrows the rows and leaves the figures.
    ui.click("kiv.settings.devices.filter.Online");
    ui.typeInto("kiv.settings.devices.search", "MAC");
    // The search ignores case, so "MAC" matches "Build MacBook". It would match "lanmacmini01"
    // too, but a machine merely seen on the LAN is not online and the filter drops it.
    ASSERT_TRUE(waitFor([&] { return ui.rowNames() == std::vector<std::string> { "Studio Mac", "Build MacBook" }; }));
    EXPECT_EQ(ui.textOf("kiv.settings.devices.figures").toStdString(), "6 total \u00B7 3 online");
    // One backspace for each letter of "MAC"; the search field still has the focus from the
    // typing.
    for (int typed = 0; typed < 3; ++typed)
        QTest::keyClick(ui.program->mainWindow(), Qt::Key_Backspace);
    ui.click("kiv.settings.devices.filter.All");
    ASSERT_TRUE(waitFor([&] { return ui.rowNames().size() == 6; }));
    saveShot(*ui.program, "settings-devices-list.png");

    // The peer leaves: its LAN entry is back after the peers.
    s_mesh->current.peers.erase(s_mesh->current.peers.begin());
    ui.tick();
    // The number of rows stays at six, because one peer row goes and one LAN row comes. The wait
    // therefore looks at row 2, where the name lands once it is listed after "Studio Mac" and no
    // longer before it.
    ASSERT_TRUE(waitFor([&] { return ui.rowNames().size() == 6 && ui.rowNames()[2] == "012345\u2026cdef"; }));
    EXPECT_EQ(ui.rowNames()[1], "Studio Mac");

    // The paired phone's facts by key; Unpair closes the sheet at once and
    // the brain's manager loses the phone.
    ui.click("kiv.settings.devices.row.0");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.detail.facts"); }));
    std::vector<std::string> keys;
    // The facts are listed by key in alphabetical order, which puts "id" at index 1, the value
    // compared with the planted phone below.
    for (int index = 0; index < 4; ++index)
        keys.push_back(ui.textOf(QString("kiv.settings.devices.detail.fact.%1.key").arg(index)).toStdString());
    EXPECT_EQ(keys, (std::vector<std::string> { "expiresAt", "id", "pairedAt", "userID" }));
    EXPECT_EQ(ui.textOf("kiv.settings.devices.detail.fact.1.value").toStdString(), planted.deviceId);
    // The model is fetched before the click so that its state can be read straight afterwards. The
    // check that follows is deliberately not a wait: the sheet has to be closed by the time the
    // click returns.
    auto* devicesModel = ui.item("kiv.settings.devices")->property("devices").value<QObject*>();
    ui.click("kiv.settings.devices.detail.unpair");
    EXPECT_FALSE(devicesModel->property("detailOpen").toBool()) << "the sheet closes before the unpair runs";
    ASSERT_TRUE(waitFor([&] { return ui.rowNames().size() == 5 && ui.rowNames()[0] == "Studio Mac"; }));
    EXPECT_TRUE(manager().listDevices().empty());

    // Each source's action addresses its own id.
    struct Case {
        int row;
        const char* button;
        std::string call;
    };
    // With the phone gone the rows are 0 Studio Mac, 1 the unnamed LAN entry, 2 lanmacmini01, 3
    // Build MacBook and 4 Garden sensor. The scripted mesh records actions without changing its
    // report, so these numbers hold through all the cases and row 4 can be accepted and then
    // rejected. The request is addressed by its node id, not by "request-7".
    const std::vector<Case> cases { { 2, "requestLink", "link lanmacmini01" }, { 4, "accept", "accept feedfacefeedface" }, { 4, "reject", "reject feedfacefeedface" },
        { 0, "disconnect", "disconnect a1b2c3d4e5f6" } };
    for (const auto& [row, button, call] : cases) {
        ui.click(QString("kiv.settings.devices.row.%1").arg(row));
        ASSERT_TRUE(waitFor([&] { return ui.shows(QString("kiv.settings.devices.detail.") + button); })) << button;
        ui.click(QString("kiv.settings.devices.detail.") + button);
        // The four expected calls differ from one another, so the last entry left by one case
        // cannot satisfy the wait of the next.
        ASSERT_TRUE(waitFor([&] { return !s_mesh->calls.empty() && s_mesh->calls.back() == call; })) << call;
        EXPECT_FALSE(ui.shows("kiv.settings.devices.detail.facts"));
    }

    // The tailnet machine offers no enabled action, only the hint.
    ui.click("kiv.settings.devices.row.3");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.detail.tailnetHint"); }));
    EXPECT_FALSE(ui.item("kiv.settings.devices.detail.pasteInvite")->isEnabled());
    saveShot(*ui.program, "settings-devices-detail-tailnet.png");
    ui.click("kiv.settings.devices.detail.close");
    ASSERT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.devices.detail.facts"); }));

    // A failed action is shown under the list for five seconds.
    s_mesh->failing = true;
    ui.click("kiv.settings.devices.row.0");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.detail.disconnect"); }));
    ui.click("kiv.settings.devices.detail.disconnect");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.failure"); }));
    EXPECT_EQ(ui.textOf("kiv.settings.devices.failure"), "Disconnect failed: no open channel to the peer");
    // The message is timed by the test clock, so five seconds pass at once and the wait only
    // covers the redraw.
    ui.program->clock.advance(5s);
    EXPECT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.devices.failure"); }));

    // A link request still dialling leaves the window answering; its
    // failure shows when it ends.
    std::promise<void> dialled;
    // A shared future is used because both the member and the function handed out for the request
    // hold it, and each copy can wait on the same promise.
    s_mesh->linkHeld = dialled.get_future().share();
    s_mesh->failing = true;
    const auto callsBefore = s_mesh->calls.size();
    ui.click("kiv.settings.devices.row.2");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.detail.requestLink"); }));
    ui.click("kiv.settings.devices.detail.requestLink");
    // The call is recorded when the request is made, before it starts waiting on the promise. A
    // longer list therefore means that the request is on its way, not that it has ended.
    ASSERT_TRUE(waitFor([&] { return s_mesh->calls.size() > callsBefore; }));
    ui.click("kiv.settings.devices.row.0");
    EXPECT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.detail.disconnect"); })) << "the window answers while the request waits";
    ui.click("kiv.settings.devices.detail.close");
    EXPECT_FALSE(ui.shows("kiv.settings.devices.failure"));
    // Releasing the promise lets the waiting request return the failure it was given at the start.
    // The member is cleared next, so later link requests answer without waiting.
    dialled.set_value();
    s_mesh->linkHeld = {};
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.failure"); }));
    EXPECT_EQ(ui.textOf("kiv.settings.devices.failure"), "Link request failed: no open channel to the peer");
}

TEST_F(DevicesSettingsDesktopTest, PairIPhoneGeneratesTheBrainsCodeForTheGatewaysPort)
{
    auto& ui = *s_devices;
    auto& pairingFiles = *s_devices->program->app->brainHost().brain()->context().pairing->files;
    // The owner is bound before the sheet opens so that the sheet has one to show. Its line shows
    // the first eight characters of the id: "001234.abcdef0123" becomes "001234.a" and an
    // ellipsis.
    pairingFiles.setOwner("001234.abcdef0123");
    ASSERT_TRUE(ui.openDevices());
    ui.click("kiv.settings.devices.pair");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairSheet.header"); }));
    auto* sheet = ui.item("kiv.settings.pairSheet.header")->parentItem();
    // The header is nested inside the sheet, so this climbs the parents until it meets the one
    // with the sheet's width. If none has it the loop ends on null and the assertion below fails.
    while (sheet && sheet->width() != 520)
        sheet = sheet->parentItem();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->height(), 640);
    for (int step = 1; step <= 3; ++step)
        EXPECT_EQ(ui.textOf(QString("kiv.settings.pairSheet.step.%1.badge").arg(step)), QString::number(step));
    EXPECT_EQ(ui.textOf("kiv.settings.pairSheet.step.2.title"), "Open Kiv \u2192 Manual Connection");
    EXPECT_TRUE(ui.item("kiv.settings.pairing.generate")->isEnabled());
    // This brain has no attestation key, so the sheet says phones will be
    // refused and how to set one up.
    ASSERT_FALSE(s_devices->program->app->brainHost().brain()->context().pairing->attestation->configured());
    EXPECT_TRUE(ui.shows("kiv.settings.pairing.noAttestationKey"));
    const auto refusal = ui.textOf("kiv.settings.pairing.noAttestationKey.text");
    EXPECT_TRUE(refusal.startsWith("Pairing requests will be refused: no app attestation key is set up.")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("KIV_PAIRING_ATTESTATION_KEY_FILE")) << refusal.toStdString();
    saveShot(*ui.program, "settings-devices-pair-sheet.png");

    ui.click("kiv.settings.pairing.generate");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairing.active"); }));
    // The code is read from the brain's manager and compared with the screen, which shows that the
    // sheet displays the real code and not one of its own.
    auto state = manager().codeState();
    ASSERT_TRUE(state.active);
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.field.Code").toStdString(), state.code);
    // The code is made for the gateway's port; the Port row is the one the
    // brain's pairing host announces for it (its TLS port while that runs).
    EXPECT_TRUE(state.qrString.find(std::to_string(ui.program->app->brainHost().port())) != std::string::npos) << state.qrString;
    auto& host = *s_devices->program->app->brainHost().brain()->context().pairing->host;
    ASSERT_TRUE(host.state().advertisedPort.has_value());
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.field.Port"), QString::number(*host.state().advertisedPort));
    // Nothing has advanced the test clock since the code was made, so the full five minutes are
    // still shown.
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.countdown"), "Expires in 5:00");
    saveShot(*ui.program, "settings-devices-pair-code.png");

    ui.click("kiv.settings.pairing.cancel");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairing.inactive"); }));
    // Cancel has to end the code in the manager as well; a sheet that merely hid it would leave a
    // code that still pairs.
    EXPECT_FALSE(manager().codeState().active);

    // The owner the brain's pairing files bind, and Reset removing it.
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.ownerLine").toStdString(), "Bound to the phone's sign-in \u2022 sub 001234.a\u2026");
    ui.click("kiv.settings.pairing.rebind");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairing.resetConfirm.reset"); }));
    ui.click("kiv.settings.pairing.resetConfirm.reset");
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.ownerLine").startsWith("No phone sign-in bound yet."); }));
    // The line on screen is not enough: the files that hold the binding must have lost the owner
    // too.
    EXPECT_FALSE(pairingFiles.ownerAppleUserID().has_value());
    ui.click("kiv.settings.pairSheet.close");
    EXPECT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.pairSheet.header"); }));
}

// The pairing sheet closes with Escape as it opens from Pair Phone's click,
// and with Ctrl+W after a click into the sheet, with the X keyboard.
TEST_F(DevicesSettingsDesktopTest, ThePairingSheetClosesWithEscapeAndCtrlWOnTheXKeyboard)
{
    auto& ui = *s_devices;
    auto* window = ui.program->mainWindow();
    ASSERT_TRUE(ui.openDevices());
    // Keys from xdotool go to whichever window has the X focus, so the program's window is raised
    // and focused first. `--sync` waits until the focus has really moved.
    runXdotool({ "windowraise", std::to_string(window->winId()), "windowfocus", "--sync", std::to_string(window->winId()) });
    struct Way {
        const char* keys;
        const char* clickFirst;
    };
    // The two ways cover different focus states. Escape is pressed with the focus as opening the
    // sheet left it, Ctrl+W after a click on a step's title has moved the pointer's target into
    // the sheet.
    for (const auto& way : { Way { "Escape", nullptr }, Way { "ctrl+w", "kiv.settings.pairSheet.step.2.title" } }) {
        SCOPED_TRACE(way.keys);
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, ui.item("kiv.settings.devices.pair")));
        ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairSheet.header") && waitForFrame(window); }));
        if (way.clickFirst) {
            ASSERT_NO_FATAL_FAILURE(clickOnX(window, ui.item(way.clickFirst)));
        }
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", way.keys }));
        EXPECT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.pairSheet.header"); })) << "the pairing sheet stays";
        // The check above does not end the test, so a sheet that stayed open is closed with its
        // button. The next way then starts from a closed sheet and gives a result of its own.
        if (ui.shows("kiv.settings.pairSheet.header"))
            ui.click("kiv.settings.pairSheet.close");
    }
}

// In every theme the accent buttons' labels read on their fill as the X
// server shows them: Devices' "Pair Phone" and the pairing sheet's
// "Generate Pairing Code" (the Gray theme's accent is near black, the
// White theme's near white).
TEST_F(DevicesSettingsDesktopTest, InEveryThemePairPhoneAndGeneratePairingCodeReadOnTheXScreen)
{
    auto& ui = *s_devices;
    auto& theme = ui.program->app->shell().parts().theme;
    const auto before = theme.modeName();
    // The theme belongs to the program the suite shares. The guard puts it back on every way out,
    // including the early returns of failed assertions.
    const auto restore = qScopeGuard([&] { theme.setModeName(before); });
    auto* window = ui.program->mainWindow();
    // Measured once two shots in a row agree: the sheet fades in.
    auto measured = [&](const QString& name, const QString& shown) {
        auto* button = ui.item(name);
        ASSERT_TRUE(button) << name.toStdString();
        // The reading can report that the button was replaced by a new item while it was being
        // measured. That is checked first, because the contrast would then say nothing about the
        // button on screen.
        const auto read = settledContrastOnX(window, button);
        ASSERT_FALSE(read.gone) << shown.toStdString() << ": " << kItemBuiltAnew;
        keepXScreen(read.shot, "x-screen-" + shown);
        EXPECT_GE(read.contrast, 4.5) << shown.toStdString();
    };
    for (const char* mode : { "white", "glass", "black", "jetBlack" }) {
        theme.setModeName(mode);
        // The mode is the theme's key and the display name is what people see; the two can differ,
        // as "black" is the theme shown as Gray. The pictures are named after the latter.
        const auto themeName = theme.displayName();
        ASSERT_TRUE(ui.openDevices()) << mode;
        ASSERT_NO_FATAL_FAILURE(measured("kiv.settings.devices.pair", "pair-phone-" + themeName));
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, ui.item("kiv.settings.devices.pair")));
        ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairing.generate"); })) << mode;
        ASSERT_EQ(ui.item("kiv.settings.pairing.generate")->property("title").toString(), "Generate Pairing Code");
        ASSERT_TRUE(ui.item("kiv.settings.pairing.generate")->isEnabled());
        ASSERT_NO_FATAL_FAILURE(measured("kiv.settings.pairing.generate", "generate-pairing-code-" + themeName));
        // The sheet is closed before the next theme is set, so each round opens it anew and
        // measures it from the same starting point.
        ui.click("kiv.settings.pairSheet.close");
        ASSERT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.pairSheet.header"); })) << mode;
    }
}

// The pairing sheet is a popup, outside its window's items: it draws in the
// window's theme all the same, as the X server shows it. Its ground is the
// theme's sheet colour under the theme's wash, measured where most of the
// sheet shows it.
TEST_F(DevicesSettingsDesktopTest, ThePairingSheetDrawsTheColoursOfTheGrayAndTheWhiteThemeOnTheXScreen)
{
    auto& ui = *s_devices;
    auto& theme = ui.program->app->shell().parts().theme;
    const auto before = theme.modeName();
    const auto restore = qScopeGuard([&] { theme.setModeName(before); });
    auto* window = ui.program->mainWindow();
    struct Case {
        const char* mode;
        QColor wash;
    };
    for (const auto& [mode, wash] : { Case { "black", QColor::fromRgbF(1, 1, 1, 0.02) }, Case { "white", QColor::fromRgbF(0, 0, 0, 0.03) } }) {
        theme.setModeName(mode);
        // The ground is read after the mode is set, since it belongs to the theme in force. The
        // wash is blended over it channel by channel as ground * (1 - alpha) + wash * alpha. A
        // ground channel of 1.0 under black at 0.03 becomes 0.97, about 247 of 255.
        const auto ground = theme.sheetBackground();
        const auto expected = QColor::fromRgbF(ground.redF() * (1 - wash.alphaF()) + wash.redF() * wash.alphaF(),
            ground.greenF() * (1 - wash.alphaF()) + wash.greenF() * wash.alphaF(), ground.blueF() * (1 - wash.alphaF()) + wash.blueF() * wash.alphaF());
        ASSERT_TRUE(ui.openDevices()) << mode;
        ASSERT_NO_FATAL_FAILURE(clickOnX(window, ui.item("kiv.settings.devices.pair")));
        ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairSheet.wash"); })) << mode;
        auto* sheet = ui.item("kiv.settings.pairSheet.wash");
        QImage shot;
        QColor shown;
        // The sheet fades in: read once it shows the colour it settles on.
        const bool settled = waitFor([&] {
            if (!waitForFrame(window))
                return false;
            shot = grabXScreen();
            // The dominant colour of the sheet's area is taken, so text, buttons and badges that
            // cover a smaller part do not affect the result.
            shown = QColor(dominantColourIn(shot, onXScreen(*window, *sheet)));
            // Three levels on each channel allow for rounding: an expected 247 accepts 244 to 250.
            // If the colour is not reached in time, `shot` and `shown` keep the last attempt,
            // which the saved picture and the failure message then use.
            return std::abs(shown.red() - expected.red()) <= 3 && std::abs(shown.green() - expected.green()) <= 3
                && std::abs(shown.blue() - expected.blue()) <= 3;
        });
        keepXScreen(shot, QString("x-screen-pairing-sheet-") + theme.displayName());
        EXPECT_TRUE(settled) << mode << ": the sheet shows " << shown.name().toStdString() << ", its theme's ground is "
                             << expected.name().toStdString();
        ui.click("kiv.settings.pairSheet.close");
        ASSERT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.pairSheet.header"); })) << mode;
    }
}

// Here the pairing host is scripted, so the test decides when a code ends, whether a key is set up
// and when each phone was last seen. The mesh is left as the program makes it.
class PairingPanelDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_host = std::make_shared<ScriptedPairingHost>();
        s_devices = std::make_unique<DevicesFixture>([](DesktopOptions& options) { options.pairingHost = s_host; });
        ASSERT_TRUE(s_devices->reachShell());
    }
    static void TearDownTestSuite()
    {
        s_devices.reset();
        s_host.reset();
    }

    static inline std::shared_ptr<ScriptedPairingHost> s_host;
    static inline std::unique_ptr<DevicesFixture> s_devices;
};

TEST_F(PairingPanelDesktopTest, TheCountdownTruncatesTurnsOrangeAndWaitsOnTheHostAfterExpiry)
{
    auto& ui = *s_devices;
    auto& clock = ui.program->clock;
    auto shown = [&](const char* field) { return ui.shows(QString("kiv.settings.pairing.") + field); };
    settings::PairedDevice recent;
    recent.id = "D1";
    // An empty name is passed through as it is by the device list, while the pairing panel
    // replaces it with "Unnamed Device". Both are checked below.
    recent.name = "";
    recent.pairedAt = ui.wallNow() - 3600s;
    recent.lastSeen = ui.wallNow() - 299s;
    auto never = recent;
    never.id = "D2";
    never.name = "Hall iPad";
    never.lastSeen.reset();
    auto justSeen = recent;
    justSeen.id = "D3";
    justSeen.name = "Work iPhone";
    // The ages sit one second before a limit. At 119 s a phone is online and at 120 s idle, so a
    // single tick has to change its status.
    justSeen.lastSeen = ui.wallNow() - 119s;
    s_host->devices = { recent, never, justSeen };

    // The list's statuses: 299 s idle, never offline, 119 s online until the next second.
    ASSERT_TRUE(ui.openDevices());
    ASSERT_TRUE(waitFor([&] { return ui.rowNames() == std::vector<std::string> { "", "Hall iPad", "Work iPhone" }; }));
    EXPECT_EQ(ui.statusOf(0).toStdString(), "Idle");
    EXPECT_EQ(ui.statusOf(1).toStdString(), "Offline");
    EXPECT_EQ(ui.textOf("kiv.settings.devices.row.1.detail").toStdString(), "Last seen never");
    EXPECT_EQ(ui.statusOf(2).toStdString(), "Online");
    clock.advance(1s);
    EXPECT_TRUE(waitFor([&] { return ui.statusOf(2) == "Idle"; }));
    // The tick above made both phones a second older. They are stamped again from the moved time,
    // so the first is back at 299 s and the third at 300 s when the panel opens.
    s_host->devices[0].lastSeen = ui.wallNow() - 299s;
    s_host->devices[2].lastSeen = ui.wallNow() - 300s;

    ui.click("kiv.settings.devices.pair");
    ASSERT_TRUE(waitFor([&] { return shown("generate"); }));
    EXPECT_FALSE(shown("noAttestationKey")) << "a host with its key set up takes pairing requests";
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.ownerLine"), "Bound to the phone's sign-in \u2022 sub abcde\u2026");
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.device.0.name"), "Unnamed Device");
    EXPECT_EQ(ui.item("kiv.settings.pairing.device.0.symbol")->property("name").toString(), "iphone.gen3.circle.fill");
    EXPECT_TRUE(ui.textOf("kiv.settings.pairing.device.1.subtitle").endsWith(" \u2022 Never connected"));
    EXPECT_EQ(ui.item("kiv.settings.pairing.device.1.symbol")->property("name").toString(), "iphone.gen3");
    // The first phone goes from 299 s to 300 s, the age at which its filled symbol gives way to
    // the plain one.
    clock.advance(1s);
    EXPECT_EQ(ui.item("kiv.settings.pairing.device.2.symbol")->property("name").toString(), "iphone.gen3") << "300 s since last seen";
    EXPECT_TRUE(waitFor([&] { return ui.item("kiv.settings.pairing.device.0.symbol")->property("name").toString() == "iphone.gen3"; }))
        << "300 s since last seen";

    ui.click("kiv.settings.pairing.generate");
    ASSERT_TRUE(waitFor([&] { return shown("active"); }));
    ASSERT_EQ(s_host->generated.size(), 1u);
    // The panel passes the host's address together with the brain's gateway port, the same port
    // the code is made for with the real manager.
    EXPECT_EQ(s_host->generated[0], std::make_pair(std::string("192.168.1.20"), ui.program->app->brainHost().port()));
    EXPECT_FALSE(ui.shows("kiv.settings.pairing.row.port")) << "no advertised port, no Port row";
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.countdown"), "Expires in 5:00");

    // The hue is compared and not the exact colour, so a theme may use its own shade of orange.
    auto orange = [&] { return showsHueOf(ui.item("kiv.settings.pairing.countdown")->property("color").value<QColor>(), QColor("orange")); };
    // Of the 300 seconds 30 are left, which is not yet orange. One second more shows 0:29 and
    // turns the text, so the limit is strictly below thirty.
    clock.advance(270s);
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.countdown") == "Expires in 0:30"; }));
    EXPECT_FALSE(orange());
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.countdown") == "Expires in 0:29"; }));
    EXPECT_TRUE(orange());
    // Past the expiry the host still says live: 0:00, and every tick asks it again.
    clock.advance(60s);
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.countdown") == "Expires in 0:00"; }));
    EXPECT_TRUE(orange());
    auto reads = s_host->stateReads;
    // Two seconds hold two ticks, and each has to read the host's state at least once. The clock
    // now stands more than half a minute past the expiry, so a panel that stopped asking at 0:00
    // would fail here.
    clock.advance(2s);
    EXPECT_GE(s_host->stateReads, reads + 2);
    EXPECT_TRUE(shown("active"));
    s_host->state = {};
    // The panel goes by the host's word and not by its own countdown, so the active view goes when
    // a tick reads the cleared state.
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return shown("inactive"); }));

    // 59.9 seconds left shows 0:59: the code is made 0.9 s after a tick,
    // so a tick falls 240.1 s after it.
    clock.advance(900ms);
    ui.click("kiv.settings.pairing.generate");
    ASSERT_TRUE(waitFor([&] { return shown("active"); }));
    // 300 s less 240.1 s leaves 59.9 s, which is cut to 0:59 and not rounded to 1:00. The 0.9 s
    // before the code was made and these 240.1 s add up to 241 whole seconds, so the clock stops
    // exactly on a tick and the text is fresh.
    clock.advance(240'100ms);
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.countdown") == "Expires in 0:59"; }));
    saveShot(*ui.program, "settings-devices-pair-countdown.png");
    ui.click("kiv.settings.pairing.cancel");
    ASSERT_TRUE(waitFor([&] { return shown("inactive"); }));

    // Reset, then Cancel, changes nothing; Reset unbinds.
    ui.click("kiv.settings.pairing.rebind");
    ASSERT_TRUE(waitFor([&] { return shown("resetConfirm.message"); }));
    EXPECT_TRUE(ui.textOf("kiv.settings.pairing.resetConfirm.message").endsWith("You will be asked to approve it."));
    ui.click("kiv.settings.pairing.resetConfirm.cancel");
    ASSERT_TRUE(waitFor([&] { return !shown("resetConfirm.message"); }));
    // Checked on the host as well as on screen, since a cancelled reset must not have reached it.
    EXPECT_EQ(s_host->owner, "abcde");
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.ownerLine"), "Bound to the phone's sign-in \u2022 sub abcde\u2026");
    ui.click("kiv.settings.pairing.rebind");
    ASSERT_TRUE(waitFor([&] { return shown("resetConfirm.reset"); }));
    ui.click("kiv.settings.pairing.resetConfirm.reset");
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.ownerLine").startsWith("No phone sign-in bound yet."); }));
    EXPECT_FALSE(s_host->owner.has_value());
    // With no owner bound there is nothing to reset, so the button goes too.
    EXPECT_FALSE(shown("rebind"));

    // Unpairing from the panel removes the row from both lists.
    ui.click("kiv.settings.pairing.device.0.unpair");
    // Three phones were given to the host and the first is removed, which leaves two.
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.deviceCount") == "2"; }));
    EXPECT_EQ(s_host->devices.size(), 2u);

    // A host whose attestation key is gone refuses requests, and the sheet says so.
    s_host->keySet = false;
    // The panel reads the key's state again on a tick, so an open sheet follows a change made
    // behind it.
    clock.advance(1s);
    EXPECT_TRUE(waitFor([&] { return shown("noAttestationKey"); }));

    // A build without pairing offers no code, and refuses nothing it could take.
    s_host->isAvailable = false;
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return !ui.item("kiv.settings.pairing.generate")->isEnabled(); }));
    // The key is still missing at this point. Being unavailable takes precedence, so just one of
    // the two notices is shown.
    EXPECT_FALSE(shown("noAttestationKey"));
    EXPECT_TRUE(shown("unavailable"));
    EXPECT_EQ(ui.textOf("kiv.settings.pairing.unavailable"), "Pairing is not available in this build.");
    saveShot(*ui.program, "settings-devices-pair-unavailable.png");
    ui.click("kiv.settings.pairSheet.close");
    EXPECT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.pairSheet.header"); }));
}

// The signing side of Apple's identity service: its key set served over
// TLS, and the identity tokens its key signs.
struct AppleIdentityService {
    pairing::test::TestRSAKey key;
    kiv::test::TestHttpServer keys { kiv::test::Transport::tls };

    AppleIdentityService()
    {
        // The public half of the key is published under the id "k1", the same id the tokens name
        // in their header. A verifier finds the key by that id, so the two must be changed
        // together.
        keys.reply("GET", std::string(pairing::AppleJWTVerifier::keySetPath),
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "keys", { key.jwk("k1") } } }.dump() });
    }
    std::string token(const std::string& sub) const
    {
        // The times come from the real clock, in whole seconds, and the token is valid for ten
        // minutes from its making.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        return key.token({ { "alg", "RS256" }, { "kid", "k1" } },
            { { "iss", "https://appleid.apple.com" }, { "aud", "ai.qavo.Kiv" }, { "sub", sub }, { "iat", now }, { "exp", now + 600 } });
    }
};

// The same text goes into the key file the brain reads and into the signature of the test's
// requests; if the two differed, the pairing requests below would be refused.
constexpr std::string_view kAttestationKey = "companion-attestation-key-for-the-desktop";

// The two headers the companion app signs its requests with.
std::string attestationHeaders()
{
    const auto timestamp
        = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // The signature covers the timestamp text itself, so both headers have to be made from the one
    // string. Each ends with a line break, which lets the result be placed in the middle of a
    // request's headers.
    return "X-Kiv-Timestamp: " + timestamp + "\r\nX-Kiv-Attest: " + pairing::hmacSHA256Hex(kAttestationKey, timestamp) + "\r\n";
}

// The desktop with the brain's own mesh node switched on, announcing and
// browsing through a folder this test also announces in, and its pairing
// routes checking identity tokens against the test's Apple key set.
class RunningMeshAndPairingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder, the key server and the key file are made before the program, because the
        // options below point at all three and the brain reads them while it comes up.
        s_folder = std::make_unique<kiv::test::TempDir>();
        s_apple = std::make_unique<AppleIdentityService>();
        {
            // The inner block ends the stream's life, which writes out and closes the file before
            // the program starts. The file ends in a newline although the requests are signed
            // without one, so the newline must not count as part of the key.
            std::ofstream key(s_folder->file("attestation.key"));
            key << kAttestationKey << "\n";
        }
        s_devices = std::make_unique<DevicesFixture>([](DesktopOptions& options) {
            // The process's own environment is the base and two entries are replaced, so the
            // discovery folder and the key file are the test's.
            auto environment = brain::BrainEnvironment::read();
            environment.meshDiscoveryDirectory = s_folder->file("discovery");
            environment.pairingAttestationKeyFile = s_folder->file("attestation.key");
            options.brainEnvironment = environment;
            // The brain fetches the key set from the local server. That server speaks TLS with a
            // certificate of its own, so its authority file has to be given along with the
            // address.
            options.appleIdentityOrigin = s_apple->keys.baseUrl();
            options.appleIdentityCAFile = s_apple->keys.caFile();
            // The settings are written into the file before the program opens it, because the mesh
            // is switched on and the ports are chosen at its start. Port 0 leaves the choice of a
            // free port to the system, so the tests ask for the actual one.
            defaults::UserDefaults settings(*options.settingsDirectory + "/ai.qavo.Kiv.json");
            ASSERT_TRUE(settings.setBool("kiv.mesh.runtimeEnabled", true));
            ASSERT_TRUE(settings.setInteger("kiv.mesh.port", 0));
            ASSERT_TRUE(settings.setInteger(std::string(brain::PairingAssembly::tlsPortKey), 0));
        });
        ASSERT_TRUE(s_devices->reachShell());
        ASSERT_TRUE(waitFor([] { return s_devices->program->app->brainHost().brain() != nullptr; }));
    }
    static void TearDownTestSuite()
    {
        // The program goes first, since it still uses the key server and the folder. The folder
        // goes last, when nothing writes into it any more.
        s_devices.reset();
        s_apple.reset();
        s_folder.reset();
    }
    static brain::Brain& brain() { return *s_devices->program->app->brainHost().brain(); }

    static inline std::unique_ptr<kiv::test::TempDir> s_folder;
    static inline std::unique_ptr<AppleIdentityService> s_apple;
    static inline std::unique_ptr<DevicesFixture> s_devices;
};

TEST_F(RunningMeshAndPairingTest, ANodeOnlySeenOnTheNetworkIsAnUntrustedMeshRowThatDisconnectLeavesUntrusted)
{
    auto& ui = *s_devices;
    auto& node = *brain().context().mesh->runtime;
    // The node starts on its own time after the brain is up, so each mesh test waits for it to run
    // and prints its status if it does not.
    ASSERT_TRUE(waitFor([&] { return node.status().kind == mesh::MeshRuntime::Status::Kind::running; })) << node.status().description();
    mesh::FolderServiceDirectory neighbourhood(s_folder->file("discovery"));
    auto announcer = neighbourhood.advertiser("127.0.0.1");
    // This writes an announcement and no more: the test starts no node behind it. Whatever row
    // appears comes from discovery alone.
    announcer->advertise(9, "0123456789abcdef0123456789abcdef", {});
    ASSERT_TRUE(waitFor([&] { return node.discovered().size() == 1; }));

    ASSERT_TRUE(ui.openDevices());
    ui.tick();
    ASSERT_TRUE(waitFor([&] { return ui.rowNames().size() == 1; }));
    // A node only seen on the network is a mesh row of its own, untrusted.
    EXPECT_EQ(ui.rowNames()[0], "Mesh node");
    saveShot(*ui.program, "settings-devices-mesh-node.png");

    ui.click("kiv.settings.devices.row.0");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.detail.disconnect"); }));
    ui.click("kiv.settings.devices.detail.disconnect");
    ASSERT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.devices.detail.disconnect"); }));
    EXPECT_FALSE(ui.shows("kiv.settings.devices.failure"));
    // Disconnecting addresses a node that was not trusted before. It must not turn into a known
    // peer through being disconnected.
    EXPECT_FALSE(node.knownPeers().contains("0123456789abcdef0123456789abcdef"));

    // The node withdraws its announcement: its row goes.
    announcer->withdraw();
    ASSERT_TRUE(waitFor([&] {
        // The discovery runs in real time while the list refreshes on the test clock. Ticking
        // inside the wait lets the list look again after whichever moment the node notices the
        // withdrawal.
        ui.tick();
        return ui.rowNames().empty() && ui.shows("kiv.settings.devices.empty");
    }));
}

// The invite this computer minted, copied and pasted back into its own
// accept panel, is refused: the node trusts nothing new and Devices shows
// no row for it.
TEST_F(RunningMeshAndPairingTest, ThisComputersOwnInviteIsRefusedAndDevicesListsNoMeshRow)
{
    auto& ui = *s_devices;
    auto& node = *brain().context().mesh->runtime;
    ASSERT_TRUE(waitFor([&] { return node.status().kind == mesh::MeshRuntime::Status::Kind::running; })) << node.status().description();
    // The number of peers is taken before the invite is minted, so the later comparison holds
    // whatever earlier tests left in the node.
    const auto peersBefore = node.knownPeers().all().size();

    ui.program->app->shell().parts().appHost.activate("kiv.settings");
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = ui.item("kiv.settings.view")) != nullptr; }));
    // The page is narrowed to the mesh section in the same way as `openDevices` does for its own,
    // and the section is opened only when it is closed.
    qobject_cast<settings::SettingsPageModel*>(view->property("model").value<QObject*>())->setQuery("mesh");
    ASSERT_TRUE(waitFor([&] { return ui.item("kiv.settings.section.mesh") != nullptr; }));
    if (!ui.item("kiv.settings.section.mesh")->property("expanded").toBool())
        ui.click("kiv.settings.section.mesh.header");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.mesh.invite.mint") && ui.item("kiv.settings.section.mesh")->property("settled").toBool(); }));
    ui.click("kiv.settings.mesh.invite.mint");
    // Minting adds the invite's text and its buttons to the section, so it has to settle again
    // before the copy button is clicked.
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.mesh.invite.copy") && ui.item("kiv.settings.section.mesh")->property("settled").toBool(); }));
    ui.click("kiv.settings.mesh.invite.copy");
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == ui.textOf("kiv.settings.mesh.invite.text"); }));
    // A click that lands while the section still settles can miss the
    // button; the paste is clicked again until the field holds the invite.
    const auto invite = ui.textOf("kiv.settings.mesh.invite.text");
    // Up to three clicks are tried with five seconds each. The result of the inner wait is ignored
    // on purpose: the assertion after the loop decides, and it prints the error and the field.
    for (int attempt = 0; attempt < 3 && ui.textOf("kiv.settings.mesh.accept.field") != invite; ++attempt) {
        ui.click("kiv.settings.mesh.accept.paste");
        waitFor([&] { return ui.textOf("kiv.settings.mesh.accept.field") == invite; }, 5s);
    }
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.mesh.accept.error") == "This invite is this computer's own."; }))
        << "error \"" << ui.textOf("kiv.settings.mesh.accept.error").toStdString() << "\", field \""
        << ui.textOf("kiv.settings.mesh.accept.field").left(40).toStdString() << "\", accept shown " << ui.shows("kiv.settings.mesh.accept.accept");
    EXPECT_FALSE(ui.shows("kiv.settings.mesh.accept.accept")) << "nothing to accept";
    saveShot(*ui.program, "settings-mesh-own-invite.png");
    // The same number of peers together with the missing own id shows that the refused invite
    // neither added this computer nor anything else.
    EXPECT_EQ(node.knownPeers().all().size(), peersBefore);
    EXPECT_FALSE(node.knownPeers().contains(node.myNodeID()));
    ui.click("kiv.settings.mesh.accept.clear");
    // The section is closed and its saved state removed, so the next test finds the settings page
    // as a fresh one would be.
    ui.click("kiv.settings.section.mesh.header");
    ASSERT_TRUE(ui.program->app->core().settings.removeObject("kiv.settings.section.mesh"));

    ASSERT_TRUE(ui.openDevices());
    ui.tick();
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.devices.empty"); })) << "rows: " << ui.rowNames().size();
    saveShot(*ui.program, "settings-devices-after-own-invite.png");
    ui.click("kiv.settings.section.devices.header");
    ASSERT_TRUE(ui.program->app->core().settings.removeObject("kiv.settings.section.devices"));
}

TEST_F(RunningMeshAndPairingTest, APhonesAutomaticPairingRaisesTheConsentSheetAndAllowPairsIt)
{
    auto& ui = *s_devices;
    auto& pairing = *brain().context().pairing;
    ASSERT_TRUE(waitFor([&] { return pairing.host->tlsPort().has_value(); }));
    const nlohmann::json body { { "auth_token", s_apple->token("001234.abcdef0123456789") }, { "device_name", "Ada's phone" } };
    const auto text = body.dump();
    // The phone's request is not answered until someone decides on the consent sheet, so it runs
    // on a thread of its own while this one keeps the window going. `std::launch::async` is
    // needed: a deferred call would not start before `get`, and the sheet would not appear.
    auto waiting = std::async(std::launch::async, [port = *pairing.host->tlsPort(), text] {
        return kiv::test::tlsRoundTrip(port,
            "POST /pair/auto HTTP/1.1\r\nHost: 127.0.0.1\r\n" + attestationHeaders()
                + "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text,
            "127.0.0.2");
    });

    // A row of the sheet holds its caption as first child and its value as second. A missing row
    // or one not yet filled gives an empty text, so the wait can simply try again.
    auto value = [&](const char* row) {
        auto* item = ui.item(row);
        return item && item->childItems().size() > 1 ? item->childItems().at(1)->property("text").toString() : QString();
    };
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.pairConsent.allow") && value("kiv.pairConsent.device") == "Ada's phone"; }));
    // The sheet shows just the last six characters of the account's id, "456789" here.
    EXPECT_EQ(value("kiv.pairConsent.appleID"), "phone sign-in \u2026456789");
    // The request is sent from its own loopback address, so this row proves that the sheet names
    // the sender and not the address the host listens on.
    EXPECT_EQ(value("kiv.pairConsent.from"), "127.0.0.2");
    saveShot(*ui.program, "pair-consent-sheet.png");
    ui.click("kiv.pairConsent.allow");

    // The future is polled instead of calling `get` at once. Blocking this thread would stop the
    // event loop that has to handle the click and let the answer go out.
    ASSERT_TRUE(waitFor([&] { return waiting.wait_for(0s) == std::future_status::ready; }));
    const auto answer = waiting.get();
    ASSERT_EQ(kiv::test::statusLineOf(answer), "HTTP/1.1 200 OK") << answer;
    const auto paired = nlohmann::json::parse(kiv::test::bodyOf(answer), nullptr, false);
    EXPECT_EQ(paired["status"], "new");
    EXPECT_FALSE(paired["token"].get<std::string>().empty());
    EXPECT_EQ(pairing.host->boundOwnerAppleUserID(), "001234.abcdef0123456789");
    auto devices = pairing.manager->listDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Ada's phone");
    EXPECT_TRUE(waitFor([&] { return !ui.shows("kiv.pairConsent.allow"); }));

    // Reset in the pairing sheet: the next phone to pair asks again, and
    // its account becomes the owner.
    ASSERT_TRUE(ui.openDevices());
    ui.click("kiv.settings.devices.pair");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairing.rebind"); }));
    ui.click("kiv.settings.pairing.rebind");
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.settings.pairing.resetConfirm.reset"); }));
    ui.click("kiv.settings.pairing.resetConfirm.reset");
    ASSERT_TRUE(waitFor([&] { return ui.textOf("kiv.settings.pairing.ownerLine").startsWith("No phone sign-in bound yet."); }));
    ui.click("kiv.settings.pairSheet.close");
    ASSERT_TRUE(waitFor([&] { return !ui.shows("kiv.settings.pairSheet.header"); }));
    // The second phone has another account and another name. The name tells its sheet from the
    // first one's, and the account shows afterwards that the owner was bound anew.
    const nlohmann::json next { { "auth_token", s_apple->token("009876.fedcba9876543210") }, { "device_name", "Bo's phone" } };
    auto asking = std::async(std::launch::async, [port = *pairing.host->tlsPort(), text = next.dump()] {
        return kiv::test::tlsRoundTrip(port,
            "POST /pair/auto HTTP/1.1\r\nHost: 127.0.0.1\r\n" + attestationHeaders()
                + "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text,
            "127.0.0.3");
    });
    ASSERT_TRUE(waitFor([&] { return ui.shows("kiv.pairConsent.allow") && value("kiv.pairConsent.device") == "Bo's phone"; }))
        << "the next owner was bound without the consent sheet";
    saveShot(*ui.program, "pair-consent-after-reset.png");
    ui.click("kiv.pairConsent.allow");
    ASSERT_TRUE(waitFor([&] { return asking.wait_for(0s) == std::future_status::ready; }));
    const auto second = asking.get();
    ASSERT_EQ(kiv::test::statusLineOf(second), "HTTP/1.1 200 OK") << second;
    // Allowing the second request binds its account, which replaces the first one that Reset
    // removed.
    EXPECT_EQ(pairing.host->boundOwnerAppleUserID(), "009876.fedcba9876543210");
    EXPECT_TRUE(waitFor([&] { return !ui.shows("kiv.pairConsent.allow"); }));
    ui.click("kiv.settings.section.devices.header");
    ASSERT_TRUE(ui.program->app->core().settings.removeObject("kiv.settings.section.devices"));
}

// A second node in this process, announcing in the same folder, asks the
// desktop's node for a link: the request is a row that the owner accepts,
// and later one the owner rejects; from the node's own row the owner asks
// in turn. The node is forgotten again at the end.
TEST_F(RunningMeshAndPairingTest, LinkRequestsAreAnsweredAndSentFromTheDevicesSection)
{
    auto& ui = *s_devices;
    auto& node = *brain().context().mesh->runtime;
    ASSERT_TRUE(waitFor([&] { return node.status().kind == mesh::MeshRuntime::Status::Kind::running; })) << node.status().description();
    // The visitor is a full node on a port of the system's choosing. It has its own directory
    // object over the same folder, and the shared files are how the two nodes find each other.
    mesh::RuntimeNode visitor(0, [](mesh::MeshRuntime::Settings& settings) {
        settings.listening.discovery = std::make_shared<mesh::FolderServiceDirectory>(s_folder->file("discovery"));
    });
    visitor.runtime.start();
    const auto desk = node.myNodeID();
    const auto visitorID = visitor.runtime.myNodeID();
    // A link can be asked for once the visitor has discovered the desktop's node. The announced
    // name is lowered before the comparison, as its case may differ from that of the node id.
    ASSERT_TRUE(waitFor([&] {
        auto found = visitor.runtime.discovered();
        return std::any_of(found.begin(), found.end(), [&](const auto& peer) { return text::asciiLowercased(peer.serviceName) == desk; });
    }));
    ASSERT_TRUE(visitor.runtime.requestLink(desk));
    ASSERT_TRUE(waitFor([&] { return node.pendingLinkRequests().size() == 1; }));

    ASSERT_TRUE(ui.openDevices());
    // The visitor's request row, or its peer row, once the list shows it.
    const auto visitorLabel = QString::fromStdString(node.pendingLinkRequests()[0].requesterLabel);
    // A request row and a peer row carry the same name, so the detail text tells them apart:
    // `wanted` true takes the row whose detail starts with `detail`, false the one whose detail
    // does not. The list is ticked on each try, and no match before the time limit gives an empty
    // result.
    auto rowWith = [&](const QString& detail, bool wanted) {
        std::optional<int> found;
        waitFor([&] {
            ui.tick();
            for (int index = 0; ui.item(QString("kiv.settings.devices.row.%1").arg(index)); ++index) {
                if (ui.textOf(QString("kiv.settings.devices.row.%1.name").arg(index)) == visitorLabel
                    && ui.textOf(QString("kiv.settings.devices.row.%1.detail").arg(index)).startsWith(detail) == wanted) {
                    found = index;
                    return true;
                }
            }
            return false;
        });
        return found;
    };
    // Opens the row's sheet, waits for the button and clicks it. Row numbers shift as requests
    // come and go, so take one from `rowWith` shortly before.
    auto act = [&](int row, const char* action) {
        ui.click(QString("kiv.settings.devices.row.%1").arg(row));
        ASSERT_TRUE(waitFor([&] { return ui.shows(QString("kiv.settings.devices.detail.") + action); })) << action;
        ui.click(QString("kiv.settings.devices.detail.") + action);
    };

    auto request = rowWith("Wants to link", true);
    ASSERT_TRUE(request);
    saveShot(*ui.program, "settings-devices-link-request.png");
    act(*request, "accept");
    // Accepting has to reach both sides: each node must list the other among those of the same
    // owner, and the visitor learns of it over the mesh.
    EXPECT_TRUE(waitFor([&] { return visitor.runtime.sameOwnerNodeIDs().contains(desk) && node.sameOwnerNodeIDs().contains(visitorID); }));
    EXPECT_TRUE(node.knownPeers().contains(visitorID));
    EXPECT_TRUE(node.pendingLinkRequests().empty());
    EXPECT_FALSE(ui.shows("kiv.settings.devices.failure"));

    auto peerRow = rowWith("Wants to link", false);
    ASSERT_TRUE(peerRow);
    act(*peerRow, "requestLink");
    ASSERT_TRUE(waitFor([&] { return visitor.runtime.pendingLinkRequests().size() == 1; }));
    EXPECT_EQ(visitor.runtime.pendingLinkRequests()[0].requesterNodeID, desk);
    EXPECT_FALSE(ui.shows("kiv.settings.devices.failure"));
    // A reason given with the rejection is appended to the message at the asking node, " — busy"
    // here. The desktop's button gives none, so the message expected further down ends without it.
    ASSERT_TRUE(visitor.runtime.rejectLinkRequest(desk, "busy"));
    EXPECT_TRUE(waitFor([&] {
        auto events = node.activity();
        return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.message == node.peerLabel(visitorID) + " rejected the link — busy"; });
    }));

    // The earlier acceptance and rejection do not prevent another request; it appears as a new row
    // beside the visitor's peer row.
    ASSERT_TRUE(visitor.runtime.requestLink(desk));
    request = rowWith("Wants to link", true);
    ASSERT_TRUE(request);
    act(*request, "reject");
    const auto deskLabel = visitor.runtime.peerLabel(desk);
    EXPECT_TRUE(waitFor([&] {
        auto events = visitor.runtime.activity();
        return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.message == deskLabel + " rejected the link"; });
    }));
    EXPECT_TRUE(node.pendingLinkRequests().empty());

    node.disconnectPeer(visitorID);
}

// A node linked with the desktop's holds a creation the desktop lacks: the
// creations sync asks it over the mesh and stores what it sends.
TEST_F(RunningMeshAndPairingTest, TheCreationsSyncPullsALinkedNodesCreationOverTheMesh)
{
    auto& node = *brain().context().mesh->runtime;
    ASSERT_TRUE(waitFor([&] { return node.status().kind == mesh::MeshRuntime::Status::Kind::running; })) << node.status().description();
    kiv::test::TempDir shelf;
    // The creation is written in the store's folder layout before the store is made over it. The
    // folder "spawner_creations" and the name "orbit-9" come back as `kind=spawner` and
    // `uuid=orbit-9` in the path the sync asks for.
    ASSERT_TRUE(base::createDirectories(shelf.path() + "/spawner_creations/orbit-9"));
    ASSERT_TRUE(base::writeFileAtomically(shelf.path() + "/spawner_creations/orbit-9/scene.json", R"({"particles":12})"));
    brain::CreationsStore creations(shelf.path(), nullptr);
    // Written by the studio's receive loops, which run until the studio
    // node below ends, so it is made before the node and read under its lock.
    std::mutex askedLock;
    std::vector<std::string> asked;
    mesh::RuntimeNode studio(0, [](mesh::MeshRuntime::Settings& settings) {
        settings.listening.discovery = std::make_shared<mesh::FolderServiceDirectory>(s_folder->file("discovery"));
    });
    studio.runtime.gatewayBridge().handler.set(
        [&](const mesh::MeshGatewayRequest& request, const std::string&, const mesh::MeshGatewayBridge::ChunkSink& sink) {
            {
                // The lock is held just for adding the path. Building and sending the answer
                // happens outside it, so the test can read the list in the meantime.
                std::lock_guard hold(askedLock);
                asked.push_back(request.path);
            }
            // The studio answers with the same functions that build the brain's creation routes.
            // The raw response is taken apart and cut into chunks, because that is the form in
            // which answers travel over the mesh.
            auto answer = brain::parseRawHTTPResponse(request.path.starts_with("/v1/creations/manifest")
                    ? brain::creationsManifestResponse(&creations)
                    : brain::creationsItemResponse(request.path, &creations));
            for (const auto& chunk : mesh::MeshGatewayResponseChunk::answer(request.requestID, answer.statusCode, answer.headers, answer.body))
                sink(chunk);
        });
    // The handler is set before the node starts, so no request can arrive while there is nothing
    // to answer it.
    studio.runtime.start();
    const auto desk = node.myNodeID();
    const auto studioID = studio.runtime.myNodeID();
    ASSERT_TRUE(waitFor([&] {
        auto found = studio.runtime.discovered();
        return std::any_of(found.begin(), found.end(), [&](const auto& peer) { return text::asciiLowercased(peer.serviceName) == desk; });
    }));
    ASSERT_TRUE(studio.runtime.requestLink(desk));
    ASSERT_TRUE(waitFor([&] { return node.pendingLinkRequests().size() == 1; }));
    // This test accepts directly on the node and leaves the Devices section out, as the link is
    // merely what the sync needs.
    ASSERT_TRUE(node.acceptLinkRequest(studioID));
    ASSERT_TRUE(waitFor([&] { return studio.runtime.sameOwnerNodeIDs().contains(desk); }));

    auto& sync = s_devices->program->app->hosts().parts().services.creationsSync();
    const auto pulled = s_devices->program->app->core().layout.data + "/spawner_creations/orbit-9/scene.json";
    // A sweep is asked for again whenever none is running, since one that began before the link
    // was usable would bring nothing. The file in the desktop's own data folder is the sign that
    // the creation was stored.
    ASSERT_TRUE(waitFor([&] {
        if (!sync.isSweeping())
            sync.poke();
        return std::filesystem::exists(pulled);
    }));
    EXPECT_EQ(base::readFile(pulled).value_or(""), R"({"particles":12})");
    // The studio's threads may still add to the list, so a copy is taken under the lock and the
    // checks work on the copy.
    const auto askedSoFar = [&] {
        std::lock_guard hold(askedLock);
        return asked;
    }();
    // Repeated sweeps can add further requests, so at least two are required and the first two are
    // compared: the manifest, then the one item the desktop lacks. The assertion also guards the
    // two index accesses after it.
    ASSERT_GE(askedSoFar.size(), 2u);
    EXPECT_EQ(askedSoFar[0], "/v1/creations/manifest");
    EXPECT_EQ(askedSoFar[1], "/v1/creations/item?kind=spawner&uuid=orbit-9");

    // The desktop drops the studio while both nodes still run, so the shared program does not keep
    // a peer that ends with this test.
    node.disconnectPeer(studioID);
}

} // namespace
} // namespace kiv::desktop::test
