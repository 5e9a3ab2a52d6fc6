// The web designer's inspector over real parts: the thumbnail cache on
// real picture files, the stylesheet rows over a real project store with
// its change notices, and the cards' flags and deploy facts beside the
// window's model.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"
#include "WebDesignerTestSupport.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivKeychain/FileKeychain.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivBase/MainQueue.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/Gallery/CreationCards.h"
#include "KivWebDesigner/Gallery/WebGalleryService.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/Inspector/KivThumbnailCache.h"
#include "KivWebDesignerQt/Inspector/ThumbnailImageProvider.h"
#include "KivWebDesignerQt/Inspector/WebDesignerInspector.h"
#include "KivWebDesignerQt/Panels/TemplateListModel.h"
#include "KivWebDesignerQt/Inspector/IdentityCardModel.h"
#include "KivWebDesignerQt/Inspector/PropertiesCardModel.h"
#include "KivWebDesignerQt/WebDesignerAppControl.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"
#include "KivTheme/Theme.h"
#include "KivTestSupport/TempDir.h"

#include <QImage>
#include <QSignalSpy>
#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

using webdesigner::views::KivThumbnailCache;
using webdesigner::views::StylesheetListModel;
using webdesigner::views::WebDesignerInspector;

// Saves a square PNG of one solid colour. RGB32 carries no alpha and PNG loses nothing, so a pixel
// read back compares equal to the colour written. The assertion ends only this helper, not the
// test that calls it.
void writePicture(const std::string& path, int side, QColor colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

// Sets the file's time to an exact stamp, so a test decides what the cache sees instead of
// sleeping until the clock has moved on. This overload throws when the time cannot be set, which
// fails the test.
void setModified(const std::string& path, std::filesystem::file_time_type stamp)
{
    std::filesystem::last_write_time(path, stamp);
}

// The file's bytes and its time are changed separately, so the cache's answer shows which of the
// two it goes by. Red stays while the time is unchanged, although the file already holds blue.
TEST(KivThumbnailCache, AFileIsDecodedAgainOnlyWhenItsModificationTimeChanges)
{
    kiv::test::TempDir dir;
    const auto path = dir.file("sunset.png");
    writePicture(path, 40, Qt::red);
    const auto stamp = std::filesystem::last_write_time(path);
    KivThumbnailCache cache;
    const auto qpath = QString::fromStdString(path);
    // The result can be empty, so it is asserted once before the lines below dereference it.
    ASSERT_TRUE(cache.image(qpath));
    EXPECT_EQ(cache.image(qpath)->pixelColor(0, 0), QColor(Qt::red));

    writePicture(path, 40, Qt::blue);
    // Writing the blue picture moved the file's time on. Putting the first stamp back makes the
    // file look untouched, with new contents behind an old time.
    setModified(path, stamp);
    EXPECT_EQ(cache.image(qpath)->pixelColor(0, 0), QColor(Qt::red)) << "the same time keeps the old picture";
    // Five seconds is a step that a file system with coarse time stamps still records as a change.
    setModified(path, stamp + std::chrono::seconds(5));
    EXPECT_EQ(cache.image(qpath)->pixelColor(0, 0), QColor(Qt::blue)) << "a newer time decodes again";
    // Two decodes, one entry: the blue picture took the place of the red one under the same path,
    // so a file saved over and over does not grow the cache.
    EXPECT_EQ(cache.entryCount(), 1U);

    // Two texts for one file are two entries.
    ASSERT_TRUE(cache.image(QString::fromStdString(dir.path() + "/./sunset.png")));
    EXPECT_EQ(cache.entryCount(), 2U);
}

TEST(KivThumbnailCache, MissingAndNonPictureFilesGiveNothingAndStoreNothing)
{
    kiv::test::TempDir dir;
    // The name ends in .png but the bytes are text, so this file exists and has a modification
    // time, and only the decoding can turn it down.
    ASSERT_TRUE(base::writeFileAtomically(dir.file("notes.png"), "not a picture at all"));
    KivThumbnailCache cache;
    for (const auto& path : { dir.file("missing.png"), dir.file("notes.png") }) {
        EXPECT_FALSE(cache.image(QString::fromStdString(path))) << path;
        // The second ask meets whatever the first one left behind. A failure must be neither
        // stored nor later answered as a picture.
        EXPECT_FALSE(cache.image(QString::fromStdString(path))) << path;
    }
    EXPECT_EQ(cache.entryCount(), 0U);

    // A cached picture that is deleted later gives nothing from then on.
    const auto gone = dir.file("gone.png");
    writePicture(gone, 8, Qt::green);
    ASSERT_TRUE(cache.image(QString::fromStdString(gone)));
    std::filesystem::remove(gone);
    // The picture was held a moment ago, so an empty answer here means the file itself is looked
    // at on each call and a held entry alone is not enough.
    EXPECT_FALSE(cache.image(QString::fromStdString(gone)));
}

TEST(KivThumbnailCache, LargePicturesAreHeldAtTheirViewSizeWithinTheBudget)
{
    kiv::test::TempDir dir;
    const auto large = dir.file("large.png");
    writePicture(large, 4096, Qt::darkCyan);
    KivThumbnailCache cache;
    auto tile = cache.image(QString::fromStdString(large));
    ASSERT_TRUE(tile);
    // Asked without a side, the cache scales to 128: the 4096 pixel square comes back as 128 by
    // 128. With kPreviewSide the same file comes back as 512 by 512, so the small copy made first
    // is not handed out for the large request.
    EXPECT_EQ(tile->size(), QSize(128, 128));
    EXPECT_EQ(cache.image(QString::fromStdString(large), KivThumbnailCache::kPreviewSide)->size(), QSize(512, 512));

    // 200 previews of 1 MiB each: the least recently used make way.
    const auto one = dir.file("one.png");
    // Scaled to 512 by 512 at 4 bytes a pixel, each preview takes 1,048,576 bytes. The copies have
    // their own paths, so each is an entry of its own and the 200 together ask for 200 MiB.
    writePicture(one, 1024, Qt::yellow);
    for (int copy = 0; copy < 200; ++copy) {
        const auto path = dir.file("copy-" + std::to_string(copy) + ".png");
        std::filesystem::copy_file(one, path);
        ASSERT_TRUE(cache.image(QString::fromStdString(path), KivThumbnailCache::kPreviewSide));
        // Checked after each insertion rather than once at the end, so the cache may not pass its
        // budget even between two calls.
        ASSERT_LE(cache.heldBytes(), KivThumbnailCache::kDefaultBudgetBytes);
    }
    // The bounds allow 51 to 69 entries. Fewer would mean that far more is dropped than the budget
    // asks for, and more would mean that the previews are counted at less than their real size.
    EXPECT_GT(cache.entryCount(), 50U);
    EXPECT_LT(cache.entryCount(), 70U);
}

TEST(KivThumbnailCache, TheViewsProviderAnswersThroughTheEventLoopFromItsOwnThreads)
{
    kiv::test::TempDir dir;
    const auto path = dir.file("harbour.png");
    writePicture(path, 600, Qt::magenta);
    // Shared between the provider, which decodes on its own threads, and this test, which looks
    // into the same cache once a response has finished.
    auto cache = std::make_shared<KivThumbnailCache>();
    webdesigner::views::ThumbnailImageProvider provider(cache);
    // A thumbnail that is gone, then the creation's own file.
    const auto id = webdesigner::views::ThumbnailImageProvider::idFor({ QString::fromStdString(dir.file("gone.png")), {}, QString::fromStdString(path) });
    // The caller owns the response, so the unique pointer deletes it. It is declared before the
    // spy that watches it and therefore outlives the spy.
    std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(64, 64)));
    // The spy is connected after the request was made. That works because the signal comes through
    // the event loop, which does not run before the wait below. A signal sent inside the request
    // would be missed.
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    EXPECT_EQ(finished.count(), 0) << "the call returns before the picture is decoded";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(response->errorString().isEmpty());
    // The id named three candidates: a missing file, an empty text and the real picture. Only the
    // last leaves an entry, so candidates that fail on the way store nothing.
    EXPECT_EQ(cache->entryCount(), 1U);
    EXPECT_EQ(cache->image(QString::fromStdString(path))->size(), QSize(128, 128));

    std::unique_ptr<QQuickImageResponse> missing(
        provider.requestImageResponse(webdesigner::views::ThumbnailImageProvider::idFor({ QStringLiteral("/nowhere.png") }), QSize(512, 512)));
    QSignalSpy missed(missing.get(), &QQuickImageResponse::finished);
    // A request with no usable file must still finish, with an error text. A response that never
    // finished would leave the view waiting for good.
    ASSERT_TRUE(missed.wait(10000));
    EXPECT_FALSE(missing->errorString().isEmpty());
}

