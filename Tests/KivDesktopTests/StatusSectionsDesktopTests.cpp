// The Settings page's status sections in the running desktop under Xvfb:
// Live Status over the program's own gateway (and over a fake gateway for
// what the replies may hold), Immune Activity over the program's immune bus,
// Self-Healing over research.db, and the two switches the autonomy host
// reads at the next launch.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivImmune/DrevnTriageLoop.h"
#include "KivImmune/ImmuneBus.h"
#include "KivSettings/LiveStatusPoller.h"
#include "KivSettings/LiveStatusSectionModel.h"
#include "KivSettings/SectionWorker.h"
#include "KivSettings/SelfHealingSectionModel.h"
#include "KivTestSupport/TempDir.h"
#include "KivSettingsCore/StatusText.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using settings::colorHex;
using settings::SystemColor;

// Gives the palette color as a string to compare with QColor::name(), which writes lower-case
// #rrggbb. The checks below compare these strings, not QColor values.
QString hex(SystemColor color)
{
    return QString::fromUtf8(colorHex(color));
}

// One running program serves all tests of a suite, because a launch is slow to reach the shell.
// Each test therefore has to hand the page and the switches back as it found them: sections
// closed, search cleared, settings off again. GoogleTest calls the suite set-up once per suite, so
// the derived FakeGatewayTest gets a program of its own.
class StatusSectionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        application();
        // The callback gets the options before the program starts, so the proposals are in the
        // data folder when the program first reads it.
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            // Two research cycles, the newer one written last.
            autonomy::research::ResearchProposalStore store(*options.dataDirectory);
            store.initialize();
            // A relaunch keeps the data folder, and the proposals made for the first launch.
            if (!store.fetchAll().empty())
                return;
            using autonomy::research::ProposalCategory;
            auto older = Uuid::random(), newer = Uuid::random();
            // Inserts one proposal dated `age` before now. The time stamp is set after make(), and
            // the age shrinks from call to call, so insertion order and time order agree.
            auto propose = [&](Uuid cycle, ProposalCategory category, double score, std::chrono::seconds age, std::string hypothesis,
                               std::vector<std::string> zuzKeys = {}) {
                auto proposal = autonomy::research::ResearchProposal::make(
                    cycle, category, std::move(hypothesis), "", "", "", {}, std::move(zuzKeys), score);
                proposal.timestamp = time::Clock::now() - age;
                EXPECT_TRUE(store.insert(proposal));
                return proposal;
            };
            // The older cycle holds the two highest scores. A list that picked by confidence
            // alone, without regard to the cycle, would show these and fail.
            propose(older, ProposalCategory::promptStrategy, 0.95, 7200s, "Shorter system prompt");
            propose(older, ProposalCategory::toolRouting, 0.9, 7100s, "Route search first");
            // The scores lie next to the limits: 0.698 and 0.7 both print as 70%, and 0.4999
            // prints as 50%. The color checks can thus tell a choice made on the raw score from
            // one made on the rounded text.
            propose(newer, ProposalCategory::toolRouting, 0.698, 60s, "Prefer the memory tool for names");
            propose(newer, ProposalCategory::strategic, 0.7, 50s, "Add a weekly review", { "user.routine", "user.goals" });
            propose(newer, ProposalCategory::contextCompression, 0.4999, 40s, "Trim old tool output");
            auto approved = propose(newer, ProposalCategory::promptStrategy, 0.2, 30s, "Greet by name");
            // One of the six proposals leaves the pending state, which makes the pending count 5
            // while the newest cycle still lists 4.
            store.updateStatus(approved.id, autonomy::research::ProposalStatus::approved);
        });
        reachShell();
    }
    static void reachShell()
    {
        auto& program = *s_program;
        // The steps depend on each other. An app has to be active first; then the program's clock,
        // which moves only when a test advances it, is taken past the boot guard's hold; then the
        // splash can be passed; and the brain host must be running before a test asks for its
        // port. Every launch needs this again, so the relaunching test calls it too.
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
        ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    }
    static void TearDownTestSuite() { s_program.reset(); }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* window() { return program().mainWindow(); }
    static QQuickItem* item(const std::string& name) { return program().item(name.c_str()); }
    // A missing item gives a text that names it instead of a null access, so a failed comparison
    // says which item was not found. color() and gradient() do the same.
    static QString text(const std::string& name)
    {
        auto* found = item(name);
        return found ? found->property("text").toString() : QString("(no %1)").arg(QString::fromStdString(name));
    }
    static QString color(const std::string& name)
    {
        auto* found = item(name);
        return found ? found->property("color").value<QColor>().name() : QString("(no %1)").arg(QString::fromStdString(name));
    }
    // The stat values carry a list of gradient colors rather than one color; the first entry
    // stands for the whole. An empty list gives an empty string, which equals no palette color.
    static QString gradient(const std::string& name)
    {
        auto* found = item(name);
        if (!found)
            return QString("(no %1)").arg(QString::fromStdString(name));
        auto colors = found->property("colors").toList();
        return colors.isEmpty() ? QString() : colors.front().value<QColor>().name();
    }

    static void click(QQuickItem* target) { clickWhenPlaced(window(), target); }

    static void search(const QString& query)
    {
        program().app->shell().parts().appHost.activate("kiv.settings");
        ASSERT_TRUE(waitFor([] { return item("kiv.settings.search") != nullptr; }));
        auto* field = item("kiv.settings.search");
        window()->requestActivate();
        // Key events reach the focused item only in an active window, so typing waits for
        // activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kActiveLimitMs));
        field->forceActiveFocus();
        // The old query is emptied directly, then the new one is typed key by key, as a user
        // would. toLatin1() limits queries to Latin-1 characters.
        field->setProperty("text", QString());
        for (auto key : query)
            QTest::keyClick(window(), key.toLatin1());
    }

    // Shows section `id` alone on the page, opened, and answers its body.
    static QQuickItem* openSection(const std::string& id, const std::string& body, const QString& query)
    {
        search(query);
        auto* section = item("kiv.settings.section." + id);
        if (!section)
            return nullptr;
        // A click on the header toggles, so a section that is already open must not be clicked.
        if (!section->property("expanded").toBool())
            click(item("kiv.settings.section." + id + ".header"));
        // The body exists only once the section has opened, and its layout is final only when
        // settled. EXPECT is used because the ASSERT macros cannot stand in a function that
        // returns a value; a failure shows up as a null body, which callers assert on.
        EXPECT_TRUE(waitFor([&] { return item(body) && section->property("settled").toBool(); }));
        return item(body);
    }

    static void closeSection(const std::string& id)
    {
        click(item("kiv.settings.section." + id + ".header"));
        // A null `item` means that the body object is gone, not merely hidden. The search is
        // cleared after that, so the next test starts from the full page.
        EXPECT_TRUE(waitFor([&] { return item("kiv.settings.section." + id + ".content")->property("item").value<QObject*>() == nullptr; }));
        click(item("kiv.settings.clearSearch"));
    }

    // Once the section named `id` has finished growing or shrinking.
    static void screenshot(const char* name, const std::string& id)
    {
        auto* section = item("kiv.settings.section." + id);
        auto* content = item("kiv.settings.section." + id + ".content");
        // Settled alone is not enough: the section must also be taller than its content, since it
        // holds the header as well.
        EXPECT_TRUE(section && content && waitFor([&] {
            return section->property("settled").toBool() && section->height() > content->height();
        }));
        // The page's layer catches up a frame or two after the layout.
        int frames = 0;
        // Frames are counted by the swap signal. A still scene draws nothing new, so each round of
        // the wait asks for another update.
        auto counting = QObject::connect(window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        EXPECT_TRUE(waitFor([&] {
            window()->update();
            return frames >= 3;
        }));
        // The slot refers to the local counter, so it must be disconnected before this function
        // returns.
        QObject::disconnect(counting);
        // A relative path: pictures land under the directory the tests are run from.
        QDir().mkpath("screenshots");
        EXPECT_TRUE(window()->grabWindow().save(QString("screenshots/%1.png").arg(name)));
    }

    // Static, so that it outlives the fixture object GoogleTest makes for each test.
    // TearDownTestSuite ends the program explicitly instead of leaving it to process exit.
    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(StatusSectionsTest, LiveStatusShowsTheRunningGatewayAndTheNextPollAfterItStopsShowsItOffline)
{
    auto& brainHost = program().app->brainHost();
    // Read while the gateway runs, because the offline line checked later still has to name this
    // port.
    const auto port = QString::number(brainHost.port());
    // What the gateway itself reports, for the counts the card shows.
    auto health = gateway(*program().app, "GET", "/v1/health");
    ASSERT_TRUE(health);
    auto reported = nlohmann::json::parse(health->body);
    // The expected counts come from the gateway's own reply, so the test holds whatever models the
    // machine has.
    const auto features = QString("%1 features").arg(reported["features"].size());
    const auto models = QString("%1 local models").arg(reported["availableLocalModels"].size());

    ASSERT_TRUE(openSection("liveStatus", "kiv.settings.liveStatus", "Live"));
    ASSERT_TRUE(waitFor([] { return text("kiv.settings.liveStatus.statusLine").startsWith("Online"); }));
    // With no KIV_BIND_HOST the gateway takes every interface.
    EXPECT_EQ(text("kiv.settings.liveStatus.statusLine"), "Online · listening on 0.0.0.0:" + port + ", every network interface");
    EXPECT_EQ(color("kiv.settings.liveStatus.dot"), hex(SystemColor::green));
    EXPECT_EQ(text("kiv.settings.liveStatus.features"), features);
    EXPECT_EQ(text("kiv.settings.liveStatus.localModels"), models);
    EXPECT_TRUE(item("kiv.settings.liveStatus.chips")->isVisible());
    // No instance has registered, so both numbers are 0, online as well as offline. The text for
    // the empty list is what tells the two states apart.
    EXPECT_EQ(text("kiv.settings.liveStatus.healthy"), "0 / 0 healthy");
    EXPECT_EQ(text("kiv.settings.liveStatus.empty"), "No Claude Code (CC) instances registered yet. Launch Claude Code under the harness shim to register it.");
    screenshot("settings-live-status-online", "liveStatus");

    brainHost.shutdown();
    // The gateway has to be fully down before the clock moves, or the next poll could still get an
    // answer.
    ASSERT_TRUE(brainHost.waitUntilIdle(30s));
    // One polling interval. The card keeps saying Online until a poll fails, and no poll comes due
    // unless the clock is advanced.
    program().clock.advance(5s);
    ASSERT_TRUE(waitFor([] { return text("kiv.settings.liveStatus.statusLine").startsWith("Offline"); }));
    EXPECT_EQ(text("kiv.settings.liveStatus.statusLine"), "Offline / not reachable on 127.0.0.1:" + port + ".");
    EXPECT_EQ(color("kiv.settings.liveStatus.dot"), hex(SystemColor::red));
    EXPECT_FALSE(item("kiv.settings.liveStatus.chips")->isVisible());
    EXPECT_EQ(text("kiv.settings.liveStatus.healthy"), "0 / 0 healthy");
    EXPECT_EQ(text("kiv.settings.liveStatus.empty"), "Brain offline — no instance data available.");
    screenshot("settings-live-status-offline", "liveStatus");

    closeSection("liveStatus");

    // The next launch of the program, with KIV_BIND_HOST=127.0.0.1, which it reads as it starts.
    ::setenv("KIV_BIND_HOST", "127.0.0.1", 1);
    // The variable is set around this call alone, so later launches in the same process do not
    // inherit it.
    program().relaunch();
    ::unsetenv("KIV_BIND_HOST");
    // The new launch begins behind its boot guard and splash again. From here the brain host is
    // fetched anew through program(), not through the reference taken at the top.
    reachShell();
    // Confirms that the gateway took the setting before the page's wording is judged.
    ASSERT_EQ(program().app->brainHost().brain()->gateway().bindHost(), "127.0.0.1");
    ASSERT_TRUE(openSection("liveStatus", "kiv.settings.liveStatus", "Live"));
    ASSERT_TRUE(waitFor([] { return text("kiv.settings.liveStatus.statusLine").startsWith("Online"); }));
    EXPECT_EQ(text("kiv.settings.liveStatus.statusLine"),
        "Online · listening on 127.0.0.1:" + QString::number(program().app->brainHost().port()) + ", this computer only");
    screenshot("settings-live-status-loopback", "liveStatus");
    closeSection("liveStatus");
}

// The section's model over a fake gateway, for what its replies may hold.
class FakeGatewayTest : public StatusSectionsTest {
protected:
    // Each poll asks for the health path once, so this number counts polls as the server saw them,
    // whatever the model claims.
    std::size_t healthRequests() const
    {
        auto requests = server.requests();
        return std::ranges::count_if(requests, [](const kiv::test::ReceivedRequest& request) { return request.target == "/v1/health"; });
    }

    kiv::test::TestHttpServer server;
    ManualScheduler clock;
    net::FetchSession session;
    // Taken once per test and handed out as the wall clock. Heartbeat ages are therefore exact,
    // and a slow run cannot turn 59s into 60s.
    time::TimePoint now { time::Clock::now() };
    // The lambdas copy the server's port, so the server has to be declared above. Results arrive
    // on the running program's main queue, while time for the model comes from this fixture's own
    // clock; advancing it does not move the program's.
    std::unique_ptr<settings::LiveStatusPoller> poller { std::make_unique<settings::LiveStatusPoller>(
        program().app->core().mainQueue, [port = server.port()] { return "http://127.0.0.1:" + std::to_string(port); },
        [port = server.port()] { return port; }, session) };

    // All models of a test share the one poller. That is how a request started under one page is
    // still known to be in flight when the next page is built.
    std::unique_ptr<settings::LiveStatusSectionModel> makeModel()
    {
        return std::make_unique<settings::LiveStatusSectionModel>(
            settings::LiveStatusSectionModel::Services { .scheduler = clock, .poller = *poller, .wallClock = [this] { return now; } });
    }

    // The test body's local model, which refers to the poller, is gone by now, while the session
    // and the server the poller uses are still alive.
    void TearDown() override { poller.reset(); }
};

TEST_F(FakeGatewayTest, RepliesAreReadAsTheGatewayWritesThemAndLeavingAndReturningKeepsOneLoop)
{
    server.reply("GET", "/v1/health", { 200, { { "Content-Type", "application/json" } }, R"({"features":["a","b"],"availableLocalModels":[1,2,3]})" });
    auto at = [&](std::chrono::seconds age) { return time::iso8601(now - age); };
    // The ages sit where the unit changes: 59s stays in seconds, 60s reads 1m, 3600s reads 1h and
    // 86400s reads 1d. One entry has no name and one gives its health as the text "true"; of the
    // five, four are listed and two count as healthy.
    nlohmann::json instances { { "instances",
        {
            { { "id", "cc-59" }, { "name", "Fresh" }, { "is_healthy", true }, { "last_heartbeat", at(59s) } },
            { { "id", "cc-60" }, { "name", "Minute" }, { "is_healthy", true }, { "active_tasks", 2 }, { "last_heartbeat", at(60s) } },
            { { "id", "cc-nameless" }, { "is_healthy", true } },
            { { "id", "cc-3600" }, { "name", "Hour" }, { "is_healthy", "true" }, { "last_heartbeat", at(3600s) } },
            { { "id", "cc-86400" }, { "name", "Day" }, { "is_healthy", false }, { "active_tasks", 1 }, { "last_heartbeat", at(86400s) } },
        } } };
    server.reply("GET", "/v1/mainline/instances", { 200, { { "Content-Type", "application/json" } }, instances.dump() });

    auto model = makeModel();
    model->setShown(true);
    ASSERT_TRUE(waitFor([&] { return model->instances().size() == 4; }));
    EXPECT_TRUE(model->online());
    EXPECT_EQ(model->featureCount(), 2);
    EXPECT_EQ(model->localModelCount(), 3);
    EXPECT_EQ(model->healthyCount(), "2 / 4 healthy") << "the nameless one is not counted, a text is not healthy";
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& row : model->instances())
        rows.emplace_back(row.toMap()["heartbeat"].toString(), row.toMap()["dot"].toString());
    EXPECT_EQ(rows, (std::vector<std::pair<QString, QString>> { { "last heartbeat 59s ago", hex(SystemColor::green) },
                        { "last heartbeat 1m ago", hex(SystemColor::blue) }, { "last heartbeat 1h ago", hex(SystemColor::red) },
                        { "last heartbeat 1d ago", hex(SystemColor::orange) } }));
    ASSERT_EQ(healthRequests(), 1U);

    // Away and back three times within 12 s, the page built anew each time.
    std::size_t expected = 1;
    // Showing a model polls at once, so three visits take the count from 1 to 4. The 12 seconds
    // that pass while hidden are more than two intervals, so a loop left running by an earlier
    // page would add requests and miss the exact count.
    for (int visit = 0; visit < 3; ++visit) {
        model->setShown(false);
        clock.advance(4s);
        // The new model is made before the assignment destroys the old one, so for a moment both
        // refer to the same poller.
        model = makeModel();
        model->setShown(true);
        ++expected;
        // Waiting for the request alone would be too early: while a poll is in flight no second
        // one starts, and the next visit's poll would be missing from the count.
        ASSERT_TRUE(waitFor([&] { return healthRequests() == expected && !poller->inFlight(); })) << visit;
    }
    // Now the model stays shown, and each 5 seconds must bring exactly one more poll, 5 and then 6
    // in all.
    clock.advance(5s);
    ASSERT_TRUE(waitFor([&] { return healthRequests() == expected + 1 && !poller->inFlight(); }));
    clock.advance(5s);
    ASSERT_TRUE(waitFor([&] { return healthRequests() == expected + 2 && !poller->inFlight(); }));
    EXPECT_EQ(healthRequests(), expected + 2) << "one loop polls";
}

