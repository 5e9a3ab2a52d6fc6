// The forging scene in the running desktop under Xvfb, its web page on the
// "kiv-storm" scheme, and the assistant's scripts in a live canvas module's
// page. The page runs in Chromium, so these suites run in the web pages'
// test, which the leak checker does not follow.

#include "ModuleToolsProgram.h"

#include "KivBase/Files.h"
#include "KivDesktop/Forging/ForgingAssembly.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivDesktop/Forging/StormPanelController.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivForgingWeb/StormScheme.h"
#include "KivTestSupport/TempDir.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>

#include "KivDidOdura/ModuleDirectories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using forging::Phase;

// The whole file is read afresh at each call, so a caller sees what has been written up to that
// moment. A trace that cannot be read counts as empty, so a search in it finds nothing and a wait
// goes on.
std::string trace(KivDesktopApp& app)
{
    return base::readFile(app.core().trace.path()).value_or("");
}

// Whether the trace gets `line` past its first `from` bytes.
bool traced(KivDesktopApp& app, const std::string& line, std::size_t from = 0)
{
    // `from` is a size of the trace taken earlier with trace(app).size(), so a line already there
    // before that moment cannot satisfy the wait. While the trace is still shorter than `from`,
    // find returns npos and the wait continues.
    return waitFor([&] { return trace(app).find(line, from) != std::string::npos; });
}

// Frames the window has drawn since the call, with the page's own in them.
bool drawsFrames(QQuickWindow* window, int count)
{
    // The first frame that does not come in time ends the loop with false, so a stalled window
    // costs one timeout and not `count` of them. A count of zero gives true without waiting.
    for (int frame = 0; frame < count; ++frame)
        if (!waitForFrame(window))
            return false;
    return true;
}

TEST(StormAssetsTest, TheSceneIsServedByItsLastPathComponentAndEverythingElseIsRefused)
{
    struct Served {
        const char* url;
        const char* type;
        const char* holds;
    };
    // The second row has another host and two folders in front of the same file name and must get
    // the same page. `holds` is a piece of text from the asset, so a right content type with the
    // wrong bytes still fails.
    const Served served[] = {
        { "kiv-storm://local/forging-scene.html", "text/html", "forging-scene.js" },
        { "kiv-storm://elsewhere/any/folder/forging-scene.html", "text/html", "forging-scene.js" },
        { "kiv-storm://local/forging-scene.js", "application/javascript", "window.forgingScene" },
        { "kiv-storm://local/three.min.js", "application/javascript", "const e=\"128\"" },
        { "kiv-storm://local/qwebchannel.js", "application/javascript", "QWebChannel" },
    };
    for (const auto& asset : served) {
        auto answer = kiv::forging::web::stormAsset(QUrl(QString::fromLatin1(asset.url)));
        ASSERT_TRUE(answer) << asset.url << ": " << answer.error().description.toStdString();
        EXPECT_EQ(answer->contentType.toStdString(), asset.type) << asset.url;
        EXPECT_TRUE(answer->bytes.contains(asset.holds)) << asset.url;
    }
    struct Refused {
        QUrl url;
        int code;
        const char* description;
    };
    // A URL without a file name is answered with 400, a name that is not among the assets with
    // 404. The last row shows that the path is decoded before it is cut: %2e%2e%2fetc%2fpasswd
    // becomes ../etc/passwd, and its last component, passwd, is the name in the description.
    const Refused refused[] = {
        { QUrl(), 400, "missing URL" },
        { QUrl("kiv-storm://local"), 400, "empty filename" },
        { QUrl("kiv-storm://local/"), 400, "empty filename" },
        { QUrl("kiv-storm://local/x.png"), 404, "not bundled: x.png" },
        { QUrl("kiv-storm://local/%2e%2e%2fetc%2fpasswd"), 404, "not bundled: passwd" },
    };
    for (const auto& request : refused) {
        auto answer = kiv::forging::web::stormAsset(request.url);
        ASSERT_FALSE(answer) << request.url.toString().toStdString();
        EXPECT_EQ(answer.error().code, request.code);
        EXPECT_EQ(answer.error().description.toStdString(), request.description);
    }
    // "JPG" and "Svg" show that the case of an extension does not matter. "bin" gets the general
    // type for bytes, application/octet-stream.
    const std::pair<const char*, const char*> types[] = { { "JPG", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "Svg", "image/svg+xml" },
        { "wasm", "application/wasm" }, { "css", "text/css" }, { "json", "application/json" }, { "png", "image/png" }, { "bin", "application/octet-stream" } };
    for (const auto& [extension, type] : types)
        EXPECT_EQ(kiv::forging::web::stormContentType(QString::fromLatin1(extension)).toStdString(), type) << extension;

    // Besides its own scheme the page may use data: and blob: URLs, which carry or name content
    // without a request to another place.
    for (const auto* url : { "kiv-storm://local/forging-scene.js", "data:text/plain,x", "blob:kiv-storm://local/1" })
        EXPECT_TRUE(kiv::forging::web::stormAllows(QUrl(QString::fromLatin1(url)))) << url;
    // The decision goes by the scheme and not by the rest of the URL: the qrc: address has
    // kiv-storm as a folder and the kivart: one names a file that the scene does serve, and both
    // are refused. So is plain http to this very machine.
    for (const auto* url : { "https://example.com/", "http://127.0.0.1:1984/v1/health", "file:///etc/passwd", "qrc:/kiv-storm/forging-scene.html", "kivart://res/three.min.js" })
        EXPECT_FALSE(kiv::forging::web::stormAllows(QUrl(QString::fromLatin1(url)))) << url;
}

class ForgingViewDesktopTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests below can
    // count on a settled program.
    void SetUp() override { ASSERT_TRUE(settle(program)); }

    KivDesktopApp& app() { return *program.app; }
    forging::ForgingState& state() { return app().forging().state(); }
    void post(const std::string& name, nlohmann::json userInfo)
    {
        // The event loop runs once after the post, so that reactions queued by the observers have
        // had their turn before the caller checks anything.
        notify::NotificationCenter::defaultCenter().post(name, std::move(userInfo));
        QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds step)
    {
        // This moves the program's own clock and does not sleep, which lets a test stand one
        // millisecond before a deadline and then on it. The events are processed afterwards so
        // that work which came due can take effect.
        program.clock.advance(step);
        QCoreApplication::processEvents();
    }
    QQuickItem* pageView()
    {
        QQuickItem* web = nullptr;
        // The assignment inside the condition keeps the item that was found, so `web` is set as
        // soon as the wait succeeds. If the view does not appear, or its page does not finish
        // loading, the result is null and callers have to assert it before use.
        if (!waitFor([&] { return (web = program.item("kiv.forging.web.view")) != nullptr; }))
            return nullptr;
        if (!waitFor([&] { return web->property("loadProgress").toInt() == 100 && !web->property("loading").toBool(); }))
            return nullptr;
        return web;
    }

    // googletest makes a new fixture for each test, so no test sees a forge, a setting or a trace
    // left in another's program object. The member is built before SetUp runs, with the forge's
    // display switched on in its options.
    ShellProgram program { [](DesktopOptions& options) { options.forgeDisplayShown = true; } };
};

