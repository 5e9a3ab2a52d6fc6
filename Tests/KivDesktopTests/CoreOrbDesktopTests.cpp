// The core orb's page and the letter avatar in the running desktop: vello's
// default style shows our own page, fed the voice level the program hears
// (a tone played into the private sound server's null sink); the letter
// style draws the agent's letter in particles; a page that reaches out is
// refused, and without a page the still stays. They run in a test of their
// own: the page starts Qt WebEngine in the process.

#include "AgentsDesktopFixture.h"
#include "DesktopPulse.h"
#include "DesktopTestSupport.h"
#include "ProcessTree.h"

#include "KivAvatars/LetterParticleAvatar.h"
#include "KivBase/KIVLog.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/AudioLevelProviding.h"
#include "KivVoice/AudioEngine.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kiv;
using namespace kiv::desktop;
using namespace kiv::desktop::test;
using namespace kiv::desktop::test::shots;
using namespace std::chrono_literals;

namespace {

// The feeds among the scripts the core view handed its page, oldest first.
QStringList feedsOf(QObject* feeder)
{
    // The feeder is reached only through its meta-object; if the call fails, scripts stays empty
    // and so does the result. A script counts as a feed only when it begins with the level
    // assignment.
    QStringList feeds;
    QStringList scripts;
    QMetaObject::invokeMethod(feeder, "sentScripts", Q_RETURN_ARG(QStringList, scripts));
    for (const auto& script : scripts)
        if (script.startsWith(QLatin1String("window.kivAudioLevel=")))
            feeds.push_back(script);
    return feeds;
}

// Cuts out the text between the first equals sign and the next semicolon. For
// "window.kivAudioLevel=0.1234;..." the sign is at 20, so the six characters from 21 up to the
// semicolon at 27 give "0.1234". It stays text, so it can be compared digit for digit.
QString levelOf(const QString& feed)
{
    auto start = feed.indexOf(u'=') + 1;
    return feed.mid(start, feed.indexOf(u';') - start);
}

// Runs a desktop with web orbs switched on and the Agents app open, and finds, clicks and
// questions its orb drawings. Opening can fail without a sign from the constructor, so tests check
// app.model before using anything else.
class CoreOrbDesktop {
public:
    explicit CoreOrbDesktop(QString pageFolder = {})
        : desktop([&](DesktopOptions& options) {
            options.avatars.webOrbs = true;
            options.avatars.corePageFolder = pageFolder;
        })
    {
        // A constructor cannot hold a fatal gtest assertion, so a brain host that never runs just
        // leaves app as it was default constructed.
        if (!waitFor([&] { return desktop.app->brainHost().isRunning(); }))
            return;
        app = openAgentsApp(desktop);
    }

    QQuickItem* item(const QString& name) const { return app.item(name); }
    void click(QQuickItem* target) const { clickWhenPlaced(app.window, target); }

    // The identity card's orb drawing, once it is an item of `type` (a QML
    // type name, or a C++ class).
    QQuickItem* identityDrawing(const char* type) const
    {
        // Read afresh at each poll, because the drawing may still be that of an earlier style. The
        // type is checked again after the wait, since a wait that ran out can leave shown on an
        // item of the wrong type.
        QQuickItem* shown = nullptr;
        waitFor([&] {
            auto* orb = item("kiv.agents.identity.orb");
            shown = orb ? orb->property("rendererItem").value<QQuickItem*>() : nullptr;
            return shown && shown->inherits(type);
        });
        return shown && shown->inherits(type) ? shown : nullptr;
    }

