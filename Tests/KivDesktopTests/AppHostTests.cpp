// The app host over a real registry on temporary files, a real settings file
// and a real trace file, timed by a hand-driven clock: the boot guard and its
// traces, history, re-activation, and the stored most-recently-used order.

#include "KivDesktop/Shell/DesktopAppHost.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

// Records its activation calls, in order, into a shared journal.
class JournalApp final : public DesktopApp {
public:
    JournalApp(std::string id, std::vector<std::string>& journal)
        : m_id(std::move(id))
        , m_journal(journal)
    {
    }
    std::string id() const override { return m_id; }
    std::string displayName() const override { return std::string("App ").append(m_id); }
    std::string icon() const override { return "star"; }
    void activate() override { m_journal.push_back(std::string("activate ").append(m_id)); }
    void deactivate() override { m_journal.push_back(std::string("deactivate ").append(m_id)); }

private:
    std::string m_id;
    // A reference to the caller's vector, so entries from several apps land in one list in the
    // order the calls came.
    std::vector<std::string>& m_journal;
};

// Discards every posted task, so whatever the registry defers to the main queue never runs in
// these tests, and answers true for whichever thread asks.
class DropQueue final : public MainQueue {
public:
    void post(Task) override { }
    bool isMainThread() const override { return true; }
};

class AppHostTest : public ::testing::Test {
protected:
    static constexpr const char* kPreferred = "ai.qavo.apps.canvas";

    AppHostTest()
        : settings(home.file("settings.json"))
        , trace(home.file("trace.log"))
        , registry({ .installedFile = home.file("apps/installed_apps.json"), .modulesDirectory = {}, .uninstalledDirectory = {} }, center, queue)
    {
        // Five apps are registered and installed, the preferred one first. An id outside this
        // list, such as "x" or "nowhere", is unknown to the registry.
        for (const auto* id : { kPreferred, "a", "b", "c", "d" }) {
            registry.registerApp(std::make_shared<JournalApp>(id, journal));
            (void)registry.install(id);
        }
        // Drops anything recorded while the apps were being set up, so a test starts from an empty
        // journal.
        journal.clear();
    }

    // Each call builds another host over the same registry, settings, trace and clock, so a second
    // host finds what an earlier one stored.
    std::unique_ptr<DesktopAppHost> makeHost() { return std::make_unique<DesktopAppHost>(DesktopAppHost::Dependencies { registry, settings, trace, clock }, kPreferred); }

    // A host after its first refresh and the guard's release.
    std::unique_ptr<DesktopAppHost> seededHost()
    {
        auto host = makeHost();
        // The refresh has to come before the clock moves: it is what schedules the guard's
        // release, and without it the advance would leave the guard on.
        host->refresh();
        clock.advance(DesktopAppHost::kBootGuardHold);
        return host;
    }

    // A trace file that cannot be read counts as empty text, so a search in it fails as an
    // ordinary expectation.
    std::string traceText() const { return base::readFile(trace.path()).value_or(""); }

    // Members are built in the order they are declared: the folder comes before the settings and
    // trace that take paths in it, and the notification center and queue before the registry that
    // is handed both.
    kiv::test::TempDir home;
    defaults::UserDefaults settings;
    DebugTrace trace;
    notify::NotificationCenter center;
    DropQueue queue;
    ManualScheduler clock;
    appkit::KivAppRegistry registry;
    std::vector<std::string> journal;
};

