// The web designer's centre over a real project store on a temporary
// folder: what the preview page's messages and a dragged text ask for, the
// window's answers to them, the editor's loads and saves, and the file tree.

#include "DesktopTestSupport.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesigner/Gallery/CreationCards.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/EditorFiles.h"
#include "KivWebDesignerQt/PreviewMessages.h"
#include "KivWebDesignerQt/ProjectFileTree.h"
#include "KivWebDesignerQt/ProjectFileTreeModel.h"
#include "KivWebDesignerQt/WebDesignerAppControl.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "KivWebDesignerWeb/WebCodeEditorController.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {
namespace centre {

using nlohmann::json;
using namespace webdesigner::views;

// The page sends JSON of whatever shape its script built, so the readers return an empty optional
// for a body that lacks what they need. Calling code can then tell a message to drop from one that
// carries an empty value.
TEST(WebPreviewMessages, BodiesAreReadAsThePageMeantThem)
{
    // The id is trimmed at both ends, so " abc\n" becomes "abc". An id of blanks trims down to
    // nothing and counts as missing, like a body without the key.
    EXPECT_EQ(removedCardID(json::parse(R"({"id":" abc\n"})")), "abc");
    // A bare JSON string is taken as the id itself, with the same trimming. A bare number is not
    // turned into text.
    EXPECT_EQ(removedCardID(json(" abc ")), "abc");
    EXPECT_EQ(removedCardID(json::parse(R"({"title":"abc"})")), std::nullopt);
    EXPECT_EQ(removedCardID(json::parse(R"({"id":"  "})")), std::nullopt);
    EXPECT_EQ(removedCardID(json(3)), std::nullopt);

    // Entries that are not strings and entries that are blank fall out one by one and the rest
    // keep their order, so four entries here leave "a" and "b". An order with no entries is
    // reported as no order at all, not as an empty list.
    EXPECT_EQ(cardOrder(json::parse(R"({"order":["a",3," ","b"]})")), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(cardOrder(json::parse(R"({"order":[]})")), std::nullopt);
    EXPECT_EQ(cardOrder(json::parse(R"({"order":"a"})")), std::nullopt);

    // The old fragment is required, while a new one that is missing or is not a string reads as
    // empty text, so the edit then takes the old fragment away.
    EXPECT_EQ(textEdit(json::parse(R"({"oldHTML":"old"})")), (TextEdit { "old", "" }));
    EXPECT_EQ(textEdit(json::parse(R"({"oldHTML":" a <b>x</b>\n","newHTML":3})")), (TextEdit { " a <b>x</b>\n", "" })) << "fragments are not trimmed";
    // An empty old fragment names no place in the page, so the whole edit is refused although the
    // new text is usable.
    EXPECT_EQ(textEdit(json::parse(R"({"oldHTML":"","newHTML":"new"})")), std::nullopt);
    EXPECT_EQ(textEdit(json("old")), std::nullopt);
}

TEST(WebPreviewMessages, OnlyTheExactPrefixMakesACreationDrag)
{
    // The prefix must open the text and match in case; what follows is trimmed and must not be
    // blank. The two accepted rows show that the blanks between prefix and id vanish and that the
    // id's own hyphens stay.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        { "kiv-creation:  abc\n", "abc" },
        { "kiv-creation:7f3a09bc-sunset", "7f3a09bc-sunset" },
        { "KIV-CREATION:abc", std::nullopt },
        { "kiv-creation:", std::nullopt },
        { "kiv-creation: \n ", std::nullopt },
        { "x kiv-creation:abc", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(creationIDOfDrag(text), id) << text;
}

TEST(WebPreviewMessages, EveryDropOutcomeHasItsStatus)
{
    using Outcome = webdesigner::CreationDropOutcome;
    // Each outcome is its own struct, and its fields supply the varying words of the status.
    // Unsupported carries its reason, which follows "Drop failed: " unchanged, while the last
    // three have fixed sentences.
    const std::pair<Outcome, std::string_view> cases[] = {
        { { Outcome::AddedToShowroom { "s", "Sunset" } }, "Added \"Sunset\" to showroom" },
        { { Outcome::EmbeddedInPage { "s", "Sunset", "index.html" } }, "Inserted \"Sunset\" into index.html" },
        { { Outcome::Unsupported { "could not write into index.html" } }, "Drop failed: could not write into index.html" },
        { { Outcome::NoProject {} }, "Drop failed: project not found" },
        { { Outcome::NoCreation {} }, "Drop failed: creation no longer in store" },
        { { Outcome::NoTargetPage {} }, "Drop failed: no index.html to embed into" },
    };
    for (const auto& [outcome, status] : cases)
        EXPECT_EQ(dropOutcomeStatus(outcome), status);
}

TEST(WebCodeEditorFiles, LanguagesAndWhatOpensAsText)
{
    // The two answers are independent. "notes.txt" and "README" both have the language
    // "plaintext", yet only the first opens as text, so the language cannot be used to decide
    // whether a file may be opened. Extensions are matched without regard to case, as "Page.HTML"
    // shows.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        { "index.html", "html", true },
        { "pages/Page.HTML", "html", true },
        { "notes.txt", "plaintext", true },
        { "app.mjs", "javascript", true },
        { "data.json", "json", true },
        { "logo.svg", "xml", true },
        { "types.ts", "typescript", true },
        { "site.yml", "yaml", true },
        { "README", "plaintext", false },
        { "assets/logo.png", "plaintext", false },
        { "css.d/.hidden", "plaintext", false },
    };
    for (const auto& [path, language, text] : cases) {
        EXPECT_EQ(detectLanguage(path), language) << path;
        EXPECT_EQ(isTextFilePath(path), text) << path;
    }
    auto call = editorLoadCall("p1", "a.css", "b { }\n\"q\"");
    ASSERT_TRUE(call);
    // The comparison is on the exact script text, so it depends on the keys standing in
    // alphabetical order, the order in which nlohmann::json's default object keeps them. The line
    // break and quotes of the content appear as JSON escapes, which keeps the call on one line of
    // script.
    EXPECT_EQ(*call, R"(window.kivLoad && window.kivLoad({"content":"b { }\n\"q\"","language":"css","path":"a.css","projectID":"p1"});)");
    // The byte 0xff cannot occur in UTF-8, so no JSON string can carry this content and no call is
    // built.
    EXPECT_EQ(editorLoadCall("p1", "a.txt", "\xff\xfe"), std::nullopt) << "text that is not UTF-8 is never sent";
}

