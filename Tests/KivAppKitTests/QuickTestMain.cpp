/*
 * Runs the kit's QML tests with time and storage under their control. The setup object owns a
 * temporary data folder, a manual clock and a file helper, hands the first two to the kit, and
 * offers clock and files to the QML code as context properties.
 */
#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivBase/Files.h"
#include "KivBase/Scheduler.h"
#include "KivTestSupport/TempDir.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <filesystem>

// The hand-driven clock every delay of the kit goes through in these tests.
class TestClock : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE int advance(int milliseconds) { return m_scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    Q_INVOKABLE int pending() const { return static_cast<int>(m_scheduler.pending()); }
    kiv::ManualScheduler& scheduler() { return m_scheduler; }

private:
    kiv::ManualScheduler m_scheduler;
};

// The data folder's files, for checking what the canvas wrote.
class TestFiles : public QObject {
    Q_OBJECT

public:
    explicit TestFiles(QString root)
        : m_root(std::move(root))
    {
    }

    Q_INVOKABLE QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    Q_INVOKABLE bool exists(const QString& relative) const { return std::filesystem::exists(path(relative).toStdString()); }
    // A missing file is no error here; other failures throw.
    Q_INVOKABLE void remove(const QString& relative) const { std::filesystem::remove(path(relative).toStdString()); }
    // A missing file and an empty one both read as an empty string; `exists` tells them apart.
    Q_INVOKABLE QString read(const QString& relative) const
    {
        auto text = kiv::base::readFile(path(relative).toStdString());
        return text ? QString::fromStdString(*text) : QString();
    }
    Q_INVOKABLE bool write(const QString& relative, const QString& text) const
    {
        // The parent folder is created first, and if that fails nothing is written.
        auto file = path(relative).toStdString();
        return kiv::base::createDirectories(kiv::base::parentDirectory(file)) && kiv::base::writeFileAtomically(file, text.toStdString());
    }

private:
    QString m_root;
};

// Makes the build's QML modules importable, points the kit at a fresh data
// folder and the hand-driven clock, and tells the tests where screenshots go.
class QuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // Qt Quick Test finds this slot by its name and calls it once for each QML test file, with a
    // new engine each time. The data folder and the clock stay the same, so what one file leaves
    // behind is visible to the next.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        kiv::appkit::AppKitEnvironment::configure(*engine, QString::fromStdString(m_data.path()), m_clock.scheduler());
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
        context->setContextProperty(QStringLiteral("testClock"), &m_clock);
        context->setContextProperty(QStringLiteral("testFiles"), &m_files);
    }

private:
    // Must stay above `m_files`, whose initializer reads this folder's path.
    kiv::test::TempDir m_data;
    TestClock m_clock;
    TestFiles m_files { QString::fromStdString(m_data.path()) };
};

QUICK_TEST_MAIN_WITH_SETUP(KivAppKitQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
