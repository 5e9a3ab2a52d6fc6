// The dock's views hosted alone, every delay of them timed by a hand-driven
// clock, with screenshots written to the build's screenshot folder.

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivBase/Scheduler.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <chrono>

class TestClock : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE int advance(int milliseconds) { return m_scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    Q_INVOKABLE int pending() const { return static_cast<int>(m_scheduler.pending()); }
    kiv::ManualScheduler& scheduler() { return m_scheduler; }

private:
    kiv::ManualScheduler m_scheduler;
};

class QuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        kiv::appkit::AppKitEnvironment::configure(*engine, QDir::tempPath(), m_clock.scheduler());
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("testClock"), &m_clock);
        context->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
    }

private:
    TestClock m_clock;
};

QUICK_TEST_MAIN_WITH_SETUP(KivDockQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
