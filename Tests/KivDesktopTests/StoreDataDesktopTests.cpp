// The module store's local data in the running program: the catalogue
// fetched from a local HTTPS store site and cached, and the notify-me
// subscriptions reaching the shell's arrival banners.

#include "BehindRefusingProxy.h"
#include "ShellProgram.h"
#include "StoreAdminDesktop.h"
#include "XScreen.h"

#include "KivBase/Files.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivVirUrodo/RemoteCatalogStore.h"
#include "KivVirUrodo/SubscribedModulesStore.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kiv::desktop::test {
namespace {

using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;

// Runs the desktop program against a local HTTPS store site, or behind a proxy that refuses, and
// checks the store's own state together with what a person sees. A test hands the site's address
// and CA file to the program through the options callback, so the server has to be up before the
// program is built. The tests of a failed catalogue then take one road: boot, open the Store from
// the dock, click its tab, wait for the notice, and check its text or layout and the X screen. The
// last test needs no site: it seeds the subscriptions file before the start and follows the
// arrival banner to the Store.
const std::string kStoreCatalogue = R"({
  "version": 2,
  "curation": ["kiv.weather"],
  "mods": {
    "kiv.weather": {"displayName": "Weather Orb", "icon": "cloud.sun", "status": "public", "description": "Tomorrow's sky.",
                    "creatorHandle": "@maker", "creatorPubkey": "AB12"},
    "kiv.tides": {"displayName": "Tide Clock", "icon": "water.waves", "status": "comingSoon", "description": "High water."}
  },
  "handles": {"maker": {"pubkey": "ab12", "verified": true}}
})";

TEST(StoreDataDesktopTest, TheCatalogueComesFromTheStoreSiteAndThenFromItsCache)
{
    // Held by pointer so that the server can be destroyed halfway through the test, which is how
    // the second launch comes to find nobody at the same address.
    auto site = std::make_unique<TestHttpServer>(Transport::tls);
    site->reply("GET", "/catalog.json", ScriptedReply { .body = kStoreCatalogue });
    // The query is there to be lost: the request is checked below to carry the `_cb` parameter
    // alone, so a refresh that merely appended to the address would leave an `&` and fail.
    auto address = site->url("/catalog.json?a=1");
    auto caFile = site->caFile();
    ShellProgram program([&](DesktopOptions& options) {
        options.storeCatalogueURL = address;
        options.storeCatalogueCAFile = caFile;
    });
    // A pointer rather than a reference, because the relaunch replaces the running app and the
    // catalogue has to be looked up again in the new one.
    auto* catalogue = &program.app->virUrodo().catalogue();
    EXPECT_FALSE(catalogue->catalog()) << "nothing is cached on a first start";
    catalogue->refresh();
    // Waits for either outcome, so that a failed fetch ends the wait at once and the next line
    // prints its error instead of a bare timeout.
    ASSERT_TRUE(waitFor([&] { return catalogue->lastFetchedAt() || catalogue->lastFetchError(); }));
    ASSERT_FALSE(catalogue->lastFetchError()) << *catalogue->lastFetchError();
    auto target = site->requests().at(0).target;
    EXPECT_TRUE(target.starts_with("/catalog.json?_cb=") && target.find('&') == std::string::npos) << target;
    auto cache = program.home.path() + "/data/Kiv/mod-catalog-cache.json";
    // The cache must hold the served body byte for byte, line breaks and spacing included; a
    // missing file reads as an empty text and fails the same comparison.
    EXPECT_EQ(base::readFile(cache).value_or(""), kStoreCatalogue);
    // The entry names its creator `@maker` with key `AB12`, while the handles table has `maker`
    // with `ab12`: the match has to ignore the leading `@` and the case of the hex digits.
    EXPECT_TRUE(catalogue->handleBindingMatches("kiv.weather"));

    // The next launch, with the site gone, starts from the cache.
    site.reset();
    program.relaunch();
    catalogue = &program.app->virUrodo().catalogue();
    ASSERT_TRUE(catalogue->catalog());
    EXPECT_EQ(catalogue->displayName("kiv.tides"), "Tide Clock");
    // A catalogue loaded from the cache does not count as fetched: the time stays unset until this
    // launch has had an answer of its own.
    EXPECT_FALSE(catalogue->lastFetchedAt());
    catalogue->refresh();
    ASSERT_TRUE(waitFor([&] { return catalogue->lastFetchError().has_value(); }));
    // With no server left there is no status to report, so the error must be the connection's own
    // and not one that begins with an HTTP code.
    EXPECT_FALSE(catalogue->lastFetchError()->starts_with("HTTP")) << *catalogue->lastFetchError();
    EXPECT_FALSE(catalogue->lastFetchError()->empty());
    // A failed refresh must leave both the catalogue in memory and the cache file as they were;
    // clearing either would empty the Store whenever the network is down.
    EXPECT_EQ(catalogue->curation(), std::vector<std::string> { "kiv.weather" });
    EXPECT_EQ(base::readFile(cache).value_or(""), kStoreCatalogue);
}

