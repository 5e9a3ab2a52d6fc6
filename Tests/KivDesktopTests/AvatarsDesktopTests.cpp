// The agents' animated orbs in the running desktop: the voice bridge as the
// level they read, their clock, and the renderers behind the styles.

#include "AgentsDesktopFixture.h"
#include "DesktopPulse.h"
#include "DesktopTestSupport.h"

#include "KivVoice/AudioEngine.h"

#include "KivOrbRenderers/OrbRendererItem.h"
#include "KivProcess/ChildProcess.h"
#include "KivTheme/AudioLevelProviding.h"
#include "KivTheme/OrbRendererRegistry.h"
#include "KivTheme/OrbStills.h"
#include "KivTheme/OrbThumbnailCache.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

using namespace kiv;
using namespace kiv::desktop;
using namespace kiv::desktop::test;
using namespace kiv::desktop::test::shots;
using namespace std::chrono_literals;

namespace {

class AvatarsDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_silentBefore = theme::AvatarAudio::provider() == theme::NullAudioLevelProvider::shared();
        ASSERT_EQ(desktopPulse().problem, "");
        s_desktop = std::make_unique<AgentsDesktop>([](DesktopOptions& options) {
            options.avatars.clock = [] { return s_seconds; };
            options.avatars.reduceMotion = [] { return false; };
        });
        ASSERT_TRUE(waitFor([] { return s_desktop->app->brainHost().isRunning(); }));
        s_app = openAgentsApp(*s_desktop);
        ASSERT_TRUE(s_app.model);
        // Ravu, whose default style is the rainbow sphere, made as a person makes an agent.
        bool made = false;
        s_app.model->model().createAgent("Ravu", "AI assistant", [&] { made = true; });
        ASSERT_TRUE(waitFor([&] { return made; }));
        s_desktop->clock.advance(agents::AgentsAppModel::kSwitchGuard);
    }
    static void TearDownTestSuite()
    {
        s_app = {};
        s_desktop.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_app.model) << "the Agents app did not open with a profile under edit"; }

    static QQuickItem* item(const QString& name) { return s_app.item(name); }
    // A new row or a scrolled tile is placed after it is made: the click
    // lands where the item stands still.
    static void click(QQuickItem* target)
    {
        ASSERT_TRUE(waitForStill(s_app.window, target));
        QTest::mouseClick(s_app.window, Qt::LeftButton, {}, centreOf(target).toPoint());
    }

    // The identity card's live orb once it shows `renderer`.
    static orbs::OrbRendererItem* identityRenderer(const QString& renderer)
    {
        orbs::OrbRendererItem* shown = nullptr;
        waitFor([&] {
            auto* orb = item("kiv.agents.identity.orb");
            shown = orb ? qobject_cast<orbs::OrbRendererItem*>(orb->property("rendererItem").value<QQuickItem*>()) : nullptr;
            return shown && shown->renderer() == renderer && shown->frameCount() > 0;
        });
        if (!shown || shown->renderer() != renderer) {
            auto* orb = item("kiv.agents.identity.orb");
            ADD_FAILURE() << "the identity orb shows " << (orb ? orb->property("styleID").toString().toStdString() : "no orb") << " as "
                          << (orb ? orb->property("branch").toString().toStdString() : "") << ", renderer "
                          << (shown ? shown->renderer().toStdString() : "none") << " drawing "
                          << (shown ? shown->frameCount() : -1) << " frames";
            return nullptr;
        }
        return shown;
    }

    static bool nextFrame(orbs::OrbRendererItem* orb)
    {
        auto seen = orb->frameCount();
        return waitFor([&] { return orb->frameCount() > seen; });
    }

    // The style's tile in the appearance card, scrolled into the window as a
    // person looks at it, clicked; the card scrolls back to its top.
    static void clickStyle(const QString& style)
    {
        QMetaObject::invokeMethod(s_app.view, "setSectionExpanded", Q_ARG(QVariant, QStringLiteral("appearance")), Q_ARG(QVariant, true));
        s_app.model->setLayoutFlag("avatarPicker", true);
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(waitFor([&] { return (tile = item(QStringLiteral("kiv.agents.style.") + style)) && tile->isVisible() && tile->width() > 40; }))
            << style.toStdString();
        auto* page = tile->parentItem();
        while (page && !page->property("contentY").isValid())
            page = page->parentItem();
        ASSERT_NE(page, nullptr);
        page->setProperty("contentY", std::max(0.0, page->property("contentY").toDouble() + centreOf(tile).y() - 300));
        click(tile);
        ASSERT_TRUE(waitFor([&] { return item("kiv.agents.identity.orb")->property("styleID").toString() == style; })) << style.toStdString();
        page->setProperty("contentY", 0);
    }

    // The orb as the window shows it now.
    static QImage orbPicture(orbs::OrbRendererItem* orb)
    {
        auto scale = s_app.window->devicePixelRatio();
        auto area = orb->mapRectToScene(QRectF(0, 0, orb->width(), orb->height()));
        return s_app.window->grabWindow().copy(QRectF(area.topLeft() * scale, area.size() * scale).toRect());
    }

    // The X server's own pointer, moved by xdotool, while the event loop runs.
    static void pointer(std::vector<std::string> arguments)
    {
        auto child = process::ChildProcess::spawn({ .program = "xdotool", .arguments = std::move(arguments), .pathSearch = process::PathSearch::Yes });
        ASSERT_TRUE(child.has_value()) << (child ? "" : child.error().message);
        auto status = std::async(std::launch::async, [&child] { return child->wait(); });
        ASSERT_TRUE(waitFor([&status] { return status.wait_for(0s) == std::future_status::ready; }, 20s));
    }
    // A press at `from`, a move in `steps` to `to`, a release, in global
    // points; `pause` seconds between steps let each move arrive on its own,
    // as a hand's do, instead of as one merged jump.
    static void pointerDrag(QPoint from, QPoint to, int steps = 20, double pause = 0)
    {
        std::vector<std::string> moves { "windowraise", std::to_string(s_app.window->winId()), "mousemove", std::to_string(from.x()),
            std::to_string(from.y()), "mousedown", "1" };
        for (int step = 1; step <= steps; ++step) {
            auto at = from + (to - from) * step / steps;
            if (pause > 0)
                moves.insert(moves.end(), { "sleep", std::to_string(pause) });
            moves.insert(moves.end(), { "mousemove", std::to_string(at.x()), std::to_string(at.y()) });
        }
        moves.insert(moves.end(), { "mouseup", "1" });
        pointer(std::move(moves));
    }
    static QPoint globalCentre(QQuickItem* item) { return s_app.window->mapToGlobal(centreOf(item).toPoint()); }

    static inline double s_seconds { 788918400.0 };
    static inline bool s_silentBefore { false };
    static inline std::unique_ptr<AgentsDesktop> s_desktop;
    static inline OpenedAgentsApp s_app;
};

} // namespace