// The creations list in memory: what it holds, and whether a removal is
// confirmed.
class MemoryCreations final : public webdesigner::CreationsSource {
public:
    // Hands out a copy, so a caller can go on reading its items while the list here is replaced.
    std::vector<webdesigner::CreationItem> items() const override { return list; }
    // There is room for one listener: a later call replaces the earlier one, and ending a
    // subscription clears whichever is set. The function given to the subscription captures this
    // object, so the object has to outlive the subscriptions it hands out.
    Subscription onChange(std::function<void()> changed) override
    {
        listener = std::move(changed);
        return Subscription([this] { listener = nullptr; });
    }
    // True only when at least one item with that id was erased, so an unknown id answers false
    // just as a refused removal does. The listener is not called, so a model has to bring its own
    // rows up to date after a removal.
    bool remove(std::string_view id) override
    {
        if (!removable)
            return false;
        return std::erase_if(list, [&](const webdesigner::CreationItem& item) { return item.id == id; }) > 0;
    }
    // Replaces the whole list and then tells the listener, in that order, so a listener that reads
    // items() at once sees the new ones. Writing to the list directly changes it without a notice.
    void set(std::vector<webdesigner::CreationItem> items)
    {
        list = std::move(items);
        if (listener)
            listener();
    }

    // The order matters: the tests treat the front item as the newest, the one previewed while
    // nothing is chosen.
    std::vector<webdesigner::CreationItem> list;
    // Set to false, it makes each removal fail and leaves the list untouched, which is how a test
    // reaches the error message.
    bool removable { true };
    std::function<void()> listener;
};

// Builds an item with just the fields these tests use. Designated initialisers must follow the
// order in which the struct declares its fields, so they cannot be rearranged freely here. Without
// a thumbnail argument the path stays unset, which is not the same as an empty text.
webdesigner::CreationItem creation(std::string id, std::string title, std::string type, std::string file, std::optional<std::string> thumbnail = {})
{
    return { .id = std::move(id), .title = std::move(title), .filePath = std::move(file), .thumbnailPath = std::move(thumbnail), .mediaType = std::move(type) };
}

// The members are built in the order they are declared and destroyed in reverse. The temporary
// folder comes first because later members build their paths from it, and so it is removed last.
// The store follows the keychain, centre, queue and templates it is given, and the cards follow
// the store, gallery and creations.
class InspectorTest : public ::testing::Test {
protected:
    // Each call makes a new project, with an id of its own although the name is the same. Tests
    // that need a second project simply call it again.
    std::string project() { return store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::blank).id; }
    // Posts the store's change notice by hand, with nothing written, so a test chooses exactly
    // which project the notice names. With nullopt the user info stays null, which is a notice
    // that names no project.
    void notice(std::optional<std::string> projectID)
    {
        notify::Notification sent { std::string(webdesigner::WebDesignerStore::didChangeNotification), nullptr };
        if (projectID)
            sent.userInfo = { { "projectID", *projectID } };
        center.post(sent);
    }
    // Keeps the rows in the model's order, so comparing the result with a list checks the sorting
    // as well as the contents.
    static std::vector<std::string> paths(const StylesheetListModel& model)
    {
        std::vector<std::string> listed;
        for (const auto& row : model.rows())
            listed.push_back(row.path);
        return listed;
    }

    kiv::test::TempDir home;
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    // Work posted here waits until a test calls drain(), which lets a test look at the state
    // before and after a delivery. The list models' reloaded signals are awaited through Qt's
    // event loop instead.
    ManualMainQueue queue;
    webdesigner::TemplateSource templates;
    webdesigner::WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    defaults::UserDefaults settings { home.path() + "/settings.json" };
    MemoryCreations creations;
    webdesigner::WebGalleryService gallery { webdesigner::CreationFolders { .roots = { home.path() + "/library" }, .kindParents = {} } };
    webdesigner::CreationCards cards { { .store = store, .gallery = gallery, .creations = creations, .mainQueue = queue, .dockSettings = {} } };
};

TEST_F(InspectorTest, TheStylesheetRowsAreTheProjectsCSSFilesAndFollowItsNoticesOnly)
{
    const auto id = project();
    const auto other = project();
    ASSERT_TRUE(store.writeFile(id, "css/theme.css", "body {}"));
    ASSERT_TRUE(store.writeFile(id, "index.html", "<p>hi</p>"));
    // A folder whose name ends in .css. It must not turn up among the rows, so the extension alone
    // does not make a stylesheet.
    std::filesystem::create_directories(store.projectDir(id) + "/old.css");
    StylesheetListModel model(store, center);
    QSignalSpy reloaded(&model, &StylesheetListModel::reloaded);
    model.setProjectIDText(QString::fromStdString(id));
    // The spy's wait counts only signals that arrive while it waits. It would time out if the
    // model announced its rows inside setProjectIDText, so this also shows that the rows come
    // later, through the event loop.
    ASSERT_TRUE(reloaded.wait(5000));
    // The blank site brings css/styles.css.
    EXPECT_EQ(paths(model), (std::vector<std::string> { "css/styles.css", "css/theme.css" }));

    // Written behind its back; a notice for another project changes nothing.
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/Q.css", ""));
    // The file was written straight to disk, past the store, so no change notice went out for it.
    // If a notice for the other project caused a reload, the new file would be listed and the
    // signal would fire.
    notice(other);
    // Shows that nothing happens by waiting: it passes when no reload arrives within 600
    // milliseconds, so that time is spent on each good run.
    EXPECT_FALSE(reloaded.wait(600));
    // A burst for this project and one without a project answer once.
    notice(id);
    // A notice that names no project counts for the shown one too. It follows directly on the one
    // above, so both fall into the same reload.
    notice(std::nullopt);
    ASSERT_TRUE(reloaded.wait(5000));
    EXPECT_FALSE(reloaded.wait(500));
    // One reload for the first load and one for the burst of two notices makes two. The wait
    // before this gives a third one half a second to show itself.
    EXPECT_EQ(reloaded.count(), 2);
    // The order is by character code, not alphabetical without regard to case: a capital Q comes
    // before a small c.
    EXPECT_EQ(paths(model), (std::vector<std::string> { "Q.css", "css/styles.css", "css/theme.css" }));

    model.setProjectIDText({});
    // Clearing the project empties the rows at once, with no wait for a reload.
    EXPECT_EQ(model.count(), 0);
}

TEST_F(InspectorTest, CreatingAStylesheetWritesItsStubAndSelectsItButNeverOverwrites)
{
    const auto id = project();
    StylesheetListModel model(store, center);
    QSignalSpy selected(&model, &StylesheetListModel::selectPath);
    model.setProjectIDText(QString::fromStdString(id));
    // Spaces and a line break are trimmed before the name is judged, so this counts as no name at
    // all.
    EXPECT_FALSE(model.canCreate(QStringLiteral("  \n ")));

    model.create(QStringLiteral(" about "));
    ASSERT_TRUE(selected.wait(5000));
    // The outer spaces go and the missing extension is added, so " about " becomes about.css.
    // takeFirst also empties the spy, so each later check sees only its own signal.
    EXPECT_EQ(selected.takeFirst().at(0).toString(), QStringLiteral("about.css"));
    EXPECT_EQ(store.readFile(id, "about.css"), "/* about.css */\n");
    const auto listed = paths(model);
    // Read before the event loop runs again, so the row must already have been there when the
    // signal was sent. A view that is told to select a path it does not list yet would have
    // nothing to mark.
    EXPECT_NE(std::ranges::find(listed, "about.css"), listed.end()) << "listed before it is selected";

    model.create(QStringLiteral("styles/main.less"));
    ASSERT_TRUE(selected.wait(5000));
    // Another extension is kept and .css is put after it, so styles/main.less turns into
    // styles/main.less.css. The folder in front stays part of the path.
    EXPECT_EQ(selected.takeFirst().at(0).toString(), QStringLiteral("styles/main.less.css"));

    // Other contents than the stub are put in place, so that writing the stub a second time would
    // show.
    ASSERT_TRUE(store.writeFile(id, "about.css", "h1 { color: teal }"));
    model.create(QStringLiteral("about"));
    // Checked without a wait: for a name that is already taken the model selects the existing file
    // inside the call, whereas a new file's signal arrives later.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.takeFirst().at(0).toString(), QStringLiteral("about.css"));
    EXPECT_EQ(model.message(), QStringLiteral("A file with that name exists."));
    EXPECT_EQ(store.readFile(id, "about.css"), "h1 { color: teal }");

    model.create(QStringLiteral("../outside"));
    EXPECT_FALSE(model.message().isEmpty());
    // A project's folder lies directly below projects, so one step up from it would end at this
    // path. The name has to be refused with a message and nothing may be written there.
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/projects/outside.css"));
}