// A store site that answers with a refusal: the Store tab says, where its
// modules are listed, that the catalogue could not be fetched and why, and
// lists what came with the program.
TEST(StoreDataDesktopTest, ACatalogueThatCouldNotBeFetchedIsNamedOnTheStoreTabWithItsCause)
{
    TestHttpServer site(Transport::tls);
    site.reply("GET", "/catalog.json", ScriptedReply { .status = 503, .body = "<html>down for maintenance</html>" });
    const auto address = site.url("/catalog.json");
    const auto caFile = site.caFile();
    StoreAdminDesktop desk(
        [&](DesktopOptions& options) {
            options.storeCatalogueURL = address;
            options.storeCatalogueCAFile = caFile;
        },
        StoreAdminDesktop::Marker::absent);
    ASSERT_TRUE(desk.boot());
    desk.showFromTheDock("kiv.virurodo");
    desk.clickOnScreen("kiv.virurodo.tab.store");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.virurodo.catalogueNotice"); })) << "the Store never said the catalogue failed";
    // The whole sentence is compared, so the notice must give the address and the status, and
    // nothing of the HTML body that came with the 503.
    EXPECT_EQ(desk.text("kiv.virurodo.catalogueNotice").toStdString(),
        "the catalogue could not be fetched: the server at " + address + " answered HTTP 503 Service Unavailable; showing what is bundled");
    EXPECT_TRUE(desk.shows("kiv.virurodo.grid")) << "the bundled modules are still listed";

    auto* window = desk.program.mainWindow();
    const auto area = onXScreen(*window, *desk.item("kiv.virurodo.catalogueNotice")).adjusted(-4, -4, 4, 4);
    // The later readings use this same picture, so all the phrases must stand on the screen
    // together and not one after another.
    const auto screen = xScreenShowing(window, area, "the catalogue could not be fetched");
    keepXScreen(screen, "store-catalogue-not-fetched");
    EXPECT_TRUE(showsText(screen, area, "showing what is bundled")) << readText(screen, area);
    EXPECT_TRUE(showsText(screen, area, "503 Service Unavailable")) << readText(screen, area);
}

// Every tile caption the Store's grid shows, once the view has laid it out:
// the name under each tile, and its price where it has one.
std::vector<QPointer<QQuickItem>> shownCaptions(QQuickItem* grid)
{
    // Guarded pointers, because the grid may delete a tile while the caller still works through
    // the list: a deleted caption then reads as null instead of dangling.
    std::vector<QPointer<QQuickItem>> captions;
    const auto viewport = QRectF(0, 0, grid->width(), grid->height());
    // The tiles are children of the view's content item, not of the grid itself. If the property
    // yields no item the list stays empty, which the caller's minimum count turns into a failure.
    auto* tiles = grid->property("contentItem").value<QQuickItem*>();
    for (auto* tile : tiles ? tiles->childItems() : QList<QQuickItem*>()) {
        // A tile counts as soon as part of it lies in the viewport: one 100 high at y = -50 covers
        // -50 to 50 and is kept, at y = -120 it ends at -20 and is skipped. A tile without width
        // or height intersects nothing, so it is skipped too.
        if (!tile->isVisible() || !tile->mapRectToItem(grid, QRectF(0, 0, tile->width(), tile->height())).intersects(viewport))
            continue;
        for (const auto* part : { "kiv.virurodo.tile.name", "kiv.virurodo.tile.price" })
            if (auto* caption = findItem(tile, part); caption && caption->isVisible())
                captions.emplace_back(caption);
    }
    return captions;
}