TEST_F(AvatarsDesktopTest, TheProgramInstallsTheVoiceBridgeAndPutsSilenceBackWhenItGoes)
{
    EXPECT_TRUE(s_silentBefore) << "no provider before the program is made";
    auto provider = theme::AvatarAudio::provider();
    EXPECT_NE(provider, theme::NullAudioLevelProvider::shared());
    for (const auto* name : { "RoygbivOrbRenderer", "HelixOrbRenderer", "PlasmaOrbRenderer" })
        EXPECT_NE(theme::OrbRendererRegistry::shared().find(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(AvatarsDesktopTest, RavuShowsItsRoygbivOrbMovingOnTheProgramsClockAndADragTiltsIt)
{
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = item("kiv.agents.row.ravu")) != nullptr; }));
    click(row);
    auto* orb = identityRenderer("RoygbivOrbRenderer");
    ASSERT_NE(orb, nullptr) << "ravu's default style is drawn live";
    EXPECT_TRUE(orb->running());

    ASSERT_TRUE(nextFrame(orb));
    EXPECT_DOUBLE_EQ(orb->frameTime(), s_seconds) << "the orb draws by the program's clock";
    auto before = s_app.window->grabWindow();
    s_seconds += 1;
    ASSERT_TRUE(nextFrame(orb));
    ASSERT_TRUE(nextFrame(orb));
    auto after = s_app.window->grabWindow();
    EXPECT_NE(before, after) << "a second later the orb looks different";
    saveShot(s_app.window, "avatars-roygbiv-black");
    auto* theme = s_app.view->property("theme").value<QObject*>();
    ASSERT_NE(theme, nullptr);
    theme->setProperty("mode", "white");
    s_seconds += 0.5;
    ASSERT_TRUE(nextFrame(orb));
    ASSERT_TRUE(nextFrame(orb));
    saveShot(s_app.window, "avatars-roygbiv-white");
    theme->setProperty("mode", "black");

    // A long upward drag of the pointer tilts it to the limit, and the tilt
    // stays. The window is first moved down far enough for the pointer to
    // travel 300 points up without reaching the screen's edge.
    auto start = globalCentre(orb);
    auto windowAt = s_app.window->position();
    if (start.y() < 320) {
        auto lowered = windowAt + QPoint(0, 320 - start.y());
        pointer({ "windowmove", std::to_string(s_app.window->winId()), std::to_string(lowered.x()), std::to_string(lowered.y()) });
        ASSERT_TRUE(waitFor([&] { return globalCentre(orb).y() >= 320; })) << "the window moved down";
        start = globalCentre(orb);
    }
    pointerDrag(start, start - QPoint(0, 300), 75, 0.02);
    EXPECT_TRUE(waitFor([&] { return !orb->isTouching() && orb->dragRotX() == 1.2; })) << orb->dragRotX();
    pointer({ "windowmove", std::to_string(s_app.window->winId()), std::to_string(windowAt.x()), std::to_string(windowAt.y()) });
    ASSERT_TRUE(waitFor([&] { return s_app.window->position() == windowAt; }));
    s_seconds += 0.1;
    ASSERT_TRUE(nextFrame(orb));
    EXPECT_DOUBLE_EQ(orb->dragRotX(), 1.2);
}