// Writes each visible row as its full path behind two blanks per level, so that one list
// comparison checks order, nesting and path together. A row at depth 1 reads "  css/about.css".
// The set holds the full paths of the open folders; the rows under other folders are left out.
std::vector<std::string> visiblePaths(const std::vector<webdesigner::WebProjectFile>& files, std::set<std::string, std::less<>> open = {})
{
    std::vector<std::string> paths;
    for (const auto& row : flattenedRows(*buildTree(files), open))
        paths.push_back(std::string(static_cast<std::size_t>(row.depth) * 2, ' ') + row.fullPath);
    return paths;
}

// Leaves isDirectory at its default, so an entry is a file because the store says so and not
// because of how its path is spelled.
webdesigner::WebProjectFile file(std::string path) { return { .path = std::move(path) }; }
webdesigner::WebProjectFile folder(std::string path) { return { .path = std::move(path), .isDirectory = true }; }

TEST(WebProjectFileTree, FoldersFirstThenNamesAsAPersonReadsThem)
{
    using Paths = std::vector<std::string>;
    // Folders come before files whatever their names, and within each group case is ignored. A
    // plain byte order would also put "About.html" before "index.html"; the next case is the one
    // where case alone differs.
    EXPECT_EQ(visiblePaths({ file("index.html"), file("About.html"), folder("css"), folder("assets") }), (Paths { "assets", "css", "About.html", "index.html" }));
    // The names tie once case is ignored, so the code points decide: "R" is 0x52 and "r" is 0x72.
    // Without this second step the order of such a pair would hang on the order of the input.
    EXPECT_EQ(visiblePaths({ file("readme.md"), file("README.md") }), (Paths { "README.md", "readme.md" })) << "equal names keep the code-point order";
    EXPECT_EQ(visiblePaths({ file("css/about.css") }), (Paths { "css" })) << "a folder appears without its own entry, closed";
    EXPECT_EQ(visiblePaths({ file("css/about.css") }, { "css" }), (Paths { "css", "  css/about.css" }));
    // Empty path parts are skipped, so the leading and the doubled slash add no nameless rows and
    // the row's path is the cleaned "a/b.txt". A path made of slashes alone has no parts and gives
    // no row.
    EXPECT_EQ(visiblePaths({ file("/a//b.txt") }, { "a" }), (Paths { "a", "  a/b.txt" }));
    EXPECT_EQ(visiblePaths({ file("a/b.txt/") }, { "a" }), (Paths { "a", "  a/b.txt" }));
    EXPECT_EQ(visiblePaths({ file("///") }), Paths {});
    // The file creates "a/b" before that folder's own entry arrives, and "a" is listed twice.
    // Entries for a folder that is already in the tree merge with it, so each path has one row, at
    // depths 0, 1 and 2.
    EXPECT_EQ(visiblePaths({ folder("a"), file("a/b/c.txt"), folder("a/b"), folder("a") }, { "a", "a/b" }), (Paths { "a", "  a/b", "    a/b/c.txt" }));
}

