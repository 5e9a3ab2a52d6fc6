// The web designer's inspector over real parts: the thumbnail cache on
// real picture files, the stylesheet rows over a real project store with
// its change notices, and the cards' flags and deploy facts beside the
// window's model.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivBase/Files.h"
#include "KivKeychain/FileKeychain.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivBase/MainQueue.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/Inspector/KivThumbnailCache.h"
#include "KivWebDesignerQt/Inspector/ThumbnailImageProvider.h"
#include "KivWebDesignerQt/Inspector/WebDesignerInspector.h"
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

void writePicture(const std::string& path, int side, QColor colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

void setModified(const std::string& path, std::filesystem::file_time_type stamp)
{
    std::filesystem::last_write_time(path, stamp);
}

TEST(KivThumbnailCache, AFileIsDecodedAgainOnlyWhenItsModificationTimeChanges)
{
    kiv::test::TempDir dir;
    const auto path = dir.file("sunset.png");
    writePicture(path, 40, Qt::red);
    const auto stamp = std::filesystem::last_write_time(path);
    KivThumbnailCache cache;
    const auto qpath = QString::fromStdString(path);
    ASSERT_TRUE(cache.image(qpath));
    EXPECT_EQ(cache.image(qpath)->pixelColor(0, 0), QColor(Qt::red));

    writePicture(path, 40, Qt::blue);
    setModified(path, stamp);
    EXPECT_EQ(cache.image(qpath)->pixelColor(0, 0), QColor(Qt::red)) << "the same time keeps the old picture";
    setModified(path, stamp + std::chrono::seconds(5));
    EXPECT_EQ(cache.image(qpath)->pixelColor(0, 0), QColor(Qt::blue)) << "a newer time decodes again";
    EXPECT_EQ(cache.entryCount(), 1U);

    // Two texts for one file are two entries.
    ASSERT_TRUE(cache.image(QString::fromStdString(dir.path() + "/./sunset.png")));
    EXPECT_EQ(cache.entryCount(), 2U);
}

TEST(KivThumbnailCache, MissingAndNonPictureFilesGiveNothingAndStoreNothing)
{
    kiv::test::TempDir dir;
    ASSERT_TRUE(base::writeFileAtomically(dir.file("notes.png"), "not a picture at all"));
    KivThumbnailCache cache;
    for (const auto& path : { dir.file("missing.png"), dir.file("notes.png") }) {
        EXPECT_FALSE(cache.image(QString::fromStdString(path))) << path;
        EXPECT_FALSE(cache.image(QString::fromStdString(path))) << path;
    }
    EXPECT_EQ(cache.entryCount(), 0U);

    // A cached picture that is deleted later gives nothing from then on.
    const auto gone = dir.file("gone.png");
    writePicture(gone, 8, Qt::green);
    ASSERT_TRUE(cache.image(QString::fromStdString(gone)));
    std::filesystem::remove(gone);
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
    EXPECT_EQ(tile->size(), QSize(128, 128));
    EXPECT_EQ(cache.image(QString::fromStdString(large), KivThumbnailCache::kPreviewSide)->size(), QSize(512, 512));

    // 200 previews of 1 MiB each: the least recently used make way.
    const auto one = dir.file("one.png");
    writePicture(one, 1024, Qt::yellow);
    for (int copy = 0; copy < 200; ++copy) {
        const auto path = dir.file("copy-" + std::to_string(copy) + ".png");
        std::filesystem::copy_file(one, path);
        ASSERT_TRUE(cache.image(QString::fromStdString(path), KivThumbnailCache::kPreviewSide));
        ASSERT_LE(cache.heldBytes(), KivThumbnailCache::kDefaultBudgetBytes);
    }
    EXPECT_GT(cache.entryCount(), 50U);
    EXPECT_LT(cache.entryCount(), 70U);
}

TEST(KivThumbnailCache, TheViewsProviderAnswersThroughTheEventLoopFromItsOwnThreads)
{
    kiv::test::TempDir dir;
    const auto path = dir.file("harbour.png");
    writePicture(path, 600, Qt::magenta);
    auto cache = std::make_shared<KivThumbnailCache>();
    webdesigner::views::ThumbnailImageProvider provider(cache);
    std::unique_ptr<QQuickImageResponse> response(
        provider.requestImageResponse(QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(path))), QSize(64, 64)));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    EXPECT_EQ(finished.count(), 0) << "the call returns before the picture is decoded";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(response->errorString().isEmpty());
    EXPECT_EQ(cache->entryCount(), 1U);
    EXPECT_EQ(cache->image(QString::fromStdString(path))->size(), QSize(128, 128));

    std::unique_ptr<QQuickImageResponse> missing(provider.requestImageResponse(QStringLiteral("%2Fnowhere.png"), QSize(512, 512)));
    QSignalSpy missed(missing.get(), &QQuickImageResponse::finished);
    ASSERT_TRUE(missed.wait(10000));
    EXPECT_FALSE(missing->errorString().isEmpty());
}