TEST_F(FakeGatewayTest, AHungGatewayNeverHasTwoPollsInFlight)
{
    // The health reply stalls and does not finish, which keeps the first poll open for the whole
    // test.
    server.reply("GET", "/v1/health", { 200, {}, R"({"features":[]})", {}, kiv::test::ReplyEnding::stall });
    server.reply("GET", "/v1/mainline/instances", { 200, {}, R"({"instances":[]})" });
    auto model = makeModel();
    model->setShown(true);
    ASSERT_TRUE(waitFor([&] { return healthRequests() == 1; }));
    // Every round gives two occasions for a poll, showing the new model and a full interval
    // passing, so six in all must be passed over.
    for (int visit = 0; visit < 3; ++visit) {
        model->setShown(false);
        model = makeModel();
        model->setShown(true);
        clock.advance(5s);
    }
    // That something does not happen cannot be waited for by condition. This is real time, for a
    // wrongly started request to reach the server before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(healthRequests(), 1U);
    EXPECT_TRUE(poller->inFlight());
    EXPECT_FALSE(model->online());
}

TEST_F(StatusSectionsTest, ImmuneActivityCopiesTheNewestFiftyEventsAndTheEscalationOfTheWholeWindow)
{
    auto& bus = *program().app->core().shared->immuneBus;
    ASSERT_TRUE(openSection("immuneActivity", "kiv.settings.immune", "Immune"));
    // The counts below hold only if the bus starts empty. GoogleTest evaluates the streamed
    // message only on failure, so front() is not called on an empty list.
    ASSERT_TRUE(bus.recent().empty()) << "the program published at start: " << bus.recent().front().kind;
    EXPECT_TRUE(item("kiv.settings.immune.empty")->isVisible());
    EXPECT_EQ(text("kiv.settings.immune.emptyText"),
        "No events yet. Errors are coalesced by fingerprint and dropped after the cooldown window when nothing reads them.");
    EXPECT_EQ(text("kiv.settings.immune.gateText"),
        "Off. Events are still recorded in the bus's recent window, but no repair tasks dispatch until enabled.");
    click(item("kiv.settings.immune.switch"));
    ASSERT_TRUE(waitFor([] { return program().app->core().settings.boolForKey("drevnEnabled"); }));
    EXPECT_EQ(text("kiv.settings.immune.gateText"),
        "Subscribed to ImmuneBus. Dispatches repair tasks through the harness when an event reaches severity ≥ error.");
    EXPECT_EQ(text("kiv.settings.immune.emptyText"),
        "No events in the recent window. Drevn is subscribed; the next throw site that publishes will appear here.");
    // The switch has changed the setting, but the loop in this launch stays as it was.
    EXPECT_FALSE(program().app->core().shared->triage->isRunning()) << "the loop follows at the next launch";
    // Switched back, as the other tests share this program and its settings.
    click(item("kiv.settings.immune.switch"));
    ASSERT_TRUE(waitFor([] { return !program().app->core().settings.boolForKey("drevnEnabled"); }));

    // The oldest of 60 is escalated; of the 50 newest, every fifth is a warning.
    auto escalated = immune::ImmuneEvent::make(
        { .severity = immune::ImmuneSeverity::critical, .kind = "probe_escalated", .message = "gave up", .triage = immune::ImmuneTriage::escalated });
    // Published first, so the 59 events after it push it out of the newest fifty.
    bus.publish(escalated);
    // The newest fifty are indexes 10 to 59. Ten of them, 10, 15 and so on to 55, are warnings,
    // which leaves 40 errors.
    int errors = 0;
    for (int index = 1; index < 60; ++index) {
        auto severity = index % 5 == 0 ? immune::ImmuneSeverity::warn : immune::ImmuneSeverity::error;
        if (index >= 10 && severity == immune::ImmuneSeverity::error)
            ++errors;
        // Two letters give each index a kind of its own: 59 is 2 * 26 + 7, hence "ch", the kind
        // expected in the newest row.
        std::string kind = "probe_" + std::string(1, char('a' + index / 26)) + std::string(1, char('a' + index % 26));
        // The newest event gets five lines, for the check that a row cuts its message at three.
        std::string message = index == 59 ? "one\ntwo\nthree\nfour\nfive" : "the probe failed";
        bus.publish(immune::ImmuneEvent::make({ .severity = severity, .kind = kind, .message = message }));
    }
    // The section reads the bus again when its interval has passed, not at each publish.
    program().clock.advance(5s);
    ASSERT_TRUE(waitFor([] { return text("kiv.settings.immune.recent.value") == "50"; }));
    EXPECT_TRUE(item("kiv.settings.immune.event.49") != nullptr);
    EXPECT_EQ(item("kiv.settings.immune.event.50"), nullptr);
    EXPECT_EQ(text("kiv.settings.immune.event.0.kind"), "probe_ch") << "newest first";
    EXPECT_EQ(text("kiv.settings.immune.errors.value"), QString::number(errors)) << "warnings are not errors";
    // The number and its color have different sources. The escalated event is the sixtieth newest,
    // so the count over the fifty copied ones is 0, yet the color is red because the whole window
    // still holds it.
    EXPECT_EQ(text("kiv.settings.immune.escalated.value"), "0");
    EXPECT_EQ(gradient("kiv.settings.immune.escalated.value"), hex(SystemColor::red));
    EXPECT_EQ(gradient("kiv.settings.immune.errors.value"), hex(SystemColor::red));
    // A value with nothing to warn about is not red, which shows that the red above is a signal
    // and not the common style.
    EXPECT_NE(gradient("kiv.settings.immune.recent.value"), hex(SystemColor::red));
    auto* message = item("kiv.settings.immune.event.0.message");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->property("lineCount").toInt(), 3);
    EXPECT_TRUE(message->property("truncated").toBool());
    // Index 59 is not a multiple of 5, so row 0 is an error, and an error's dot is orange.
    EXPECT_EQ(color("kiv.settings.immune.event.0.dot"), hex(SystemColor::orange));
    screenshot("settings-immune-activity", "immuneActivity");
    closeSection("immuneActivity");
}

