// Zav Ovudu, part two, in the running desktop under Xvfb: the public
// catalogue being edited, the registered apps, the soak windows and the push
// through a stand-in wrangler to a local HTTPS stand-in of the store site,
// after which the Mods app's Store tab lists the pushed module and installs
// it from the zip the push put on the site.

#include "StoreAdminDesktop.h"
#include "StoreStandIns.h"

#include "KivBase/Hash.h"
#include "KivBase/Time.h"
#include "KivDesktop/Shell/DesktopApp.h"
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivVirUrodo/PublicCatalogManager.h"
#include "KivVirUrodo/SoakWindowLedger.h"

#include <QClipboard>

#include <algorithm>
#include <filesystem>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kDraftID = "kiv.draft.tide_clock";

// The installed build of a draft as the registry holds it (building a draft
// takes minutes; what these sections read of it is its id, name and icon).
void installDraftApp(appkit::KivAppRegistry& registry, const std::string& id, const std::string& name)
{
    registry.registerApp(std::make_shared<PlaceholderApp>(id, name, "water.waves", true));
    ASSERT_TRUE(registry.install(id));
}

mods::StoreBrowserModel* openMods(StoreAdminDesktop& desk)
{
    desk.showFromTheDock("kiv.virurodo");
    QQuickItem* view = nullptr;
    if (!waitFor([&] { return (view = desk.item("kiv.virurodo.view")) != nullptr && view->isVisible(); }))
        return nullptr;
    return qobject_cast<mods::StoreBrowserModel*>(view->property("model").value<QObject*>());
}

bool listsInStore(mods::StoreBrowserModel& model, const std::string& id)
{
    return std::ranges::any_of(model.rows(), [&](const auto& module) { return module.id == id; });
}

// A refresh makes the Store's tiles anew, so the tile's round face is found
// and clicked in one go.
void clickTile(StoreAdminDesktop& desk, const std::string& id, Qt::MouseButton button)
{
    auto* window = desk.program.mainWindow();
    QQuickItem* face = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* tile = desk.program.item(("kiv.virurodo.tile." + id).c_str());
        face = tile ? findItem(tile, "kiv.virurodo.tile.orb") : nullptr;
        return face && face->isVisible() && face->width() > 0;
    })) << id;
    auto centre = face->mapToScene(QPointF(face->width() / 2, face->height() / 2));
    ASSERT_TRUE(window->contentItem()->contains(centre)) << id << " is outside the window";
    QTest::mouseClick(window, button, {}, centre.toPoint());
}

QString modsToast(StoreAdminDesktop& desk)
{
    auto* bar = desk.item("kiv.virurodo.toast");
    auto* text = desk.item("kiv.virurodo.toast.text");
    return bar && bar->isVisible() && text ? text->property("text").toString() : QString();
}

std::size_t requestsFor(const kiv::test::TestHttpServer& server, const std::string& path)
{
    auto requests = server.requests();
    return static_cast<std::size_t>(std::ranges::count_if(requests, [&](const auto& request) { return request.target.substr(0, request.target.find('?')) == path; }));
}

