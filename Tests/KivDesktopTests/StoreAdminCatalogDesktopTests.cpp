// Zav Ovudu, part two, in the running desktop under Xvfb: the public
// catalogue being edited, the registered apps, the soak windows and the push
// through a stand-in wrangler to a local HTTPS stand-in of the store site,
// after which the Mods app's Store tab lists the pushed module and installs
// it from the zip the push put on the site.

#include "LabelColour.h"
#include "StoreAdminDesktop.h"
#include "StoreStandIns.h"

#include "ZipArchive.h"

#include "KivBase/Hash.h"
#include "KivBase/Time.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/FileKeychain.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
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

// The id forge_publish gives a draft named "Tide Clock". The tests that publish it check the
// receipt against this constant first, because the row names, catalogue entries and dock tile they
// look for are all built from it.
constexpr auto kDraftID = "kiv.draft.tide_clock";

// The installed build of a draft as the registry holds it (building a draft
// takes minutes; what these sections read of it is its id, name and icon).
void installDraftApp(appkit::KivAppRegistry& registry, const std::string& id, const std::string& name)
{
    // Registering comes before installing, since install is given the id alone. The object is a
    // PlaceholderApp, a type the push test later uses to tell this local build from the one the
    // store installs.
    registry.registerApp(std::make_shared<PlaceholderApp>(id, name, "water.waves", true));
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on and
    // fails at its next look at the app.
    ASSERT_TRUE(registry.install(id));
}

// Brings the Mods app up from the dock and hands back the model behind its view, or null when the
// view does not become visible in time. Callers assert on the result. The pointer is borrowed from
// the view, so a test that has been in another app calls this again instead of keeping the old
// one.
mods::StoreBrowserModel* openMods(StoreAdminDesktop& desk)
{
    desk.showFromTheDock("kiv.virurodo");
    QQuickItem* view = nullptr;
    if (!waitFor([&] { return (view = desk.item("kiv.virurodo.view")) != nullptr && view->isVisible(); }))
        return nullptr;
    // The cast gives null as well when the property holds no object or one of another type.
    return qobject_cast<mods::StoreBrowserModel*>(view->property("model").value<QObject*>());
}

// Looks for an exact id among the rows the model holds at this moment. After a tab change or a
// fetch the rows may still be the old ones, so a positive answer is waited for with waitFor.
bool listsInStore(mods::StoreBrowserModel& model, const std::string& id)
{
    return std::ranges::any_of(model.rows(), [&](const auto& module) { return module.id == id; });
}

// A refresh makes the Store's tiles anew, so the tile's round face is found
// and clicked in one go.
void clickTile(StoreAdminDesktop& desk, const std::string& id, Qt::MouseButton button)
{
    // The tile is looked up by id, then its round face inside it. The search is repeated from the
    // top on each poll, so the pointer that is finally clicked does not come from a tile that a
    // refresh has since replaced.
    auto* window = desk.program.mainWindow();
    QQuickItem* face = nullptr;
    ASSERT_TRUE(waitFor([&] {
        auto* tile = desk.program.item(("kiv.virurodo.tile." + id).c_str());
        face = tile ? findItem(tile, "kiv.virurodo.tile.orb") : nullptr;
        return face && face->isVisible() && face->width() > 0;
    })) << id;
    auto centre = face->mapToScene(QPointF(face->width() / 2, face->height() / 2));
    // The click goes to the window at a point, not to the item, so a tile scrolled out of view
    // would be missed without a word. This check turns that into a failure naming the module.
    ASSERT_TRUE(window->contentItem()->contains(centre)) << id << " is outside the window";
    QTest::mouseClick(window, button, {}, centre.toPoint());
}

// Gives the toast's text only while its bar is visible, and an empty string otherwise. Text left
// over in a hidden toast is therefore not mistaken for a new message.
QString modsToast(StoreAdminDesktop& desk)
{
    auto* bar = desk.item("kiv.virurodo.toast");
    auto* text = desk.item("kiv.virurodo.toast.text");
    return bar && bar->isVisible() && text ? text->property("text").toString() : QString();
}