TEST(WebProjectFileTree, IconsAndStarterTexts)
{
    // The icon is looked up by extension without its dot, whereas the starter text below takes a
    // whole path and finds the extension itself.
    EXPECT_EQ(iconName("mjs"), "curlybraces");
    EXPECT_EQ(iconName("htm"), "chevron.left.slash.chevron.right");
    EXPECT_EQ(iconName("stl"), "cube");
    EXPECT_EQ(iconName(""), "doc");
    EXPECT_EQ(stubContent("notes.MD"), "# notes.MD\n");
    EXPECT_EQ(stubContent("css/about.css"), "/* css/about.css */\n");
    EXPECT_EQ(stubContent("app.js"), "// app.js\n");
    EXPECT_EQ(stubContent("data.json"), "{\n  \n}\n");
    // "mjs" shares the code icon but has no starter text, so such a file begins empty. The file
    // tree test further down relies on that when it creates "app.mjs" and reads back an empty
    // string.
    EXPECT_EQ(stubContent("app.mjs"), "");
    const auto page = stubContent("page.html");
    EXPECT_EQ(std::ranges::count(page, '\n'), 10) << "eleven lines, none after the last";
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n"));
    EXPECT_TRUE(page.ends_with("<h1>New page</h1>\n</body>\n</html>"));
}

// The creations list the program is handed.
class CardCreations final : public webdesigner::CreationsSource {
public:
    // Hands out a copy of the list, so a test changes what the program sees by editing the public
    // list directly. No callback is kept, so such a change is not announced, and remove refuses
    // every id.
    std::vector<webdesigner::CreationItem> items() const override { return list; }
    Subscription onChange(std::function<void()>) override { return {}; }
    bool remove(std::string_view) override { return false; }
    std::vector<webdesigner::CreationItem> list;
};