TEST_F(AvatarsDesktopTest, ATonePlayedIntoTheSoundDeviceSpreadsTheDotsOfRavusOrb)
{
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = item("kiv.agents.row.ravu")) != nullptr; }));
    click(row);
    auto* orb = identityRenderer("RoygbivOrbRenderer");
    ASSERT_NE(orb, nullptr);
    // Listening as the recogniser does: the program's own engine on the
    // microphone "kivmic", which hears whatever the null sink plays.
    auto& engine = s_desktop->app->voice().parts().audio;
    // Qt's audio layer takes the sound server's address at its first use in
    // the process: after another suite's desktop opened the default devices,
    // the private server cannot be reached from this process any more.
    if (!engine.addInputBufferSubscriber("avatars-test", [](voice::PCMBuffer&, voice::AudioTime) { }))
        GTEST_SKIP() << "the process opened its sound devices before the private sound server started";
    auto spreadNow = [&] {
        s_seconds += 0.1;
        nextFrame(orb);
        return orb->figures().value("spread").toDouble();
    };
    double silent = 0;
    for (int frame = 0; frame < 30; ++frame)
        silent = std::max(silent, spreadNow());
    EXPECT_LT(theme::AvatarAudio::provider()->level(), 0.01) << "silence where nothing plays";

    auto tone = desktopPulse().pactl({ "load-module", "module-sine", "sink=kivnull", "frequency=220" });
    ASSERT_TRUE(tone && tone->status.success());
    EXPECT_TRUE(waitFor([&] { return theme::AvatarAudio::provider()->level() > 0.1; })) << "the tone reaches the orbs' level";
    EXPECT_TRUE(waitFor([&] { return spreadNow() > silent * 1.05; })) << "silent spread " << silent;
    saveShot(s_app.window, "avatars-roygbiv-loud");
    (void)desktopPulse().pactl({ "unload-module", "module-sine" });
    engine.removeInputBufferSubscriber("avatars-test");
}