TEST_F(ForgingViewDesktopTest, AForgeShowsTheSceneAboveTheActiveAppUntilEscapeAndLandsOnTheDock)
{
    EXPECT_EQ(program.item("kiv.forging.overlay"), nullptr) << "no scene before a forge";

    // With exceptions turned off, an answer that is not JSON becomes a discarded value.
    // is_object() is then false, and the assertion reports the tool's answer where a parse error
    // would have thrown out of the test.
    auto created = nlohmann::json::parse(callTool(app(), "forge_draft_create", { { "name", "Weather Orb" } }), nullptr, false);
    ASSERT_TRUE(created.is_object() && created.contains("id")) << created;
    auto* web = pageView();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->property("url").toUrl().toString().toStdString(), "kiv-storm://local/forging-scene.html");
    // A finished load says that the document arrived; this line says that its scripts ran as well.
    // It is awaited before the file is written, so the checks below deal with a page that is able
    // to take it.
    ASSERT_TRUE(traced(app(), "[STORM-DIAG] forging-scene.html \u2192 ready (JS imports loaded, Three.js initialized)\n"));
    // rfind with position 0 can match at the very start alone, so the result 0 means that the
    // answer begins with "Wrote". The content is 47 characters long, 19 for the include line and
    // 28 for the function, both with their newline, and the page has to report that same count.
    ASSERT_EQ(callTool(app(), "forge_file_write", { { "path", "Sources/ModuleEntry.cpp" }, { "content", "#include <cstdint>\nint answer() { return 42; }\n" } })
                  .rfind("Wrote", 0),
        0u);
    // The page took the file, and made particles of its lines.
    ASSERT_TRUE(traced(app(), "[STORM-DIAG] JS appendFile received path=Sources/ModuleEntry.cpp chars=47\n")) << trace(app());
    // The searched text stops at "samples=", so the number of particles the page makes of the line
    // is left open.
    ASSERT_TRUE(traced(app(), "[STORM-DIAG] JS addLine text='int answer() { return 42; }' samples="));

    // The page reaches nothing outside its scheme, not even this program's
    // own gateway, which would answer it.
    auto health = QString::fromStdString("http://127.0.0.1:" + std::to_string(app().brainHost().port()) + "/v1/health");
    // With mode no-cors a server that answers resolves the fetch even if it sends no CORS headers.
    // Without it a request that got through would be rejected too, and look blocked. The script
    // leaves its outcome in the document title, which the view offers as a property.
    QMetaObject::invokeMethod(web, "runJavaScript",
        Q_ARG(QString, "fetch('" + health + "', { mode: 'no-cors' }).then(() => { document.title = 'reached'; }, () => { document.title = 'blocked'; });"));
    auto title = [&] { return web->property("title").toString(); };
    // Either title ends the wait, so a request that did get out shows up at once as "reached" and
    // not as a timeout.
    ASSERT_TRUE(waitFor([&] { return title() == "blocked" || title() == "reached"; })) << title().toStdString();
    EXPECT_EQ(title().toStdString(), "blocked");

    // Above the app in front, below the dock.
    auto* place = program.item("kiv.shell.forgingOverlay");
    auto* zone = program.item("kiv.shell.canvasZone");
    auto* dock = program.item("kiv.shell.dock");
    ASSERT_TRUE(place && zone && dock);
    // Among siblings with the same z, Qt Quick draws the later child over the earlier one. The
    // positions in childItems therefore stand for the stacking, which has to be canvas zone,
    // forging overlay, dock.
    auto siblings = place->parentItem()->childItems();
    auto at = [&](QQuickItem* item) { return std::find(siblings.begin(), siblings.end(), item) - siblings.begin(); };
    EXPECT_LT(at(zone), at(place));
    EXPECT_LT(at(place), at(dock));

    auto* window = program.mainWindow();
    QDir().mkpath("screenshots");
    for (const auto* mode : { "white", "black" }) {
        app().shell().parts().theme.setModeName(mode);
        // The theme change has to reach the page and come back in its frames, so some frames pass
        // before the grab. The pictures are for looking at: the test checks that they could be
        // saved, not what they show.
        ASSERT_TRUE(drawsFrames(window, 12));
        EXPECT_TRUE(window->grabWindow().save(QString("screenshots/forging-overlay-%1.png").arg(mode)));
    }

    // Escape hides the scene; the forge goes on.
    window->requestActivate();
    // Activation is a request that the window system answers later, so it is awaited before the
    // key is sent.
    ASSERT_TRUE(waitFor([&] { return window->isActive(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.forging.overlay") == nullptr; }));
    EXPECT_TRUE(state().dismissed());
    // The phase is still writing although the scene is dismissed: the two are separate states, and
    // dismissing touches the display alone.
    EXPECT_EQ(state().currentPhase(), Phase::writing);

    // The next forge shows it again, and its completion ends the scene once
    // the built app has surfaced.
    auto before = trace(app()).size();
    post(notify::forge::kStarted, { { "intent", "Dice" } });
    ASSERT_TRUE(pageView());
    ASSERT_TRUE(traced(app(), "[STORM-DIAG] forging-scene.html \u2192 ready", before)) << "a new page says ready again";
    // A total of 0 shows that the new forge starts without files; the ModuleEntry.cpp written for
    // the forge before it is not sent to the new page.
    ASSERT_TRUE(traced(app(), "[STORM-DIAG] syncFiles entry \u2014 total=0 alreadySent=0 dispatching=0\n", before));
    post(notify::forge::kCompleted, { { "targetAppID", "kiv.draft.dice" } });
    // Completion alone does not take the scene away. After 350 ms the phase is resolving and the
    // overlay is still there; it goes after the surfaced notice for the same app id and a further
    // 500 ms, when the phase is idle.
    advance(350ms);
    ASSERT_EQ(state().currentPhase(), Phase::resolving);
    EXPECT_NE(program.item("kiv.forging.overlay"), nullptr);
    post(forgenotices::kSurfaced, { { "appId", "kiv.draft.dice" } });
    advance(500ms);
    EXPECT_EQ(state().currentPhase(), Phase::idle);
    EXPECT_TRUE(waitFor([&] { return program.item("kiv.forging.overlay") == nullptr; }));
    // The page's lines belong in the trace of this program, not in the shared log under /tmp. A
    // log that does not exist counts as empty and passes.
    EXPECT_EQ(base::readFile("/tmp/kiv-debug.log").value_or("").find("[STORM-DIAG]"), std::string::npos);
}

TEST_F(ForgingViewDesktopTest, InThePanelDisplayTheSceneFollowsTheMainWindowAndClosesTwoSecondsAfterCompletion)
{
    // The setting is stored before the forge starts, so that the start already finds the panel
    // chosen as its display.
    ASSERT_TRUE(app().core().settings.setString("kiv.forge.display", "panel"));
    auto& controller = app().forging().stormPanel();
    EXPECT_EQ(controller.panel(), nullptr) << "no panel before a forge";
    post(notify::forge::kStarted, { { "intent", "Metronome" } });
    // The panel is made at the first forge, so the pointer is tested before isVisible() is called
    // on it.
    ASSERT_TRUE(waitFor([&] { return controller.panel() && controller.panel()->isVisible(); }));
    auto* panel = controller.panel();
    auto* main = program.mainWindow();
    EXPECT_EQ(panel->geometry(), main->geometry());
    EXPECT_EQ(program.item("kiv.forging.overlay"), nullptr) << "the window's own place stays empty";
    QQuickItem* web = nullptr;
    // The web view sits in the panel's own window here, so the search starts from the panel's
    // content and pageView(), which asks the program for the item, is not used.
    ASSERT_TRUE(waitFor([&] { return (web = findItem(panel->contentItem(), "kiv.forging.web.view")) != nullptr; }));
    ASSERT_TRUE(traced(app(), "[STORM-DIAG] forging-scene.html \u2192 ready"));
    EXPECT_NE(trace(app()).find("[STORM-PANEL] forge.started observer fired\n"), std::string::npos);
    EXPECT_NE(trace(app()).find("[STORM-PANEL]   picked main window class="), std::string::npos) << trace(app());

    auto before = trace(app()).size();
    post(notify::forge::kStarted, { { "intent", "Metronome, again" } });
    ASSERT_TRUE(traced(app(), "[STORM-PANEL] show() \u2014 already visible\n", before));

    auto moved = main->position() + QPoint(40, 30);
    main->setPosition(moved);
    // Both conditions are needed. The geometries are equal before the move as well, so comparing
    // them alone could pass before the main window had gone anywhere.
    ASSERT_TRUE(waitFor([&] { return main->position() == moved && panel->geometry() == main->geometry(); })) << "the panel follows the window";
    ASSERT_TRUE(drawsFrames(panel, 12));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(panel->grabWindow().save("screenshots/forging-storm-panel.png"));

    post(notify::forge::kCompleted, { { "targetAppID", "kiv.draft.metronome" } });
    // The two steps enclose the limit: at 1999 ms the panel is still visible, at 2000 ms it is
    // not. A single step of 2 s would not notice a panel that closes early.
    advance(1999ms);
    EXPECT_TRUE(controller.isVisible());
    advance(1ms);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); }));

    // A dismissed scene takes its panel with it.
    post(notify::forge::kStarted, { { "intent", "Drum" } });
    // `panel` is the pointer taken at the first forge, so this also relies on the controller
    // showing the same window again after it was hidden. Escape goes to the main window, not to
    // the panel.
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    main->requestActivate();
    ASSERT_TRUE(waitFor([&] { return main->isActive(); }));
    QTest::keyClick(main, Qt::Key_Escape);
    EXPECT_TRUE(state().dismissed());
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); }));
}