TEST_F(InspectorTest, CardFlagsAreStoredAndTheLiveFactsComeFromTheSelectedProject)
{
    appcontrol::KivControlRegistry registry;
    webdesigner::views::WebDesignerAppControl control { registry, center, store };
    std::vector<std::string> opened;
    webdesigner::views::WebDesignerWindowModel window({ .store = store,
        .settings = settings,
        .center = center,
        .control = control,
        .gatewayBaseURL = "http://127.0.0.1:4242",
        .openURL = {},
        .reveal = {},
        .firstShown = {} });
    webdesigner::WebTemplateStore templateStore({ .templatesDir = home.path() + "/templates", .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} });
    WebDesignerInspector inspector({ .window = window,
        .store = store,
        .templates = templateStore,
        .settings = settings,
        .center = center,
        .creations = creations,
        .cards = cards,
        .openURL = [&](const std::string& url) -> kiv::Expected<void> { opened.push_back(url); return {}; },
        .appAvailable = {},
        .activateApp = {} });
    const auto flags = inspector.expanded();
    // Nothing is stored yet, so these are the defaults: the files and creations cards start open
    // and the css card closed.
    EXPECT_TRUE(flags.value("files").toBool());
    EXPECT_FALSE(flags.value("css").toBool());
    EXPECT_TRUE(flags.value("creations").toBool());
    inspector.setExpanded(QStringLiteral("css"), true);
    // The change goes to the settings under a key made of a common prefix and the card's name, and
    // the flags read below already reflect it.
    EXPECT_EQ(settings.boolForKey("kiv.webdesigner.expand.css"), true);
    EXPECT_TRUE(inspector.expanded().value("css").toBool());

    const auto id = project();
    window.start();
    window.select(QString::fromStdString(id));
    EXPECT_FALSE(inspector.deployed());

    // Each row gives the stored address, whether it counts as deployed, the label shown and
    // whether it can be opened. The ftp address has a host and so counts as deployed with the
    // label files.example.com, but it is no link. The text that is no address counts as not
    // deployed.
    const std::tuple<std::string, bool, std::string, bool> records[] = {
        { "https://www.example.com/x", true, "www.example.com", true },
        { "ftp://files.example.com/site", true, "files.example.com", false },
        { "not a url", false, "", false },
    };
    for (const auto& [url, deployed, label, link] : records) {
        // The init capture copies the address into the lambda by name, since some compilers do not
        // accept a structured binding captured by reference.
        ASSERT_TRUE(store.updateProject(id, [&, url = url](webdesigner::WebProject& record) {
            record.meta.lastDeployURL = url;
            record.meta.lastDeployAt = time::fromUnixSeconds(1'700'000'000, "lastDeployAt").value();
        }));
        // The window goes on with the record it already holds until it reloads, and the inspector
        // takes its live facts from the window's selection.
        window.reload();
        EXPECT_EQ(inspector.deployed(), deployed) << url;
        EXPECT_EQ(inspector.liveLabel().toStdString(), label) << url;
        EXPECT_EQ(inspector.liveIsLink(), link) << url;
        // All three rows store the same deploy time. The text is still empty for the last one, so
        // a time without a usable address is not shown as a deploy.
        EXPECT_EQ(inspector.lastDeploy().isEmpty(), !deployed) << url;
        inspector.openLive();
    }
    // openLive ran once for each row, yet only the https address arrived here. For the ftp address
    // and the plain text the call does nothing.
    EXPECT_EQ(opened, (std::vector<std::string> { "https://www.example.com/x" }));
}

TEST_F(InspectorTest, TheCreationsPreviewTheChoiceElseTheNewestAndLoseAChoiceThatLeaves)
{
    using webdesigner::views::CreationListModel;
    std::vector<std::string> activated;
    // Only the halftone app counts as present, so of the two items with an editor one can be
    // opened and the other cannot. Activations are recorded in a list instead of starting
    // anything.
    CreationListModel model({ .creations = creations,
        .appAvailable = [](const std::string& id) { return id == "ai.qavo.apps.halftone"; },
        .activateApp = [&](const std::string& id) { activated.push_back(id); } });
    EXPECT_EQ(model.count(), 0);
    EXPECT_FALSE(model.hasPreview());

    const auto picture = home.file("sunset.png");
    writePicture(picture, 32, Qt::red);
    // The sunset's thumbnail path names a file that was never made, which leaves the picture
    // itself as the fallback. The other files do not exist either, since the rows take their
    // symbol, kind and editor from the media type.
    creations.set({ creation("sunset", "Sunset", "image/png", picture, home.file("deleted-thumb.png")),
        creation("song", "Song", "audio/mpeg", home.file("song.mp3")), creation("boat", "Boat", "model/gltf-binary", home.file("boat.glb")),
        creation("dots", "Dots", "model/kiv-halftone", home.file("dots")), creation("trace", "Trace", "model/kiv-trace", home.file("trace")) });
    // The source calls its listener inside set(), and the model takes over the new items there, so
    // no wait is needed.
    ASSERT_EQ(model.count(), 5);
    EXPECT_EQ(model.previewID(), QStringLiteral("sunset")) << "the newest, with nothing chosen";
    EXPECT_TRUE(model.selectedIDText().isEmpty());

    // Reads one role of one row through the model interface, the same way a view's delegate gets
    // its data.
    auto role = [&](int row, int which) { return model.index(row, 0).data(which); };
    EXPECT_EQ(role(1, CreationListModel::GlyphRole).toString(), QStringLiteral("music.note"));
    EXPECT_EQ(role(1, CreationListModel::KindRole).toString(), QStringLiteral("audio"));
    EXPECT_TRUE(role(1, CreationListModel::PictureRole).toString().isEmpty()) << "a song without thumbnail draws its symbol";
    EXPECT_EQ(role(2, CreationListModel::GlyphRole).toString(), QStringLiteral("cube"));
    EXPECT_EQ(role(2, CreationListModel::KindRole).toString(), QStringLiteral("3D"));
    EXPECT_EQ(role(0, CreationListModel::DragTextRole).toString(), QStringLiteral("kiv-creation:sunset"));
    EXPECT_EQ(role(3, CreationListModel::EditorLabelRole).toString(), QStringLiteral("Edit in Divezode"));
    EXPECT_TRUE(role(3, CreationListModel::EditorAvailableRole).toBool());
    EXPECT_FALSE(role(4, CreationListModel::EditorAvailableRole).toBool()) << "its app is not registered";
    // Does nothing because its app is not available. The check below would list a second id if the
    // model left that decision to its caller.
    model.openEditor(QStringLiteral("trace"));
    model.openEditor(QStringLiteral("dots"));
    EXPECT_EQ(activated, (std::vector<std::string> { "ai.qavo.apps.halftone" }));

    // A picture whose thumbnail is gone loads from its own file.
    const auto url = role(0, CreationListModel::PictureRole).toString();
    ASSERT_TRUE(url.startsWith(QStringLiteral("image://kivthumb/")));
    const auto paths = webdesigner::views::ThumbnailImageProvider::pathsOf(url.mid(17));
    // The thumbnail comes first and the creation's own file second. The order is the rule, because
    // the provider takes the first one that gives a picture.
    EXPECT_EQ(paths, (std::vector<QString> { QString::fromStdString(home.file("deleted-thumb.png")), QString::fromStdString(picture) }));
    KivThumbnailCache cache;
    EXPECT_FALSE(cache.image(paths[0]));
    EXPECT_TRUE(cache.image(paths[1]));

    model.select(QStringLiteral("boat"));
    EXPECT_EQ(model.previewID(), QStringLiteral("boat"));
    EXPECT_EQ(model.selectedIDText(), QStringLiteral("boat"));
    EXPECT_TRUE(model.remove(QStringLiteral("boat")));
    EXPECT_TRUE(model.selectedIDText().isEmpty());
    // Removing the chosen item clears the choice, and the preview falls back to the front of the
    // list as it did before anything was chosen.
    EXPECT_EQ(model.previewID(), QStringLiteral("sunset"));
    EXPECT_EQ(model.count(), 4);

    creations.removable = false;
    EXPECT_FALSE(model.remove(QStringLiteral("song")));
    // The message names the item by its title, not by the id it was asked to remove, and the
    // failed removal leaves the rows as they were.
    EXPECT_EQ(model.message(), QStringLiteral("Couldn't remove \"Song\"."));
    EXPECT_EQ(model.count(), 4);
}