// Counts requests by path and ignores the query: a target "/catalog.json?x=1" counts for
// "/catalog.json". Without a "?" find gives npos, and substr then keeps the whole target.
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
    // Both variables are set before the desktop is built and, being declared earlier, are restored
    // only after it has gone.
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
    // The callback counts pushes by reference. Exactly one is expected after the first deployment,
    // so both a missing and a repeated notice would show.
    auto token = app.core().center.addObserver(std::string(virurodo::PublicCatalogManager::kDidPushCatalog), [&](const notify::Notification&) { ++pushes; });

    // The store as it stands before the push: the draft is not in it.
    desk.turnDevSwitch();
    auto* mods = openMods(desk);
    ASSERT_TRUE(mods);
    desk.click("kiv.virurodo.tab.store");
    ASSERT_TRUE(waitFor([&] { return mods->tab() == "store"; }));
    // The starting point for the later check: because the module is absent here, its appearance
    // after the push can only come from the pushed catalogue.
    EXPECT_FALSE(listsInStore(*mods, kDraftID));

    auto* model = desk.open();
    ASSERT_TRUE(model);
    const QString row = QString("kiv.modadmin.registered.") + kDraftID;
    ASSERT_TRUE(waitFor([&] { return desk.item(row) != nullptr; }));
    desk.click(row + ".add");
    auto& manager = desk.store().catalogManager();
    // The manager may have no catalogue yet, so its presence is tested before the entry is looked
    // up.
    ASSERT_TRUE(waitFor([&] { return manager.catalog() && manager.catalog()->mods.contains(kDraftID); }));
    const auto& entry = manager.catalog()->mods.at(kDraftID);
    ASSERT_TRUE(entry.bundleURL && entry.bundleHash) << manager.lastStageError().value_or("");
    auto prefix = site.server.baseUrl() + "/mods/" + kDraftID + "/";
    ASSERT_TRUE(entry.bundleURL->starts_with(prefix)) << *entry.bundleURL;
    // Cuts the base off the URL and keeps the rest with its leading slash, as in
    // "/mods/kiv.draft.tide_clock/" and the file name. The same path then serves twice: behind the
    // site folder it names the zip on disk, and on the server it picks out the requests for it.
    const auto bundlePath = entry.bundleURL->substr(site.server.baseUrl().size());
    auto zip = folder + bundlePath;
    // The hash is worked out again from the zip on disk, so the entry is compared with the very
    // bytes that will be pushed.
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
    // A push runs an outside program, so it gets two minutes instead of the default wait.
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.deployed"); }, std::chrono::minutes(2)));
    EXPECT_EQ(desk.text("kiv.modadmin.deployed"), "Deployed: https://abc123.qavo-site.pages.dev");
    EXPECT_TRUE(showsHueOf(desk.item("kiv.modadmin.deployed")->property("color").value<QColor>(), QColor("#34c759")));
    EXPECT_EQ(desk.text("kiv.modadmin.push"), "Push Public Catalog");
    EXPECT_TRUE(desk.enabled("kiv.modadmin.push"));
    EXPECT_FALSE(desk.shows("kiv.modadmin.catalog.unpushed"));
    EXPECT_EQ(pushes, 1);
    EXPECT_TRUE(base::fileExists(site.root.path() + "/catalog.json")) << "the site folder went to the store site";
    desk.shoot("pushed");

    // The Mods app, shown again soon after, fetches the pushed catalogue.
    mods = openMods(desk);
    // The model is fetched anew because the test has been in the admin app since it was last used.
    ASSERT_TRUE(mods);
    ASSERT_TRUE(waitFor([&] { return listsInStore(*mods, kDraftID); })) << "the Store tab lists the pushed draft";

    // Its local build leaves Your Mods through the tile's menu; a tap on
    // its Store tile then installs it from the zip the push put on the site.
    desk.click("kiv.virurodo.tab.store");
    ASSERT_TRUE(waitFor([&] { return mods->tab() == "store"; }));
    // The query narrows the Store's rows, and clickTile demands that the tile lie inside the
    // window.
    desk.click("kiv.virurodo.search");
    desk.type("Tide");
    ASSERT_TRUE(waitFor([&] { return mods->searchQuery() == "Tide"; }));
    auto* window = desk.program.mainWindow();
    clickTile(desk, kDraftID, Qt::RightButton);
    // The menu entry is searched for from the window's content root and not inside the tile, which
    // a refresh may replace.
    ASSERT_TRUE(waitFor([&] { return findItem(window->contentItem(), "kiv.virurodo.tile.menu.remove") != nullptr; }));
    desk.click(findItem(window->contentItem(), "kiv.virurodo.tile.menu.remove"));
    ASSERT_TRUE(waitFor([&] { return !desk.registry().isInstalled(kDraftID); }));
    EXPECT_TRUE(waitFor([&] { return desk.program.item("dockTile_kiv.draft.tide_clock") == nullptr; }));
    // No download has happened so far, neither by the push nor by listing the module. The single
    // request counted after the tap therefore belongs to the install.
    EXPECT_EQ(requestsFor(site.server, bundlePath), 0u);
    clickTile(desk, kDraftID, Qt::LeftButton);
    // Waits for success or an error, so a failed install ends the wait at once and the next line
    // prints its message. Five minutes allow for the module being built during the install.
    ASSERT_TRUE(waitFor([&] { return modsToast(desk).startsWith("Installed") || mods->toastIsError(); }, std::chrono::minutes(5)));
    ASSERT_EQ(modsToast(desk), "Installed Tide Clock.") << modsToast(desk).toStdString();
    EXPECT_EQ(requestsFor(site.server, bundlePath), 1u) << "the staged zip, fetched once";
    EXPECT_TRUE(desk.registry().isInstalled(kDraftID));
    // The cast gives null when the app is of another type, but also when there is no app at all;
    // the isInstalled check just above rules out the second case.
    EXPECT_EQ(dynamic_cast<PlaceholderApp*>(desk.registry().app(kDraftID).get()), nullptr) << "the store's build replaced the local one";
    EXPECT_TRUE(waitFor([&] { return desk.program.item("dockTile_kiv.draft.tide_clock") != nullptr; })) << "back in the dock";
    desk.shoot("store-installed");

    // A failed push keeps the earlier address above its error.
    model = desk.open();
    ASSERT_TRUE(model);
    // Changing the status gives the working copy something unpushed again after the successful
    // push. Only then does the check that the unpushed mark survives a failed push mean anything.
    manager.setStatus(kDraftID, "comingSoon");
    wrangler.setMode("fail");
    desk.click("kiv.modadmin.push");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.deployError"); }, std::chrono::minutes(2)));
    auto error = desk.text("kiv.modadmin.deployError");
    // The expected text is the exit code followed by eight lines of the program's output, 13 to
    // 20, with nothing of the earlier lines.
    EXPECT_EQ(error, "wrangler exited 1\nline 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20");
    EXPECT_TRUE(showsHueOf(desk.item("kiv.modadmin.deployError")->property("color").value<QColor>(), QColor("#ff3b30")));
    // The error can be selected with the mouse, so a person can copy it out.
    EXPECT_TRUE(desk.item("kiv.modadmin.deployError")->property("selectByMouse").toBool());
    EXPECT_EQ(desk.text("kiv.modadmin.deployed"), "Deployed: https://abc123.qavo-site.pages.dev");
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.unpushed"));
    desk.shoot("push-failed");
}