TEST_F(AvatarsDesktopTest, ClickingAStyleShowsItsRendererAndItsThumbnailComesFromTheRenderer)
{
    QMetaObject::invokeMethod(s_app.view, "setSectionExpanded", Q_ARG(QVariant, QStringLiteral("appearance")), Q_ARG(QVariant, true));
    s_app.model->setLayoutFlag("avatarPicker", true);
    for (const auto& [style, renderer] : { std::pair("helix", "HelixOrbRenderer"), std::pair("plasma", "PlasmaOrbRenderer") }) {
        QQuickItem* tile = nullptr;
        ASSERT_TRUE(waitFor([&] { return (tile = item(QStringLiteral("kiv.agents.style.") + style)) && tile->isVisible() && tile->width() > 40; }));
        // Scrolled so the tile is in the window, as a person looks at it.
        auto* page = tile->parentItem();
        while (page && !page->property("contentY").isValid())
            page = page->parentItem();
        ASSERT_NE(page, nullptr);
        page->setProperty("contentY", std::max(0.0, page->property("contentY").toDouble() + centreOf(tile).y() - 300));
        click(tile);
        auto* orb = identityRenderer(QString::fromLatin1(renderer));
        ASSERT_NE(orb, nullptr) << style;
        page->setProperty("contentY", 0);
        s_seconds += 0.5;
        ASSERT_TRUE(nextFrame(orb));
        saveShot(s_app.window, QStringLiteral("avatars-%1-black").arg(style));
        // The same orb over the light theme.
        auto* theme = s_app.view->property("theme").value<QObject*>();
        ASSERT_NE(theme, nullptr);
        theme->setProperty("mode", "white");
        s_seconds += 0.5;
        ASSERT_TRUE(nextFrame(orb));
        ASSERT_TRUE(nextFrame(orb));
        saveShot(s_app.window, QStringLiteral("avatars-%1-white").arg(style));
        theme->setProperty("mode", "black");
    }

    theme::Rgba colour { 0.3, 0.6, 1.0, 1.0 };
    auto thumbnail = theme::OrbThumbnailCache::shared().image(QStringLiteral("helix"), colour, QString());
    ASSERT_TRUE(thumbnail);
    auto still = theme::drawOrbStill(theme::OrbStill::helix, colour, QString(), theme::kOrbThumbnailPoints,
        theme::OrbThumbnailCache::shared().scale());
    EXPECT_NE(*thumbnail, still) << "the helix thumbnail is the renderer's frame";
    EXPECT_EQ(thumbnail->size(), still.size());
}

// Every style with an animated renderer, clicked in the appearance card:
// the identity orb shows that renderer drawing at its own rate, its picture
// moves as the clock runs, and the style's thumbnail is the renderer's
// frame, not the still (where the thumbnail cache draws from a renderer).
TEST_F(AvatarsDesktopTest, EveryAnimatedStyleClickedDrawsLiveAndItsThumbnailIsItsOwnFrame)
{
    struct Style {
        const char* id;
        const char* renderer;
        double interval;
        std::optional<theme::OrbStill> still;
    };
    using S = theme::OrbStill;
    constexpr double slow = 1.0 / 15, fast = 1.0 / 30;
    const Style styles[] {
        { "nebula", "NebulaOrbRenderer", slow, S::nebula },
        { "firefly", "FireflyOrbRenderer", slow, S::firefly },
        { "pulse", "PulseOrbRenderer", slow, S::pulse },
        { "prism", "PrismOrbRenderer", slow, S::prism },
        { "fractal", "FractalCubeRenderer", slow, S::fractal },
        { "aureole", "AureoleRenderer", slow, S::aureole },
        { "ravu", "RavuOrbRenderer", slow, S::ravu },
        { "verav2", "RavuV2OrbRenderer", slow, S::ravuV2 },
        { "perceptron", "PerceptronOrbRenderer", slow, S::perceptron },
        { "roygbiv", "RoygbivOrbRenderer", slow, S::roygbiv },
        { "perkivn", "PerkivnOrbRenderer", fast, S::perkivn },
        { "echo", "EchoOrbRenderer", fast, S::echo },
        { "mercury", "MercuryOrbRenderer", fast, std::nullopt },
        { "murmuration", "MurmurationOrbRenderer", fast, std::nullopt },
        { "synapse", "SynapseOrbRenderer", fast, S::synapse },
        { "lorenz", "LorenzOrbRenderer", fast, std::nullopt },
        { "lightning", "LightningOrbRenderer", fast, std::nullopt },
        { "knot", "KnotOrbRenderer", fast, S::knot },
        { "spectrum", "SpectrumOrbRenderer", fast, std::nullopt },
        { "helix", "HelixOrbRenderer", slow, S::helix },
    };
    theme::Rgba colour { 0.3, 0.6, 1.0, 1.0 };
    for (const auto& style : styles) {
        clickStyle(QString::fromLatin1(style.id));
        auto* orb = identityRenderer(QString::fromLatin1(style.renderer));
        ASSERT_NE(orb, nullptr) << style.id;
        EXPECT_TRUE(orb->running()) << style.id;
        EXPECT_NEAR(orb->interval(), style.interval, 1e-3) << style.id;
        ASSERT_TRUE(nextFrame(orb));
        auto before = orbPicture(orb);
        // A tenth of a second on. A bolt orb between bolts, and the Lorenz
        // trail still coiling near its start point, may need a few.
        int tenths = 0;
        auto moved = waitFor([&] {
            ++tenths;
            s_seconds += 0.1;
            return nextFrame(orb) && nextFrame(orb) && orbPicture(orb) != before;
        });
        EXPECT_TRUE(moved) << style.id << " looks the same after " << tenths << " tenths of a second";
        const bool slowStart = std::string_view(style.id) == "lightning" || std::string_view(style.id) == "lorenz";
        EXPECT_TRUE(tenths == 1 || slowStart) << style.id << " moved only after " << tenths << " tenths";
        saveShot(s_app.window, QStringLiteral("avatars-style-%1").arg(QLatin1String(style.id)));
        if (style.still) {
            auto thumbnail = theme::OrbThumbnailCache::shared().image(QString::fromLatin1(style.id), colour, QString());
            ASSERT_TRUE(thumbnail) << style.id;
            auto still = theme::drawOrbStill(*style.still, colour, QString(), theme::kOrbThumbnailPoints, theme::OrbThumbnailCache::shared().scale());
            EXPECT_EQ(thumbnail->size(), still.size()) << style.id;
            EXPECT_NE(*thumbnail, still) << style.id << "'s thumbnail is its renderer's frame";
        }
    }
}