TEST_F(InspectorTest, TheTemplatesListLoadsWhenShownAndFollowsImportsWhileOpen)
{
    webdesigner::WebTemplateStore templateStore(
        { .templatesDir = home.path() + "/templates", .homeDirectory = home.path(), .center = center, .mainQueue = queue, .session = {} });
    webdesigner::views::TemplateListModel model(templateStore, center);
    QSignalSpy reloaded(&model, &webdesigner::views::TemplateListModel::reloaded);
    // Building the model reads nothing. The templates are loaded on the first setActive(true), so
    // a list that is never opened costs nothing.
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.count(), 0);
    model.setActive(true);
    ASSERT_TRUE(reloaded.wait(5000));
    EXPECT_EQ(model.count(), 9);
    using Role = webdesigner::views::TemplateListModel::Role;
    EXPECT_EQ(model.index(0, 0).data(Role::SymbolRole).toString(), QStringLiteral("doc.text.fill"));
    EXPECT_EQ(model.index(0, 0).data(Role::BadgeRole).toString(), QStringLiteral("Built-in"));

    ASSERT_TRUE(base::writeFileAtomically(home.file("menu.html"), "<html><body><h1>Menu</h1></body></html>"));
    model.importFrom(QUrl::fromLocalFile(QString::fromStdString(home.file("menu.html"))));
    EXPECT_TRUE(model.message().isEmpty()) << model.message().toStdString();
    // The template store was given the manual queue, so whatever the import posts there runs only
    // now. The wait after it covers the model's own reload, which goes through the event loop.
    queue.drain();
    ASSERT_TRUE(reloaded.wait(5000));
    EXPECT_EQ(model.count(), 10);
    // The imported template comes after the nine built-in ones, at index 9, and is told apart by
    // its symbol and badge.
    EXPECT_EQ(model.index(9, 0).data(Role::SymbolRole).toString(), QStringLiteral("tray.and.arrow.down"));
    EXPECT_EQ(model.index(9, 0).data(Role::BadgeRole).toString(), QStringLiteral("import"));
}