TEST(StoreAdminCatalogDesktopTest, APublishedDraftIsAddedStagedAndPushedToTheStoresSite)
{
    // The module loader builds the bundle the store installs against this
    // build's SDK.
    kiv::test::ScopedEnv sdk { "KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR };
    kiv::test::ScopedEnv modhost { "KIV_MODHOST_BINARY", KIV_MODHOST_PROGRAM };
    FakeWrangler wrangler;
    StoreSite site;
    wrangler.deployTo(site.root.path());
    StoreAdminDesktop desk([&](DesktopOptions& options) {
        options.publishEnvironment = { { { "PATH", wrangler.bin.path() + ":/usr/bin:/bin" } } };
        options.storeCatalogueURL = site.server.url("/catalog.json");
        options.storeCatalogueCAFile = site.server.caFile();
        // The store site's stand-in listens on the loopback address.
        options.outsideURLScreen = [](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
            if (url.find("://127.0.0.1:") == std::string_view::npos)
                return std::unexpected("not admitted: " + std::string(url));
            return std::nullopt;
        };
    });
    auto& app = *desk.program.app;
    auto folder = desk.program.home.path() + "/site";
    fs::create_directories(folder);
    ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteFolderKey, folder));
    ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteBaseURLKey, site.server.baseUrl()));
    ASSERT_TRUE(desk.boot());
    auto draft = nlohmann::json::parse(callTool(app, "forge_draft_create", { { "name", "Tide Clock" } }), nullptr, false);
    ASSERT_TRUE(draft.is_object()) << draft;
    auto receipt = nlohmann::json::parse(callTool(app, "forge_publish", { { "id", draft.value("id", "") } }), nullptr, false);
    ASSERT_EQ(receipt.value("targetAppId", ""), kDraftID) << receipt;
    installDraftApp(desk.registry(), kDraftID, "Tide Clock");
    int pushes = 0;
    auto token = app.core().center.addObserver(std::string(virurodo::PublicCatalogManager::kDidPushCatalog), [&](const notify::Notification&) { ++pushes; });

    // The store as it stands before the push: the draft is not in it.
    desk.turnDevSwitch();
    auto* mods = openMods(desk);
    ASSERT_TRUE(mods);
    desk.click("kiv.virurodo.tab.store");
    ASSERT_TRUE(waitFor([&] { return mods->tab() == "store"; }));
    EXPECT_FALSE(listsInStore(*mods, kDraftID));

    auto* model = desk.open();
    ASSERT_TRUE(model);
    const QString row = QString("kiv.modadmin.registered.") + kDraftID;
    ASSERT_TRUE(waitFor([&] { return desk.item(row) != nullptr; }));
    desk.click(row + ".add");
    auto& manager = desk.store().catalogManager();
    ASSERT_TRUE(waitFor([&] { return manager.catalog() && manager.catalog()->mods.contains(kDraftID); }));
    const auto& entry = manager.catalog()->mods.at(kDraftID);
    ASSERT_TRUE(entry.bundleURL && entry.bundleHash) << manager.lastStageError().value_or("");
    auto prefix = site.server.baseUrl() + "/mods/" + kDraftID + "/";
    ASSERT_TRUE(entry.bundleURL->starts_with(prefix)) << *entry.bundleURL;
    const auto bundlePath = entry.bundleURL->substr(site.server.baseUrl().size());
    auto zip = folder + bundlePath;
    EXPECT_EQ(*entry.bundleHash, base::sha256Hex(base::readFile(zip).value_or("")));
    EXPECT_EQ(entry.description, "Available in the Kiv Vir Urodo.");
    ASSERT_TRUE(waitFor([&] { return desk.shows(QString("kiv.modadmin.catalog.") + kDraftID); }));
    EXPECT_EQ(desk.text(QString("kiv.modadmin.catalog.") + kDraftID + ".name"), "Tide Clock");
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.unpushed"));
    EXPECT_FALSE(desk.enabled(row + ".add")) << "once listed it cannot be added again";

    wrangler.setMode("wait");
    desk.click("kiv.modadmin.push");
    ASSERT_TRUE(waitFor([&] { return desk.text("kiv.modadmin.push") == "Deploying…"; }));
    EXPECT_FALSE(desk.enabled("kiv.modadmin.push"));
    wrangler.release();
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.deployed"); }, std::chrono::minutes(2)));
    EXPECT_EQ(desk.text("kiv.modadmin.deployed"), "Deployed: https://abc123.qavo-site.pages.dev");
    EXPECT_EQ(desk.item("kiv.modadmin.deployed")->property("color").value<QColor>(), QColor("#34c759"));
    EXPECT_EQ(desk.text("kiv.modadmin.push"), "Push Public Catalog");
    EXPECT_TRUE(desk.enabled("kiv.modadmin.push"));
    EXPECT_FALSE(desk.shows("kiv.modadmin.catalog.unpushed"));
    EXPECT_EQ(pushes, 1);
    EXPECT_TRUE(base::fileExists(site.root.path() + "/catalog.json")) << "the site folder went to the store site";
    desk.shoot("pushed");

    // The Mods app, shown again soon after, fetches the pushed catalogue.
    mods = openMods(desk);
    ASSERT_TRUE(mods);
    ASSERT_TRUE(waitFor([&] { return listsInStore(*mods, kDraftID); })) << "the Store tab lists the pushed draft";

    // Its local build leaves Your Mods through the tile's menu; a tap on
    // its Store tile then installs it from the zip the push put on the site.
    desk.click("kiv.virurodo.tab.store");
    ASSERT_TRUE(waitFor([&] { return mods->tab() == "store"; }));
    desk.click("kiv.virurodo.search");
    desk.type("Tide");
    ASSERT_TRUE(waitFor([&] { return mods->searchQuery() == "Tide"; }));
    auto* window = desk.program.mainWindow();
    clickTile(desk, kDraftID, Qt::RightButton);
    ASSERT_TRUE(waitFor([&] { return findItem(window->contentItem(), "kiv.virurodo.tile.menu.remove") != nullptr; }));
    desk.click(findItem(window->contentItem(), "kiv.virurodo.tile.menu.remove"));
    ASSERT_TRUE(waitFor([&] { return !desk.registry().isInstalled(kDraftID); }));
    EXPECT_TRUE(waitFor([&] { return desk.program.item("dockTile_kiv.draft.tide_clock") == nullptr; }));
    EXPECT_EQ(requestsFor(site.server, bundlePath), 0u);
    clickTile(desk, kDraftID, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return modsToast(desk).startsWith("Installed") || mods->toastIsError(); }, std::chrono::minutes(5)));
    ASSERT_EQ(modsToast(desk), "Installed Tide Clock.") << modsToast(desk).toStdString();
    EXPECT_EQ(requestsFor(site.server, bundlePath), 1u) << "the staged zip, fetched once";
    EXPECT_TRUE(desk.registry().isInstalled(kDraftID));
    EXPECT_EQ(dynamic_cast<PlaceholderApp*>(desk.registry().app(kDraftID).get()), nullptr) << "the store's build replaced the local one";
    EXPECT_TRUE(waitFor([&] { return desk.program.item("dockTile_kiv.draft.tide_clock") != nullptr; })) << "back in the dock";
    desk.shoot("store-installed");

    // A failed push keeps the earlier address above its error.
    model = desk.open();
    ASSERT_TRUE(model);
    manager.setStatus(kDraftID, "comingSoon");
    wrangler.setMode("fail");
    desk.click("kiv.modadmin.push");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.deployError"); }, std::chrono::minutes(2)));
    auto error = desk.text("kiv.modadmin.deployError");
    EXPECT_EQ(error, "wrangler exited 1\nline 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20");
    EXPECT_EQ(desk.item("kiv.modadmin.deployError")->property("color").value<QColor>(), QColor("#ff3b30"));
    EXPECT_TRUE(desk.item("kiv.modadmin.deployError")->property("selectByMouse").toBool());
    EXPECT_EQ(desk.text("kiv.modadmin.deployed"), "Deployed: https://abc123.qavo-site.pages.dev");
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.unpushed"));
    desk.shoot("push-failed");
}