TEST_F(ForgingViewDesktopTest, InTheCloudDisplayTheWrittenLinesFloatInThePlaceOfTheScene)
{
    ASSERT_TRUE(app().core().settings.setString("kiv.forge.display", "cloud"));
    auto created = nlohmann::json::parse(callTool(app(), "forge_draft_create", { { "name", "Weather Orb" } }), nullptr, false);
    ASSERT_TRUE(created.is_object() && created.contains("id")) << created;
    QQuickItem* cloud = nullptr;
    ASSERT_TRUE(waitFor([&] { return (cloud = program.item("kiv.forging.cloud.canvas")) != nullptr; }));
    ASSERT_EQ(callTool(app(), "forge_file_write",
                  { { "path", "Sources/ModuleEntry.cpp" }, { "content", "#include <cstdint>\n\nint answer() { return 42; }\n// the weather, as an orb\n" } })
                  .rfind("Wrote", 0),
        0u);
    // The condition itself moves the program's clock by 35 ms at each try, so that lines paced by
    // that clock can appear during the wait. The file has four lines, one of them blank, and the
    // cloud counts 3: the blank one is left out.
    ASSERT_TRUE(waitFor([&] {
        advance(35ms);
        return cloud->property("lineCount").toInt() == 3;
    }));
    advance(1s);
    EXPECT_EQ(program.item("kiv.forging.overlay"), nullptr) << "the cloud takes the scene's place";
    EXPECT_FALSE(findItem(program.mainWindow(), "kiv.forging.cloud.chip")->property("text").toString().isEmpty());
    auto status = findItem(program.mainWindow(), "kiv.forging.cloud.status")->property("text").toString().toStdString();
    // `status` is read again at each try and lives outside the lambda, so a failure prints the
    // last text seen. The text after "Creating Weather Orb - " is left open.
    EXPECT_TRUE(waitFor([&] {
        status = findItem(program.mainWindow(), "kiv.forging.cloud.status")->property("text").toString().toStdString();
        return status.rfind("Creating Weather Orb - ", 0) == 0;
    })) << status;
    auto* window = program.mainWindow();
    ASSERT_TRUE(drawsFrames(window, 3));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(window->grabWindow().save("screenshots/forging-code-cloud.png"));

    // The cloud goes with the forge.
    state().reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitFor([&] { return program.item("kiv.forging.cloud.canvas") == nullptr; }));
}