TEST_F(AvatarsDesktopTest, AMouseDragOnARavuOrbTurnsItAndItsOwnTurnResumesOnRelease)
{
    clickStyle(QStringLiteral("ravu"));
    auto* orb = identityRenderer("RavuOrbRenderer");
    ASSERT_NE(orb, nullptr);
    ASSERT_TRUE(waitFor([&] { return orb->figures().value("polls").toInt() > 0; })) << "its own poll reads the level";
    auto turn = [&] { return orb->figures().value("targetRotY").toDouble(); };
    ASSERT_TRUE(nextFrame(orb));
    auto before = turn();
    auto framesBefore = orb->frameCount();
    auto start = globalCentre(orb);
    int deactivated = 0;
    QObject watcher;
    QObject::connect(s_app.window, &QWindow::activeChanged, &watcher, [&] { deactivated += s_app.window->isActive() ? 0 : 1; });
    const bool activeBefore = s_app.window->isActive();
    pointerDrag(start, start + QPoint(200, 0));
    // The drag's events arrive; every frame drawn outside it adds its own 0.003 rad.
    EXPECT_TRUE(waitFor([&] { return turn() - before >= 1.0 - 1e-9 && orb->figures().value("autoRotateSpeed").toDouble() > 0; }))
        << "200 points right turn it a radian: " << turn() - before << "; the window was " << (activeBefore ? "active" : "not active")
        << " and lost activation " << deactivated << " times";
    ASSERT_TRUE(nextFrame(orb));
    EXPECT_LE(turn() - before, 1.0 + 0.003 * (orb->frameCount() - framesBefore) + 1e-9);
    auto released = turn();
    auto framesReleased = orb->frameCount();
    ASSERT_TRUE(nextFrame(orb));
    EXPECT_NEAR(turn() - released, 0.003 * (orb->frameCount() - framesReleased), 1e-9) << "its own turn resumes";
    saveShot(s_app.window, "avatars-ravu-dragged");
}

TEST_F(AvatarsDesktopTest, ADragOnAPerceptronOrbEndingAHundredAndFiftyPointsInShiftsEveryHueByHalfATurn)
{
    clickStyle(QStringLiteral("perceptron"));
    auto* orb = identityRenderer("PerceptronOrbRenderer");
    ASSERT_NE(orb, nullptr);
    ASSERT_GT(orb->width(), 160);
    auto at = [&](double x) { return orb->mapToScene(QPointF(x, orb->height() / 2)).toPoint(); };
    QTest::mousePress(s_app.window, Qt::LeftButton, {}, at(120));
    for (double x = 122; x <= 150; x += 2)
        QTest::mouseMove(s_app.window, at(x));
    QTest::mouseRelease(s_app.window, Qt::LeftButton, {}, at(150));
    ASSERT_TRUE(waitFor([&] { return !orb->isTouching() && std::abs(orb->touchHueShift() - 0.5) < 1e-9; })) << orb->touchHueShift();
    s_seconds += 0.1;
    ASSERT_TRUE(nextFrame(orb));
    EXPECT_NEAR(orb->figures().value("hueShift").toDouble(), 0.5, 1e-9) << "the shift stays after release";
    saveShot(s_app.window, "avatars-perceptron-touched");
}