    // Clicks a style's tile on the appearance card, scrolled into view.
    bool pickStyle(const QString& style) const
    {
        // The tiles can only be clicked with the appearance section expanded and the picker flag
        // set, so both come before the search for the tile.
        QMetaObject::invokeMethod(app.view, "setSectionExpanded", Q_ARG(QVariant, QStringLiteral("appearance")), Q_ARG(QVariant, true));
        app.model->setLayoutFlag("avatarPicker", true);
        QQuickItem* tile = nullptr;
        if (!waitFor([&] { return (tile = item(QStringLiteral("kiv.agents.style.") + style)) && tile->isVisible() && tile->width() > 40; }))
            return false;
        // Climbs from the tile to the nearest ancestor with a contentY property, which is the item
        // that scrolls. Without one the tile cannot be brought into view, and the pick fails.
        auto* page = tile->parentItem();
        while (page && !page->property("contentY").isValid())
            page = page->parentItem();
        if (!page)
            return false;
        // Scrolls so that the tile's centre lands near 300. From contentY 0, a centre at 900
        // scrolls to 600; a centre at 200 would give -100, which is held at 0.
        page->setProperty("contentY", std::max(0.0, page->property("contentY").toDouble() + centreOf(tile).y() - 300));
        click(tile);
        // Back to the top, so later lookups and screenshots start from the same scroll position.
        page->setProperty("contentY", 0);
        return true;
    }

    // The core orb's page view, once it has drawn its first frame.
    QQuickItem* shownPage(QQuickItem* core) const
    {
        QQuickItem* page = nullptr;
        waitFor([&] {
            page = core->property("page").value<QQuickItem*>();
            return page && page->property("pageShown").toBool();
        }, 60s);
        return page && page->property("pageShown").toBool() ? page : nullptr;
    }

    // What the page answers for `expression`.
    static QVariant evaluate(QQuickItem* page, const QString& expression)
    {
        // The answer arrives later, so the counter is read before asking and a rise marks the
        // reply. Comparing the answers themselves would miss a reply equal to the one before. When
        // no reply comes, the result is an invalid QVariant.
        auto before = page->property("evaluations").toInt();
        QMetaObject::invokeMethod(page, "evaluate", Q_ARG(QVariant, expression));
        if (!waitFor([&] { return page->property("evaluations").toInt() > before; }))
            return {};
        return page->property("evaluated");
    }

    // Declared before app, so it is built first and destroyed last: app holds pointers into the
    // running desktop.
    AgentsDesktop desktop;
    OpenedAgentsApp app;
};

// One desktop serves every test of this suite, so a test that changes the style or the theme mode
// puts back "core" and "black" before it ends.
class CoreOrbDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The private sound server comes before the desktop, because a process that has already
        // opened its sound devices would not hear the tone.
        ASSERT_EQ(desktopPulse().problem, "");
        s_desktop = std::make_unique<CoreOrbDesktop>();
    }
    // Ends the shared desktop with the suite, not at program exit, so it is gone before another
    // suite builds its own.
    static void TearDownTestSuite() { s_desktop.reset(); }
    void SetUp() override { ASSERT_TRUE(s_desktop->app.model) << "the Agents app did not open with a profile under edit"; }

    static inline std::unique_ptr<CoreOrbDesktop> s_desktop;
};

} // namespace

