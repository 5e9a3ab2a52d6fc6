// The canvas's web view and main view hosted alone over real parts: the
// canvas store on a temporary folder, Qt WebEngine with the program's own
// page scheme and profile, and a plain HTTP server on 127.0.0.1 that pages
// must never reach. Every delay runs on a hand-driven clock.

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivBase/Scheduler.h"
#include "KivCanvas/CanvasStore.h"
#include "KivCanvasQt/CanvasStoreModel.h"
#include "KivCanvasQt/CanvasViewKit.h"
#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivCanvasQt/DesktopOpener.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QtQuickTest>

#include <memory>

namespace {

// Runs the QML tests of the web view and the main view. main() prepares the web engine first; Qt
// Quick Test then creates the application and calls the slots of WebQuickTestSetup, which start
// the server, open the store and give each QML engine its context properties. A test puts a page
// on the canvas through webFixture, with addresses from serverURL in it, and then checks
// serverRequests to learn whether anything got through. Links handed to the desktop end up in the
// opener's list instead of a browser.
class TestClock : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE int advance(int milliseconds) { return m_scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    kiv::ManualScheduler& scheduler() { return m_scheduler; }

private:
    kiv::ManualScheduler m_scheduler;
};

class RecordingOpener final : public kiv::canvas::views::DesktopOpener {
public:
    kiv::Expected<void> open(const std::string& target) override
    {
        opened.append(QString::fromStdString(target));
        // The target is recorded before the refusal is looked at, so a test can see both that a
        // link was tried and how the view takes the error.
        if (!refusal.isEmpty())
            return kiv::fail(refusal.toStdString());
        return {};
    }
    // Succeeds even while a refusal is set; that text concerns only open().
    kiv::Expected<void> showInFolder(const std::string& path) override
    {
        revealed.append(QString::fromStdString(path));
        return {};
    }

    QStringList opened;
    QStringList revealed;
    // What the opener answers while set, as a browser that refuses does.
    QString refusal;
};

// Owns just the model. The store, opener and server are references and must outlive it.
class WebFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* store READ store CONSTANT)
    Q_PROPERTY(QString streamPage READ streamPage CONSTANT)
    Q_PROPERTY(QStringList opened READ opened)
    Q_PROPERTY(QString refusal READ refusal WRITE setRefusal)

public:
    WebFixture(kiv::canvas::CanvasStore& store, RecordingOpener& opener, kiv::test::TestHttpServer& server)
        : m_store(store)
        , m_model(store)
        , m_opener(opener)
        , m_server(server)
    {
    }

    QObject* store() { return &m_model; }
    QString streamPage() const { return QString::fromUtf8(kiv::canvas::CanvasStore::streamPage.data()); }
    QStringList opened() const { return m_opener.opened; }
    QString refusal() const { return m_opener.refusal; }
    // Writes straight through to the opener, so the next open() already fails with this text; an
    // empty string lets it succeed again.
    void setRefusal(const QString& refusal) { m_opener.refusal = refusal; }

    Q_INVOKABLE QString serverURL(const QString& path) const { return QString::fromStdString(m_server.url(path.toStdString())); }
    // Counts what the server has recorded so far. reset() doesn't touch it, so a test should
    // compare with a count taken beforehand.
    Q_INVOKABLE int serverRequests() const { return static_cast<int>(m_server.requests().size()); }
    // Ends a running stream as well, because a stream puts up the web surface even when the
    // content is empty. The title, the opened list and the refusal stay as they are.
    Q_INVOKABLE void reset()
    {
        m_store.clearInlineSVGStream();
        m_store.resetCreativeProcess();
        m_store.content.set("");
        m_store.fireworksToken.set(std::nullopt);
    }
    Q_INVOKABLE void write(const QString& title, const QString& content) { m_store.write(title.toStdString(), content.toStdString()); }
    // The title is fixed; only the fragment matters to the web view.
    Q_INVOKABLE void streamStart(const QString& fragment) { m_store.streamInlineSVGStart("Drawing", fragment.toStdString()); }
    // With a creation set, the primary surface is "clear" even when the content is a web page.
    Q_INVOKABLE void set3DCreation() { m_store.set3DCreation("c1", "model/gltf-binary", "Chair"); }
    Q_INVOKABLE QString newFireworks()
    {
        auto token = kiv::Uuid::random();
        m_store.fireworksToken.set(token);
        return QString::fromStdString(token.text());
    }
    // An empty string means that no fireworks token is set.
    Q_INVOKABLE QString fireworksToken() const
    {
        const auto& token = m_store.fireworksToken.get();
        return token ? QString::fromStdString(token->text()) : QString();
    }

private:
    kiv::canvas::CanvasStore& m_store;
    kiv::canvas::views::CanvasStoreModel m_model;
    RecordingOpener& m_opener;
    kiv::test::TestHttpServer& m_server;
};

class WebQuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        // Started before the fixture, which takes a reference to it.
        m_server = std::make_unique<kiv::test::TestHttpServer>();
        // Each path has a proper reply, so a request that slipped through would succeed visibly
        // and not pass for an ordinary failed load.
        for (const auto* path : { "/img", "/form", "/fetch", "/direct" })
            m_server->reply("GET", path, { 200, { { "Content-Type", "text/plain" } }, "reached" });
        m_store = std::make_unique<kiv::canvas::CanvasStore>(m_home.path() + "/data");
        m_fixture = std::make_unique<WebFixture>(*m_store, m_opener, *m_server);
    }

    // Can run once for each test file, since each has its own engine; the objects handed over here
    // are shared between them and still belong to the setup.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        // The shared controls take their delays from the test's clock, so a test steps through
        // them with testClock.advance().
        kiv::appkit::AppKitEnvironment::configure(*engine, QString::fromStdString(m_home.path()), m_clock.scheduler());
        kiv::canvas::views::CanvasViewKit::configure(*engine, m_opener);
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("testClock"), &m_clock);
        context->setContextProperty(QStringLiteral("webFixture"), m_fixture.get());
        context->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
    }

    void cleanupTestCase()
    {
        // The fixture's model is bound to the store, so it has to go before the store does. The
        // server needs no step here: it is declared ahead of the fixture and outlives it.
        m_fixture.reset();
        m_store.reset();
    }

private:
    // Members are destroyed in reverse, so the folder outlasts the store that keeps its data in
    // it.
    kiv::test::TempDir m_home;
    TestClock m_clock;
    RecordingOpener m_opener;
    std::unique_ptr<kiv::test::TestHttpServer> m_server;
    std::unique_ptr<kiv::canvas::CanvasStore> m_store;
    std::unique_ptr<WebFixture> m_fixture;
};

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object exists, because Qt WebEngine wants its setup and
    // any custom URL scheme in place by then. Qt's ready-made test macro leaves no room for such a
    // call, hence the hand-written main().
    kiv::canvas::views::prepareCanvasWebEngine();
    QTEST_SET_MAIN_SOURCE_PATH
    WebQuickTestSetup setup;
    // Creates the application, runs the QML files and returns the exit code. The setup object
    // outlives that application, so whatever needs it must be freed in cleanupTestCase().
    return quick_test_main_with_setup(argc, argv, "KivCanvasWebQuickTests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "WebQuickTestMain.moc"