class InspectorTest : public ::testing::Test {
protected:
    std::string project() { return store.createProject("Rosa's Bakery", webdesigner::WebProjectTemplate::blank).id; }
    void notice(std::optional<std::string> projectID)
    {
        notify::Notification sent { std::string(webdesigner::WebDesignerStore::didChangeNotification), nullptr };
        if (projectID)
            sent.userInfo = { { "projectID", *projectID } };
        center.post(sent);
    }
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
    ManualMainQueue queue;
    webdesigner::TemplateSource templates;
    webdesigner::WebDesignerStore store { { .projectsDir = home.path() + "/projects", .keychain = keychain, .center = center, .mainQueue = queue, .templates = templates } };
    defaults::UserDefaults settings { home.path() + "/settings.json" };
};

TEST_F(InspectorTest, TheStylesheetRowsAreTheProjectsCSSFilesAndFollowItsNoticesOnly)
{
    const auto id = project();
    const auto other = project();
    ASSERT_TRUE(store.writeFile(id, "css/theme.css", "body {}"));
    ASSERT_TRUE(store.writeFile(id, "index.html", "<p>hi</p>"));
    std::filesystem::create_directories(store.projectDir(id) + "/old.css");
    StylesheetListModel model(store, center);
    QSignalSpy reloaded(&model, &StylesheetListModel::reloaded);
    model.setProjectIDText(QString::fromStdString(id));
    ASSERT_TRUE(reloaded.wait(5000));
    // The blank site brings css/styles.css.
    EXPECT_EQ(paths(model), (std::vector<std::string> { "css/styles.css", "css/theme.css" }));

    // Written behind its back; a notice for another project changes nothing.
    ASSERT_TRUE(base::writeFileAtomically(store.projectDir(id) + "/Q.css", ""));
    notice(other);
    EXPECT_FALSE(reloaded.wait(600));
    // A burst for this project and one without a project answer once.
    notice(id);
    notice(std::nullopt);
    ASSERT_TRUE(reloaded.wait(5000));
    EXPECT_FALSE(reloaded.wait(500));
    EXPECT_EQ(reloaded.count(), 2);
    EXPECT_EQ(paths(model), (std::vector<std::string> { "Q.css", "css/styles.css", "css/theme.css" }));

    model.setProjectIDText({});
    EXPECT_EQ(model.count(), 0);
}

