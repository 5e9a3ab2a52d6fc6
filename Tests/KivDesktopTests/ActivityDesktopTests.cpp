// The Activity app in the running desktop under Xvfb, the brain in process
// and the shell's fake Ollama: opened from the dock, its feed polls the real
// gateway on the program's clock, its statuses read the brain's own start-up
// lines, a message sent from the workbench shows its routing line, and the
// search, the severity control and the section headers work by clicks.

#include "ShellProgram.h"
#include "XScreen.h"

#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/LLMCatalog.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivActivity/ActivityFeedViewModel.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTheme/Theme.h"

#include <QColor>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <future>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kModel = "llama3.2:3b";

nlohmann::json ollamaLine(const std::string& text, bool done)
{
    return { { "model", kModel }, { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } };
}

class ActivityDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = std::make_unique<ShellProgram>();
        auto& program = *s_program;
        program.ollama.reply("GET", "/api/tags", { .body = nlohmann::json { { "models", { { { "name", kModel } } } } }.dump() });
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
            return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, ollamaLine("Sunny all day.", true).dump() + "\n" };
        });
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
        program.app->brainHost().brain()->setActiveLocalModel(std::string(kModel));
    }
    static void TearDownTestSuite() { s_program.reset(); }

    static ShellProgram& program() { return *s_program; }
    static QQuickWindow* window() { return program().mainWindow(); }

    static QPoint centreOf(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    static void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
        ASSERT_TRUE(waitForFrame(window()));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item));
    }
    // The person scrolls the dock to the app's tile, then clicks it.
    static void clickDockTile(ShellProgram& shown, const QString& appID)
    {
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(waitFor([&] { return (tile = findItem(shown.mainWindow(), "dockTile_" + appID)) != nullptr; })) << appID.toStdString();
        ASSERT_TRUE(shown.scrollDockTo(tile)) << appID.toStdString();
        QTest::mouseClick(shown.mainWindow(), Qt::LeftButton, {}, tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint());
    }
    static QQuickItem* openActivity()
    {
        clickDockTile(program(), "kiv.activity");
        QQuickItem* view = nullptr;
        waitFor([&] { return (view = program().item("kiv.activity.view")) != nullptr && view->isVisible(); });
        return view;
    }
    static activity::ActivityFeedViewModel* modelOf(QQuickItem* view)
    {
        return view ? qobject_cast<activity::ActivityFeedViewModel*>(view->property("model").value<QObject*>()) : nullptr;
    }
    // Lets the poll timer fire until `done` holds.
    static bool pollUntil(const std::function<bool()>& done)
    {
        return waitFor([&] {
            program().clock.advance(activity::ActivityFeedModel::kPollInterval);
            return done();
        });
    }
    static QString serviceStatus(activity::ActivityFeedViewModel& model, const QString& title)
    {
        for (const auto& row : model.services())
            if (row.toMap().value("title") == title)
                return row.toMap().value("status").toString();
        return {};
    }
    static std::vector<QQuickItem*> eventRows()
    {
        std::vector<QQuickItem*> rows;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == "kiv.activity.event" && item->isVisible())
                rows.push_back(item);
            for (auto* child : item->childItems())
                walk(child);
        };
        walk(window()->contentItem());
        return rows;
    }

    // The gateway's lines for the requests to the feed route so far.
    static int feedRequests()
    {
        auto answer = gateway(*program().app, "GET", "/v1/activity/brain-events");
        if (!answer || answer->status != 200)
            return -1;
        int count = 0;
        for (const auto& event : nlohmann::json::parse(answer->body, nullptr, false).value("events", nlohmann::json::array()))
            if (event.value("message", "").starts_with("[Gateway] GET /v1/activity/brain-events"))
                ++count;
        return count;
    }

    static inline std::unique_ptr<ShellProgram> s_program;
};