// A live canvas module's page: an installed module's canvas-source.html
// under the loaded modules' folder, in a web view of a window of its own.
class LiveCanvasEvalDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(settle(program)); }

    KivDesktopApp& app() { return *program.app; }
    std::unique_ptr<QQuickWindow> openPage(const std::filesystem::path& page, const std::string& html)
    {
        std::filesystem::create_directories(page.parent_path());
        // The stream is a temporary and closes at the end of this statement, so the page is
        // completely on disk before the web view opens it.
        std::ofstream(page) << html;
        auto& engine = app().core().engine;
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    id: window
    property url pageURL
    width: 320; height: 240
    WebEngineView { objectName: "page"; anchors.fill: parent; url: window.pageURL }
}
)",
            QUrl());
        // The URL is given as an initial property, so the view has it from its creation and does
        // not begin with an empty page. The caller owns the window, and destroying it takes the
        // page away, which the test below uses to end the live module.
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({ { "pageURL", QUrl::fromLocalFile(QString::fromStdString(page.string())) } })));
        if (!window) {
            // This function returns a value, so googletest's fatal assertions cannot be used in
            // it. The failure is recorded here and the null window lets the caller's own assertion
            // stop the test.
            ADD_FAILURE() << component.errorString().toStdString();
            return window;
        }
        window->show();
        auto* web = findItem(window->contentItem(), "page");
        EXPECT_TRUE(waitFor([&] { return web->property("loadProgress").toInt() == 100 && !web->property("loading").toBool(); }));
        return window;
    }

    // The windows from openPage are locals of the test body and so are gone before this program,
    // whose QML engine made them.
    ShellProgram program;
    kiv::test::TempDir folder;
};

