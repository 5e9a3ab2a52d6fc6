// The dock's views hosted alone, every delay of them timed by a hand-driven
// clock, with screenshots written to the build's screenshot folder.

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivBase/Scheduler.h"

#include <QDir>
#include <QImage>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <chrono>
#include <cstdlib>

class TestClock : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE int advance(int milliseconds) { return m_scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    Q_INVOKABLE int pending() const { return static_cast<int>(m_scheduler.pending()); }
    kiv::ManualScheduler& scheduler() { return m_scheduler; }

private:
    kiv::ManualScheduler m_scheduler;
};

// Compares a screenshot with its golden image of the same name: the share
// of pixels with a channel more than 24 levels apart, or -1 when the golden
// is missing or of another size.
class GoldenImages : public QObject {
    Q_OBJECT

public:
    static constexpr int kChannelTolerance = 24;

    Q_INVOKABLE double difference(const QString& screenshotPath, const QString& name) const
    {
        const QImage actual = QImage(screenshotPath).convertToFormat(QImage::Format_ARGB32);
        const QImage golden = QImage(QStringLiteral(KIV_DOCK_GOLDEN_DIR "/") + name).convertToFormat(QImage::Format_ARGB32);
        if (actual.isNull() || golden.isNull() || actual.size() != golden.size())
            return -1;
        qint64 differing = 0;
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                const QRgb a = actual.pixel(x, y);
                const QRgb g = golden.pixel(x, y);
                if (std::abs(qRed(a) - qRed(g)) > kChannelTolerance || std::abs(qGreen(a) - qGreen(g)) > kChannelTolerance
                    || std::abs(qBlue(a) - qBlue(g)) > kChannelTolerance || std::abs(qAlpha(a) - qAlpha(g)) > kChannelTolerance)
                    ++differing;
            }
        }
        return static_cast<double>(differing) / (static_cast<double>(actual.width()) * actual.height());
    }
};

class QuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        kiv::appkit::AppKitEnvironment::configure(*engine, QDir::tempPath(), m_clock.scheduler());
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("testClock"), &m_clock);
        context->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
        context->setContextProperty(QStringLiteral("goldens"), &m_goldens);
    }

private:
    TestClock m_clock;
    GoldenImages m_goldens;
};

QUICK_TEST_MAIN_WITH_SETUP(KivDockQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