// The members are built in the order they stand and destroyed in reverse, and that order matters:
// the store is given the keychain, centre, queue and templates above it, the cards are given the
// store, gallery and creations, and the model comes last so that it goes away before what it was
// handed.
class WebDesignerCentreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = std::make_unique<WebDesignerWindowModel>(WebDesignerWindowSetup { .store = store,
            .settings = settings,
            .center = center,
            .control = control,
            .gatewayBaseURL = "http://127.0.0.1:4242",
            .openURL = {},
            .reveal = [this](const std::string& path) -> Expected<void> {
                // The path is noted before the refusal is looked at, so a refused call is recorded
                // as well.
                revealed.push_back(path);
                if (revealRefusal)
                    return fail(*revealRefusal);
                return {};
            },
            .firstShown = {},
            .cards = &cards });
    }
    // Makes a project whose index.html is exactly the given text and selects it in a started
    // window. The page is written straight to disk, past the store, and the queue is drained
    // before the model starts, so that work queued by the making is out of the way when a test
    // notes its reload token.
    std::string project(std::string_view page)
    {
        const auto id = store.createProject("Shop", webdesigner::WebProjectTemplate::blank).id;
        EXPECT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/index.html", page));
        queue.drain();
        model->start();
        model->select(QString::fromStdString(id));
        return id;
    }
    // A page that cannot be read comes back as a visible marker, so a failed comparison shows the
    // difference between a missing page and an empty one.
    std::string page(const std::string& id) { return store.readFile(id, "index.html").value_or("<missing>"); }
    std::string status() const { return model->publishStatus().toStdString(); }

    kiv::test::TempDir home;
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    webdesigner::TemplateSource templates;
    webdesigner::WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    webdesigner::WebGalleryService gallery { { .roots = { home.path() + "/ImageLibrary" }, .kindParents = {} } };
    CardCreations creations;
    webdesigner::CreationCards cards { { .store = store, .gallery = gallery, .creations = creations, .mainQueue = queue, .dockSettings = [] { return webdesigner::DockSettings {}; } } };
    defaults::UserDefaults settings { home.path() + "/settings.json" };
    appcontrol::KivControlRegistry registry;
    WebDesignerAppControl control { registry, center, store };
    std::vector<std::string> revealed;
    // While unset, the reveal callback succeeds; a text set here becomes the error it returns.
    std::optional<std::string> revealRefusal;
    std::unique_ptr<WebDesignerWindowModel> model;
};

TEST_F(WebDesignerCentreTest, ThePagesEditsSetTheStatusAndReloadThePreviewAsTheirOutcomeAsks)
{
    const auto id = project("<html><body><p>Fresh bread daily</p><p>Twice</p><p>Twice</p></body></html>");
    // The later expectations are offsets from this value, since starting the window and selecting
    // the project may already have moved the counter.
    const auto token = model->previewReloadToken();

    // The old text is looked up in the page's HTML and replaced by HTML, so the paragraph around
    // it survives and the new bold tag goes in as markup.
    model->editText("Fresh bread daily", "Fresh bread <b>every</b> day");
    EXPECT_EQ(status(), "Saved edit.");
    EXPECT_NE(page(id).find("<p>Fresh bread <b>every</b> day</p>"), std::string::npos);
    EXPECT_EQ(model->previewReloadToken(), token + 1);
    // The text occurs in two paragraphs, so the edit cannot tell which one is meant and changes
    // neither.
    model->editText("Twice", "Once");
    EXPECT_EQ(status(), "Edit failed: text not unique. Refine the change.");
    EXPECT_EQ(model->previewReloadToken(), token + 1) << "a failed edit leaves the page as the person left it";

    creations.list.push_back({ .id = "sunset", .title = "Sunset", .filePath = home.path() + "/ImageLibrary/sunset.png", .mediaType = "image/png" });
    creations.list.push_back({ .id = "harbour", .title = "Harbour", .filePath = home.path() + "/ImageLibrary/harbour.png", .mediaType = "image/png" });
    for (const auto& item : creations.list)
        ASSERT_TRUE(base::createDirectories(home.path() + "/ImageLibrary") && base::writeFileAtomically(item.filePath, "\x89PNG"));
    model->dropCreation("sunset");
    EXPECT_EQ(status(), "Inserted \"Sunset\" into index.html");
    // The queue has not been drained since the drop, so the store's notice is still waiting and
    // the counter stands where the edit left it.
    EXPECT_EQ(model->previewReloadToken(), token + 1) << "the store's notice reloads the preview, not the drop";
    model->dropCreation("gone");
    EXPECT_EQ(status(), "Drop failed: creation no longer in store");
    model->removeCreation("sunset");
    EXPECT_EQ(status(), "Removed creation");
    // Unlike a drop, a removal moves the counter itself, at once and with the queue still
    // undrained.
    EXPECT_EQ(model->previewReloadToken(), token + 2);

    model->dropCreation("sunset");
    // With one creation already dropped, the next is reported as joining the showroom, where the
    // first was reported as inserted into the page.
    model->dropCreation("harbour");
    EXPECT_EQ(status(), "Added \"Harbour\" to showroom");
    const auto before = model->previewReloadToken();
    model->reorderCreations({ "harbour", "sunset" });
    EXPECT_EQ(status(), "Reordered");
    // A reorder reports its success without touching the counter, so the preview is not reloaded.
    EXPECT_EQ(model->previewReloadToken(), before);

    // The project went away behind the window's back.
    ASSERT_TRUE(store.deleteProject(id));
    model->removeCreation("harbour");
    EXPECT_EQ(status(), "Remove failed");
    EXPECT_EQ(model->previewReloadToken(), before + 1) << "the page shows again what the file holds";
}