// Two computers with a profile and keys each, the store's site between
// them: what the admin approves and pushes installs on the other one,
// checked against the handle binding the push carried, and nothing signed by
// a third key under that handle gets through. A bundle that no longer
// matches its signed files is refused on screen: at Add, so the push carries
// no entry for it, and at Approve of a newer version, so the push keeps the
// version that was live and that is what the other computer installs.
TEST(StoreAdminCatalogDesktopTest, WhatTheAdminPushesInstallsOnAnotherComputerAndARefusedBundleIsNeverPublished)
{
    kiv::test::ScopedEnv sdk { "KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR };
    kiv::test::ScopedEnv modhost { "KIV_MODHOST_BINARY", KIV_MODHOST_PROGRAM };
    FakeWrangler wrangler;
    StoreSite site;
    wrangler.deployTo(site.root.path());
    // Shared by both computers, so they read the same catalogue with the same CA file and the same
    // address rule. The admin's own configuration calls it and adds more; the second computer is
    // given it as it is.
    auto reachTheSite = [&](DesktopOptions& options) {
        options.storeCatalogueURL = site.server.url("/catalog.json");
        options.storeCatalogueCAFile = site.server.caFile();
        options.outsideURLScreen = [](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
            if (url.find("://127.0.0.1:") == std::string_view::npos)
                return std::unexpected("not admitted: " + std::string(url));
            return std::nullopt;
        };
    };
    kiv::test::TempDir kept;
    // The copy lives outside the admin's profile, because it is still needed after the block below
    // has ended and taken that desktop with it.
    const auto keptBundle = kept.path() + "/bundle";
    // The key and the hash are kept out here for the same reason: the second half compares the
    // pushed catalogue with them when the admin desktop no longer exists.
    std::string adminKey;
    std::string liveHash;
    // Bundles published within one second would share a stamp.
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767000000));
    {
        StoreAdminDesktop admin([&](DesktopOptions& options) {
            reachTheSite(options);
            // The clock reads the variable by reference, so adding an hour to it later moves the
            // time the running program sees. The variable is declared before the desktop and
            // outlives it.
            options.wallClock = [&now] { return now; };
            options.publishEnvironment = { { { "PATH", wrangler.bin.path() + ":/usr/bin:/bin" } } };
        });
        auto& app = *admin.program.app;
        auto folder = admin.program.home.path() + "/site";
        fs::create_directories(folder);
        ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteFolderKey, folder));
        ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteBaseURLKey, site.server.baseUrl()));
        ASSERT_TRUE(admin.boot());
        // The handle is claimed before anything is published, since publishing is what stamps it
        // into the manifest. A bundle published earlier would carry no handle for the catalogue to
        // bind to a key.
        auto claimed = nlohmann::json::parse(callTool(app, "forge_claim_handle", { { "handle", "maker-one" } }), nullptr, false);
        ASSERT_EQ(claimed.value("ok", false), true) << claimed;
        std::map<std::string, fs::path> bundles;
        std::map<std::string, std::string> drafts;
        // Both drafts are published the same way, and both maps are keyed by the resulting app id:
        // one holds the folder of the bundle, for copying and changing files, the other the
        // draft's id, for publishing it again.
        for (const auto* name : { "Tide Clock", "Clock Two" }) {
            auto draft = nlohmann::json::parse(callTool(app, "forge_draft_create", { { "name", name } }), nullptr, false);
            ASSERT_TRUE(draft.is_object()) << draft;
            auto receipt = nlohmann::json::parse(callTool(app, "forge_publish", { { "id", draft.value("id", "") } }), nullptr, false);
            ASSERT_TRUE(receipt.contains("manifestURL")) << receipt;
            // The receipt names the manifest file, and its parent folder is the bundle.
            bundles[receipt.value("targetAppId", "")] = fs::path(receipt.value("manifestURL", "")).parent_path();
            drafts[receipt.value("targetAppId", "")] = draft.value("id", "");
        }
        ASSERT_TRUE(bundles.contains(kDraftID) && bundles.contains("kiv.draft.clock_two"));
        auto manifest = nlohmann::json::parse(base::readFile((bundles[kDraftID] / "manifest.json").string()).value_or(""), nullptr, false);
        // The key is read out of the signed manifest, so the later comparison with the handle
        // binding is about the key that really signed this bundle.
        adminKey = didodura::ManifestSigner::publisherKey(manifest).value_or("");
        ASSERT_FALSE(adminKey.empty());
        // Copied while the bundle is still as signed; this copy is what the third key signs again
        // further down.
        fs::copy(bundles[kDraftID], keptBundle, fs::copy_options::recursive);
        // One file of Clock Two's bundle changed after it was signed.
        std::string changed;
        for (const auto& file : fs::recursive_directory_iterator(bundles["kiv.draft.clock_two"]))
            if (file.is_regular_file() && file.path().filename() != "manifest.json" && changed.empty())
                changed = file.path().string();
        // The loop keeps the first regular file that is not the manifest, and without one there
        // would be nothing to change. The manifest itself is left alone, so its signed list stays
        // as it was and only the file departs from it.
        ASSERT_FALSE(changed.empty());
        ASSERT_TRUE(base::writeFileAtomically(changed, "changed after signing\n"));
        installDraftApp(admin.registry(), kDraftID, "Tide Clock");
        installDraftApp(admin.registry(), "kiv.draft.clock_two", "Clock Two");

        admin.turnDevSwitch();
        ASSERT_TRUE(admin.open());
        auto& manager = admin.store().catalogManager();
        const QString two = "kiv.modadmin.registered.kiv.draft.clock_two";
        ASSERT_TRUE(waitFor([&] { return admin.item(two) != nullptr; }));
        admin.click(two + ".add");
        // Waits for the wording as well as for the item, so another reason for refusing, such as a
        // missing bundle, would not pass for this one.
        ASSERT_TRUE(waitFor([&] { return admin.shows(two + ".refusal") && admin.text(two + ".refusal").contains("does not match its signed file list"); }))
            << admin.text(two + ".refusal").toStdString();
        EXPECT_FALSE(admin.shows("kiv.modadmin.registered.notice")) << "said in the row pressed, not above the list";
        EXPECT_FALSE(manager.catalog()->mods.contains("kiv.draft.clock_two")) << "a refused bundle adds no entry";
        EXPECT_TRUE(admin.enabled(two + ".add")) << "it can be added once its bundle is mended";
        admin.shoot("add-refused");

        auto& queue = admin.store().submissions();
        // Submitting reports whether the queue was saved; a submission that was not would leave no
        // row to approve.
        ASSERT_TRUE(queue.submit(kDraftID, "Tide Clock", "water.waves", "High water, low water.").saved);
        const QString tide = QString("kiv.modadmin.submission.") + kDraftID;
        admin.click(tide + ".approve");
        ASSERT_TRUE(waitFor([&] { return manager.catalog()->mods.contains(kDraftID); })) << manager.lastStageError().value_or("");
        ASSERT_TRUE(waitFor([&] { return admin.text(tide + ".status.text") == "Approved"; }));
        EXPECT_FALSE(admin.shows("kiv.modadmin.submissions.notice"));
        // Approving writes more than the module's entry: the catalogue also gets the handle with
        // the key it belongs to. This binding travels with the push and is what the second
        // computer checks against.
        ASSERT_TRUE(manager.catalog()->handles && manager.catalog()->handles->contains("maker-one"));
        EXPECT_EQ(manager.catalog()->handles->at("maker-one").pubkey, adminKey) << "the handle is bound to the key that signed the bundle";
        EXPECT_TRUE(manager.catalog()->handles->at("maker-one").verified);
        // Taken as a copy, not a reference. The second approval works on the same entry, and a
        // reference would then be compared with itself.
        const auto live = manager.catalog()->mods.at(kDraftID);
        ASSERT_TRUE(live.bundleURL && live.bundleHash);
        liveHash = *live.bundleHash;

        // A newer version whose files no longer match keeps the live bundle.
        now += std::chrono::hours(1);
        // Publishes the same draft a second time, an hour later on the program's clock, so the id
        // stays the same while the bundle gets a folder of its own.
        auto receipt = nlohmann::json::parse(callTool(app, "forge_publish", { { "id", drafts[kDraftID] } }), nullptr, false);
        ASSERT_EQ(receipt.value("targetAppId", ""), kDraftID) << receipt;
        auto newest = fs::path(receipt.value("manifestURL", "")).parent_path();
        // Had both versions shared a folder, the change below would have damaged the first bundle
        // and not just the newer one.
        ASSERT_NE(newest, bundles[kDraftID]);
        for (const auto& file : fs::recursive_directory_iterator(newest))
            if (file.is_regular_file() && file.path().filename() != "manifest.json") {
                ASSERT_TRUE(base::writeFileAtomically(file.path().string(), "changed after signing\n"));
                // One changed file is enough, and leaving at once means the folder is not walked
                // further after it was written to.
                break;
            }
        ASSERT_TRUE(queue.submit(kDraftID, "Tide Clock", "water.waves", "High water, low water.").saved);
        // The row said "Approved" before. The new submission has to bring it back to "Pending"
        // before there is something to approve again.
        ASSERT_TRUE(waitFor([&] { return admin.text(tide + ".status.text") == "Pending"; }));
        admin.click(tide + ".approve");
        ASSERT_TRUE(waitFor([&] { return admin.shows("kiv.modadmin.submissions.notice"); }));
        EXPECT_TRUE(admin.text("kiv.modadmin.submissions.notice").contains("does not match its signed file list"))
            << admin.text("kiv.modadmin.submissions.notice").toStdString();
        EXPECT_EQ(admin.text(tide + ".status.text"), "Pending") << "a refused bundle is not approved";
        // Both URL and hash are compared with the copy taken earlier, since a mix of an old URL
        // and a new hash could not be installed.
        EXPECT_EQ(manager.catalog()->mods.at(kDraftID).bundleURL, live.bundleURL) << "the live bundle stays";
        EXPECT_EQ(manager.catalog()->mods.at(kDraftID).bundleHash, live.bundleHash);
        admin.shoot("approve-refused");

        wrangler.setMode("ok");
        admin.click("kiv.modadmin.push");
        // The push must be finished before the block ends, because the closing brace destroys the
        // admin desktop that runs it.
        ASSERT_TRUE(waitFor([&] { return admin.shows("kiv.modadmin.deployed"); }, std::chrono::minutes(2)));
    }
    // Reads the catalogue from the served folder, so the checks are about what arrived on the site
    // and not what the manager held in memory.
    auto pushed = nlohmann::json::parse(base::readFile(site.root.path() + "/catalog.json").value_or(""), nullptr, false);
    ASSERT_TRUE(pushed.is_object());
    EXPECT_FALSE(pushed["mods"].contains("kiv.draft.clock_two"));
    ASSERT_TRUE(pushed["mods"].contains(kDraftID));
    // The hash is that of the first version: the refused newer one left no trace in what was
    // pushed.
    EXPECT_EQ(pushed["mods"][kDraftID].value("bundleHash", ""), liveHash) << "the version that was live";
    const auto liveBundle = pushed["mods"][kDraftID].value("bundleURL", "");
    ASSERT_TRUE(liveBundle.starts_with(site.server.baseUrl())) << liveBundle;
    EXPECT_EQ(pushed["handles"]["maker-one"]["pubkey"], adminKey);

    // The same bundle re-signed by a third key, offered under the same entry.
    keychain::FileKeychain strangerKeys { kept.path() + "/keys" };
    // This identity keeps its keys in a folder of its own, so it shares none with the admin's
    // profile or with the second computer's.
    didodura::PublishingIdentity stranger { strangerKeys };
    auto original = nlohmann::json::parse(base::readFile(keptBundle + "/manifest.json").value_or(""), nullptr, false);
    auto resigned = didodura::ManifestSigner(stranger).sign(original);
    ASSERT_TRUE(resigned);
    // If both keys were the same, the refusal expected below would prove nothing.
    ASSERT_NE(didodura::ManifestSigner::publisherKey(*resigned), adminKey);
    // Only the manifest is replaced, and before the folder is zipped. The files still match the
    // list in it, so the signing key is the one thing wrong with this bundle.
    ASSERT_TRUE(base::writeFileAtomically(keptBundle + "/manifest.json", resigned->dump()));
    auto foreignZip = zipOfFolder(keptBundle);
    fs::create_directories(site.root.path() + "/mods/foreign");
    // The zip is served by the site but no catalogue entry points to it; the install below is
    // given its URL directly.
    ASSERT_TRUE(base::writeFileAtomically(site.root.path() + "/mods/foreign/bundle.zip", foreignZip));

    // Another computer: a profile of its own, without the admin's key.
    StoreAdminDesktop other(reachTheSite, StoreAdminDesktop::Marker::absent);
    ASSERT_TRUE(other.boot());
    auto* mods = openMods(other);
    ASSERT_TRUE(mods);
    other.click("kiv.virurodo.tab.store");
    // Waits for the tab and the row together, as the catalogue is still being fetched when the tab
    // changes.
    ASSERT_TRUE(waitFor([&] { return mods->tab() == "store" && listsInStore(*mods, kDraftID); })) << "the pushed catalogue lists the module";

    // Empty until the install reports back, so "not finished" and "refused" stay apart; a plain
    // bool would start out looking like a refusal.
    std::optional<bool> foreign;
    std::string refusal;
    // The id is that of the pushed entry, but the URL and hash belong to the foreign zip. Because
    // the hash is the right one for that zip, the download check cannot be what stops it, and the
    // refusal has to come from the handle's key. Both callbacks write to locals, which is why the
    // test waits for the result before it goes on.
    other.store().bridge().installFromCatalog(kDraftID, site.server.url("/mods/foreign/bundle.zip"), base::sha256Hex(foreignZip),
        [&](const virurodo::CatalogInstallEvent& event) { refusal = event.text; }, [&](bool done) { foreign = done; });
    ASSERT_TRUE(waitFor([&] { return foreign.has_value(); }, std::chrono::minutes(2)));
    EXPECT_EQ(foreign, false);
    EXPECT_NE(refusal.find("the signing key is not the one the catalogue binds to @maker-one"), std::string::npos) << refusal;
    EXPECT_FALSE(other.registry().isInstalled(kDraftID));

    // Now the regular way, on the same computer and for the same id: the earlier refusal must not
    // stand in the way of the admin's own bundle.
    clickTile(other, kDraftID, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return modsToast(other).startsWith("Installed") || mods->toastIsError(); }, std::chrono::minutes(5)));
    ASSERT_EQ(modsToast(other), "Installed Tide Clock.") << modsToast(other).toStdString();
    EXPECT_TRUE(other.registry().isInstalled(kDraftID));
    // The foreign zip was fetched from another path, so the one request counted here is the tile's
    // install.
    EXPECT_EQ(requestsFor(site.server, liveBundle.substr(site.server.baseUrl().size())), 1u);
    EXPECT_TRUE(waitFor([&] { return other.program.item("dockTile_kiv.draft.tide_clock") != nullptr; }));
    other.shoot("installed-on-another-computer");

    // The installed module opens in its own window from the dock.
    other.showFromTheDock(kDraftID);
    auto& host = other.program.app->shell().parts().appHost;
    // The active app is an optional, empty when none is open; comparing it with a filled one
    // covers both cases.
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == std::optional<std::string>(kDraftID); }));
    other.shoot("module-on-another-computer");
}