TEST_F(ActivityDesktopTest, TheDockOpensTheFeedWhoseStatusesAndRouterFollowTheRunningBrain)
{
    auto* view = openActivity();
    ASSERT_TRUE(view) << "the Activity tile shows the feed, not the placeholder";
    auto* model = modelOf(view);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->polling());

    // The real start-up line reaches the Gateway row.
    ASSERT_TRUE(pollUntil([&] { return serviceStatus(*model, "Gateway") == "online"; }));
    auto* gateway = program().item("kiv.activity.service.Gateway");
    ASSERT_TRUE(gateway);
    EXPECT_TRUE(gateway->property("detail").toString().contains("Brain online \u2014 gateway listening on ")) << gateway->property("detail").toString().toStdString();
    EXPECT_TRUE(gateway->property("detail").toString().contains(QString(":%1 ").arg(program().app->brainHost().port())));
    // The mesh is off until the person turns it on, and the row says so.
    EXPECT_EQ(serviceStatus(*model, "Mesh"), "idle");

    // A message sent from the workbench's input row shows its routing line
    // within two polls of the turn.
    auto* panel = program().app->workbench().panelWindow();
    ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible(); }));
    auto* field = findItem(panel, "messageField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(waitFor([&] { return QRect(QPoint(0, 0), panel->size()).contains(field->mapToScene({ field->width() / 2, field->height() / 2 }).toPoint()); }));
    QTest::mouseClick(panel, Qt::LeftButton, {}, field->mapToScene({ field->width() / 2, field->height() / 2 }).toPoint());
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    for (auto character : QStringLiteral("What will the weather be like tomorrow?"))
        QTest::keyClick(panel, character.toLatin1());
    QTest::keyClick(panel, Qt::Key_Return);
    auto session = program().app->windows().chatSession();
    ASSERT_TRUE(waitFor([&] { return !session->messages().empty(); }));
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming(); }));
    program().clock.advance(activity::ActivityFeedModel::kPollInterval);
    ASSERT_TRUE(waitFor([&] { return model->routerCount() > 0; }));
    program().clock.advance(activity::ActivityFeedModel::kPollInterval);
    ASSERT_FALSE(model->routerLines().isEmpty());
    EXPECT_TRUE(std::ranges::any_of(model->routerLines(), [](const QString& line) { return line.startsWith("turn answered by llama3.2:3b (local)"); }))
        << model->routerLines().join("\n").toStdString();
}

TEST_F(ActivityDesktopTest, TheSearchTheSeverityControlAndTheHeadersWorkByClicksAndLeavingStopsThePolls)
{
    auto* view = openActivity();
    auto* model = modelOf(view);
    ASSERT_TRUE(model);
    ASSERT_TRUE(pollUntil([&] { return model->brainCount() > 0 && !eventRows().empty(); }));

    // The four labels, and "Errors" leaves only error rows.
    for (const auto* label : { "All", "Errors", "Warnings", "Info" })
        EXPECT_TRUE(findItem(window(), QString("kiv.activity.filter.%1").arg(label))) << label;
    click(program().item("kiv.activity.filter.Errors"));
    ASSERT_TRUE(waitFor([&] { return model->filter() == "Errors"; }));
    for (auto* row : eventRows())
        EXPECT_EQ(row->property("severity").toString(), "ERROR");
    click(program().item("kiv.activity.filter.All"));
    ASSERT_TRUE(waitFor([&] { return model->filter() == "All"; }));

    // "foo" typed into the search field filters the rows.
    auto all = model->brainCount();
    auto* search = program().item("kiv.activity.search");
    window()->requestActivate();
    ASSERT_TRUE(waitFor([&] { return window()->isActive(); }));
    click(search);
    ASSERT_TRUE(waitFor([&] { return search->hasActiveFocus(); }));
    for (auto character : QStringLiteral("foo"))
        QTest::keyClick(window(), character.toLatin1());
    ASSERT_TRUE(waitFor([&] { return model->searchText() == "foo"; }));
    EXPECT_LT(model->brainCount(), all);
    for (auto* row : eventRows())
        EXPECT_TRUE(row->property("message").toString().contains("foo", Qt::CaseInsensitive));
    EXPECT_TRUE(program().item("kiv.activity.clearSearch")->isVisible());
    click(program().item("kiv.activity.clearSearch"));
    ASSERT_TRUE(waitFor([&] { return model->searchText().isEmpty(); }));

    // A header closes and opens its section; the mesh starts closed.
    auto* card = program().item("kiv.activity.section.services.card");
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_FALSE(program().item("kiv.activity.section.mesh.card")->isVisible());
    click(program().item("kiv.activity.section.services.header"));
    ASSERT_TRUE(waitFor([&] { return !card->isVisible(); }));
    click(program().item("kiv.activity.section.services.header"));
    ASSERT_TRUE(waitFor([&] { return card->isVisible(); }));

    for (const auto* mode : { "white", "black" }) {
        program().app->shell().parts().theme.setModeName(mode);
        ASSERT_TRUE(waitForFrame(window()));
        QDir().mkpath("screenshots");
        EXPECT_TRUE(window()->grabWindow().save(QString("screenshots/activity-%1.png").arg(mode)));
    }

    // Leaving the app drops its view, its model and the poll timer with
    // them: the gateway's own line for each request to the route stops
    // growing, however long the program's clock runs.
    QPointer<activity::ActivityFeedViewModel> held(model);
    clickDockTile(program(), "kiv.settings");
    ASSERT_TRUE(waitFor([&] { return held.isNull(); }));
    EXPECT_EQ(program().item("kiv.activity.view"), nullptr);
    auto before = feedRequests();
    for (int tick = 0; tick < 10; ++tick)
        program().clock.advance(activity::ActivityFeedModel::kPollInterval);
    // At most one request more: this test's own.
    auto after = feedRequests();
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + 1);
}