TEST_F(InspectorTest, TheFontsCardStoresOnlyTheFamiliesAndTheDockCardItsSettings)
{
    appcontrol::KivControlRegistry registry;
    webdesigner::views::WebDesignerAppControl control { registry, center, store };
    webdesigner::views::WebDesignerWindowModel window({ .store = store, .settings = settings, .center = center, .control = control,
        .gatewayBaseURL = "http://127.0.0.1:4242", .openURL = {}, .reveal = {}, .firstShown = {} });
    webdesigner::views::FontsCardModel fonts(window, store);
    EXPECT_FALSE(fonts.hasProject());
    // The card hands its lists out as plain objects, so they are cast to the model interface
    // before their rows can be read.
    auto* bodies = qobject_cast<QAbstractItemModel*>(fonts.bodyFonts());
    auto* headings = qobject_cast<QAbstractItemModel*>(fonts.headingFonts());
    for (auto* list : { bodies, headings }) {
        EXPECT_EQ(list->index(0, 0).data(webdesigner::views::FontChoiceListModel::LabelRole).toString(), QStringLiteral("Default"));
        for (const auto* family : { "Lora", "Merriweather", "Source Serif Pro", "Inter", "system-ui" })
            EXPECT_GE(qobject_cast<webdesigner::views::FontChoiceListModel*>(list)->rowOf(QString::fromLatin1(family)), 0) << family;
    }

    const auto id = project();
    window.start();
    window.select(QString::fromStdString(id));
    ASSERT_TRUE(fonts.hasProject());
    // Published meanwhile: a card saving its fonts keeps the deploy record.
    ASSERT_TRUE(store.updateProject(id, [](webdesigner::WebProject& record) { record.meta.lastDeployURL = "https://rosa.pages.dev"; }));
    // The window was not reloaded after the update above, so its copy has no deploy address. If
    // the card saved that whole copy, the address would be lost. It has to change just the font in
    // the stored record.
    fonts.setHeading(QStringLiteral("Inter"));
    fonts.setBody(QStringLiteral("Lora"));
    auto sheet = store.readFile(id, "css/theme.css").value_or("");
    EXPECT_NE(sheet.find("--heading-font: Inter"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("--body-font: Lora"), std::string::npos) << sheet;
    EXPECT_EQ(store.getProject(id)->meta.lastDeployURL, "https://rosa.pages.dev");
    // An empty family stands for the default. Its declaration then disappears from the stylesheet
    // instead of staying there with an empty value.
    fonts.setBody({});
    sheet = store.readFile(id, "css/theme.css").value_or("");
    EXPECT_EQ(sheet.find("--body-font"), std::string::npos) << sheet;
    EXPECT_EQ(store.getProject(id)->meta.bodyFont, "");

    std::vector<std::string> refreshed;
    std::optional<std::string> selected;
    // The project is asked for through a function at each change, so assigning the variable later
    // is enough to switch from storing only to storing and refreshing.
    webdesigner::views::DockSettingsModel dock(settings, [&] { return selected; }, [&](const std::string& project) { refreshed.push_back(project); });
    // The defaults with nothing stored. The last figure is the largest size divided by the
    // smallest: 132 / 33 = 4.0.
    EXPECT_EQ(dock.summary(), QString::fromUtf8("33 \u2192 132 px \u00b7 4.0\u00d7"));
    dock.setMinSize(200);
    // A minimum of 200 lies above the maximum of 132, so the maximum is lifted along with it. Both
    // are then 200 and the factor is 1.0. The lifted maximum is stored too.
    EXPECT_EQ(dock.summary(), QString::fromUtf8("200 \u2192 200 px \u00b7 1.0\u00d7"));
    EXPECT_EQ(settings.doubleForKey("kiv.webdesigner.thumbMaxSize"), 200);
    EXPECT_TRUE(refreshed.empty()) << "no project: only stored";
    dock.setMinSize(12);
    EXPECT_EQ(dock.maxLowerBound(), 24);
    EXPECT_EQ(dock.maxSize(), 200) << "lowering the minimum leaves the maximum";
    selected = id;
    dock.setMagnify(false);
    dock.reset();
    EXPECT_FALSE(dock.magnify()) << "reset keeps the switch";
    EXPECT_EQ(dock.summary(), QString::fromUtf8("33 \u2192 132 px \u00b7 4.0\u00d7"));
    // Two changes were made while a project was selected, the switch and the reset, and each
    // refreshed it once. A reset that refreshed separately for each size would add more entries.
    EXPECT_EQ(refreshed, (std::vector<std::string> { id, id }));
}

TEST_F(InspectorTest, ThePropertiesCardSavesTrimmedColoursOnCommitAndTheScaleOnceItRests)
{
    appcontrol::KivControlRegistry registry;
    webdesigner::views::WebDesignerAppControl control { registry, center, store };
    webdesigner::views::WebDesignerWindowModel window({ .store = store, .settings = settings, .center = center, .control = control,
        .gatewayBaseURL = "http://127.0.0.1:4242", .openURL = {}, .reveal = {}, .firstShown = {} });
    using webdesigner::views::PropertiesCardModel;
    PropertiesCardModel card(window, store);
    const auto id = project();
    ASSERT_TRUE(base::createDirectories(store.projectDir(id) + "/assets/gallery"));
    // Written before the project is selected, so that the card finds it. The kind is spelled with
    // a capital letter and still counts as a halftone card.
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/assets/gallery/cards.json", R"([{"kind":"image"},{"kind":"Halftone"}])"));
    ASSERT_TRUE(store.updateProject(id, [](webdesigner::WebProject& record) { record.meta.halftoneScale = 0; }));
    window.start();
    window.select(QString::fromStdString(id));
    ASSERT_TRUE(card.hasProject());
    EXPECT_TRUE(card.hasHalftoneCards());
    // The stored scale of 0 stands for not set and is shown as 1.00, not as zero.
    EXPECT_EQ(card.halftoneScaleText(), QString::fromUtf8("1.00\u00d7"));

    card.setBackground(QStringLiteral(" #FFF "));
    EXPECT_EQ(store.getProject(id)->meta.backgroundColor, "") << "typing saves nothing";
    // The swatch follows the field while it still holds the outer spaces, so it can show white
    // before anything is trimmed or saved.
    EXPECT_EQ(PropertiesCardModel::swatchColor(card.background()), QColor(Qt::white));
    // The automatic text colour contrasts with the background: near black on white here, and a
    // light grey for the red further down.
    EXPECT_EQ(card.autoText(), QStringLiteral("#0a0a0a"));
    card.commitBackground();
    // The commit trims the spaces but keeps the spelling, so #FFF is neither turned into small
    // letters nor written out to six digits.
    EXPECT_EQ(store.getProject(id)->meta.backgroundColor, "#FFF");
    EXPECT_TRUE(PropertiesCardModel::sameColour(QStringLiteral("#FFFFFF"), QStringLiteral("#ffffff")));

    card.setBackground(QStringLiteral("red"));
    card.commitBackground();
    EXPECT_EQ(store.getProject(id)->meta.backgroundColor, "red");
    EXPECT_EQ(card.autoText(), QStringLiteral("#f4f4f4"));
    // An exact comparison works here: QColor keeps alpha in 16 bits, and 0.4 times 65535 is
    // exactly 26214, so no rounding gets in.
    EXPECT_EQ(PropertiesCardModel::swatchColor(QStringLiteral("red")).alphaF(), 0.4f);

    // Stored as typed, but the stylesheet never takes text that ends its rule.
    card.setBackground(QStringLiteral("#000;}</style>"));
    // The error shows while the text is only typed, before any commit.
    EXPECT_EQ(card.backgroundError(), QStringLiteral("Not a CSS colour."));
    card.commitBackground();
    EXPECT_EQ(store.readFile(id, "css/theme.css").value_or("").find("</style>"), std::string::npos);

    // Twenty steps of the slider save once, after it rests.
    int saves = 0;
    // The returned subscription is kept in a variable for the whole test, since the observer has
    // to stay connected while the saves are counted.
    auto counting = center.addObserver(std::string(webdesigner::WebDesignerStore::didChangeNotification), [&](const notify::Notification&) { ++saves; });
    queue.drain();
    // The commits above may still have notices waiting in the queue. They are delivered first and
    // the count is then set back, so only the slider's saves are counted.
    saves = 0;
    // The steps run from 1.05 to 2.00, since 1.0 + 20 * 0.05 = 2.0, and the value saved must be
    // that last one. They follow each other with no pause, so the slider has not come to rest in
    // between.
    for (int step = 1; step <= 20; ++step)
        card.setHalftoneScale(1.0 + step * 0.05);
    queue.drain();
    // Even with the queue emptied nothing is saved yet, so the delay is not simply a posted task
    // but waits for time to pass.
    EXPECT_EQ(saves, 0);
    // The queue is drained on each round because the save's notice may wait there, while the
    // waiting itself lets the delay run out.
    ASSERT_TRUE(waitFor([&] {
        queue.drain();
        return saves > 0;
    }));
    EXPECT_EQ(saves, 1);
    EXPECT_DOUBLE_EQ(store.getProject(id)->meta.halftoneScale, 2.0);
}

// Whether any file below `folder`, outside `except`, holds `needle`.
bool anyFileHolds(const std::string& folder, const std::string& except, const std::string& needle)
{
    // Walks all levels below the folder. The excluded part is compared as the beginning of the
    // path's text, so it has to be spelled the way the walk spells it. Here both are built from
    // the same folder path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().string().starts_with(except))
            continue;
        // A file that cannot be read counts as empty and so does not match.
        if (base::readFile(entry.path().string()).value_or("").find(needle) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(InspectorTest, TheIdentityCardSavesOnlyOnCommitAndNeverUndoesAnotherSave)
{
    appcontrol::KivControlRegistry registry;
    webdesigner::views::WebDesignerAppControl control { registry, center, store };
    webdesigner::views::WebDesignerWindowModel window({ .store = store, .settings = settings, .center = center, .control = control,
        .gatewayBaseURL = "http://127.0.0.1:4242", .openURL = {}, .reveal = {}, .firstShown = {} });
    webdesigner::views::IdentityCardModel card(window, store);
    const auto id = project();
    const auto other = store.createProject("Second Site", webdesigner::WebProjectTemplate::blank).id;
    window.start();
    window.select(QString::fromStdString(id));
    ASSERT_TRUE(card.hasProject());
    EXPECT_EQ(card.name(), QStringLiteral("Rosa's Bakery"));
    int saves = 0;
    auto counting = center.addObserver(std::string(webdesigner::WebDesignerStore::didChangeNotification), [&](const notify::Notification&) { ++saves; });
    // Brings the window up to date: the first drain delivers waiting notices, the reload hands the
    // card the stored record anew, and the second drain delivers whatever the reload posted.
    auto settle = [&] {
        queue.drain();
        window.reload();
        queue.drain();
    };
    settle();
    saves = 0;

    // Blank and unchanged names make no call; a new one is stored trimmed.
    for (const auto* typed : { "   ", "  Rosa's Bakery \n" }) {
        // Once trimmed, the first text is empty and the second equals the stored name, so neither
        // is worth a save.
        card.setName(QString::fromUtf8(typed));
        card.commitName();
    }
    queue.drain();
    EXPECT_EQ(saves, 0);
    card.setName(QStringLiteral(" Rosa's Patisserie "));
    card.commitName();
    EXPECT_EQ(store.getProject(id)->name, "Rosa's Patisserie");
    // The store has the trimmed name, but the field keeps the spaces as typed, so text does not
    // shift under the person editing it.
    EXPECT_EQ(card.name(), QStringLiteral(" Rosa's Patisserie "));

    // The title is stored as typed; a domain bare, and refused when it is no host name.
    card.setTitle(QStringLiteral(" Fresh bread "));
    card.setCustomDomain(QStringLiteral("  https://Site.example.com/ "));
    EXPECT_EQ(card.domainPreview(), QStringLiteral("https://https://Site.example.com/"));
    card.commitMeta();
    EXPECT_EQ(store.getProject(id)->meta.title, " Fresh bread ");
    EXPECT_EQ(store.getProject(id)->meta.customDomain, "Site.example.com");
    card.setCustomDomain(QStringLiteral("HTTPS://x"));
    card.commitMeta();
    EXPECT_EQ(card.domainError(), QStringLiteral("Not a domain name."));
    // A refused domain sets the error and leaves the last good one in the record.
    EXPECT_EQ(store.getProject(id)->meta.customDomain, "Site.example.com");

    // Handed over anew after a save, the same project leaves what is being typed.
    card.setTitle(QStringLiteral("Fresh br"));
    settle();
    // The reload delivers the same project with the stored title, but the field has an edit that
    // was not sent yet. The card replaces its fields only when a different project is selected.
    EXPECT_EQ(card.title(), QStringLiteral("Fresh br"));

    // The gate on with an empty field stores nothing; a typed password is stored trimmed, in the keychain only.
    card.setAccessEnabled(true);
    // The switch is on in the card alone. Without a password there is nothing to store, so the
    // record still has none.
    EXPECT_EQ(store.getProject(id)->meta.accessPassword, std::nullopt);
    EXPECT_TRUE(card.accessEnabled());
    card.setPassword(QStringLiteral(" rye-and-honey \n"));
    card.commitMeta();
    EXPECT_EQ(store.getProject(id)->meta.accessPassword, "rye-and-honey");
    // The secrets folder is where the fixture's file keychain lives, so it is left out. The
    // project files, the settings and the rest below the home folder must not contain the
    // password.
    EXPECT_FALSE(anyFileHolds(home.path(), home.path() + "/secrets", "rye-and-honey"));

    // The publish flow saves while the card holds an older copy; the card's next commit keeps its work.
    ASSERT_TRUE(store.updateProject(id, [](webdesigner::WebProject& record) {
        record.meta.lastDeployURL = "https://rosa.pages.dev";
        record.meta.accessSessionSecret = std::string(64, 'a');
    }));
    // The card was not told about the deploy address and the session secret. Its commit must apply
    // the title to the record as stored now, or both would vanish.
    card.setTitle(QStringLiteral("Fresh bread daily"));
    card.commitMeta();
    auto stored = store.getProject(id);
    EXPECT_EQ(stored->meta.title, "Fresh bread daily");
    EXPECT_EQ(stored->meta.lastDeployURL, "https://rosa.pages.dev");
    EXPECT_EQ(stored->meta.accessSessionSecret, std::string(64, 'a'));

    // Off removes the password at once and empties the field; a generated one is stored at once.
    card.setAccessEnabled(false);
    EXPECT_EQ(card.password(), QString());
    EXPECT_EQ(store.getProject(id)->meta.accessPassword, std::nullopt);
    card.setAccessEnabled(true);
    card.setRevealPassword(true);
    card.generatePassword();
    EXPECT_EQ(card.password().size(), 16);
    // Both changes happen with no commit: switching off clears the stored password, and the
    // generated one of 16 characters is already the stored one.
    EXPECT_EQ(store.getProject(id)->meta.accessPassword, card.password().toStdString());

    // A picture becomes the site icon; other files change nothing; removal clears it.
    kiv::test::TempDir pictures;
    writePicture(pictures.file("mark.png"), 32, Qt::red);
    card.chooseFavicon(QUrl::fromLocalFile(QString::fromStdString(pictures.file("mark.png"))));
    // The icon is stored under a name of its own, not as mark.png, and as a path relative to the
    // project. The URL checked below leads to an existing file.
    EXPECT_EQ(card.faviconRel(), QStringLiteral("assets/favicon.png"));
    EXPECT_TRUE(std::filesystem::exists(card.faviconURL().toLocalFile().toStdString()));
    ASSERT_TRUE(base::writeFileAtomically(pictures.file("notes.txt"), "not a picture"));
    card.chooseFavicon(QUrl::fromLocalFile(QString::fromStdString(pictures.file("notes.txt"))));
    EXPECT_EQ(card.iconError(), QStringLiteral("Not an image file."));
    EXPECT_EQ(store.getProject(id)->meta.faviconRelPath, "assets/favicon.png");
    card.removeFavicon();
    EXPECT_EQ(card.faviconRel(), QString());
    EXPECT_EQ(store.getProject(id)->meta.faviconRelPath, "");

    // Away and back: the stored values, the password hidden, unsent edits gone.
    card.setTitle(QStringLiteral("never sent"));
    // The settled reload leaves the unsent title in place. It is the change to another project
    // after it that drops the edit.
    settle();
    window.select(QString::fromStdString(other));
    EXPECT_EQ(card.name(), QStringLiteral("Second Site"));
    EXPECT_FALSE(card.accessEnabled());
    window.select(QString::fromStdString(id));
    EXPECT_EQ(card.title(), QStringLiteral("Fresh bread daily"));
    EXPECT_TRUE(card.accessEnabled());
    // It was switched on before the password was generated. Selecting a project hides the password
    // again, so it never appears uncovered just because another one was being looked at.
    EXPECT_FALSE(card.revealPassword());

    // A draft's banner keeps it, leaving edits that were never sent as they are.
    const auto draft = store.createDraftFromTemplate("builtin.blank").id;
    settle();
    window.select(QString::fromStdString(draft));
    EXPECT_TRUE(card.isDraft());
    card.setTitle(QStringLiteral("half typed"));
    card.keepDraft();
    // After this the card has been given the kept project again, and the typed title must have
    // survived that as well.
    settle();
    EXPECT_FALSE(store.getProject(draft)->meta.isDraft);
    EXPECT_FALSE(card.isDraft());
    EXPECT_EQ(card.title(), QStringLiteral("half typed"));
    // Keeping a draft changes its draft mark only. The half typed title stays in the field and
    // does not slip into the record along with it.
    EXPECT_NE(store.getProject(draft)->meta.title, "half typed");
}

// Where a person clicks: the middle of the item, once a frame shows it.
void clickAt(ShellProgram& program, QQuickItem* item, QPointF offset = {})
{
    ASSERT_TRUE(item);
    // An item that exists may not be laid out yet. With no width or height its middle would be its
    // corner, and the click could land on something else.
    ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    // A null offset means the middle of the item. The point (0, 0) is null as well, so the exact
    // top left corner cannot be asked for.
    const auto at = offset.isNull() ? QPointF(item->width() / 2, item->height() / 2) : offset;
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
}

// The same for an item looked up by name only after the frame, for items a
// list may have made anew meanwhile.
void clickNamed(ShellProgram& program, const std::string& name)
{
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    QQuickItem* item = nullptr;
    // The lookup is repeated on each round instead of keeping a pointer from before, because a
    // list can destroy the item and make another under the same name. The pointer found last is
    // used straight away.
    ASSERT_TRUE(waitFor([&] {
        item = program.item(name.c_str());
        return item && item->isVisible() && item->width() > 0;
    }));
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

void shoot(ShellProgram& program, const std::string& name)
{
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    // The folder is relative to the working directory. The pictures are kept for a person to look
    // at and are compared with nothing.
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program.mainWindow()->grabWindow().save(QString::fromStdString("screenshots/" + name + ".png")));
}

TEST(WebDesignerInspectorDesktopTest, TheFilesAndCSSCardsOpenCloseAndMakeAStylesheetTheGatewayServes)
{
    ShellProgram program;
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    auto& appHost = program.app->shell().parts().appHost;
    // The program runs on a clock the test controls, so moving it one second past the guard's hold
    // ends the guard without waiting for real time. The app is activated only after that.
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }));
    ASSERT_TRUE(program.app->shell().parts().registry.install("ai.qavo.apps.webdesigner"));
    appHost.activate("ai.qavo.apps.webdesigner");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.view") && program.item("kiv.webdesigner.view")->isVisible(); }));
    auto* window = qobject_cast<webdesigner::views::WebDesignerWindowModel*>(program.item("kiv.webdesigner.view")->property("model").value<QObject*>());
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return window->selectedID() == id; }));

    auto* files = program.item("kiv.webdesigner.card.files");
    auto* css = program.item("kiv.webdesigner.card.css");
    ASSERT_TRUE(files && css);
    EXPECT_TRUE(files->property("expanded").toBool());
    EXPECT_FALSE(css->property("expanded").toBool());
    // Kept for the end of the test, where the closed card must come back to exactly this height.
    const auto closedHeight = css->height();
    // The Files card's mode switch is outside its label: Live, then Local, leaves it open.
    clickAt(program, program.item("kiv.webdesigner.files.mode.Live"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.files.notDeployed")->isVisible(); }));
    EXPECT_TRUE(files->property("expanded").toBool());

    clickAt(program, program.item("kiv.webdesigner.card.css.label"));
    ASSERT_TRUE(waitFor([&] { return css->property("expanded").toBool(); }));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.css.row.css/styles.css") != nullptr; }));
    EXPECT_GT(css->height(), closedHeight);
    EXPECT_EQ(program.app->core().settings.boolForKey("kiv.webdesigner.expand.css"), true);
    for (const auto* mode : { "black", "white" }) {
        program.app->shell().parts().theme.setModeName(mode);
        shoot(program, std::string("webdesigner-inspector-open-") + mode);
    }

    // A new stylesheet from the card's sheet, typed and confirmed with Return.
    clickAt(program, program.item("kiv.webdesigner.css.add"));
    // Looked up as a plain object below the window and not through item(), since the sheet is
    // addressed by its opened property and only its fields are items to click.
    auto* sheet = program.mainWindow()->findChild<QObject*>("kiv.webdesigner.css.sheet");
    ASSERT_TRUE(sheet);
    // Typing has to wait until the sheet is fully open, or the keys could go to the window behind
    // it.
    ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    auto* name = program.item("kiv.webdesigner.css.name");
    clickAt(program, name);
    for (char letter : std::string_view("about"))
        QTest::keyClick(program.mainWindow(), letter);
    shoot(program, "webdesigner-inspector-new-stylesheet");
    QTest::keyClick(program.mainWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return window->selectedFilePath() == std::optional<std::string>("about.css"); }));
    EXPECT_FALSE(sheet->property("opened").toBool());
    // Fetched through the program's gateway, so the stub must be in the place the site is served
    // from and not just in the card's list.
    auto served = gateway(*program.app, "GET", "/web/" + id + "/about.css");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "/* about.css */\n");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.css.row.about.css") != nullptr; }));

    clickAt(program, program.item("kiv.webdesigner.card.files.label"));
    clickAt(program, program.item("kiv.webdesigner.card.css.label"));
    ASSERT_TRUE(waitFor([&] { return !files->property("expanded").toBool() && !css->property("expanded").toBool(); }));
    // Waits for the height rather than reading it once, because the expanded flag can change
    // before the layout has settled.
    ASSERT_TRUE(waitFor([&] { return css->height() == closedHeight; }));
    for (const auto* mode : { "black", "white" }) {
        program.app->shell().parts().theme.setModeName(mode);
        shoot(program, std::string("webdesigner-inspector-closed-") + mode);
    }
    program.app->shell().parts().theme.setModeName("black");
}