// The Store under a notice of the catalogue's failure long enough for two
// lines, in the main window at 1100 × 720 and taller: the caption of every
// tile the grid shows stands whole on the screen, none cut across by the
// grid's foot.
TEST(StoreDataDesktopTest, UnderATwoLineNoticeEveryShownTileCaptionIsWholeAt1100By720AndTaller)
{
    TestHttpServer site(Transport::tls);
    // The notice quotes the address it asked, so this long path is what makes its text wrap onto a
    // second line.
    const std::string path = "/stores/the-module-store-of-this-desktop/published-catalogues/every-module-for-every-desktop/catalog.json";
    site.reply("GET", path, ScriptedReply { .status = 503, .body = "<html>down for maintenance</html>" });
    const auto address = site.url(path);
    const auto caFile = site.caFile();
    StoreAdminDesktop desk(
        [&](DesktopOptions& options) {
            options.storeCatalogueURL = address;
            options.storeCatalogueCAFile = caFile;
        },
        StoreAdminDesktop::Marker::absent);
    ASSERT_TRUE(desk.boot());
    auto* window = desk.program.mainWindow();
    ASSERT_EQ(window->size(), QSize(1100, 720));
    desk.showFromTheDock("kiv.virurodo");
    desk.clickOnScreen("kiv.virurodo.tab.store");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.virurodo.catalogueNotice"); })) << "the Store never said the catalogue failed";
    QPointer<QQuickItem> notice = desk.item("kiv.virurodo.catalogueNotice");
    // The premise of the test: a notice of one line would leave the grid another height, and the
    // sizes below would then prove nothing about this layout.
    ASSERT_TRUE(waitFor([&] { return notice && notice->property("lineCount").toInt() == 2; })) << "the notice takes two lines";

    for (const auto size : { QSize(1100, 720), QSize(1100, 800), QSize(1100, 900) }) {
        const auto name = QString("store-captions-%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(name.toStdString());
        window->resize(size);
        ASSERT_TRUE(waitFor([&] { return window->size() == size; }));
        QPointer<QQuickItem> grid = desk.item("kiv.virurodo.grid");
        // Captions are gathered only after the window has its new size and the grid its place;
        // measured earlier, they would belong to the previous layout.
        ASSERT_TRUE(waitUntilPlaced(window, grid));
        const auto captions = shownCaptions(grid);
        // Guards the loop below, which would pass without checking anything if the list were
        // empty.
        ASSERT_GE(captions.size(), 3u) << "the bundled modules are listed";
        QPointer<QQuickItem> webDesigner;
        for (const auto& caption : captions) {
            ASSERT_TRUE(caption) << kItemBuiltAnew;
            EXPECT_EQ(hiddenPartOf(*window, *caption), "") << caption->property("text").toString().toStdString();
            // The implicit height is what the text needs: a caption given 16 for a text that needs
            // 18 is cut, even if its own box is fully visible.
            EXPECT_GE(caption->height(), caption->implicitHeight()) << caption->property("text").toString().toStdString();
            // Relies on the caption sitting exactly two levels below its tile. A change to the
            // nesting inside the tile has to be followed here, or the caption is measured against
            // another item.
            const auto* tile = caption->parentItem()->parentItem();
            EXPECT_TRUE(tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height())).contains(caption->mapRectToScene(QRectF(0, 0, caption->width(), caption->height()))))
                << caption->property("text").toString().toStdString() << " lies outside its tile";
            if (caption->property("text").toString() == "Web Designer")
                webDesigner = caption;
        }
        ASSERT_TRUE(webDesigner) << "the Web Designer's tile is among those shown";
        const auto area = onXScreen(*window, *webDesigner).adjusted(-6, -4, 6, 4);
        const auto screen = xScreenShowing(window, area, "Web Designer");
        keepXScreen(screen, name);
    }
}