// The hue (0 to 359) the most vivid pixel of `area` shows: the ink of a
// status pill's letters, green for online, orange for a warning, red for an
// error, whose 8 pixel capitals tesseract does not read.
int vividHueIn(const QImage& shot, const QRect& area)
{
    int hue = -1;
    int most = -1;
    const auto inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel(shot.pixel(x, y));
            if (pixel.hsvSaturation() * pixel.value() > most) {
                most = pixel.hsvSaturation() * pixel.value();
                hue = pixel.hsvHue();
            }
        }
    return hue;
}

// The local model server reached through a relay the test can cut: while
// it answers, Activity's Ollama row reads online; once the relay resets
// every connection, as when no server is there, the row tells the outage
// the newest probe found; once the server is back, it reads online again.
// The program's probe runs on its own clock, which the test owns; the row
// is read off the X screen.
TEST(ActivityOllamaRowDesktopTest, TheOllamaRowTellsTheServerGoingAndComingBackAsTheNewestProbeFoundIt)
{
    kiv::test::TestHttpServer standIn;
    standIn.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
    const auto relayPort = freePort();
    kiv::test::LoopbackRelay modelServer(relayPort, standIn.port());
    ASSERT_TRUE(modelServer.listening()) << "port " << relayPort << " is held by " << modelServer.heldBy();
    ShellProgram program([relayPort](DesktopOptions& options) {
        brain::ModelEndpoints endpoints;
        endpoints.ollamaBaseURL = "http://127.0.0.1:" + std::to_string(relayPort);
        options.modelEndpoints = endpoints;
    });
    auto& appHost = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID().has_value(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }) && program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto* window = program.mainWindow();

    QQuickItem* tile = nullptr;
    ASSERT_TRUE(waitFor([&] { return (tile = findItem(window, "dockTile_kiv.activity")) != nullptr; }));
    ASSERT_TRUE(program.scrollDockTo(tile));
    ASSERT_NO_FATAL_FAILURE(clickOnX(window, tile));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = program.item("kiv.activity.view")) != nullptr && view->isVisible(); }));
    auto* model = qobject_cast<activity::ActivityFeedViewModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(model);
    auto ollamaRow = [&] {
        for (const auto& row : model->services())
            if (row.toMap().value("title") == "Ollama")
                return row.toMap();
        return QVariantMap();
    };
    // The program's clock runs on, a poll of the feed at a time and a probe
    // every ten seconds, until the row holds `status`; then the X screen
    // shows the row with its pill in the status's colour (`hues`) and the
    // words of its line.
    constexpr std::pair kGreen { 100, 170 };
    constexpr std::pair kOrange { 20, 50 };
    auto rowReads = [&](const char* status, std::pair<int, int> hues, const char* words, const char* keptAs) {
        SCOPED_TRACE(status);
        std::chrono::milliseconds moved { 0 };
        ASSERT_TRUE(waitFor([&] {
            program.clock.advance(activity::ActivityFeedModel::kPollInterval);
            moved += activity::ActivityFeedModel::kPollInterval;
            return ollamaRow().value("status").toString() == QString::fromLatin1(status);
        })) << "the row holds " << ollamaRow().value("status").toString().toStdString() << ": " << ollamaRow().value("detail").toString().toStdString()
            << " after " << moved.count() << " ms of the program's clock";
        QQuickItem* row = nullptr;
        ASSERT_TRUE(waitFor([&] {
            row = program.item("kiv.activity.service.Ollama");
            return row && row->property("status").toString() == status && waitUntilPlaced(window, row);
        }));
        auto* pill = findItem(row, "kiv.activity.service.status");
        ASSERT_TRUE(pill);
        const auto area = onXScreen(*window, *row);
        QImage shot;
        std::string rowRead;
        int hue = -1;
        const bool read = waitFor([&] {
            if (!waitForFrame(window))
                return false;
            shot = grabXScreen();
            hue = vividHueIn(shot, onXScreen(*window, *pill));
            rowRead = readText(shot, area);
            return hue >= hues.first && hue <= hues.second && lettersOf(rowRead).contains(lettersOf(words));
        });
        keepXScreen(shot, keptAs);
        EXPECT_TRUE(read) << "the X screen shows the status pill in hue " << hue << " and the row " << rowRead;
        if (std::string_view(status) != "online") {
            EXPECT_FALSE(lettersOf(rowRead).contains("detected")) << "an older line beside the newest probe: " << rowRead;
        }
    };

    ASSERT_NO_FATAL_FAILURE(rowReads("online", kGreen, "Ollama detected", "activity-ollama-online"));
    modelServer.retarget(0);
    ASSERT_NO_FATAL_FAILURE(rowReads("warning", kOrange, "does not answer", "activity-ollama-gone"));
    modelServer.retarget(standIn.port());
    ASSERT_NO_FATAL_FAILURE(rowReads("online", kGreen, "answers again", "activity-ollama-back"));
}

} // namespace
} // namespace kiv::desktop::test