// Its own suite: the editor's profile starts the web engine in this process.
class WebDesignerEditorTest : public WebDesignerCentreTest { };

// Follows one editor through two projects. A load waits for the page's "ready" and uses the file
// chosen last, and a save is judged by the project and path it carries, not by what the editor
// shows when it arrives.
TEST_F(WebDesignerEditorTest, TheEditorLoadsTheLastFileChosenOnceReadyAndSavesOnlyWhereItLoaded)
{
    const auto a = project("<p>A</p>");
    ASSERT_TRUE(store.writeFile(a, "css/styles.css", "body { color: red; }\n"));
    // Written past the store, because the lone byte 0xe9 is Latin-1 and not valid UTF-8. It is the
    // file the editor must fail to open at the end.
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(a) + "/latin1.txt", "caf\xe9"));
    WebCodeEditorController editor;
    QSignalSpy scripts(&editor, &WebCodeEditorController::scriptRequested);
    editor.setWindow(model.get());
    editor.setProjectID(QString::fromStdString(a));
    editor.setFilePath("index.html");
    editor.setFilePath("css/styles.css");
    EXPECT_EQ(scripts.count(), 0) << "nothing reaches the page before it is ready";
    editor.receive("ready", "{}", true);
    // Two files were chosen before the page was ready, yet one script is sent, for the second of
    // them.
    ASSERT_EQ(scripts.count(), 1);
    EXPECT_EQ(scripts.takeFirst().at(0).toString().toStdString(),
        R"(window.kivLoad && window.kivLoad({"content":"body { color: red; }\n","language":"css","path":"css/styles.css","projectID":")" + a + R"("});)");
    editor.setFilePath("css/styles.css");
    EXPECT_EQ(scripts.count(), 0) << "the same file again sends nothing";

    // The second blank project is read at the same path, so a save that landed in the project now
    // shown, instead of the one it names, would change this text.
    const auto b = store.createProject("Other", webdesigner::WebProjectTemplate::blank).id;
    const auto blankStyles = store.readFile(b, "css/styles.css");
    editor.receive("save", json { { "projectID", a }, { "path", "css/styles.css" }, { "content", "p { }\n" } }.dump(), true);
    editor.setProjectID(QString::fromStdString(b));
    editor.setFilePath("index.html");
    editor.receive("save", json { { "projectID", a }, { "path", "css/styles.css" }, { "content", "p { margin: 0; }\n" } }.dump(), true);
    EXPECT_EQ(store.readFile(a, "css/styles.css"), "p { margin: 0; }\n") << "a save begun in A and delivered after the switch goes to A";
    EXPECT_EQ(store.readFile(b, "css/styles.css"), blankStyles);
    // These three saves name a path not loaded in that project, an empty path and no project. None
    // may be written, which is why the count of saves stays at the two that went to the first
    // project.
    editor.receive("save", json { { "projectID", b }, { "path", "secret.txt" }, { "content", "x" } }.dump(), true);
    editor.receive("save", json { { "projectID", a }, { "path", "" }, { "content", "x" } }.dump(), true);
    editor.receive("save", json { { "path", "index.html" }, { "content", "x" } }.dump(), true);
    EXPECT_EQ(store.readFile(b, "secret.txt"), std::nullopt) << "a file this editor never loaded is not written";
    EXPECT_EQ(editor.saves(), 2);

    scripts.clear();
    editor.setProjectID(QString::fromStdString(a));
    editor.setFilePath("latin1.txt");
    ASSERT_FALSE(scripts.isEmpty());
    // The last script is the one that counts, since changing the project may send one of its own
    // before the file is chosen. Clearing the page keeps the previous file's text from standing
    // under the new name.
    EXPECT_EQ(scripts.takeLast().at(0).toString().toStdString(), kEditorClearCall);
    EXPECT_TRUE(editor.unreadable());
    // The cleared page holds empty text. Were this save accepted, it would replace the file's four
    // bytes with nothing.
    editor.receive("save", json { { "projectID", a }, { "path", "latin1.txt" }, { "content", "" } }.dump(), true);
    EXPECT_EQ(base::readFile(store.projectDir(a) + "/latin1.txt"), "caf\xe9") << "opening a file the store cannot read costs nothing";
}