TEST_F(CoreOrbDesktopTest, TheDefaultAgentShowsItsCorePageFedOnceInSilenceAndEveryTickWithTheTonesLevel)
{
    auto& desktop = *s_desktop;
    ASSERT_EQ(desktop.app.model->editID(), "vello");
    auto* core = desktop.identityDrawing("QQuickItem");
    ASSERT_NE(core, nullptr);
    // "QQuickItem" matches a drawing of any style, so having the pageShown property at all is what
    // marks the core orb; its value may still be false here.
    ASSERT_TRUE(core->property("pageShown").isValid()) << "vello's orb is the core orb";
    auto* page = desktop.shownPage(core);
    ASSERT_NE(page, nullptr) << "the page replaces the still";
    auto* feeder = page->property("feeder").value<QObject*>();
    ASSERT_NE(feeder, nullptr);
    EXPECT_TRUE(waitFor([&] { return feeder->property("hasTimer").toBool(); })) << "fed once the page has loaded";

    // Silence: the first feed, then none while ten more ticks pass.
    ASSERT_TRUE(waitFor([&] { return feeder->property("sentCount").toInt() >= 1; }));
    // Counted from the current tick, so the ten ticks all fall after the first feed. A feeder that
    // repeated an unchanged silent level would have more than one feed by then.
    auto ticks = feeder->property("tickCount").toInt();
    ASSERT_TRUE(waitFor([&] { return feeder->property("tickCount").toInt() >= ticks + 10; }));
    auto feeds = feedsOf(feeder);
    ASSERT_EQ(feeds.size(), 1) << feeds.join(u'\n').toStdString();
    // Builds the forty silent bands, "0.000,0.000,...", with no comma before the first. Bands
    // carry three decimals, the overall level four.
    QString zeros;
    for (int i = 0; i < 40; ++i)
        zeros += i ? QStringLiteral(",0.000") : QStringLiteral("0.000");
    EXPECT_TRUE(feeds.front().startsWith(QStringLiteral("window.kivAudioLevel=0.0000;window.kivAudioLevels=[") + zeros + u']'))
        << feeds.front().toStdString();
    // The page turns the fed 0.0000 into a number, so join() writes it as plain 0.
    EXPECT_EQ(CoreOrbDesktop::evaluate(page, QStringLiteral("[window.kivAudioBridge, window.kivAudioLevel, window.kivAudioLevels.length].join()"))
                  .toString()
                  .toStdString(),
        "true,0,40")
        << "the globals set as the document starts, then the feed";
    saveShot(desktop.app.window, QStringLiteral("coreorb-vello-black"));

    // Inactive, no timer; active again, a new one.
    auto made = feeder->property("timersMade").toInt();
    // The timer is checked straight after each change without a wait, so isActive has to take
    // effect at once.
    page->setProperty("isActive", false);
    EXPECT_FALSE(feeder->property("hasTimer").toBool());
    page->setProperty("isActive", true);
    EXPECT_TRUE(feeder->property("hasTimer").toBool());
    EXPECT_EQ(feeder->property("timersMade").toInt(), made + 1);

    // A loud tone: a feed every tick, and the page holds the level sent.
    auto& engine = desktop.desktop.app->voice().parts().audio;
    // The callback ignores its buffers; the test reads the level from the avatar audio provider
    // instead. The skip comes before the tone is loaded, so no tone is left playing.
    if (!engine.addInputBufferSubscriber("coreorb-test", [](voice::PCMBuffer&, voice::AudioTime) { }))
        GTEST_SKIP() << "the process opened its sound devices before the private sound server started";
    auto tone = desktopPulse().pactl({ "load-module", "module-sine", "sink=kivnull", "frequency=220" });
    ASSERT_TRUE(tone && tone->status.success());
    EXPECT_TRUE(waitFor([&] { return theme::AvatarAudio::provider()->level() > 0.1; })) << "the tone reaches the orbs' level";
    auto sent = feeder->property("sentCount").toInt();
    ticks = feeder->property("tickCount").toInt();
    ASSERT_TRUE(waitFor([&] { return feeder->property("tickCount").toInt() >= ticks + 5; }));
    // One tick of slack, since the two counters are read one after the other: with 5 more ticks, 4
    // more feeds are enough.
    EXPECT_GE(feeder->property("sentCount").toInt() - sent, feeder->property("tickCount").toInt() - ticks - 1) << "every tick sends";
    // The page holds the level of a feed sent while it was asked: the last
    // one before the question, or one after it.
    auto sentBefore = feeder->property("sentCount").toInt();
    // toFixed(4) gives the same four decimals as the feed's text, so a level of 0.25 compares as
    // "0.2500".
    auto held = CoreOrbDesktop::evaluate(page, QStringLiteral("window.kivAudioLevel.toFixed(4)")).toString();
    auto sentSince = feeder->property("sentCount").toInt() - sentBefore;
    auto recent = feedsOf(feeder);
    QStringList current;
    // Counted from the end of the list. With 30 feeds, 2 of them sent since the question, it
    // starts at index 27: the last feed before the question and the two after it. The lower bound
    // keeps the index from going negative.
    for (auto i = std::max<qsizetype>(0, recent.size() - sentSince - 1); i < recent.size(); ++i)
        current.push_back(levelOf(recent[i]));
    EXPECT_TRUE(current.contains(held)) << "the page holds " << held.toStdString() << ", not one of " << current.join(u' ').toStdString();
    // A page stuck at zero could match a silent feed above; this demands that the level held is
    // the tone's.
    EXPECT_GT(held.toDouble(), 0.1);
    saveShot(desktop.app.window, QStringLiteral("coreorb-vello-loud-black"));
    auto* theme = desktop.app.view->property("theme").value<QObject*>();
    ASSERT_NE(theme, nullptr);
    theme->setProperty("mode", "white");
    auto count = feeder->property("tickCount").toInt();
    ASSERT_TRUE(waitFor([&] { return feeder->property("tickCount").toInt() > count + 3; }));
    saveShot(desktop.app.window, QStringLiteral("coreorb-vello-loud-white"));
    theme->setProperty("mode", "black");
    (void)desktopPulse().pactl({ "unload-module", "module-sine" });
    engine.removeInputBufferSubscriber("coreorb-test");
}

