// The shell's views hosted alone over real parts: a registry of three apps,
// the app host and the app switcher, all timed by a hand-driven clock.

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/GraphicsDrivers.h"
#include "KivDesktop/Shell/AppSwitcherController.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// The hand-driven clock every delay of the views goes through.
class TestClock : public QObject {
    Q_OBJECT

public:
    // Lets a QML test move time as testClock.advance(250); the plain int becomes a millisecond
    // duration, and the scheduler's own result goes back to the script.
    Q_INVOKABLE int advance(int milliseconds) { return m_scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    kiv::ManualScheduler& scheduler() { return m_scheduler; }

private:
    kiv::ManualScheduler m_scheduler;
};

// Drops every task handed to it and calls any thread the main one, so whatever the registry posts
// here never runs.
class NoQueue final : public kiv::MainQueue {
public:
    void post(Task) override { }
    bool isMainThread() const override { return true; }
};

// Apps "a", "b", "c", used most recently in that order, behind a released
// boot guard; the switcher's key filter is installed.
class QuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        using namespace kiv::desktop;
        qAddPostRoutine(keepGraphicsDriversLoaded);
        for (const auto* id : { "a", "b", "c" }) {
            m_registry.registerApp(std::make_shared<PlaceholderApp>(id, std::string("App ").append(id), "star", true));
            (void)m_registry.install(id);
        }
        m_host = std::make_unique<DesktopAppHost>(DesktopAppHost::Dependencies { m_registry, m_settings, m_trace, m_clock.scheduler() }, "a");
        m_host->refresh();
        m_clock.scheduler().advance(DesktopAppHost::kBootGuardHold);
        // Activated in reverse, since the last one used counts as the most recent: c, then b c,
        // then a b c.
        for (const auto* id : { "c", "b", "a" })
            m_host->activate(id);
        m_switcher = std::make_unique<AppSwitcherController>(m_clock.scheduler());
        m_switcher->startObservingMRU(*m_host);
        m_switcher->install();
    }

    // Qt Quick Test calls this once for each QML test file, after applicationAvailable has made
    // the host and switcher. The context does not own what it is given, and the same objects serve
    // every file, so state one file leaves in them is still there for the next.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        kiv::appkit::AppKitEnvironment::configure(*engine, QString::fromStdString(m_home.path()), m_clock.scheduler());
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("testClock"), &m_clock);
        context->setContextProperty(QStringLiteral("appHost"), m_host.get());
        context->setContextProperty(QStringLiteral("switcher"), m_switcher.get());
    }

    void cleanupTestCase()
    {
        // The switcher observes the host, so it goes first.
        m_switcher.reset();
        m_host.reset();
    }

private:
    // Members are built in this order: the settings and trace take their paths from m_home, and
    // the registry takes m_center and m_queue, so those must stay above their users.
    kiv::test::TempDir m_home;
    TestClock m_clock;
    kiv::notify::NotificationCenter m_center;
    NoQueue m_queue;
    kiv::defaults::UserDefaults m_settings { m_home.file("settings.json") };
    kiv::desktop::DebugTrace m_trace { m_home.file("trace.log") };
    kiv::appkit::KivAppRegistry m_registry { { .installedFile = {}, .modulesDirectory = {}, .uninstalledDirectory = {} }, m_center, m_queue };
    std::unique_ptr<kiv::desktop::DesktopAppHost> m_host;
    std::unique_ptr<kiv::desktop::AppSwitcherController> m_switcher;
};

QUICK_TEST_MAIN_WITH_SETUP(KivDesktopQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