std::string at(std::chrono::system_clock::time_point moment)
{
    return time::iso8601(moment);
}

// Walks through the admin's list sections in one desktop. The catalogue starts out unreadable, is
// mended and edited, and is then reloaded over unpushed edits. After that a built-in is refused, a
// draft app is deleted, and the soak windows are read and one of them cleared. The clock stands
// still throughout, so the remaining hours can be compared exactly.
TEST(StoreAdminCatalogDesktopTest, TheSectionsEditTheWorkingCopyAndShowTheSoakWindows)
{
    using namespace std::chrono_literals;
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767000000));
    kiv::test::TempDir documents;
    auto siteFolder = documents.path() + "/qavo-site";
    fs::create_directories(siteFolder);
    auto catalogFile = siteFolder + "/catalog.json";
    // Broken on purpose and in place before the program starts, so the first load already fails.
    ASSERT_TRUE(base::writeFileAtomically(catalogFile, "{ not json"));
    auto window = 48h;
    nlohmann::json attempt = { { "version", "1.1" }, { "result", "ok" }, { "at", at(now - 1h) } };
    nlohmann::json failed = { { "version", "1.1" }, { "result", "fail" }, { "at", at(now - 1h) } };
    // Four windows of 48 hours for the four cases. beta began 49 hours ago and is closed; alpha
    // began 45 hours and 1 minute ago and has 2 hours 59 minutes left; gamma was rolled back and
    // has no attempts; idle has no attempts either and was not rolled back.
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
        // The ledger's file is written while the desktop is being configured, so it is there
        // before boot() and the program finds it on its first read.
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
    // The load error is kept by the manager and shown twice, as the help text of the disabled push
    // button and in the catalogue section. Both are compared with the manager's own wording.
    ASSERT_TRUE(manager.lastLoadError());
    EXPECT_FALSE(desk.enabled("kiv.modadmin.push"));
    EXPECT_EQ(desk.item("kiv.modadmin.push")->property("help").toString().toStdString(), *manager.lastLoadError());
    EXPECT_EQ(desk.text("kiv.modadmin.catalog.loadError").toStdString(), *manager.lastLoadError());
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.empty"));

    // Three ids in the curation but only two entries: kiv.gone has none, so it counts in the
    // heading and gets no row. kiv.odd has a status the selector does not know.
    ASSERT_TRUE(base::writeFileAtomically(catalogFile, R"({"version": 1, "curation": ["kiv.soon", "kiv.gone", "kiv.odd"],
      "mods": {"kiv.soon": {"displayName": "Soon", "icon": "star", "status": "comingSoon", "description": "d"},
               "kiv.odd": {"displayName": "Odd", "icon": "star", "status": "beta", "description": "d"}}})"));
    desk.click("kiv.modadmin.catalog.reload");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.catalog.kiv.soon"); }));
    // A successful reload must also take the earlier error back, both from the button and from the
    // section.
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
    // The keys are meant for the open list, so they are sent only after the popup reports that it
    // is open.
    ASSERT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.catalog.kiv.soon.status")->property("popup").value<QObject*>()->property("opened").toBool(); }));
    // One step down leads from "Coming Soon" to "Private"; the outcome depends on the order of the
    // choices in the list.
    desk.press(Qt::Key_Down);
    desk.press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return manager.catalog()->mods.at("kiv.soon").status == "private"; }));
    EXPECT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.catalog.unpushed"); }));

    // Reload keeps the edits while they are unpushed.
    ASSERT_TRUE(base::writeFileAtomically(catalogFile, R"({"version": 1, "curation": [], "mods": {}})"));
    desk.click("kiv.modadmin.catalog.reload");
    // Nothing is expected to change here, so there is no condition to wait for; running the
    // pending events gives a wrong reload the time to show. The file on disk is empty of modules,
    // and the row would vanish if it were read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.kiv.soon"));
    desk.click("kiv.modadmin.catalog.kiv.odd.remove");
    // The row's button only asks; the removal happens with the button in the alert.
    desk.click("kiv.modadmin.catalog.removeAlert.remove");
    ASSERT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.catalog.kiv.odd") == nullptr; }));
    EXPECT_FALSE(manager.catalog()->mods.contains("kiv.odd"));

    // Registered apps: visibility, add, copy, delete.
    const QString chats = "kiv.modadmin.registered.kiv.chats";
    ASSERT_TRUE(desk.item(chats));
    EXPECT_EQ(desk.item(chats + ".visibility")->property("currentText").toString(), "Public");
    // A built-in with no bundle published here has nothing a user's install
    // could fetch: it is not added, and its row says why.
    desk.click(chats + ".add");
    ASSERT_TRUE(waitFor([&] { return desk.shows(chats + ".refusal"); }));
    EXPECT_EQ(desk.text(chats + ".refusal"), "Not added: Chats has no bundle published on this computer, and the store installs only a verified "
                                             "bundle, so it cannot go public. Publish it first, then add it.");
    EXPECT_FALSE(manager.catalog()->mods.contains("kiv.chats"));
    // A refusal leaves the button usable, so the module can be added once a bundle has been
    // published.
    EXPECT_TRUE(desk.enabled(chats + ".add"));
    EXPECT_EQ(desk.text(chats + ".add"), "+");
    EXPECT_EQ(desk.item(chats + ".add")->property("help").toString(), "Add to public catalog");
    desk.click(chats + ".copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kiv.chats");

    // Shows that the tile was there, so its absence after the deletion means something.
    ASSERT_TRUE(desk.program.item("dockTile_kiv.draft.tide_clock"));
    desk.click(QString("kiv.modadmin.registered.") + kDraftID + ".delete");
    desk.click("kiv.modadmin.registered.deleteAlert.delete");
    // Deleting reaches further than the list: the app leaves the registry, then the dock and this
    // section, and the draft behind it goes from the forge's list as well. Each place is checked
    // on its own.
    ASSERT_TRUE(waitFor([&] { return desk.registry().app(kDraftID) == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return desk.program.item("dockTile_kiv.draft.tide_clock") == nullptr; })) << "the app leaves the dock";
    EXPECT_TRUE(waitFor([&] { return desk.item(QString("kiv.modadmin.registered.") + kDraftID) == nullptr; }));
    EXPECT_EQ(desk.text("kiv.modadmin.registered.notice"), QString("Deleted ") + kDraftID + ".");
    auto listed = nlohmann::json::parse(callTool(*desk.program.app, "forge_draft_list", nlohmann::json::object()), nullptr, false);
    EXPECT_EQ(listed.dump().find("Tide Clock"), std::string::npos) << "the draft is gone: " << listed.dump();

    // Soak windows, on the program's clock.
    EXPECT_EQ(desk.text("kiv.modadmin.section.Soak Windows.count"), "3");
    EXPECT_FALSE(desk.item("kiv.modadmin.soak.idle")) << "a window without attempts is not listed";
    // One failure in three is 33.3 percent, shown as 33. The 2 hours 59 minutes left are shown as
    // 2h: minutes are dropped, not rounded up.
    EXPECT_EQ(desk.text("kiv.modadmin.soak.alpha.counts"), "3 installs, 1 failed (33%)");
    EXPECT_EQ(desk.text("kiv.modadmin.soak.alpha.window"), "Soak window: 2h remaining");
    // Two failures in three are 66.6 percent, and again the fraction is cut off, giving 66 and not
    // 67.
    EXPECT_EQ(desk.text("kiv.modadmin.soak.beta.counts"), "3 installs, 2 failed (66%)");
    EXPECT_EQ(desk.text("kiv.modadmin.soak.beta.window"), "Soak window: closed");
    EXPECT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.soak.alpha")->y() < desk.item("kiv.modadmin.soak.beta")->y(); }));
    EXPECT_TRUE(desk.shows("kiv.modadmin.soak.gamma.rolledBack"));
    // With no attempts the share is given as 0%, so the empty list does not lead to a division by
    // zero. gamma is listed in spite of it because it was rolled back, unlike idle.
    EXPECT_EQ(desk.text("kiv.modadmin.soak.gamma.counts"), "0 installs, 0 failed (0%)");
    // Clearing is offered for a window that was rolled back, and alpha was not.
    EXPECT_FALSE(desk.shows("kiv.modadmin.soak.alpha.clear"));
    desk.shoot("sections");
    desk.click("kiv.modadmin.soak.gamma.clear");
    ASSERT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.soak.gamma") == nullptr; }));
    EXPECT_FALSE(desk.store().soakLedger().isRolledBack("gamma"));
    // Three rows less the cleared one; alpha and beta are untouched.
    EXPECT_EQ(desk.text("kiv.modadmin.section.Soak Windows.count"), "2");
}