TEST_F(StatusSectionsTest, SelfHealingShowsTheNewestCycleByConfidenceAndCountsPendingOverBoth)
{
    ASSERT_TRUE(openSection("selfHealing", "kiv.settings.selfHealing", "Self"));
    // Rows count from 0, so row 3 is the last of the newest cycle's four. The check that row 4 is
    // absent shows that the older cycle is left out.
    ASSERT_TRUE(waitFor([] { return item("kiv.settings.selfHealing.proposal.3") != nullptr; }));
    EXPECT_EQ(item("kiv.settings.selfHealing.proposal.4"), nullptr);
    EXPECT_EQ(text("kiv.settings.selfHealing.latest.value"), "4");
    // Pending is counted over both cycles: six proposals less the approved one.
    EXPECT_EQ(text("kiv.settings.selfHealing.pending.value"), "5");
    EXPECT_FALSE(item("kiv.settings.selfHealing.empty")->isVisible());
    struct Row {
        QString hypothesis, category, categoryColor, confidence, confidenceColor, status;
        bool operator==(const Row&) const = default;
    };
    // Rows are expected by falling score, 0.7, 0.698, 0.4999, 0.2, which differs from the order in
    // which they were stored.
    std::vector<Row> rows;
    for (int index = 0; index < 4; ++index) {
        auto name = "kiv.settings.selfHealing.proposal." + std::to_string(index);
        rows.push_back({ text(name + ".hypothesis"), text(name + ".category"), color(name + ".category"), text(name + ".confidence"),
            color(name + ".confidence"), text(name + ".status") });
    }
    EXPECT_EQ(rows[0], (Row { "Add a weekly review", "KIV IMPROVEMENT", hex(SystemColor::mint), "70%", hex(SystemColor::green), "PENDING" }));
    // Prints 70% like the row above but is yellow, so the color follows the raw score and not the
    // rounded text.
    EXPECT_EQ(rows[1], (Row { "Prefer the memory tool for names", "TOOL ROUTING", hex(SystemColor::blue), "70%", hex(SystemColor::yellow), "PENDING" }));
    // 0.4999 prints as 50% but has the color of the 20% row, again by the raw score.
    EXPECT_EQ(rows[2], (Row { "Trim old tool output", "CONTEXT COMPRESSION", hex(SystemColor::orange), "50%", hex(SystemColor::orange), "PENDING" }));
    EXPECT_EQ(rows[3], (Row { "Greet by name", "PROMPT STRATEGY", hex(SystemColor::purple), "20%", hex(SystemColor::orange), "APPROVED" }));
    // The details appear part by part: this proposal has tags but no change text, and the next one
    // has neither tags nor evidence.
    EXPECT_TRUE(item("kiv.settings.selfHealing.proposal.0.tags")->isVisible()) << "only ZuZ keys";
    EXPECT_FALSE(item("kiv.settings.selfHealing.proposal.0.change")->isVisible());
    EXPECT_FALSE(item("kiv.settings.selfHealing.proposal.1.tags")->isVisible());
    EXPECT_FALSE(item("kiv.settings.selfHealing.proposal.1.evidence")->isVisible());
    // The program's clock stands still between advances, so the age stays at exactly 0s until the
    // 2 seconds below.
    EXPECT_EQ(text("kiv.settings.selfHealing.refreshed"), "Refreshed 0s ago");
    program().clock.advance(2s);
    EXPECT_TRUE(waitFor([] { return text("kiv.settings.selfHealing.refreshed") == "Refreshed 2s ago"; }));

    // Turned on and off again, so that the shared program keeps its setting.
    click(item("kiv.settings.selfHealing.switch"));
    EXPECT_TRUE(waitFor([] { return program().app->core().settings.boolForKey("proactiveAgentEnabled"); }));
    click(item("kiv.settings.selfHealing.switch"));
    EXPECT_TRUE(waitFor([] { return !program().app->core().settings.boolForKey("proactiveAgentEnabled"); }));
    screenshot("settings-self-healing", "selfHealing");
    closeSection("selfHealing");
}

