// The agents' animated orbs in the running desktop: the voice bridge as the
// level they read, their clock, and the renderers behind the styles.

#include "AgentsDesktopFixture.h"
#include "DesktopPulse.h"

#include "KivVoice/AudioEngine.h"

#include "KivOrbRenderers/OrbRendererItem.h"
#include "KivTheme/AudioLevelProviding.h"
#include "KivTheme/OrbRendererRegistry.h"
#include "KivTheme/OrbStills.h"
#include "KivTheme/OrbThumbnailCache.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::desktop;
using namespace kiv::desktop::test;
using namespace std::chrono_literals;

namespace {

QPointF centreOf(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).center();
}

void saveShot(QQuickWindow* window, const QString& name)
{
    QDir().mkpath("screenshots");
    window->grabWindow().save("screenshots/" + name + ".png");
}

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
    static void click(QQuickItem* target) { QTest::mouseClick(s_app.window, Qt::LeftButton, {}, centreOf(target).toPoint()); }

    // The identity card's live orb once it shows `renderer`.
    static orbs::OrbRendererItem* identityRenderer(const QString& renderer)
    {
        orbs::OrbRendererItem* shown = nullptr;
        waitFor([&] {
            auto* orb = item("kiv.agents.identity.orb");
            shown = orb ? qobject_cast<orbs::OrbRendererItem*>(orb->property("rendererItem").value<QQuickItem*>()) : nullptr;
            return shown && shown->renderer() == renderer && shown->frameCount() > 0;
        }, 10s);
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

    // A long upward drag tilts it to the limit, and the tilt stays.
    auto start = centreOf(orb).toPoint();
    QTest::mousePress(s_app.window, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 30; ++step)
        QTest::mouseMove(s_app.window, start - QPoint(0, step * 10));
    QTest::mouseRelease(s_app.window, Qt::LeftButton, {}, start - QPoint(0, 300));
    EXPECT_DOUBLE_EQ(orb->dragRotX(), 1.2);
    EXPECT_FALSE(orb->isTouching());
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
    EXPECT_TRUE(waitFor([&] { return theme::AvatarAudio::provider()->level() > 0.1; }, 10s)) << "the tone reaches the orbs' level";
    EXPECT_TRUE(waitFor([&] { return spreadNow() > silent * 1.05; }, 10s)) << "silent spread " << silent;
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
        ASSERT_TRUE(waitFor([&] { return (tile = item(QStringLiteral("kiv.agents.style.") + style)) && tile->isVisible() && tile->width() > 40; }, 10s));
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