TEST_F(InspectorTest, CreatingAStylesheetWritesItsStubAndSelectsItButNeverOverwrites)
{
    const auto id = project();
    StylesheetListModel model(store, center);
    QSignalSpy selected(&model, &StylesheetListModel::selectPath);
    model.setProjectIDText(QString::fromStdString(id));
    EXPECT_FALSE(model.canCreate(QStringLiteral("  \n ")));

    model.create(QStringLiteral(" about "));
    ASSERT_TRUE(selected.wait(5000));
    EXPECT_EQ(selected.takeFirst().at(0).toString(), QStringLiteral("about.css"));
    EXPECT_EQ(store.readFile(id, "about.css"), "/* about.css */\n");
    const auto listed = paths(model);
    EXPECT_NE(std::ranges::find(listed, "about.css"), listed.end()) << "listed before it is selected";

    model.create(QStringLiteral("styles/main.less"));
    ASSERT_TRUE(selected.wait(5000));
    EXPECT_EQ(selected.takeFirst().at(0).toString(), QStringLiteral("styles/main.less.css"));

    ASSERT_TRUE(store.writeFile(id, "about.css", "h1 { color: teal }"));
    model.create(QStringLiteral("about"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.takeFirst().at(0).toString(), QStringLiteral("about.css"));
    EXPECT_EQ(model.message(), QStringLiteral("A file with that name exists."));
    EXPECT_EQ(store.readFile(id, "about.css"), "h1 { color: teal }");

    model.create(QStringLiteral("../outside"));
    EXPECT_FALSE(model.message().isEmpty());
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
    WebDesignerInspector inspector({ .window = window, .store = store, .settings = settings, .center = center,
        .openURL = [&](const std::string& url) { opened.push_back(url); } });
    const auto flags = inspector.expanded();
    EXPECT_TRUE(flags.value("files").toBool());
    EXPECT_FALSE(flags.value("css").toBool());
    EXPECT_TRUE(flags.value("creations").toBool());
    inspector.setExpanded(QStringLiteral("css"), true);
    EXPECT_EQ(settings.boolForKey("kiv.webdesigner.expand.css"), true);
    EXPECT_TRUE(inspector.expanded().value("css").toBool());

    const auto id = project();
    window.start();
    window.select(QString::fromStdString(id));
    EXPECT_FALSE(inspector.deployed());

    const std::tuple<std::string, bool, std::string, bool> records[] = {
        { "https://www.example.com/x", true, "www.example.com", true },
        { "ftp://files.example.com/site", true, "files.example.com", false },
        { "not a url", false, "", false },
    };
    for (const auto& [url, deployed, label, link] : records) {
        ASSERT_TRUE(store.updateProject(id, [&, url = url](webdesigner::WebProject& record) {
            record.meta.lastDeployURL = url;
            record.meta.lastDeployAt = time::fromUnixSeconds(1'700'000'000);
        }));
        window.reload();
        EXPECT_EQ(inspector.deployed(), deployed) << url;
        EXPECT_EQ(inspector.liveLabel().toStdString(), label) << url;
        EXPECT_EQ(inspector.liveIsLink(), link) << url;
        EXPECT_EQ(inspector.lastDeploy().isEmpty(), !deployed) << url;
        inspector.openLive();
    }
    EXPECT_EQ(opened, (std::vector<std::string> { "https://www.example.com/x" }));
}

// Where a person clicks: the middle of the item, once a frame shows it.
void clickAt(ShellProgram& program, QQuickItem* item, QPointF offset = {})
{
    ASSERT_TRUE(item);
    ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
    QSignalSpy frames(program.mainWindow(), &QQuickWindow::frameSwapped);
    program.mainWindow()->update();
    ASSERT_TRUE(waitFor([&] { return !frames.isEmpty(); }));
    const auto at = offset.isNull() ? QPointF(item->width() / 2, item->height() / 2) : offset;
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
}

void shoot(ShellProgram& program, const std::string& name)
{
    QSignalSpy frames(program.mainWindow(), &QQuickWindow::frameSwapped);
    program.mainWindow()->update();
    ASSERT_TRUE(waitFor([&] { return !frames.isEmpty(); }));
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
    auto* sheet = program.mainWindow()->findChild<QObject*>("kiv.webdesigner.css.sheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    auto* name = program.item("kiv.webdesigner.css.name");
    clickAt(program, name);
    for (char letter : std::string_view("about"))
        QTest::keyClick(program.mainWindow(), letter);
    shoot(program, "webdesigner-inspector-new-stylesheet");
    QTest::keyClick(program.mainWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return window->selectedFilePath() == std::optional<std::string>("about.css"); }));
    EXPECT_FALSE(sheet->property("opened").toBool());
    auto served = gateway(*program.app, "GET", "/web/" + id + "/about.css");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "/* about.css */\n");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.webdesigner.css.row.about.css") != nullptr; }));

    clickAt(program, program.item("kiv.webdesigner.card.files.label"));
    clickAt(program, program.item("kiv.webdesigner.card.css.label"));
    ASSERT_TRUE(waitFor([&] { return !files->property("expanded").toBool() && !css->property("expanded").toBool(); }));
    ASSERT_TRUE(waitFor([&] { return css->height() == closedHeight; }));
    for (const auto* mode : { "black", "white" }) {
        program.app->shell().parts().theme.setModeName(mode);
        shoot(program, std::string("webdesigner-inspector-closed-") + mode);
    }
    program.app->shell().parts().theme.setModeName("black");
}

} // namespace
} // namespace kiv::desktop::test