// The section reads research.db's state where health reads it: a file that
// cannot be read is its line, never an empty list of proposals.
TEST_F(StatusSectionsTest, AnUnreadableResearchFileReadsAsItsLineInPlaceOfTheProposals)
{
    // A data folder of its own, so the running program's research.db stays untouched.
    kiv::test::TempDir data;
    // Puts a directory where the database file belongs. SQLite cannot open a directory as a
    // database, so the store fails to read without any file permissions being changed.
    ASSERT_TRUE(std::filesystem::create_directories(data.path() + "/research.db/not-a-database"));
    autonomy::research::ResearchProposalStore store(data.path());
    sqlite::StoreRegistry stores;
    // Ties the file's name and backup folder, both of which appear in the expected line, to the
    // store's state. The state is asked for through a reference to the store, so the store is
    // declared before the registry and the model.
    stores.add("research.db", store.path(), "backups/research", [&store] { return store.storeState(); });
    settings::SectionWorker worker;
    ManualScheduler clock;
    settings::SelfHealingSectionModel model(
        { .mainQueue = program().app->core().mainQueue, .scheduler = clock, .worker = worker, .store = store, .stores = stores });
    model.setShown(true);
    // Loading is still true right after showing, because the result comes back through the main
    // queue, which runs only once waitFor turns the event loop.
    EXPECT_TRUE(model.loading());
    ASSERT_TRUE(waitFor([&] { return !model.loading(); }));
    EXPECT_TRUE(model.proposals().isEmpty());
    EXPECT_EQ(model.storeLine().toStdString(),
        "research.db cannot be read: it is a directory, not a database file; move the directory out of the data folder and start Kiv again, or put a "
        "backup from backups/research in its place");
}

