// The canvas's views hosted alone over real parts: a canvas store on a
// temporary folder, a video clip GStreamer makes for the run, a sound server
// of the run's own for the video player's audio output, the clipboard, and
// every delay on a hand-driven clock. Only the desktop's file opener is
// a recording stand-in, so no file manager opens on the test display.

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivBase/Scheduler.h"
#include "KivCanvas/CanvasStore.h"
#include "KivCanvasQt/CanvasStoreModel.h"
#include "KivCanvasQt/CanvasViewKit.h"
#include "KivCanvasQt/DesktopOpener.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"
#include "../KivVoiceQtTests/PrivatePulseServer.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QtQuickTest>

#include <cstdio>
#include <memory>

namespace {

// Runs the QML tests of the canvas views through Qt Quick Test, which calls the slots of
// QuickTestSetup at fixed points. Once the application exists, the setup builds one store and the
// fixture around it; each QML engine then gets its import path, its services and three context
// properties. A test changes the store through canvasFixture and moves time through testClock.
// What the views ask of the desktop ends up in the opener's lists, which the same fixture hands
// back to the test.
class TestClock : public QObject {
    Q_OBJECT

public:
    // Delays on this scheduler pass only when a test calls this, so no test has to sit them out in
    // real time.
    Q_INVOKABLE int advance(int milliseconds) { return m_scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    kiv::ManualScheduler& scheduler() { return m_scheduler; }

private:
    kiv::ManualScheduler m_scheduler;
};

// Notes each path and reports success, so the views carry on as if the desktop had opened it.
class RecordingOpener final : public kiv::canvas::views::DesktopOpener {
public:
    kiv::Expected<void> open(const std::string& path) override
    {
        opened.append(QString::fromStdString(path));
        return {};
    }
    kiv::Expected<void> showInFolder(const std::string& path) override
    {
        revealed.append(QString::fromStdString(path));
        return {};
    }

    QStringList opened;
    QStringList revealed;
};

// What the QML tests reach of the real store and the world around the views.
class CanvasFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* store READ store CONSTANT)
    Q_PROPERTY(QString clipPath READ clipPath CONSTANT)
    Q_PROPERTY(QStringList opened READ opened)
    Q_PROPERTY(QStringList revealed READ revealed)

public:
    // Keeps references to the store and the opener without owning them, so both must outlive the
    // fixture.
    CanvasFixture(kiv::canvas::CanvasStore& store, RecordingOpener& opener, QString clipPath, std::string folder)
        : m_store(store)
        , m_model(store)
        , m_opener(opener)
        , m_clipPath(std::move(clipPath))
        , m_folder(std::move(folder))
    {
    }

    // QML gets the model the views bind to, not the raw store, which tests reach through the
    // methods below.
    QObject* store() { return &m_model; }
    QString clipPath() const { return m_clipPath; }
    // The property has no change signal, so a QML binding to it won't refresh; a test has to read
    // it again after each action.
    QStringList opened() const { return m_opener.opened; }
    QStringList revealed() const { return m_opener.revealed; }