// As a person works the window with the X keyboard and pointer: the Files
// card's new file, its path typed the moment the sheet shows and Return,
// is made; then Open, where the launcher will not start a browser for this
// user (the tests run as root), says on the window why nothing opened.
TEST(WebDesignerInspectorDesktopTest, ANewFileTypedAtOnceIsMadeAndOpenSaysOnTheScreenWhyNothingOpened)
{
    ShellProgram program;
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    auto& appHost = program.app->shell().parts().appHost;
    program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }));
    ASSERT_TRUE(program.app->shell().parts().registry.install("ai.qavo.apps.webdesigner"));
    appHost.activate("ai.qavo.apps.webdesigner");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.view") && program.item("kiv.webdesigner.view")->isVisible(); }));
    auto* window = qobject_cast<webdesigner::views::WebDesignerWindowModel*>(program.item("kiv.webdesigner.view")->property("model").value<QObject*>());
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return window->selectedID() == id; }));
    auto* main = program.mainWindow();
    const auto windowID = std::to_string(main->winId());
    // xdotool types into whichever window has the X focus, so this one is raised and focused
    // first, and --sync waits for the focus to arrive. The macro is needed because a fatal failure
    // inside a helper does not by itself end the test.
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "windowraise", windowID, "windowfocus", "--sync", windowID }));
    ASSERT_TRUE(waitFor([&] { return main->isActive(); }));

    ASSERT_NO_FATAL_FAILURE(clickOnX(main, program.item("kiv.webdesigner.newFile")));
    auto* sheet = main->findChild<QObject*>("kiv.webdesigner.newFileSheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    // No click goes into the field first. The text arrives whole only when the sheet has given its
    // field the focus by the time it counts as open, so a missing start of the path would show
    // here.
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "20", "pages/contact.html" }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "Return" }));
    const auto made = std::filesystem::path(store.projectsDir()) / id / "pages" / "contact.html";
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(made); }))
        << "the sheet's field holds \"" << program.item("kiv.webdesigner.newFileName")->property("text").toString().toStdString() << "\"";
    ASSERT_TRUE(waitFor([&] { return !sheet->property("opened").toBool(); }));

    ASSERT_NO_FATAL_FAILURE(clickOnX(main, program.item("kiv.webdesigner.open")));
    ASSERT_TRUE(waitFor([&] { return !window->publishStatus().isEmpty(); }));
    auto* card = program.item("kiv.webdesigner.publishStatus");
    auto* line = program.item("kiv.webdesigner.publishStatus.text");
    ASSERT_TRUE(card && line);
    // Placed once the line has wrapped and the card has grown round it.
    ASSERT_TRUE(waitFor([&] {
        // contentHeight is the height of the wrapped text. The line must be at least that tall and
        // the card taller still, otherwise the picture could be taken while the last words are
        // still cut off.
        const auto wrapped = line->property("contentHeight").toDouble();
        return card->isVisible() && wrapped > 0 && line->height() >= wrapped && card->height() > wrapped && waitForFrame(main);
    }));
    // The reason as the rail's status line shows it, its first words and its last.
    const auto words = window->publishStatus().split(' ');
    // The first four words are looked for on the screen and the last three below in the same
    // picture. Together they show that the message is visible from beginning to end.
    auto shot = xScreenShowing(main, onXScreen(*main, *card), words.mid(0, 4).join(' ').toStdString());
    keepXScreen(shot, "webdesigner-open-refused");
    EXPECT_TRUE(showsText(shot, onXScreen(*main, *card), words.mid(words.size() - 3).join(' ').toStdString())) << window->publishStatus().toStdString();
}