TEST_F(AppHostTest, TheBootGuardAdmitsOnlyThePreferredAppUntilFiveSecondsAfterTheFirstRefresh)
{
    auto host = makeHost();
    host->refresh();
    EXPECT_EQ(host->activeAppID(), kPreferred);

    // "x" is not registered, yet the trace below expects the guard's rejection for it, so the
    // guard decides before the id is looked up. A rejected call must leave the front app, the
    // recent order and the history as they were.
    host->activate("x");
    host->activate("a");
    EXPECT_EQ(host->activeAppID(), kPreferred);
    EXPECT_EQ(host->mruOrder(), std::vector<std::string> { kPreferred });
    EXPECT_EQ(host->navHistory(), std::vector<std::string> { kPreferred });
    host->activate(kPreferred);
    EXPECT_EQ(host->activeAppID(), kPreferred);

    // With a hold of 5000 ms this stops at 4999 ms, where the guard must still be on. The refresh
    // that follows would push the release to 9999 ms if it restarted the timer; the last
    // millisecond shows that it does not.
    clock.advance(DesktopAppHost::kBootGuardHold - std::chrono::milliseconds(1));
    EXPECT_TRUE(host->bootGuardActive());
    // A later refresh does not restart the release.
    host->refresh();
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(host->bootGuardActive());
    host->activate("a");
    EXPECT_EQ(host->activeAppID(), "a");

    auto text = traceText();
    // Each piece starts at the bracket that closes the line's prefix, so the prefix is not
    // compared, and ends in a newline, so nothing may follow it. The elapsed times are exact
    // because only the test moves the clock. The search asks that each line is present, not that
    // the lines come in this order.
    for (const auto* line : { "] [BootGate] DesktopAppHost.init preferredID=ai.qavo.apps.canvas bootGuardActive=true\n",
             "] [BootGate] refresh() set activeAppID=ai.qavo.apps.canvas storedActiveAppID=ai.qavo.apps.canvas\n",
             "] [BootGate] activate(id=x) entry elapsed=0.00s bootGuardActive=true\n",
             "] [BootGate] REJECT id=x (bootGuardActive=true, preferredID=ai.qavo.apps.canvas)\n",
             "] [BootGate] PASS id=ai.qavo.apps.canvas (bootGuardActive=true, id==preferredID=true)\n",
             "] [BootGate] bootGuardActive -> false (5s post-refresh); subsequent activate() calls accepted\n",
             "] [BootGate] activate(id=a) entry elapsed=5.00s bootGuardActive=false\n",
             "] [BootGate] PASS id=a (bootGuardActive=false, id==preferredID=false)\n",
             "] [BootGate] activate set activeAppID=a storedActiveAppID=a\n" })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(settings.stringForKey(DesktopAppHost::kActiveAppIDKey), "a");
}