// Music Studio, a built-in never published here, and an entry an earlier
// hand edit left public with no bundle: "+" on the built-in's row adds
// nothing and says why in that row; a push is refused while the entry is
// public, and once it is Coming Soon the pushed catalog.json holds no public
// entry without its bundle. Clicks of the X pointer, a look at the X screen.
TEST(StoreAdminCatalogDesktopTest, APushAfterAddOnANeverPublishedBuiltInCarriesNoPublicEntryWithoutABundle)
{
    FakeWrangler wrangler;
    kiv::test::TempDir deployed;
    wrangler.deployTo(deployed.path());
    StoreAdminDesktop desk([&](DesktopOptions& options) { options.publishEnvironment = { { { "PATH", wrangler.bin.path() + ":/usr/bin:/bin" } } }; });
    auto& app = *desk.program.app;
    auto folder = desk.program.home.path() + "/site";
    fs::create_directories(folder);
    // Kept as a string so that the file can be compared with it character for character after the
    // refused push.
    const auto handWritten = std::string(R"({"version": 2, "curation": ["kiv.old"],
      "mods": {"kiv.old": {"displayName": "Old", "icon": "star", "status": "public", "description": "d"}}})");
    ASSERT_TRUE(base::writeFileAtomically(folder + "/catalog.json", handWritten));
    ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteFolderKey, folder));
    ASSERT_TRUE(desk.boot());
    desk.turnDevSwitch();
    ASSERT_TRUE(desk.open());
    auto& manager = desk.store().catalogManager();
    ASSERT_TRUE(waitFor([&] { return manager.catalog() && manager.catalog()->mods.contains("kiv.old"); }));

    const QString studio = "kiv.modadmin.registered.kiv.music-studio";
    desk.clickOnScreen(studio + ".add");
    ASSERT_TRUE(waitFor([&] { return desk.shows(studio + ".refusal"); })) << "the row says why";
    EXPECT_EQ(desk.text(studio + ".refusal"), "Not added: Music Studio has no bundle published on this computer, and the store installs only a "
                                              "verified bundle, so it cannot go public. Publish it first, then add it.");
    EXPECT_FALSE(manager.catalog()->mods.contains("kiv.music-studio"));
    EXPECT_FALSE(manager.dirty()) << "nothing changed, nothing to push";
    EXPECT_EQ(desk.text(studio + ".add"), "+");
    // Draws the window before the screen is grabbed, so the picture holds the refusal that was
    // just shown.
    desk.drawFrame();
    auto screen = grabXScreen();
    ASSERT_FALSE(screen.isNull());
    keepXScreen(screen, "store-admin-add-without-bundle");
    // The item's place is turned into screen coordinates, because the picture covers the whole X
    // screen and not just this window. The search area below is then widened by 4 pixels on each
    // side, and a failure prints what was read there.
    const auto refusalArea = onXScreen(*desk.program.mainWindow(), *desk.item(studio + ".refusal"));
    EXPECT_TRUE(showsText(screen, refusalArea.adjusted(-4, -4, 4, 4), "Not added: Music Studio has no bundle published")) << readText(screen, refusalArea);

    // The entry left public without a bundle stops the push.
    EXPECT_EQ(desk.text("kiv.modadmin.catalog.kiv.old.note"), "No bundle to install, so it cannot go public: a push is refused while it is Public.");
    desk.clickOnScreen("kiv.modadmin.push");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.deployError"); }, std::chrono::minutes(2)));
    EXPECT_EQ(desk.text("kiv.modadmin.deployError"),
        "Not pushed: kiv.old is public without a bundle, so no one could install it. Make it Coming Soon or Private, or remove it, then push again.");
    // The refusal comes before anything leaves the computer: the wrangler was not started, and the
    // site folder's file is still the handwritten one.
    EXPECT_EQ(wrangler.recorded(), "") << "nothing deployed";
    EXPECT_EQ(base::readFile(folder + "/catalog.json").value_or(""), handWritten) << "nothing saved into the site";
    keepXScreen(grabXScreen(), "store-admin-push-refused");

    // Coming Soon, picked with the keyboard, and the push goes.
    desk.clickOnScreen("kiv.modadmin.catalog.kiv.old.status");
    ASSERT_TRUE(waitFor([&] { return desk.item("kiv.modadmin.catalog.kiv.old.status")->property("popup").value<QObject*>()->property("opened").toBool(); }));
    // One step down from "Public" is "Coming Soon".
    desk.press(Qt::Key_Down);
    desk.press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return manager.catalog()->mods.at("kiv.old").status == "comingSoon"; }));
    EXPECT_TRUE(waitFor([&] { return !desk.shows("kiv.modadmin.catalog.kiv.old.note"); }));
    desk.clickOnScreen("kiv.modadmin.push");
    // If the push fails after all, its error text is printed with the failure.
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.deployed"); }, std::chrono::minutes(2))) << desk.text("kiv.modadmin.deployError").toStdString();
    auto pushed = nlohmann::json::parse(base::readFile(deployed.path() + "/catalog.json").value_or(""), nullptr, false);
    // Checked before the indexing below, because [] on a json object that is not const adds a null
    // under a missing key instead of failing.
    ASSERT_TRUE(pushed.is_object() && pushed["mods"].is_object()) << pushed;
    EXPECT_FALSE(pushed["mods"].contains("kiv.music-studio"));
    EXPECT_EQ(pushed["mods"]["kiv.old"].value("status", ""), "comingSoon");
    // Goes over every pushed entry, not just kiv.old, so a public module that slipped in under
    // another id would be caught too. A URL without its hash, or the reverse, also counts as
    // missing.
    for (const auto& [id, mod] : pushed["mods"].items()) {
        if (mod.value("status", "") == "public") {
            EXPECT_TRUE(mod.contains("bundleURL") && mod.contains("bundleHash")) << id << " went out public without its bundle";
        }
    }
}

} // namespace
} // namespace kiv::desktop::test