// The Web Designer window open on the program's first project.

TEST(WebDesignerInspectorDesktopTest, TheUsersCreationsGoIntoThePageAndTheToolbarsPopoversListTemplatesAndProjects)
{
    std::shared_ptr<MemoryCreations> creations;
    // The options callback is where the data folder becomes known, so the pictures and the list
    // are made inside it. The pointer is declared outside because the test and the program share
    // the list.
    ShellProgram program([&](DesktopOptions& options) {
        const auto library = *options.dataDirectory + "/Kiv/ImageLibrary";
        std::filesystem::create_directories(library);
        creations = std::make_shared<MemoryCreations>();
        writePicture(library + "/sunset.png", 300, QColor("#ff7a3d"));
        writePicture(library + "/harbour.png", 300, QColor("#2a6f97"));
        EXPECT_TRUE(base::writeFileAtomically(library + "/song.mp3", "ID3 song bytes"));
        // The list is filled directly, without a notice, since the program has not been given this
        // source yet.
        creations->list = { creation("7f3a09bc-sunset", "Sunset", "image/png", library + "/sunset.png"),
            creation("c1d2e3f4-harbour", "Harbour", "image/png", library + "/harbour.png"),
            creation("a9b8c7d6-song", "Song", "audio/mpeg", library + "/song.mp3") };
        options.creations = creations;
    });
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::landingPage).id;
    auto* window = openWebDesigner(program);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return window->selectedID() == id; }));

    // The Files and Identity cards, open at first, are closed to give the Creations card the rail.
    for (const std::string card : { "files", "identity" }) {
        auto* above = program.item(("kiv.webdesigner.card." + card).c_str());
        ASSERT_TRUE(above);
        // A click on the label switches the card over, so it is clicked only when the card is
        // open. Otherwise the click would open a closed one.
        if (above->property("expanded").toBool()) {
            clickAt(program, program.item(("kiv.webdesigner.card." + card + ".label").c_str()));
            ASSERT_TRUE(waitFor([&] { return !above->property("expanded").toBool(); }));
        }
    }
    // The card shows what the program's list holds, the newest previewed.
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.creations.tile.2") != nullptr; }));
    EXPECT_EQ(program.item("kiv.webdesigner.creations.previewTitle")->property("text").toString(), QStringLiteral("Sunset"));
    auto* songGlyph = program.item("kiv.webdesigner.creations.tile.2.picture.glyph");
    ASSERT_TRUE(songGlyph);
    EXPECT_EQ(songGlyph->property("name").toString(), QStringLiteral("music.note"));
    ASSERT_TRUE(waitFor([&] {
        auto* image = program.item("kiv.webdesigner.creations.tile.1.picture.image");
        // Status 1 is Ready for a QML Image, so the picture has been loaded and not merely
        // requested.
        return image && image->property("status").toInt() == 1;
    })) << "the harbour's picture loads through the thumbnail provider";
    clickAt(program, program.item("kiv.webdesigner.creations.tile.1.frame"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.creations.previewTitle")->property("text").toString() == QStringLiteral("Harbour"); }));
    shoot(program, "webdesigner-creations-grid");
    clickAt(program, program.item("kiv.webdesigner.creations.mode.List"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.creations.row.2") != nullptr; }));
    EXPECT_EQ(program.item("kiv.webdesigner.creations.row.2.kind")->property("text").toString(), QStringLiteral("audio"));
    shoot(program, "webdesigner-creations-list");
    clickAt(program, program.item("kiv.webdesigner.creations.mode.Thumbs"));

    // The tile's + puts the sunset into the page the gateway serves.
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.creations.tile.0.add") != nullptr; }));
    clickAt(program, program.item("kiv.webdesigner.creations.tile.0.add"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.statusText")->property("text").toString() == QStringLiteral("Inserted \"Sunset\" into index.html"); }));
    auto page = gateway(*program.app, "GET", "/web/" + id + "/index.html");
    ASSERT_TRUE(page);
    // The creation's id is written into the markup, which shows that the served page refers to
    // this very item and not just to some picture.
    EXPECT_NE(page->body.find("data-creation-id=\"7f3a09bc-sunset\""), std::string::npos) << page->body;

    // Templates: the nine built-ins; Portfolio starts a draft that is selected.
    clickAt(program, program.item("kiv.webdesigner.templatesButton"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.templateRow.builtin.portfolio") != nullptr; }));
    EXPECT_EQ(program.item("kiv.webdesigner.templates.count")->property("text").toString(), QStringLiteral("9"));
    EXPECT_EQ(program.item("kiv.webdesigner.templateRow.builtin.portfolio.badge")->property("text").toString(), QStringLiteral("Built-in"));
    shoot(program, "webdesigner-templates-popover");
    clickAt(program, program.item("kiv.webdesigner.templateRow.builtin.portfolio"));
    ASSERT_TRUE(waitFor([&] { return window->projectName() == QStringLiteral("Portfolio") && window->projectIsDraft(); }));
    // Copied now, because the selection can move on while the draft is still needed below by its
    // id.
    const auto draft = *window->selectedID();

    clickAt(program, program.item("kiv.webdesigner.projectsButton"));
    const auto badge = "kiv.webdesigner.projectDraft." + draft;
    ASSERT_TRUE(waitFor([&] { return program.item(badge.c_str()) && program.item(badge.c_str())->isVisible(); }));
    const auto kept = "kiv.webdesigner.projectDraft." + id;
    // The badge item exists for an ordinary project too, but stays hidden. That is why the draft's
    // badge is checked for being visible and not only for being there.
    EXPECT_FALSE(program.item(kept.c_str())->isVisible());
    shoot(program, "webdesigner-projects-popover");

    // A draft's menu ends "Discard draft", which deletes it at once.
    auto* row = program.item(("kiv.webdesigner.projectRow." + draft).c_str());
    QTest::mouseClick(program.mainWindow(), Qt::RightButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    const std::string discard = "kiv.webdesigner.deleteProject";
    ASSERT_TRUE(waitFor([&] { return program.item(discard.c_str()) && program.item(discard.c_str())->isVisible(); }));
    EXPECT_EQ(program.item(discard.c_str())->property("text").toString(), QStringLiteral("Discard draft"));
    // Clicked by name, so that the menu entry is looked up again after the frame and an older
    // pointer is not used.
    clickNamed(program, discard);
    ASSERT_TRUE(waitFor([&] { return !store.getProject(draft); }));
}

TEST(WebDesignerInspectorDesktopTest, AHeadingFontPickedAndADockSizeSlidRewriteTheSitesFiles)
{
    ShellProgram program;
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rosa's Showroom", webdesigner::WebProjectTemplate::showroom3d).id;
    auto* window = openWebDesigner(program);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return window->selectedID() == id; }));

    // A background typed into the Properties card and confirmed with Return.
    auto* background = program.item("kiv.webdesigner.properties.background");
    ASSERT_TRUE(background);
    clickAt(program, background);
    for (char letter : std::string_view("#1a1a2e"))
        QTest::keyClick(program.mainWindow(), letter);
    QTest::keyClick(program.mainWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return store.getProject(id)->meta.backgroundColor == "#1a1a2e"; }));
    // The commit has already reached the record. The served stylesheet is read as well, since the
    // colour only matters to the site once it is written there.
    auto themed = gateway(*program.app, "GET", "/web/" + id + "/css/theme.css");
    ASSERT_TRUE(themed);
    EXPECT_NE(themed->body.find("#1a1a2e"), std::string::npos) << themed->body;
    shoot(program, "webdesigner-properties");

    // The Properties card, open at first, makes room for the others.
    clickAt(program, program.item("kiv.webdesigner.card.properties.label"));
    clickAt(program, program.item("kiv.webdesigner.card.fonts.label"));
    auto* heading = program.item("kiv.webdesigner.card.fonts.heading");
    ASSERT_TRUE(heading);
    // The picker takes the keys once clicked: each step down is a pick.
    clickAt(program, heading);
    // The click opens the list of fonts and Escape closes it again, leaving the focus on the
    // picker. The two steps down then change the choice itself and end at Inter.
    QTest::keyClick(program.mainWindow(), Qt::Key_Escape);
    for (int step = 0; step < 2; ++step)
        QTest::keyClick(program.mainWindow(), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return store.getProject(id)->meta.headingFont == "Inter"; }));
    auto sheet = gateway(*program.app, "GET", "/web/" + id + "/css/theme.css");
    ASSERT_TRUE(sheet);
    EXPECT_NE(sheet->body.find("--heading-font: Inter"), std::string::npos) << sheet->body;

    // The dock's minimum, moved with the keys after a click on its slider.
    clickAt(program, program.item("kiv.webdesigner.card.dock.label"));
    auto* slider = program.item("kiv.webdesigner.card.dock.min");
    ASSERT_TRUE(slider);
    // A click 6 pixels from the left edge takes the focus and sets a value near the slider's low
    // end. The exact value depends on the width, so the keys do the rest.
    clickAt(program, slider, QPointF(6, slider->height() / 2));
    auto& dock = program.app->core().settings;
    const auto minimum = [&] { return dock.doubleForKey("kiv.webdesigner.thumbBaseSize"); };
    // The value reads as 0 until the click has been stored, so anything above 0 means the slider
    // has answered.
    ASSERT_TRUE(waitFor([&] { return minimum() > 0; }));
    // Steps towards 40 from either side, reading the stored value before each key. The guard stops
    // after 300 keys, so a slider that never reaches 40 fails the assertion below instead of
    // looping for ever.
    for (int guard = 0; guard < 300 && minimum() != 40; ++guard)
        QTest::keyClick(program.mainWindow(), minimum() < 40 ? Qt::Key_Right : Qt::Key_Left);
    ASSERT_EQ(minimum(), 40);
    EXPECT_EQ(program.item("kiv.webdesigner.card.dock.min.value")->property("text").toString(), QStringLiteral("40 px"));
    // The page is fetched again on each round, because the setting is stored before the site's
    // page necessarily carries the new size.
    ASSERT_TRUE(waitFor([&] {
        const auto page = gateway(*program.app, "GET", "/web/" + id + "/index.html");
        return page && page->body.find("width: 40px") != std::string::npos;
    }));
    for (const auto* mode : { "black", "white" }) {
        program.app->shell().parts().theme.setModeName(mode);
        shoot(program, std::string("webdesigner-fonts-dock-") + mode);
    }
    program.app->shell().parts().theme.setModeName("black");
}

