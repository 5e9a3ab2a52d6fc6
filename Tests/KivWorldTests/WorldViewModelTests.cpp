// The World view's state on the timing seam: the mesh read while it shows,
// the globe's staged build, the switch and the panel's words, over scripted
// mesh ports and a real settings file.

#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWorld/WorldViewModel.h"

#include <gtest/gtest.h>

namespace kiv::world {
namespace {

using namespace std::chrono_literals;
using Status = settings::MeshRuntimeApi::Status;

// Answers the model's reads from plain fields. A test changes `current`, `nodeID` or `activity`
// between two clock steps, and the model sees the change at its next read.
class ScriptedDevices final : public settings::MeshDevicesApi {
public:
    settings::MeshDevices devices() override
    {
        // Only this method counts, so `reads` measures how often the device list is polled and
        // nothing else.
        ++reads;
        return current;
    }
    void start() override { }
    Expected<void> disconnectPeer(const std::string&) override { return {}; }
    std::function<Expected<void>()> linkRequestTo(const std::string&) override
    {
        return [] { return Expected<void> {}; };
    }
    Expected<void> acceptLinkRequest(const std::string&) override { return {}; }
    Expected<void> rejectLinkRequest(const std::string&) override { return {}; }
    std::string myNodeID() override { return nodeID; }
    std::vector<settings::MeshActivity> activityEvents() override { return activity; }

    settings::MeshDevices current;
    std::string nodeID;
    std::vector<settings::MeshActivity> activity;
    int reads { 0 };
};

// Runs each callback before the call returns, so the tests need no waiting. `calls` keeps the
// order of starts and stops.
class ScriptedRuntime final : public settings::MeshRuntimeApi {
public:
    Status status() const override { return state; }
    void start(std::function<void()> done) override
    {
        // Unlike stop, this leaves `state` as the test set it.
        calls.push_back("start");
        done();
    }
    void stop(std::function<void()> done) override
    {
        calls.push_back("stop");
        // The state changes before the callback runs, so a model that reads the status inside it
        // already sees the stop.
        state = Status::stopped;
        done();
    }
    void mintInvite(std::string, std::vector<std::string>, std::chrono::seconds, std::function<void(MintAnswer)> done) override
    {
        done(std::unexpected(Error { "" }));
    }

    Status state { Status::running };
    std::vector<std::string> calls;
};

class WorldViewModelTest : public ::testing::Test {
protected:
    WorldViewModelTest()
    {
        // One peer is online and one is not, which gives the tests one arc and an active count of
        // two with this computer.
        devices->current.peers = { { .id = "peer-1", .label = "Laptop", .online = true, .endpoint = {}, .lastMessageAt = {} }, { .id = "peer-2", .label = "Desk", .online = false, .endpoint = {}, .lastMessageAt = {} } };
        // The id and the service name differ, so a test that finds "abc" proves that the label
        // comes from the service name.
        devices->current.discovered = { { .id = "d", .serviceName = "abc", .endpoint = "10.0.0.9:7000" } };
    }

    std::unique_ptr<WorldViewModel> makeModel()
    {
        return std::make_unique<WorldViewModel>(WorldPorts { .devices = devices, .runtime = runtime, .settings = &settings, .scheduler = &clock });
    }