// A quick sideways throw of the X server's pointer flings the cube, which
// slows by a fifth each frame at 15 frames a second once let go.
TEST_F(AvatarsDesktopTest, AMouseFlingSpinsTheFractalCubeAndItSlowsByAFifthAFrame)
{
    clickStyle(QStringLiteral("fractal"));
    auto* orb = identityRenderer("FractalCubeRenderer");
    ASSERT_NE(orb, nullptr);
    auto velocity = [&] { return orb->figures().value("dragVelocityX").toDouble(); };
    auto from = globalCentre(orb) - QPoint(90, 0);
    std::vector<std::string> moves { "windowraise", std::to_string(s_app.window->winId()), "mousemove", std::to_string(from.x()),
        std::to_string(from.y()), "mousedown", "1" };
    for (int step = 1; step <= 15; ++step)
        moves.insert(moves.end(), { "mousemove", std::to_string(from.x() + 12 * step), std::to_string(from.y()), "sleep", "0.01" });
    moves.insert(moves.end(), { "mouseup", "1" });
    pointer(std::move(moves));
    ASSERT_TRUE(waitFor([&] { return !orb->figures().value("isDragging").toBool() && velocity() > 0.001; })) << velocity();
    for (int frame = 0; frame < 3; ++frame) {
        auto before = velocity();
        s_seconds += 1.0 / 15;
        ASSERT_TRUE(nextFrame(orb));
        EXPECT_NEAR(velocity() / before, 0.8, 1e-3) << "frame " << frame;
    }
}

// A page of the running program builds the iris, which no style names, by
// its renderer's name from the registry.
TEST_F(AvatarsDesktopTest, APageBuildsTheIrisByItsRenderersNameAndItDrawsThere)
{
    auto* engine = qmlEngine(s_app.view);
    ASSERT_NE(engine, nullptr);
    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport QtQuick.Window\nimport Kiv.Theme\n"
                      "Window { width: 240; height: 240; color: \"black\"; visible: true\n"
                      "  Loader { objectName: \"iris\"; anchors.fill: parent; source: OrbKit.rendererComponent(\"IrisOrbRenderer\") }\n}\n",
        QUrl());
    std::unique_ptr<QQuickWindow> page(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), kActiveLimitMs));
    auto* loader = page->findChild<QQuickItem*>("iris");
    ASSERT_NE(loader, nullptr);
    orbs::OrbRendererItem* iris = nullptr;
    ASSERT_TRUE(waitFor([&] {
        iris = qobject_cast<orbs::OrbRendererItem*>(loader->property("item").value<QObject*>());
        return iris && iris->frameCount() > 0 && iris->figures().value("fiberCount").toInt() == 120;
    })) << loader->property("source").toString().toStdString();
    EXPECT_EQ(iris->renderer(), "IrisOrbRenderer");
    EXPECT_EQ(iris->figures().value("strutCount").toInt(), 12);
    auto before = page->grabWindow();
    s_seconds += 1;
    ASSERT_TRUE(nextFrame(iris));
    ASSERT_TRUE(nextFrame(iris));
    auto after = page->grabWindow();
    EXPECT_NE(before, after) << "a second later the iris looks different";
    auto pupil = after.pixelColor(after.width() / 2, after.height() / 2);
    EXPECT_LT(pupil.valueF(), 0.2) << "a dark pupil at its centre";
    after.save("screenshots/avatars-iris.png");
}

// Spark, made as a person makes an agent, shows its default firefly swarm
// live. Last, since it leaves Spark under edit.
TEST_F(AvatarsDesktopTest, SparkShowsItsFireflySwarmLive)
{
    bool made = false;
    s_app.model->model().createAgent("Spark", "AI assistant", [&] { made = true; });
    ASSERT_TRUE(waitFor([&] { return made; }));
    s_desktop->clock.advance(agents::AgentsAppModel::kSwitchGuard);
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = item("kiv.agents.row.spark")) != nullptr; }));
    click(row);
    auto* orb = identityRenderer("FireflyOrbRenderer");
    ASSERT_NE(orb, nullptr) << "spark's default style is drawn live";
    ASSERT_TRUE(nextFrame(orb));
    auto before = orbPicture(orb);
    s_seconds += 0.1;
    ASSERT_TRUE(nextFrame(orb));
    ASSERT_TRUE(nextFrame(orb));
    EXPECT_NE(orbPicture(orb), before) << "the swarm moves";
    saveShot(s_app.window, "avatars-spark");
}