// The store site reached through the user's proxy, which answers 502 in its
// place: the Store tab names the proxy and its answer where the modules are
// listed, and lists what came with the program.
TEST(StoreDataDesktopTest, BehindAProxyAnswering502TheStoreTabSaysTheCatalogueCouldNotBeFetchedNamingTheProxy)
{
    // Taken by position: the test's name and the texts it expects hold only while the 502 case is
    // the first in that list.
    const auto& answering502 = kiv::test::refusingProxyCases().at(0);
    std::vector<kiv::test::ReceivedRequest> asked;
    const auto proxyURL = behindRefusingProxy(answering502, &asked);
    // Without a proxy address this run drives no Store: it only checks what the proxy was asked,
    // and returns. An HTTPS fetch shows there as a CONNECT naming host and port, never the path,
    // since the path travels inside the tunnel.
    if (!proxyURL) {
        EXPECT_TRUE(std::ranges::any_of(asked, [](const auto& request) { return request.method == "CONNECT" && request.target == "catalog.qavo.ai:443"; }))
            << "the catalogue was not asked for through the proxy";
        return;
    }
    // No options are changed here, so the catalogue is asked for at the program's default address.
    StoreAdminDesktop desk({}, StoreAdminDesktop::Marker::absent);
    ASSERT_TRUE(desk.boot());
    desk.showFromTheDock("kiv.virurodo");
    desk.clickOnScreen("kiv.virurodo.tab.store");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.virurodo.catalogueNotice"); })) << "the Store never said the catalogue failed";
    const auto notice = desk.text("kiv.virurodo.catalogueNotice").toStdString();
    EXPECT_TRUE(notice.starts_with("the catalogue could not be fetched: ")) << notice;
    EXPECT_TRUE(notice.contains("the proxy " + *proxyURL) && notice.contains("502")) << notice;
    EXPECT_TRUE(notice.ends_with("; showing what is bundled")) << notice;
    EXPECT_TRUE(desk.shows("kiv.virurodo.grid")) << "the bundled modules are still listed";

    auto* window = desk.program.mainWindow();
    const auto area = onXScreen(*window, *desk.item("kiv.virurodo.catalogueNotice")).adjusted(-4, -4, 4, 4);
    const auto screen = xScreenShowing(window, area, "the catalogue could not be fetched");
    keepXScreen(screen, "store-catalogue-behind-proxy");
    EXPECT_TRUE(showsText(screen, area, "502 Bad Gateway")) << readText(screen, area);
    EXPECT_TRUE(showsText(screen, area, "showing what is bundled")) << readText(screen, area);
}

TEST(StoreDataDesktopTest, AFollowedAppPublicAtLaunchArrivesAndItsBannerOpensTheStore)
{
    ShellProgram program([](DesktopOptions& options) {
        // An ASSERT inside this callback leaves only the callback: the failure is recorded, but
        // the test goes on to start the program.
        ASSERT_TRUE(base::createDirectories(*options.dataDirectory));
        // Written before the program starts, because the subscriptions are wanted at launch. One
        // id belongs to an installed app and one does not, so a single launch shows both outcomes.
        ASSERT_TRUE(base::writeFileAtomically(
            *options.dataDirectory + "/subscribed-modules.json", R"({"subscribed":["ai.qavo.apps.canvas","kiv.not.installed"]})"));
    });
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.arrival.ai.qavo.apps.canvas") != nullptr; }));
    EXPECT_EQ(program.item("kiv.arrival.kiv.not.installed"), nullptr) << "an app not installed waits";

    // Past the launch's boot guard, as a person clicking a banner is.
    program.clock.advance(std::chrono::seconds(15));
    // Searched for inside this app's banner, because the button's name carries no app id and would
    // not tell two banners apart.
    auto* open = findItem(program.item("kiv.arrival.ai.qavo.apps.canvas"), "kiv.arrival.open");
    ASSERT_TRUE(open);
    // The click aims at the button's middle, worked out from its size, so the button must have
    // been laid out first; at width 0 the point would fall on its edge.
    ASSERT_TRUE(waitFor([&] { return open->isVisible() && open->width() > 0; }));
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint());
    ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID() == "kiv.virurodo"; }));
    auto stored = nlohmann::json::parse(*base::readFile(program.home.path() + "/data/subscribed-modules.json"));
    // The arrival used up the subscription of the installed app, so it is not announced again at
    // the next launch, while the other id stays in the file and goes on waiting.
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"subscribed":["kiv.not.installed"]})"));
    EXPECT_TRUE(program.app->virUrodo().subscribedModules().arrivedIDs().empty());
}

} // namespace
} // namespace kiv::desktop::test