// Whether this launch's log, as the brain's activity feed holds it, has a
// line holding `text`.
bool launchLogged(KivDesktopApp& app, std::string_view text)
{
    // Log lines can arrive after the launch returns, so each round takes a fresh snapshot. A line
    // that does not come makes the result false when the wait runs out.
    return waitFor([&] {
        auto events = app.core().shared->activityFeed->snapshot();
        return std::ranges::any_of(events, [&](const brain::BrainEvent& event) { return event.message.find(text) != std::string::npos; });
    });
}

TEST(StatusSwitchesTest, TheTriageAndProactiveSwitchesTakeEffectAtTheNextLaunch)
{
    // A program of its own and not the suite's, since the test relaunches it with changed
    // settings.
    ShellProgram program;
    auto& settings = program.app->core().settings;
    ASSERT_TRUE(settings.setBool("drevnEnabled", true));
    ASSERT_TRUE(settings.setBool("proactiveAgentEnabled", true));
    // Both settings are on, yet this launch's loop stays stopped: the switches are read at start.
    EXPECT_FALSE(program.app->core().shared->triage->isRunning());

    program.relaunch();
    EXPECT_TRUE(launchLogged(*program.app, "DrevnTriageLoop started — Immune loop live"));
    EXPECT_TRUE(launchLogged(*program.app, "ProactiveAgent started — harness round-trip live"));
    EXPECT_TRUE(program.app->core().shared->triage->isRunning());

    // Reached through program.app again and not through `settings`, which was taken from the
    // launch before.
    ASSERT_TRUE(program.app->core().settings.setBool("drevnEnabled", false));
    ASSERT_TRUE(program.app->core().settings.setBool("proactiveAgentEnabled", false));
    program.relaunch();
    // When a switch is off, the launch log still names the part and its setting, so the absence of
    // the loop can be told from the log.
    EXPECT_TRUE(launchLogged(*program.app, "the Immune triage loop (\"drevnEnabled\")"));
    EXPECT_TRUE(launchLogged(*program.app, "the proactive agent (\"proactiveAgentEnabled\")"));
    EXPECT_FALSE(program.app->core().shared->triage->isRunning());
}

} // namespace
} // namespace kiv::desktop::test