    // One fixture serves the whole run, so a test that needs a blank canvas and empty lists has to
    // call this first.
    Q_INVOKABLE void reset()
    {
        m_store.resetCreativeProcess();
        m_store.content.set("");
        m_store.title.set("Untitled");
        m_store.fireworksToken.set(std::nullopt);
        m_opener.opened.clear();
        m_opener.revealed.clear();
    }
    Q_INVOKABLE void write(const QString& title, const QString& content) { m_store.write(title.toStdString(), content.toStdString()); }
    Q_INVOKABLE void writeStage(const QString& title, const QString& content, int stage)
    {
        m_store.writeStage(title.toStdString(), content.toStdString(), stage);
    }
    Q_INVOKABLE QString content() const { return QString::fromStdString(m_store.content.get()); }
    Q_INVOKABLE QString title() const { return QString::fromStdString(m_store.title.get()); }
    Q_INVOKABLE void setTitle(const QString& title) { m_store.title.set(title.toStdString()); }
    // Returns the new token's text so that a test can later tell whether the store still holds
    // this one or another.
    Q_INVOKABLE QString newFireworks()
    {
        auto token = kiv::Uuid::random();
        m_store.fireworksToken.set(token);
        return QString::fromStdString(token.text());
    }
    Q_INVOKABLE QString fireworksToken() const
    {
        const auto& token = m_store.fireworksToken.get();
        // No token becomes an empty string, which QML can compare directly.
        return token ? QString::fromStdString(token->text()) : QString();
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    // Puts a one-byte file in the run's own folder, for tests that need a path that really exists.
    Q_INVOKABLE QString makeFile(const QString& name)
    {
        auto path = QString::fromStdString(m_folder) + QLatin1Char('/') + name;
        QFile file(path);
        (void)file.open(QIODevice::WriteOnly);
        file.write("x");
        // The QFile closes as it leaves scope, so the byte is written out before the caller gets
        // to use the path.
        return path;
    }

private:
    kiv::canvas::CanvasStore& m_store;
    kiv::canvas::views::CanvasStoreModel m_model;
    RecordingOpener& m_opener;
    QString m_clipPath;
    std::string m_folder;
};

// One second of the test pattern as VP8 in WebM, made by GStreamer itself.
QString makeTestClip(const std::string& folder)
{
    auto path = folder + "/test-clip.webm";
    kiv::process::SpawnOptions options;
    options.program = "gst-launch-1.0";
    options.pathSearch = kiv::process::PathSearch::Yes;
    // 30 buffers at 30 frames a second make up the one second, and the limit also ends the stream;
    // without it the source would go on and the program would not exit. No shell is involved, so
    // each "!" is an argument of its own.
    options.arguments = { "-q", "videotestsrc", "num-buffers=30", "!", "video/x-raw,width=320,height=240,framerate=30/1", "!", "vp8enc", "!",
        "webmmux", "!", "filesink", "location=" + path };
    auto ran = kiv::process::run(options);
    // Covers both a program that didn't start and one that failed. The run goes on and the path is
    // returned either way, so tests that don't need the clip can still pass.
    if (!ran || !ran->status.success())
        std::fprintf(stderr, "the test clip could not be made with gst-launch-1.0\n");
    return QString::fromStdString(path);
}

// Qt Quick Test looks these slots up by name, so renaming one means it is silently no longer
// called.
class QuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        // A sound server that didn't start is reported but doesn't stop the run.
        if (!m_pulse.problem.empty())
            std::fprintf(stderr, "%s\n", m_pulse.problem.c_str());
        m_store = std::make_unique<kiv::canvas::CanvasStore>(m_home.path() + "/data");
        m_fixture = std::make_unique<CanvasFixture>(*m_store, m_opener, makeTestClip(m_home.path()), m_home.path());
    }

    // Each QML test file gets an engine of its own, so this can run several times, while the
    // clock, opener and fixture are shared by all of them.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        kiv::appkit::AppKitEnvironment::configure(*engine, QString::fromStdString(m_home.path()), m_clock.scheduler());
        kiv::canvas::views::CanvasViewKit::configure(*engine, m_opener);
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        auto* context = engine->rootContext();
        // The engine doesn't take ownership of context objects; they have to stay alive while QML
        // can reach them.
        context->setContextProperty(QStringLiteral("testClock"), &m_clock);
        context->setContextProperty(QStringLiteral("canvasFixture"), m_fixture.get());
        context->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
    }

    void cleanupTestCase()
    {
        // The fixture refers to the store, so it goes first. Both are freed here because the setup
        // object itself is destroyed only after the application is gone.
        m_fixture.reset();
        m_store.reset();
    }

private:
    // Made before the application, so the player's audio output finds a
    // server rather than failing over to another sink mid-start.
    kiv::test::PrivatePulseServer m_pulse;
    // Declared before the store, so the folder is removed after the store that uses it.
    kiv::test::TempDir m_home;
    TestClock m_clock;
    RecordingOpener m_opener;
    std::unique_ptr<kiv::canvas::CanvasStore> m_store;
    std::unique_ptr<CanvasFixture> m_fixture;
};

} // namespace

// The generated main() creates the setup object before the application, which the early start of
// the sound server relies on.
QUICK_TEST_MAIN_WITH_SETUP(KivCanvasQtQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