TEST_F(WebDesignerCentreTest, TheFileTreeMakesDeletesAndFollowsItsProject)
{
    const auto id = project("<h1>Home</h1>");
    ProjectFileTreeModel tree;
    tree.setWindow(model.get());
    tree.setProjectID(QString::fromStdString(id));
    // Copies the paths out of the model afresh at each call, so a list taken earlier does not
    // follow later changes.
    auto paths = [&] {
        std::vector<std::string> listed;
        for (const auto& row : tree.rows())
            listed.push_back(row.fullPath);
        return listed;
    };
    auto listed = paths();
    ASSERT_NE(std::ranges::find(listed, "index.html"), listed.end());

    // The typed path is trimmed, and an empty return means success; anything else is the sentence
    // to show.
    EXPECT_EQ(tree.createFile("  app.mjs \n"), "");
    EXPECT_EQ(model->selectedFilePath(), "app.mjs");
    EXPECT_EQ(store.readFile(id, "app.mjs"), "");
    // Finds the row by its full path through a projection. The distance from the start of the rows
    // is the model index used below, so the rows must not change in between.
    const auto row = std::ranges::find(tree.rows(), std::string("app.mjs"), &FlatRow::fullPath);
    ASSERT_NE(row, tree.rows().end());
    EXPECT_EQ(tree.data(tree.index(static_cast<int>(row - tree.rows().begin())), ProjectFileTreeModel::IconRole).toString(), "curlybraces");
    EXPECT_TRUE(tree.data(tree.index(static_cast<int>(row - tree.rows().begin())), ProjectFileTreeModel::SelectedRole).toBool());

    // An existing file is not overwritten but selected, as the check of the selection below shows.
    // That check stands after two more refused names, so it also shows that these leave the
    // selection alone.
    EXPECT_EQ(tree.createFile("index.html"), "A file with that name exists.");
    EXPECT_EQ(page(id), "<h1>Home</h1>");

    // Create with nothing typed, or a path that names no file, says why
    // nothing was made.
    EXPECT_EQ(tree.createFile("  "), "Type the new file's path in the project, such as pages/contact.html.");
    EXPECT_EQ(tree.createFile("/"), "Couldn't create /: \"/\" names no file inside the project.");
    EXPECT_EQ(model->selectedFilePath(), "index.html") << "the existing file is selected instead";

    tree.deleteFile("app.mjs");
    EXPECT_EQ(model->selectedFilePath(), "index.html") << "deleting another file keeps the selection";
    tree.deleteFile("index.html");
    // Deleting the selected file empties the selection, so the window does not go on pointing at a
    // path that is gone.
    EXPECT_EQ(model->selectedFilePath(), std::nullopt);
    listed = paths();
    EXPECT_EQ(std::ranges::find(listed, "index.html"), listed.end());

    // A change the store announces for its project reloads it.
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/late.txt", "late"));
    store.announceChange(id);
    queue.drain();
    // The list is read again on each try, because the rows may arrive some time after the notice
    // has been delivered.
    ASSERT_TRUE(waitFor([&] {
        listed = paths();
        return std::ranges::find(listed, "late.txt") != listed.end();
    }));

    tree.reveal("css/theme.css");
    // The tree's path is relative to the project; the window passes on the full path on disk. A
    // reveal that works leaves the status line empty.
    EXPECT_EQ(revealed, (std::vector<std::string> { store.projectsDir() + "/" + id + "/css/theme.css" }));
    EXPECT_EQ(status(), "");
    // A folder nothing could show says why on the window's status line.
    revealRefusal = "No program could open " + store.projectsDir() + "/" + id + "/css. Open it yourself.";
    tree.reveal("css/theme.css");
    EXPECT_EQ(status(), *revealRefusal);
}