    // The order matters: `settings` takes its path from `home`, so `home` has to be built first
    // and destroyed last. The models hold pointers to `settings` and `clock`; they are locals of
    // the tests and so go before both.
    kiv::test::TempDir home;
    defaults::UserDefaults settings { home.path() + "/settings.json" };
    ManualScheduler clock;
    std::shared_ptr<ScriptedDevices> devices = std::make_shared<ScriptedDevices>();
    std::shared_ptr<ScriptedRuntime> runtime = std::make_shared<ScriptedRuntime>();
};

TEST_F(WorldViewModelTest, ReadsTheMeshOnceASecondOnlyWhileTheViewShows)
{
    auto model = makeModel();
    // Building the model reads nothing; the first read comes with showing it.
    EXPECT_EQ(devices->reads, 0);
    model->setShowing(true);
    EXPECT_EQ(model->nodes()->rowCount(), 4) << "this computer, two peers and one discovered service";
    EXPECT_TRUE(model->nodes()->get(0)["isLocal"].toBool());
    EXPECT_EQ(model->nodes()->get(3)["label"].toString(), QStringLiteral("abc\u2026"));
    // Showing may read more than once, so the count is taken here and the test pins only the one
    // read per second after it.
    auto atShow = devices->reads;
    clock.advance(3s);
    EXPECT_EQ(devices->reads, atShow + 3);
    model->setShowing(false);
    clock.advance(5s);
    EXPECT_EQ(devices->reads, atShow + 3);
}

TEST_F(WorldViewModelTest, MakesTheGlobeASecondAfterShowingAndStagesTheLatticeAndMarkers)
{
    auto model = makeModel();
    model->setShowing(true);
    clock.advance(500ms);
    model->setShowing(false);
    // The clock passes the one second mark while the view is hidden, so a pending build that
    // hiding had not cancelled would fire here.
    clock.advance(2s);
    EXPECT_FALSE(model->globeReady()) << "a quick pass through the view never makes the globe";

    model->setShowing(true);
    clock.advance(999ms);
    EXPECT_FALSE(model->globeReady()) << "reopening waits the full second again";
    clock.advance(1ms);
    // From here the stages are checked one millisecond before and exactly at their time: the globe
    // at 1000 ms after showing, the lattice at 1050 ms and the markers at 1300 ms.
    EXPECT_TRUE(model->globeReady());
    EXPECT_FALSE(model->latticeShown());
    clock.advance(49ms);
    EXPECT_FALSE(model->latticeShown());
    clock.advance(1ms);
    EXPECT_TRUE(model->latticeShown());
    EXPECT_FALSE(model->markersShown());
    clock.advance(249ms);
    EXPECT_FALSE(model->markersShown());
    clock.advance(1ms);
    EXPECT_TRUE(model->markersShown());
    EXPECT_EQ(model->markers().size(), 4);
    EXPECT_EQ(model->arcs().size(), 1) << "one arc, to the one online peer";
    EXPECT_EQ(model->markers()[0].toMap()["name"].toString(), QStringLiteral("node_local"));

    model->setShowing(false);
    EXPECT_FALSE(model->globeReady()) << "hiding tears the globe down";
    EXPECT_FALSE(model->markersShown());
}

TEST_F(WorldViewModelTest, RebuildsMarkersOnlyWhenANodeComesOrGoesOrChangesItsOnlineState)
{
    auto model = makeModel();
    model->setShowing(true);
    // 1300 ms is the moment the last stage, the markers, appears: 1000 + 50 + 250.
    clock.advance(1300ms);
    ASSERT_TRUE(model->markersShown());
    EXPECT_EQ(model->markerBuilds(), 1);
    clock.advance(3s);
    EXPECT_EQ(model->markerBuilds(), 1) << "three equal node lists in a row";
    // The scripted list is changed in place, and the one second step that follows lets the model
    // read it.
    devices->current.peers[0].label = "Renamed";
    clock.advance(1s);
    EXPECT_EQ(model->markerBuilds(), 1) << "a new label alone keeps the markers";
    devices->current.peers[0].online = false;
    clock.advance(1s);
    // The online state is part of what decides a rebuild. Laptop was the one online peer, so its
    // arc goes as well.
    EXPECT_EQ(model->markerBuilds(), 2);
    EXPECT_EQ(model->arcs().size(), 0);
}

TEST_F(WorldViewModelTest, TheSwitchWordFollowsTheRuntimeAndTheActiveCounterCountsThisComputer)
{
    auto model = makeModel();
    struct Case {
        Status status;
        const char* word;
        const char* badge;
    };
    // The switch and the badge use different words: starting and error share "DEGRADED" on the
    // switch, while the badge tells them apart.
    for (const auto& [status, word, badge] : std::vector<Case> { { Status::running, "MESH ON", "online" }, { Status::stopped, "MESH OFF", "offline" },
             { Status::starting, "DEGRADED", "starting" }, { Status::error, "DEGRADED", "degraded" } }) {
        runtime->state = status;
        // The view isn't showing, so no timer reads the runtime and the test has to ask for it.
        model->refresh();
        EXPECT_EQ(model->switchWord(), QString::fromLatin1(word));
        EXPECT_EQ(model->statusWord(), QString::fromLatin1(badge));
    }
    EXPECT_TRUE(model->meshEnabled()) << "missing settings read true";
    EXPECT_TRUE(model->showDiscoveredPeers());
    EXPECT_TRUE(model->showDataPanel());
    // This computer and Laptop; Desk is offline and the discovered service doesn't count.
    EXPECT_EQ(model->activeCount(), 2);
    EXPECT_EQ(model->connectionText(), QStringLiteral("1 connected, 1 discovered"));
    // No refresh follows: the setter alone must update both the text and the node list, which
    // falls from four rows to three.
    model->setShowDiscoveredPeers(false);
    EXPECT_EQ(model->connectionText(), QStringLiteral("1 peer"));
    EXPECT_EQ(model->nodes()->rowCount(), 3) << "no discovered marker with the switch off";
    // The scripted node id is still empty here, which shows as dashes. A longer id is cut to 12
    // characters and three plain dots, not the ellipsis character that node labels use.
    EXPECT_EQ(model->nodeIDText(), QStringLiteral("---"));
    devices->nodeID = "0123456789abcdef";
    model->refresh();
    EXPECT_EQ(model->nodeIDText(), QStringLiteral("0123456789ab..."));
}

TEST_F(WorldViewModelTest, SwitchingOffStopsTheRuntimeAndWritesBothSettings)
{
    auto model = makeModel();
    model->setShowing(true);
    ASSERT_EQ(runtime->calls, (std::vector<std::string> { "start" })) << "shown with the switch on, the mesh starts";
    model->toggleMesh();
    EXPECT_EQ(runtime->calls.back(), "stop");
    // Both keys are checked because the switch has to write the two together.
    EXPECT_EQ(settings.objectForKey("kiv.mesh.autostart"), nlohmann::json(false));
    EXPECT_EQ(settings.objectForKey("kiv.mesh.runtimeEnabled"), nlohmann::json(false));
    EXPECT_EQ(model->switchWord(), QStringLiteral("MESH OFF"));
    EXPECT_TRUE(model->globeNodes().empty());
    // Hiding and showing again would start the mesh if the switch were on. The calls stay at
    // "start" and "stop".
    model->setShowing(false);
    model->setShowing(true);
    EXPECT_EQ(runtime->calls.size(), 2u) << "shown with the switch off, the mesh is left alone";
}

TEST_F(WorldViewModelTest, CountsTasksAndSharedKnowledgeFromTheActivityLog)
{
    using Kind = settings::MeshActivity::Kind;
    // The connection event must raise neither count.
    devices->activity = { { .kind = Kind::task }, { .kind = Kind::knowledge }, { .kind = Kind::task }, { .kind = Kind::connection } };
    auto model = makeModel();
    model->refresh();
    EXPECT_EQ(model->taskCount(), 2);
    EXPECT_EQ(model->sharedCount(), 1);
}

TEST_F(WorldViewModelTest, ShowsTheFiveNewestEventsWithTheirAgesAndTheLibrarysMeshShare)
{
    using Kind = settings::MeshActivity::Kind;
    // A fixed present makes the ages exact, whatever the real clock says.
    auto now = std::chrono::system_clock::time_point { std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 1 } };
    // Event i is i * 70 seconds old, so the newest comes first: event-0 reads "now" and event-1,
    // at 70 seconds, "1m ago".
    for (int i = 0; i < 7; ++i)
        devices->activity.push_back({ .id = "event-" + std::to_string(i),
            .kind = Kind::connection,
            .peerNodeID = {},
            .peerLabel = i == 0 ? std::optional<std::string>("Laptop") : std::nullopt,
            .message = "Connected",
            .at = now - std::chrono::seconds(i * 70) });
    // The library total answers 8 at once, so readLibrary has its result as soon as it returns.
    // `now` is captured by reference and outlives the model, which is declared after it.
    auto model = std::make_unique<WorldViewModel>(
        WorldPorts { .devices = devices, .runtime = runtime, .settings = &settings, .scheduler = &clock, .earthImageFolder = {}, .destroyIdentity = {},
            .libraryTotal = [](auto done) { done(8); }, .inBackground = {}, .now = [&] { return now; } });
    model->refresh();
    auto rows = model->activityRows();
    // Seven events were logged; event-5 and event-6 are the oldest and drop out.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].toMap()["id"].toString(), QStringLiteral("event-0"));
    EXPECT_EQ(rows[0].toMap()["peer"].toString(), QStringLiteral("Laptop:"));
    EXPECT_EQ(rows[0].toMap()["age"].toString(), QStringLiteral("now"));
    EXPECT_EQ(rows[1].toMap()["age"].toString(), QStringLiteral("1m ago"));
    EXPECT_EQ(rows[4].toMap()["id"].toString(), QStringLiteral("event-4"));
    // An event without a label gives an empty text, not a lone colon.
    EXPECT_EQ(rows[4].toMap()["peer"].toString(), QString());

    model->readLibrary();
    EXPECT_EQ(model->libraryEntries(), 8);
    model->setMeshEntries(1);
    // 1 of 8 is 12.5 percent, which rounds up to 13.
    EXPECT_EQ(model->fromMeshText(), QStringLiteral("1 entries (13%)"));
    // With an empty library the share has no divisor, so it must read 0 whatever the mesh count
    // is.
    model->setLibraryEntries(0);
    model->setMeshEntries(3);
    EXPECT_EQ(model->fromMeshText(), QStringLiteral("3 entries (0%)"));
    EXPECT_EQ(model->meshShare(), 0);
}

} // namespace
} // namespace kiv::world