TEST(WebDesignerInspectorDesktopTest, ATitleTypedIntoTheIdentityCardRetitlesThePagesAndTheGateTakesAPassword)
{
    ShellProgram program;
    ASSERT_TRUE(program.passSplash());
    auto& store = program.app->webDesigner().store();
    const auto id = store.createProject("Rosa's Pages", webdesigner::WebProjectTemplate::multipage).id;
    // A page inside the gallery folder with a title of its own. The loop below expects this one to
    // be left alone when the site's title changes.
    ASSERT_TRUE(store.writeFile(id, "assets/gallery/viewer.html", "<html><head><title>Viewer</title></head><body></body></html>"));
    auto* window = openWebDesigner(program);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return window->selectedID() == id; }));
    auto* card = program.item("kiv.webdesigner.card.identity");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->property("expanded").toBool());
    // The Files card above it is closed, so the whole card is in view.
    auto* files = program.item("kiv.webdesigner.card.files");
    clickAt(program, program.item("kiv.webdesigner.card.files.label"));
    ASSERT_TRUE(waitFor([&] { return !files->property("expanded").toBool(); }));

    auto* title = program.item("kiv.webdesigner.identity.title");
    clickAt(program, title);
    // Selects the text already in the field, so the typing replaces it instead of being added to
    // it.
    QTest::keyClick(program.mainWindow(), Qt::Key_A, Qt::ControlModifier);
    for (char letter : std::string_view("Rosa Bakes"))
        QTest::keyClick(program.mainWindow(), letter);
    QTest::keyClick(program.mainWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return store.getProject(id)->meta.title == "Rosa Bakes"; }));
    const auto pages = store.listFiles(id);
    int retitled = 0;
    for (const auto& file : pages) {
        if (file.isDirectory || file.ext() != "html")
            continue;
        auto served = gateway(*program.app, "GET", "/web/" + id + "/" + file.path);
        ASSERT_TRUE(served) << file.path;
        const bool gallery = file.path.starts_with("assets/gallery/");
        // Compares two truths: an ordinary page must contain the new title, and a gallery page
        // must not. One line therefore covers both directions.
        EXPECT_EQ(served->body.find("<title>Rosa Bakes</title>") != std::string::npos, !gallery) << file.path << "\n" << served->body;
        retitled += gallery ? 0 : 1;
    }
    // Guards against a loop that checked nothing. At least two ordinary pages must have been seen,
    // so an empty file list cannot pass.
    EXPECT_GE(retitled, 2);

    // The gate's switch, then a password typed and confirmed.
    clickAt(program, program.item("kiv.webdesigner.identity.gateSwitch"));
    auto* password = program.item("kiv.webdesigner.identity.password");
    // The password field shows only while the gate is on, so waiting for it also confirms that the
    // switch took the click.
    ASSERT_TRUE(waitFor([&] { return password->isVisible(); }));
    clickAt(program, password);
    for (char letter : std::string_view("sourdough"))
        QTest::keyClick(program.mainWindow(), letter);
    QTest::keyClick(program.mainWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return store.getProject(id)->meta.accessPassword == std::optional<std::string>("sourdough"); }));
    auto* domain = program.item("kiv.webdesigner.identity.domain");
    clickAt(program, domain);
    for (char letter : std::string_view("rosa.example.com"))
        QTest::keyClick(program.mainWindow(), letter);
    QTest::keyClick(program.mainWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return store.getProject(id)->meta.customDomain == std::optional<std::string>("rosa.example.com"); }));
    EXPECT_EQ(program.item("kiv.webdesigner.identity.domainPreview")->property("text").toString(), QStringLiteral("https://rosa.example.com"));
    for (const auto* mode : { "black", "white" }) {
        program.app->shell().parts().theme.setModeName(mode);
        shoot(program, std::string("webdesigner-identity-") + mode);
    }
    program.app->shell().parts().theme.setModeName("black");

    // The icon the chooser hands over is previewed from the project's folder, at the rail's end.
    kiv::test::TempDir pictures;
    writePicture(pictures.file("mark.png"), 64, QColor("#ff9f0a"));
    // The chosen file is handed to the card's model directly as a file URL, so no file dialog has
    // to be worked. The rest of the path, from the copy to the preview, is the real one.
    auto* inspector = qobject_cast<WebDesignerInspector*>(window->inspector());
    ASSERT_TRUE(inspector);
    inspector->identityCard().chooseFavicon(QUrl::fromLocalFile(QString::fromStdString(pictures.file("mark.png"))));
    ASSERT_EQ(store.getProject(id)->meta.faviconRelPath, "assets/favicon.png");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.identity.iconPreview")->property("status").toInt() == 1; }));
    auto* scroll = program.item("kiv.webdesigner.leftScroll");
    // Scrolls to the end, which is the content's height less the visible height. When everything
    // fits, the difference would be negative, so it is held at 0.
    scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
    // With an icon in place the button offers to replace it, so its text shows that the view has
    // followed the model.
    EXPECT_EQ(program.item("kiv.webdesigner.identity.chooseIcon")->property("text").toString(), QString::fromUtf8("Replace\u2026"));
    shoot(program, "webdesigner-identity-icon");
}

} // namespace
} // namespace kiv::desktop::test
