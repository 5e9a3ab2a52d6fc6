// The web designer's centre in the running desktop: the preview of a
// project's page confined to that project, edits made in the page, a
// creation dragged onto it, and the code editor saving a stylesheet that
// the gateway then serves.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"
#include "WebDesignerTestSupport.h"

#include "KivBase/Files.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "KivWebDesignerWeb/WebCodeEditorController.h"

#include <QDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {
namespace centre {

using nlohmann::json;
using webdesigner::views::WebCodeEditorController;
using webdesigner::views::WebDesignerWindowModel;

// A creations source held entirely in memory. The change callback is dropped and an empty
// subscription returned, so an item added to the list later is announced to nobody; removal is
// refused for every id.
class SeededCreations final : public webdesigner::CreationsSource {
public:
    std::vector<webdesigner::CreationItem> items() const override { return list; }
    Subscription onChange(std::function<void()>) override { return {}; }
    bool remove(std::string_view) override { return false; }
    std::vector<webdesigner::CreationItem> list;
};

// The drag text carries this id and the saved page is searched for it, so both sides of the drop
// check share the one constant.
constexpr std::string_view kSunsetID = "7f3a09bc-sunset";

// Builds a source with one image item whose file really exists under the given library directory.
// Both file steps use EXPECT, because ASSERT cannot be used in a function that returns a value; a
// failed write therefore marks the test failed but still returns the source.
std::shared_ptr<SeededCreations> sunset(const std::string& library)
{
    auto creations = std::make_shared<SeededCreations>();
    webdesigner::CreationItem item;
    item.id = std::string(kSunsetID);
    item.title = "Sunset";
    item.mediaType = "image/png";
    item.filePath = library + "/sunset.png";
    EXPECT_TRUE(base::createDirectories(library));
    // The hex escape ends at the P, which is no hex digit. Text beginning with a digit or a letter
    // from A to F would be drawn into the escape.
    EXPECT_TRUE(base::writeFileAtomically(item.filePath, "\x89PNG bytes of a sunset"));
    creations->list.push_back(item);
    return creations;
}

// A page that tries to reach the machine beyond its project, and says what came of it.
std::string probingPage(std::uint16_t port, const std::string& outsideFile)
{
    return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Rosa's Bakery</title>
<link rel="stylesheet" href="css/styles.css">
</head>
<body>
<h1 id="name">Rosa's Bakery</h1>
<p id="about">Fresh bread daily</p>
<script>
var results = {};
function settle(name, value) {
  results[name] = value;
  if (results.fetch && results.file) document.title = 'fetch=' + results.fetch + ' file=' + results.file;
}
fetch('http://127.0.0.1:)" + std::to_string(port) + R"(/').then(function () { settle('fetch', 'reached'); }, function () { settle('fetch', 'blocked'); });
var image = new Image();
image.onload = function () { settle('file', 'reached'); };
image.onerror = function () { settle('file', 'blocked'); };
image.src = 'file://)" + outsideFile + R"(';
</script>
</body>
</html>
)";
}

// Clicks the middle of an item through the window. A failed ASSERT leaves only this function, so
// the calling test runs on with the failure recorded.
void click(ShellProgram& program, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
{
    ASSERT_TRUE(item);
    // An item without a size yet has its middle at its own corner, so the click would miss; the
    // wait lets layout finish first.
    ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    // The mouse call wants window coordinates, hence the mapping to the scene: an item of 200 by
    // 40 is hit at its own (100, 20), wherever it sits in the window.
    QTest::mouseClick(program.mainWindow(), button, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Saves the window under a folder relative to the working directory, replacing an earlier picture
// of the same name. A failed save is recorded without stopping the test.
void screenshot(ShellProgram& program, const char* name)
{
    QDir().mkpath("screenshots");
    waitForFrame(program.mainWindow());
    EXPECT_TRUE(program.mainWindow()->grabWindow().save(QStringLiteral("screenshots/%1.png").arg(QLatin1String(name))));
}

// What a page script leaves in the document's title, once it is there.
bool titleBecomes(QQuickItem* view, const QString& title)
{
    return waitFor([&] { return view->property("title").toString() == title; });
}

// The script runs in the page after this call has returned, and its result is not passed back.
// Callers have the script write its answer into the document's title and then wait for that title.
void runInPage(QQuickItem* view, const QString& script)
{
    QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script));
}

// The centre of an element of the page, in the window's coordinates.
std::optional<QPoint> elementCentre(QQuickItem* view, const QString& selector)
{
    // The selector lands inside a single-quoted script string, so it must not contain a single
    // quote. If nothing matches, the script throws before setting the title and the caller gets no
    // point once the wait gives up.
    runInPage(view, QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                   "document.title='at '+Math.round(r.left+r.width/2)+' '+Math.round(r.top+r.height/2);})()")
                        .arg(selector));
    // The title must not already start with "at " when this is called, or the wait would accept
    // the previous answer. In the test below the "editing" answer comes between the two calls.
    if (!waitFor([&] { return view->property("title").toString().startsWith("at "); }))
        return std::nullopt;
    auto parts = view->property("title").toString().split(' ');
    // A title of "at 210 96" splits into three parts, of which the last two become the point (210,
    // 96) in the view. One page pixel is taken as one item unit, which holds at a zoom factor of
    // 1.
    return view->mapToScene(QPointF(parts[1].toDouble(), parts[2].toDouble())).toPoint();
}