TEST_F(AppHostTest, ARefreshThatMissesThePreferredAppClearsTheFrontAndKeepsTheGuard)
{
    auto host = seededHost();
    host->activate("a");
    // The app in front is "a", which stays registered. The refresh still clears the front, because
    // it looks for the preferred app and not for the one that was active.
    registry.unregister(kPreferred);
    host->refresh();
    EXPECT_FALSE(host->activeAppID());
    EXPECT_EQ(host->activeView(), nullptr);
    EXPECT_NE(traceText().find("refresh() FAILED \u2014 preferredID=ai.qavo.apps.canvas not in registry; clearing activeAppID\n"), std::string::npos);

    // A fresh host whose first refresh fails never releases its guard.
    auto fresh = makeHost();
    fresh->refresh();
    // Sixty seconds is twelve times the hold, and the clock reports 0 for it: the failed refresh
    // scheduled no release. That is why "a", though installed, is turned away below.
    EXPECT_EQ(clock.advance(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(fresh->bootGuardActive());
    fresh->activate("a");
    EXPECT_FALSE(fresh->activeAppID());
}

TEST_F(AppHostTest, HistoryMovesTruncatesTheForwardPartAndSkipsRepeats)
{
    auto host = seededHost();
    for (const auto* id : { "a", "b", "c" })
        host->activate(id);
    // The refresh in seededHost() put the preferred app at index 0, so three activations leave the
    // cursor at 3, the last entry. Going forward from there does nothing.
    EXPECT_EQ(host->navHistory(), (std::vector<std::string> { kPreferred, "a", "b", "c" }));
    EXPECT_EQ(host->navCursor(), 3);
    host->goForward();
    EXPECT_EQ(host->navCursor(), 3);

    // The cursor goes 3, 2, 1 and brings "a" forward without adding entries, so "b" and "c" remain
    // ahead of it.
    host->goBack();
    host->goBack();
    EXPECT_EQ(host->navCursor(), 1);
    EXPECT_EQ(host->activeAppID(), "a");
    EXPECT_TRUE(host->canGoForward());
    // Activating from the middle drops what lies ahead: "b" and "c" go, "d" is appended after "a",
    // and the cursor moves to 2. Activating "d" again adds no second entry.
    host->activate("d");
    EXPECT_EQ(host->navHistory(), (std::vector<std::string> { kPreferred, "a", "d" }));
    EXPECT_EQ(host->navCursor(), 2);
    EXPECT_FALSE(host->canGoForward());
    host->activate("d");
    EXPECT_EQ(host->navHistory().size(), 3u);

    // Three steps from cursor 2: the first two reach 0, and the third finds nothing earlier and
    // leaves the cursor there.
    host->goBack();
    host->goBack();
    host->goBack();
    EXPECT_EQ(host->navCursor(), 0);
    EXPECT_EQ(host->activeAppID(), kPreferred);
    // An unknown id changes nothing.
    host->activate("nowhere");
    EXPECT_EQ(host->activeAppID(), kPreferred);
    EXPECT_EQ(host->navCursor(), 0);
}

TEST_F(AppHostTest, ReactivatingTheAppInFrontDeactivatesItAndPublishesANewView)
{
    auto host = seededHost();
    host->activate("a");
    // Removes the entry of the first activation, so the journal holds just the calls made by the
    // second one.
    journal.clear();
    // Kept only to compare addresses afterwards; the old view is not read through this pointer.
    auto* before = host->activeView();
    int changes = 0;
    QObject::connect(host.get(), &DesktopAppHost::activeAppChanged, [&] { ++changes; });
    host->activate("a");
    EXPECT_EQ(journal, (std::vector<std::string> { "deactivate a", "activate a" }));
    EXPECT_NE(host->activeView(), before);
    // JournalApp provides no view of its own, so the host shows its placeholder, whose message is
    // built from displayName(), here "App a".
    EXPECT_EQ(host->activeView()->property("source").toUrl().toString(), "qrc:/qt/qml/Kiv/Desktop/UnavailableAppView.qml");
    EXPECT_EQ(host->activeView()->property("properties").toMap().value("message").toString(), "App a is not available in this build.");
    // Observers see the cleared state between the two.
    EXPECT_EQ(changes, 2);

    // Open installs a registered app first, then brings it forward.
    (void)registry.forceRemoveInstalledID("b");
    host->open(QStringLiteral("b"));
    EXPECT_TRUE(registry.isInstalled("b"));
    EXPECT_EQ(host->activeAppID(), "b");
}

TEST_F(AppHostTest, TheRecentOrderIsStoredJoinedByUnitSeparatorsAndDecodedWithoutEmptyPieces)
{
    // The literals are split because a hex escape takes in every hex digit after it: "\x1Fb" would
    // be read as one escape and the letter "b" would be lost. The doubled separator encloses an
    // empty piece, which is dropped.
    EXPECT_EQ(DesktopAppHost::decodeMRU("a\x1F\x1F" "b"), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(DesktopAppHost::decodeMRU(""), std::vector<std::string> {});
    EXPECT_EQ(DesktopAppHost::decodeMRU("\x1F" "a\x1F"), std::vector<std::string> { "a" });

    {
        // The block ends this host before the settings are read. Its order grows from the
        // preferred app to "b" in front of it, then "a" in front of both.
        auto host = seededHost();
        host->activate("b");
        host->activate("a");
    }
    EXPECT_EQ(settings.stringForKey(DesktopAppHost::kMRUOrderKey), "a\x1F" "b\x1F" "ai.qavo.apps.canvas");
    // A new host starts from the stored order.
    EXPECT_EQ(makeHost()->mruOrder(), (std::vector<std::string> { "a", "b", kPreferred }));
}

TEST(AppHostMRUTest, RecentAppsComeFirstThenTheRestInDockOrderSkippingUninstalledIDs)
{
    kiv::test::TempDir home;
    defaults::UserDefaults settings(home.file("settings.json"));
    (void)settings.setString(DesktopAppHost::kMRUOrderKey, "x\x1F" "b");
    DebugTrace trace(home.file("trace.log"));
    notify::NotificationCenter center;
    DropQueue queue;
    ManualScheduler clock;
    appkit::KivAppRegistry registry({ .installedFile = home.file("installed_apps.json"), .modulesDirectory = {}, .uninstalledDirectory = {} }, center, queue);
    std::vector<std::string> journal;
    // Registered in another order than the dock's, so the expected result can only come from the
    // dock order. "x" is registered but not installed below.
    for (const auto* id : { "c", "a", "b", "x" })
        registry.registerApp(std::make_shared<JournalApp>(id, journal));
    for (const auto* id : { "a", "b", "c" })
        (void)registry.install(id);
    registry.setDockOrder({ "a", "b", "c" });

    // The stored order is "x", "b". "x" is skipped as not installed, "b" leads, and "a" and "c"
    // follow in dock order; registration order would have given "b", "c", "a". No refresh is
    // needed for this list.
    DesktopAppHost host({ registry, settings, trace, clock }, "a");
    std::vector<std::string> ids;
    for (const auto& app : host.mruApps())
        ids.push_back(app->id());
    EXPECT_EQ(ids, (std::vector<std::string> { "b", "a", "c" }));
}

} // namespace
} // namespace kiv::desktop::test