TEST_F(WebDesignerEditorTest, WithoutItsLibraryTheEditorPageSaysSoAndNeverReportsReady)
{
    project("<p>A</p>");
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kiv.WebDesigner.Web\nWebCodeEditorPane { width: 640; height: 480 }", QUrl());
    std::unique_ptr<QQuickItem> pane(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(pane) << component.errorString().toStdString();
    QQuickWindow shown;
    shown.resize(640, 480);
    pane->setParentItem(shown.contentItem());
    shown.show();
    auto* editor = qobject_cast<WebCodeEditorController*>(pane->property("controller").value<QObject*>());
    ASSERT_TRUE(editor);
    // The missing folder is set before the pane gets its model and file, so the library is already
    // out of reach when there is something to show.
    editor->setLibraryRoot(QString::fromStdString(home.path() + "/no-editor-library"));
    pane->setProperty("model", QVariant::fromValue<QObject*>(model.get()));
    model->setSelectedFilePathText("index.html");
    QQuickItem* page = nullptr;
    // Walks the visual children, since items made inside the pane are reached through childItems.
    // The lambda is held in a std::function because it has to call itself by name.
    std::function<QQuickItem*(QQuickItem*)> editorView = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == "kiv.webdesigner.editorView")
            return item;
        for (auto* child : item->childItems())
            if (auto* found = editorView(child))
                return found;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return (page = editorView(pane.get())) != nullptr; }));
    // runJavaScript answers asynchronously and the call by name brings no result back. The script
    // therefore copies the status text into the document's title, which can be read as a property,
    // and the next tries pick it up. Until the element exists the title is empty and the wait goes
    // on.
    ASSERT_TRUE(waitFor([&] {
        QMetaObject::invokeMethod(page, "runJavaScript",
            Q_ARG(QString, "document.title = document.getElementById('status') ? document.getElementById('status').textContent : ''"));
        return page->property("title").toString() == "Couldn't load editor (offline?). Files can still be edited via the agent.";
    })) << page->property("title").toString().toStdString();
    // Asked after the message is on the page, so the editor had its chance to report and did not;
    // loads that wait for "ready" stay unsent.
    EXPECT_FALSE(editor->ready());
}

} // namespace centre
} // namespace
} // namespace kiv::desktop::test