TEST_F(CoreOrbDesktopTest, TheLetterStyleDrawsTheAgentsLetterInParticles)
{
    auto& desktop = *s_desktop;
    ASSERT_TRUE(desktop.pickStyle(QStringLiteral("letter")));
    // identityDrawing returns null on a timeout and qobject_cast passes null through, so the one
    // check below covers both a missing drawing and a wrong type.
    auto* letter = qobject_cast<LetterParticleAvatar*>(desktop.identityDrawing("kiv::desktop::LetterParticleAvatar"));
    ASSERT_NE(letter, nullptr) << "the letter style shows the letter avatar";
    EXPECT_EQ(letter->letter(), QStringLiteral("V"));
    EXPECT_GT(letter->particleCount(), 100);
    ASSERT_TRUE(waitFor([&] { return letter->running() && letter->drawnCount() > 0; }));
    for (const auto* mode : { "black", "white" }) {
        auto* theme = desktop.app.view->property("theme").value<QObject*>();
        ASSERT_NE(theme, nullptr);
        theme->setProperty("mode", mode);
        // At least four more ticks pass after the mode changes, so the screenshot shows particles
        // drawn in the new colours.
        auto ticks = letter->tickCount();
        ASSERT_TRUE(waitFor([&] { return letter->tickCount() > ticks + 3; }));
        saveShot(desktop.app.window, QStringLiteral("coreorb-letter-%1").arg(QLatin1String(mode)));
    }
    desktop.app.view->property("theme").value<QObject*>()->setProperty("mode", "black");
    ASSERT_TRUE(desktop.pickStyle(QStringLiteral("core")));
}