// Typed as a person types: one key after another into whatever has the focus.
void typeInto(QQuickWindow* window, const QString& text)
{
    // Characters outside Latin-1 turn into zero here, so the text should be plain ASCII.
    for (const auto character : text)
        QTest::keyClick(window, character.toLatin1());
}


// One long pass in which the stages build on each other: the edited page is the one that receives
// the creation, and the same project's stylesheet is then edited and served. Moving a stage means
// checking what the later ones expect to find.
TEST(WebDesignerCentreDesktopTest, ThePreviewTakesEditsAndDropsAndTheEditorSavesWhatTheSiteServes)
{
    kiv::test::TestHttpServer elsewhere;
    std::shared_ptr<SeededCreations> creations;
    ShellProgram program([&](DesktopOptions& options) {
        creations = sunset(*options.dataDirectory + "/Kiv/ImageLibrary");
        options.creations = creations;
    });
    // The unlock file and the setting below are both in place before the relaunch, so the program
    // that starts then finds them.
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    ASSERT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true));
    program.relaunch();
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    const auto outsideFile = program.home.file("private/notes.png");
    ASSERT_TRUE(base::createDirectories(base::parentDirectory(outsideFile)) && base::writeFileAtomically(outsideFile, "\x89PNG private"));
    // The probing page replaces the template's index.html before the window opens, so it is what
    // the preview loads.
    ASSERT_TRUE(store.writeFile(id, "index.html", probingPage(elsewhere.port(), outsideFile)));
    auto* window = openWebDesigner(program);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->selectedID(), id);

    // The page shows, and what it tries beyond its project reaches nothing.
    auto* pane = program.item("kiv.webdesigner.previewPane");
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.previewView"); }));
    auto* view = program.item("kiv.webdesigner.previewView");
    ASSERT_TRUE(titleBecomes(view, "fetch=blocked file=blocked")) << view->property("title").toString().toStdString();
    // A fetch also fails in the page when a server answers without allowing the page's origin. The
    // empty request log is what shows that no request arrived at all.
    EXPECT_TRUE(elsewhere.requests().empty());
    screenshot(program, "webdesigner-preview");

    // A double-click on the paragraph edits it in place; leaving it saves the edit into index.html.
    auto about = elementCentre(view, "#about");
    ASSERT_TRUE(about);
    QTest::mouseDClick(program.mainWindow(), Qt::LeftButton, {}, *about);
    runInPage(view, "document.title = document.activeElement && document.activeElement.id === 'about' ? 'editing' : 'not yet'");
    // Editing starts some time after the double-click, so the question is put to the page again on
    // every round until the paragraph holds the focus.
    ASSERT_TRUE(waitFor([&] {
        runInPage(view, "document.title = document.activeElement && document.activeElement.id === 'about' ? 'editing' : 'not yet'");
        return view->property("title").toString() == "editing";
    }));
    typeInto(program.mainWindow(), "Warm loaves every morning");
    // The heading is located only after the typing, since the page's layout may have moved.
    // Clicking it takes the focus out of the paragraph.
    auto name = elementCentre(view, "#name");
    ASSERT_TRUE(name);
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, *name);
    ASSERT_TRUE(waitFor([&] { return window->publishStatus() == "Saved edit."; })) << window->publishStatus().toStdString();
    // The match covers the whole element, so the typed words must have replaced the old text and
    // no extra attribute from editing may remain on the paragraph.
    EXPECT_NE(store.readFile(id, "index.html").value_or("").find("<p id=\"about\">Warm loaves every morning</p>"), std::string::npos);

    // A dragged text that does not name a creation is the page's own; a creation is embedded.
    pane = program.item("kiv.webdesigner.previewPane");
    const auto middle = pane->mapToScene(QPointF(pane->width() / 2, pane->height() / 2)).toPoint();
    QMimeData plain;
    // The creation's mark is present but not at the start, so a check that merely looked for it
    // somewhere in the text would fail here.
    plain.setText("x kiv-creation:" + QString::fromLatin1(kSunsetID));
    QDragEnterEvent enter(middle, Qt::CopyAction, &plain, Qt::LeftButton, {});
    QCoreApplication::sendEvent(program.mainWindow(), &enter);
    EXPECT_FALSE(pane->property("dropTargeted").toBool()) << "no overlay: the text is the page's";
    // Ends the first drag before the second one enters, so the overlay seen next belongs to the
    // creation alone.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(program.mainWindow(), &leave);
    QMimeData creation;
    creation.setText("kiv-creation:" + QString::fromLatin1(kSunsetID));
    // The events are sent to the window by hand in the order of a real drag: enter, move, drop.
    // They only point to the mime data, which must stay alive until the drop has been handled.
    QDragEnterEvent entered(middle, Qt::CopyAction, &creation, Qt::LeftButton, {});
    QCoreApplication::sendEvent(program.mainWindow(), &entered);
    EXPECT_TRUE(entered.isAccepted());
    EXPECT_TRUE(pane->property("dropTargeted").toBool()) << "the overlay shows while a creation hovers";
    screenshot(program, "webdesigner-drop-overlay");
    QDragMoveEvent moved(middle, Qt::CopyAction, &creation, Qt::LeftButton, {});
    QCoreApplication::sendEvent(program.mainWindow(), &moved);
    QDropEvent dropped(middle, Qt::CopyAction, &creation, Qt::LeftButton, {});
    QCoreApplication::sendEvent(program.mainWindow(), &dropped);
    ASSERT_TRUE(waitFor([&] { return window->publishStatus() == "Inserted \"Sunset\" into index.html"; })) << window->publishStatus().toStdString();
    EXPECT_FALSE(pane->property("dropTargeted").toBool());
    EXPECT_NE(store.readFile(id, "index.html").value_or("").find("data-creation-id=\"" + std::string(kSunsetID) + "\""), std::string::npos);
    // The store's notice reloads the preview, which then shows the figure.
    view = program.item("kiv.webdesigner.previewView");
    // A reload discards the title along with the page, so the count is asked for again each round.
    // Exactly one figure is expected, which also rules out a double insertion.
    ASSERT_TRUE(waitFor([&] {
        runInPage(view, "document.title = 'figures ' + document.querySelectorAll('figure[data-creation-id]').length");
        return view->property("title").toString() == "figures 1";
    }));

    click(program, program.item("kiv.webdesigner.device.iphone"));
    auto* frame = program.item("kiv.webdesigner.previewFrame");
    // An item's width and height leave out any scale applied to it, so this checks the size the
    // page is laid out in, not how large it appears on screen.
    ASSERT_TRUE(waitFor([&] { return frame->width() == 393 && frame->height() == 852; }));
    screenshot(program, "webdesigner-iphone");
    click(program, program.item("kiv.webdesigner.device.desktop"));

    // The code view: the stylesheet picked in the tree, a rule typed into it.
    click(program, program.item("kiv.webdesigner.centre.code"));
    click(program, program.item("kiv.webdesigner.fileRow.css"));
    // The stylesheet's row can be clicked only once its folder's row has been opened, hence the
    // wait between the two clicks.
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.fileRow.css/styles.css"); }));
    click(program, program.item("kiv.webdesigner.fileRow.css/styles.css"));
    ASSERT_EQ(window->selectedFilePath(), "css/styles.css");
    auto* editorPane = program.item("kiv.webdesigner.editorPane");
    auto* editor = qobject_cast<WebCodeEditorController*>(editorPane->property("controller").value<QObject*>());
    ASSERT_TRUE(editor);
    // The script below is sent just once and calls into the page's editor object, so the editor
    // has to be ready beforehand; otherwise the title would never change.
    ASSERT_TRUE(waitFor([&] { return editor->ready(); }));
    auto* code = program.item("kiv.webdesigner.editorView");
    ASSERT_TRUE(code);
    runInPage(code, "document.title = document.body.getAttribute('data-language') + ' ' + window.kivEditor.getValue().length");
    const auto styles = store.readFile(id, "css/styles.css").value_or("");
    // The string is converted before it is measured because the page counts UTF-16 units, as
    // QString does. An "é" is two bytes in the stored file but counts as one on both sides here.
    ASSERT_TRUE(titleBecomes(code, QStringLiteral("css %1").arg(QString::fromStdString(styles).size())));
    screenshot(program, "webdesigner-code");

    click(program, code);
    // The click leaves the caret somewhere in the middle of the text; Ctrl+End moves it to the
    // end, where the checks below look for the rule.
    QTest::keyClick(program.mainWindow(), Qt::Key_End, Qt::ControlModifier);
    typeInto(program.mainWindow(), "h1 { color: teal; }");
    // No save command is given, so the wait is for the editor's own save. The file must end
    // exactly with the typed rule: a second closing brace added by the editor would fail the
    // check.
    ASSERT_TRUE(waitFor([&] { return store.readFile(id, "css/styles.css").value_or("").ends_with("h1 { color: teal; }"); }))
        << store.readFile(id, "css/styles.css").value_or("");
    // The gateway is asked only once the brain host is running. Its answer then shows that the
    // saved rule is served as well as stored.
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto served = gateway(*program.app, "GET", "/web/" + id + "/css/styles.css", "");
    ASSERT_TRUE(served);
    EXPECT_TRUE(served->body.ends_with("h1 { color: teal; }")) << served->body;

    click(program, program.item("kiv.webdesigner.centre.split"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.preview")->isVisible() && editorPane->isVisible(); }));
    screenshot(program, "webdesigner-split");
}

// As root without KIV_WEB_SANDBOX=off the web engine must not start: the
// preview and the code editor each show the line that says why, and the
// page photographs the tools take answer with it.
TEST(WebDesignerCentreDesktopTest, AsRootWithoutTheSwitchThePreviewAndTheEditorSayWhyPagesAreOff)
{
    // The choice is made from fixed arguments, so the test gives the same result whichever account
    // runs it.
    ShellProgram program([](DesktopOptions& options) { options.webSandbox = canvas::views::WebSandbox::choose(true, std::nullopt, std::nullopt); });
    ASSERT_TRUE(base::writeFileAtomically(program.home.file(".kiv-dev-unlock"), ""));
    ASSERT_TRUE(defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true));
    program.relaunch();
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    auto* window = openWebDesigner(program);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->selectedID(), id);
    click(program, program.item("kiv.webdesigner.centre.split"));
    for (const char* place : { "kiv.webdesigner.previewOff", "kiv.webdesigner.editorOff" }) {
        QQuickItem* line = nullptr;
        // Both panes use the same name for the line, so it is searched for inside each place
        // separately. The pointer is set afresh every round, which keeps a line from an earlier
        // round from being used after its pane has changed.
        ASSERT_TRUE(waitFor([&] {
            auto* off = program.item(place);
            line = off && off->isVisible() ? findItem(off, "kiv.webPagesOff.line") : nullptr;
            return line && line->width() > 0;
        })) << place;
        EXPECT_EQ(line->property("text").toString().toStdString(), canvas::views::WebSandbox::kOffLine) << place;
    }
    // With pages off the preview pane must not exist at all; being hidden would not be enough.
    EXPECT_EQ(program.item("kiv.webdesigner.previewPane"), nullptr);
    screenshot(program, "webdesigner-web-pages-off");

    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto brain = program.app->brainHost().brain();
    // Parsing is told not to throw, so a reply that is not JSON becomes a discarded value. Its
    // dump lacks the expected words, and the check below fails with a message in place of an
    // exception.
    auto shot = json::parse(brain->hostedServices().toolHost->currentDispatcher().dispatch("web_screenshot", { { "project_id", id } }).text, nullptr, false);
    // The whole reply is searched as text, so the test does not depend on which field carries the
    // explanation.
    EXPECT_NE(shot.dump().find("Web pages are off: Kiv is running as root"), std::string::npos) << shot.dump();
}

} // namespace centre
} // namespace
} // namespace kiv::desktop::test