std::string at(std::chrono::system_clock::time_point moment)
{
    return time::iso8601(moment);
}

TEST(StoreAdminCatalogDesktopTest, TheSectionsEditTheWorkingCopyAndShowTheSoakWindows)
{
    using namespace std::chrono_literals;
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767000000));
    kiv::test::TempDir documents;
    auto siteFolder = documents.path() + "/qavo-site";
    fs::create_directories(siteFolder);
    auto catalogFile = siteFolder + "/catalog.json";
    ASSERT_TRUE(base::writeFileAtomically(catalogFile, "{ not json"));
    auto window = 48h;
    nlohmann::json attempt = { { "version", "1.1" }, { "result", "ok" }, { "at", at(now - 1h) } };
    nlohmann::json failed = { { "version", "1.1" }, { "result", "fail" }, { "at", at(now - 1h) } };
    nlohmann::json soak = { { "version", 1 },
        { "outcomes",
            { { "beta", { { "currentVersion", "1.1" }, { "windowStart", at(now - window - 1h) }, { "rolledBack", false }, { "attempts", { failed, attempt, failed } } } },
                { "alpha",
                    { { "currentVersion", "1.1" }, { "windowStart", at(now - window + 2h + 59min) }, { "rolledBack", false },
                        { "attempts", { attempt, failed, attempt } } } },
                { "gamma", { { "currentVersion", "2.0" }, { "windowStart", at(now - 1h) }, { "rolledBack", true }, { "attempts", nlohmann::json::array() } } },
                { "idle", { { "currentVersion", "1.0" }, { "windowStart", at(now - 1h) }, { "rolledBack", false }, { "attempts", nlohmann::json::array() } } } } } };
    StoreAdminDesktop desk([&](DesktopOptions& options) {
        options.wallClock = [&now] { return now; };
        options.documentsDirectory = documents.path();
        fs::create_directories(*options.homeDirectory + "/data/KIV/mod-store");
        (void)base::writeFileAtomically(*options.homeDirectory + "/data/KIV/mod-store/soak-window.json", soak.dump());
    });
    ASSERT_TRUE(desk.boot());
    auto draft = nlohmann::json::parse(callTool(*desk.program.app, "forge_draft_create", { { "name", "Tide Clock" } }), nullptr, false);
    ASSERT_TRUE(draft.is_object()) << draft;
    installDraftApp(desk.registry(), kDraftID, "Tide Clock");
    desk.turnDevSwitch();
    auto* model = desk.open();
    ASSERT_TRUE(model);

    // An unreadable working copy is never pushed.
    auto& manager = desk.store().catalogManager();
    ASSERT_TRUE(manager.lastLoadError());
    EXPECT_FALSE(desk.enabled("kiv.modadmin.push"));
    EXPECT_EQ(desk.item("kiv.modadmin.push")->property("help").toString().toStdString(), *manager.lastLoadError());
    EXPECT_EQ(desk.text("kiv.modadmin.catalog.loadError").toStdString(), *manager.lastLoadError());
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.empty"));

    ASSERT_TRUE(base::writeFileAtomically(catalogFile, R"({"version": 1, "curation": ["kiv.soon", "kiv.gone", "kiv.odd"],
      "mods": {"kiv.soon": {"displayName": "Soon", "icon": "star", "status": "comingSoon", "description": "d"},
               "kiv.odd": {"displayName": "Odd", "icon": "star", "status": "beta", "description": "d"}}})"));
    desk.click("kiv.modadmin.catalog.reload");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.catalog.kiv.soon"); }));
    EXPECT_TRUE(desk.enabled("kiv.modadmin.push"));
    EXPECT_FALSE(desk.shows("kiv.modadmin.catalog.loadError"));
    EXPECT_EQ(desk.text("kiv.modadmin.section.Public Catalog.count"), "3") << "the id without an entry counts";
    EXPECT_FALSE(desk.item("kiv.modadmin.catalog.kiv.gone"));
    // In the curation's order, once the list has laid its new rows out.
    EXPECT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.catalog.kiv.soon")->y() < desk.item("kiv.modadmin.catalog.kiv.odd")->y(); }))
        << desk.item("kiv.modadmin.catalog.kiv.soon")->y() << " vs " << desk.item("kiv.modadmin.catalog.kiv.odd")->y();
    EXPECT_EQ(desk.item("kiv.modadmin.catalog.kiv.soon.status")->property("displayText").toString(), "Coming Soon");
    EXPECT_EQ(desk.item("kiv.modadmin.catalog.kiv.odd.status")->property("displayText").toString(), "") << "an unknown status selects none";
    EXPECT_FALSE(desk.shows("kiv.modadmin.catalog.unpushed"));

    // The person picks "Private" with the keyboard.
    desk.click("kiv.modadmin.catalog.kiv.soon.status");
    ASSERT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.catalog.kiv.soon.status")->property("popup").value<QObject*>()->property("opened").toBool(); }));
    desk.press(Qt::Key_Down);
    desk.press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return manager.catalog()->mods.at("kiv.soon").status == "private"; }));
    EXPECT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.catalog.unpushed"); }));

    // Reload keeps the edits while they are unpushed.
    ASSERT_TRUE(base::writeFileAtomically(catalogFile, R"({"version": 1, "curation": [], "mods": {}})"));
    desk.click("kiv.modadmin.catalog.reload");
    QCoreApplication::processEvents();
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.kiv.soon"));
    desk.click("kiv.modadmin.catalog.kiv.odd.remove");
    ASSERT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.catalog.kiv.odd") == nullptr; }));
    EXPECT_FALSE(manager.catalog()->mods.contains("kiv.odd"));

    // Registered apps: visibility, add, copy, delete.
    const QString chats = "kiv.modadmin.registered.kiv.chats";
    ASSERT_TRUE(desk.item(chats));
    EXPECT_EQ(desk.item(chats + ".visibility")->property("currentText").toString(), "Public");
    desk.click(chats + ".add");
    ASSERT_TRUE(waitFor([&] { return manager.catalog()->mods.contains("kiv.chats"); }));
    EXPECT_EQ(manager.catalog()->mods.at("kiv.chats").description, "Available in the Kiv Vir Urodo.");
    EXPECT_FALSE(manager.catalog()->mods.at("kiv.chats").bundleURL);
    ASSERT_TRUE(waitFor([&] { return !desk.enabled(chats + ".add"); }));
    EXPECT_EQ(desk.text(chats + ".add"), "\u2714");
    EXPECT_EQ(desk.item(chats + ".add")->property("help").toString(), "Already in public catalog");
    desk.click(chats + ".copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kiv.chats");

    ASSERT_TRUE(desk.program.item("dockTile_kiv.draft.tide_clock"));
    desk.click(QString("kiv.modadmin.registered.") + kDraftID + ".delete");
    ASSERT_TRUE(waitFor([&] { return desk.registry().app(kDraftID) == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return desk.program.item("dockTile_kiv.draft.tide_clock") == nullptr; })) << "the app leaves the dock";
    EXPECT_TRUE(waitFor([&] { return desk.item(QString("kiv.modadmin.registered.") + kDraftID) == nullptr; }));
    EXPECT_EQ(desk.text("kiv.modadmin.registered.notice"), QString("Deleted ") + kDraftID + ".");
    auto listed = nlohmann::json::parse(callTool(*desk.program.app, "forge_draft_list", nlohmann::json::object()), nullptr, false);
    EXPECT_EQ(listed.dump().find("Tide Clock"), std::string::npos) << "the draft is gone: " << listed.dump();

    // Soak windows, on the program's clock.
    EXPECT_EQ(desk.text("kiv.modadmin.section.Soak Windows.count"), "3");
    EXPECT_FALSE(desk.item("kiv.modadmin.soak.idle")) << "a window without attempts is not listed";
    EXPECT_EQ(desk.text("kiv.modadmin.soak.alpha.counts"), "3 installs, 1 failed (33%)");
    EXPECT_EQ(desk.text("kiv.modadmin.soak.alpha.window"), "Soak window: 2h remaining");
    EXPECT_EQ(desk.text("kiv.modadmin.soak.beta.counts"), "3 installs, 2 failed (66%)");
    EXPECT_EQ(desk.text("kiv.modadmin.soak.beta.window"), "Soak window: closed");
    EXPECT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.soak.alpha")->y() < desk.item("kiv.modadmin.soak.beta")->y(); }));
    EXPECT_TRUE(desk.shows("kiv.modadmin.soak.gamma.rolledBack"));
    EXPECT_EQ(desk.text("kiv.modadmin.soak.gamma.counts"), "0 installs, 0 failed (0%)");
    EXPECT_FALSE(desk.shows("kiv.modadmin.soak.alpha.clear"));
    desk.shoot("sections");
    desk.click("kiv.modadmin.soak.gamma.clear");
    ASSERT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.soak.gamma") == nullptr; }));
    EXPECT_FALSE(desk.store().soakLedger().isRolledBack("gamma"));
    EXPECT_EQ(desk.text("kiv.modadmin.section.Soak Windows.count"), "2");
}

} // namespace
} // namespace kiv::desktop::test