TEST(CoreOrbSandboxDesktopTest, ACorePageThatReachesOutIsRefusedAndWithoutAPageTheStillStays)
{
    kiv::test::TestHttpServer listener;
    kiv::test::TempDir folder;
    {
        // The inner block closes the file, and so flushes it to disk, before the desktop looks for
        // the page.
        QFile page(QString::fromStdString(folder.file("core.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        // Doubled braces are fmt's escape for single ones; the lone pair takes the listener's
        // address. The title changes only after the fetch has settled either way, when kivReach is
        // no longer "pending".
        page.write(QByteArray::fromStdString(fmt::format(R"(<!DOCTYPE html><html><head><title>core</title></head><body><script>
window.kivReach = "pending";
fetch("{}").then(function () {{ window.kivReach = "answered"; }}, function () {{ window.kivReach = "refused"; }})
  .finally(function () {{ document.title = "drawn"; }});
</script></body></html>)",
            listener.url("/"))));
    }
    CoreOrbDesktop desktop(QString::fromStdString(folder.path()));
    ASSERT_TRUE(desktop.app.model);
    auto* core = desktop.identityDrawing("QQuickItem");
    ASSERT_TRUE(core && core->property("pageShown").isValid());
    auto* page = desktop.shownPage(core);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(CoreOrbDesktop::evaluate(page, QStringLiteral("window.kivReach")), QVariant(QStringLiteral("refused")));
    // Needed beside the check above: a fetch blocked for its cross-origin answer also rejects in
    // the page, though its request has already reached the server.
    EXPECT_TRUE(listener.requests().empty()) << "the listener heard the page";

    // No page in the folder: the next core orb loads nothing and keeps its still.
    ASSERT_TRUE(std::filesystem::remove(folder.file("core.html")));
    // Another style in between makes the view drop the old core orb. The wait for a drawing
    // without pageShown matters, or the later wait could be met by the old orb with its page still
    // loaded.
    ASSERT_TRUE(desktop.pickStyle(QStringLiteral("helix")));
    ASSERT_TRUE(waitFor([&] {
        auto* drawing = desktop.item("kiv.agents.identity.orb")->property("rendererItem").value<QQuickItem*>();
        return drawing && !drawing->property("pageShown").isValid();
    }));
    ASSERT_TRUE(desktop.pickStyle(QStringLiteral("core")));
    QQuickItem* again = nullptr;
    ASSERT_TRUE(waitFor([&] {
        again = desktop.item("kiv.agents.identity.orb")->property("rendererItem").value<QQuickItem*>();
        return again && again->property("pageShown").isValid() && again->property("page").value<QQuickItem*>();
    }, 30s));
    auto* empty = again->property("page").value<QQuickItem*>();
    auto* access = empty->property("access").value<QObject*>();
    ASSERT_NE(access, nullptr);
    EXPECT_FALSE(access->property("hasPage").toBool());
    auto* view = empty->property("view").value<QQuickItem*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->property("url").toUrl().isEmpty()) << "nothing is loaded";
    EXPECT_FALSE(again->property("pageShown").toBool()) << "the still stays";
}

// The page's renderer killed while the page draws: its end is said once,
// and the program answers and draws on.
TEST(CoreOrbSandboxDesktopTest, ARendererKilledUnderTheDrawnPageIsSaidOnceAndTheProgramDrawsOn)
{
    CoreOrbDesktop desktop;
    ASSERT_TRUE(desktop.app.model);
    auto* core = desktop.identityDrawing("QQuickItem");
    ASSERT_TRUE(core && core->property("pageShown").isValid());
    ASSERT_NE(desktop.shownPage(core), nullptr);
    auto renderers = descendantsRunning(::getpid(), "--type=renderer");
    ASSERT_FALSE(renderers.empty());
    // The log sink may be called from another thread, so each use of heard takes this mutex. Both
    // are declared before the capture and so outlive it.
    std::mutex heardMutex;
    std::vector<std::string> heard;
    base::KIVLog::SinkScope capture([&](base::LogLevel, std::string_view subsystem, std::string_view message) {
        std::lock_guard lock(heardMutex);
        if (subsystem == "WebPages")
            heard.emplace_back(message);
    });
    for (auto renderer : renderers)
        ASSERT_EQ(::kill(renderer, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(heardMutex);
        return !heard.empty();
    }));
    // A frame drawn after the crash was logged shows that the window still renders without its
    // page process.
    ASSERT_TRUE(waitForFrame(desktop.app.window));
    {
        // Held only for this block: the sink takes the same mutex, and the gateway request below
        // may log.
        std::lock_guard lock(heardMutex);
        ASSERT_EQ(heard.size(), 1u);
        // The 9 is the number of SIGKILL, the signal sent above.
        EXPECT_EQ(heard.front(), "The renderer of the core orb's page (QtWebEngineProcess) crashed (exit code 9); Kiv runs on, and the view stays "
                                 "empty until it loads a page again.");
    }
    auto health = gateway(*desktop.desktop.app, "GET", "/v1/health");
    EXPECT_TRUE(health && health->status == 200);
    saveShot(desktop.app.window, QStringLiteral("coreorb-renderer-killed"));
}