TEST_F(LiveCanvasEvalDesktopTest, ScriptsRunInTheShownCanvasModuleAndNowhereElseEachAnswerCarryingItsRequest)
{
    std::vector<std::string> asked;
    std::vector<std::string> answered;
    auto& center = notify::NotificationCenter::defaultCenter();
    // A notification without a requestId is recorded as an empty string and does not throw, so it
    // would still show in the counts and in the comparison at the end.
    auto requests = center.addObserver(forgenotices::kModEval, [&](const notify::Notification& n) { asked.push_back(n.userInfo.value("requestId", "")); });
    auto results = center.addObserver(forgenotices::kModEvalResult, [&](const notify::Notification& n) { answered.push_back(n.userInfo.value("requestId", "")); });

    // A page named like a canvas module's outside the modules' folder is not one.
    auto other = openPage(folder.path() + "/elsewhere/canvas-source.html", "<html><body>other</body></html>");
    ASSERT_TRUE(other);
    EXPECT_EQ(callTool(app(), "mod_eval", { { "js", "1+1" } }), "mod_eval: no live canvas mod is the active app");

    // Nor is one in a folder named like the loader's, anywhere but the loader's own.
    auto lookalike = openPage(folder.path() + "/loaded-modules/Weather.kivmod/Resources/canvas-source.html", "<html><body>other</body></html>");
    ASSERT_TRUE(lookalike);
    EXPECT_EQ(callTool(app(), "mod_eval", { { "js", "1+1" } }), "mod_eval: no live canvas mod is the active app");

    // The folder comes from the program's own layout. The lookalike above has the same path from
    // the module's folder down, so the root is what tells the two apart. Both earlier pages stay
    // open, and the scripts must still find this one.
    auto loaded = didodura::ModuleDirectories::resolve(program.app->core().layout).loadedModules;
    auto live = openPage(loaded + "/Weather.kivmod/Resources/canvas-source.html",
        "<html><body><script>window.score = 41; function play(n) { return 'played ' + n; }</script></body></html>");
    ASSERT_TRUE(live);
    // Strings come back bare and other values as JSON text, so 'true' and true read the same and
    // an array keeps its quotes. 1 must not turn into true, and a script without a value answers
    // "ok". An exception comes back as text with its name, after the tool's prefix.
    const std::pair<const char*, const char*> cases[] = {
        { "1+1", "2" },
        { "true", "true" },
        { "1", "1" },
        { "2.5", "2.5" },
        { "void 0", "ok" },
        { "'true'", "true" },
        { "score + 1", "42" },
        { "play(3)", "played 3" },
        { "[1, 'a']", "[1,\"a\"]" },
        { "throw new Error('no key')", "mod_eval: Error: no key" },
        { "missing.key", "mod_eval: ReferenceError: missing is not defined" },
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(callTool(app(), "mod_eval", { { "js", script } }), expected) << script;
    // The script is "1" and 262144 semicolons, 262145 bytes in all and one more than 256 KiB. It
    // would be valid JavaScript, so its size is the reason for the refusal.
    EXPECT_EQ(callTool(app(), "mod_eval", { { "js", "1" + std::string(256 * 1024, ';') } }), "mod_eval: script too large");
    EXPECT_EQ(callTool(app(), "mod_eval", { { "js", " \n" } }), "mod_eval requires `js`. Example: document.querySelectorAll('.key')[0].click()");
    // The 11 cases make a request each, and so do the two calls made before the live page opened
    // and the oversized script, 14 in all. The blank script adds none.
    EXPECT_EQ(asked.size(), std::size(cases) + 3) << "a blank script never reaches the page";
    EXPECT_EQ(answered, asked);

    // The other two pages are still open, so the refusal also shows that neither of them takes the
    // closed one's place.
    live.reset();
    EXPECT_EQ(callTool(app(), "mod_eval", { { "js", "1+1" } }), "mod_eval: no live canvas mod is the active app");
}

} // namespace
} // namespace kiv::desktop::test
