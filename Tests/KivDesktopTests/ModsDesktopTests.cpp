// The Mods app in the running desktop under Xvfb: the dock opens it on
// "Your Mods", the assistant reads and switches its tab over the forge's MCP
// route, the Store tab lists its curated modules as tiles sorted by name, and
// the person's search narrows them.

#include "DesktopTestSupport.h"
#include "LiteralText.h"
#include "ModuleBuildLimit.h"
#include "PersonalModuleFixture.h"
#include "ShellProgram.h"
#include "XScreen.h"
#include "ZipArchive.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Uuid.h"
#include "KivDesktop/DidOdura/DidOduraAssembly.h"
#include "KivDesktop/Workbench/BarLayoutStore.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOduraWorkspace/WorkspaceModel.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/DesktopApp.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"
#include "KivDesktop/VirUrodo/StoreCuration.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/RemoteCatalogStore.h"
#include "KivVirUrodo/Reviews.h"
#include "KivVirUrodo/SoakWindowLedger.h"
#include "KivVirUrodo/SubscribedModulesStore.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivTheme/Theme.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivAppKit/DevUnlock.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace kiv::desktop::test {
namespace {

using mods::StoreBrowserModel;

// The store's catalogue as its site serves it: three public modules this
// machine has no app for, the web designer it has, one coming soon, and
// World, built into the program, which the site holds coming soon.
constexpr std::string_view kCatalogue = R"({
  "version": 2,
  "curation": ["ai.qavo.apps.weather", "ai.qavo.apps.notes", "ai.qavo.apps.webdesigner", "ai.qavo.apps.radio"],
  "mods": {
    "ai.qavo.apps.weather": {"displayName": "Weather", "icon": "cloud", "status": "public", "description": "Forecasts for the places you follow."},
    "ai.qavo.apps.notes": {"displayName": "Notes", "icon": "star", "status": "public", "description": "", "priceUSD": "4.5"},
    "ai.qavo.apps.webdesigner": {"displayName": "Web Designer", "icon": "globe", "status": "public", "description": ""},
    "ai.qavo.apps.radio": {"displayName": "Radio", "icon": "star", "status": "comingSoon", "description": "Stations from everywhere."},
    "kiv.world": {"displayName": "World", "icon": "globe", "status": "comingSoon", "description": ""}
  }
})";

// The tests' fixture pairs one test server, which plays the store's site, with one running
// desktop. Helpers reach the program three ways: as the assistant through the forge port, as a
// person through QTest events, and through the real X screen. The order of the data members
// matters, because they are built in that order: the environment, the site and the port must exist
// before the program, whose options lambda reads the site and writes the port. They are destroyed
// in reverse, so the program goes first.
class ModsDesktopTest : public ::testing::Test {
protected:
    // A fatal failure inside settle() counts for the running test, so gtest then leaves out the
    // test body.
    void SetUp() override { settle(); }

    // Brings a fresh start to the state the tests assume: an app is active, the boot guard has let
    // go, the splash is passed and the brain host runs. The tests call it again after each
    // relaunch, because the new run goes through the same start.
    void settle()
    {
        auto& host = program.app->shell().parts().appHost;
        ASSERT_TRUE(waitFor([&] { return host.activeAppID().has_value(); }));
        // The guard's hold is measured on the program's own clock, which the test moves by hand.
        // One second more than the hold puts the clock past the limit without a real wait, and the
        // wait below then leaves the host time to drop the guard.
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    }

    // Calls a forge tool and returns its answer when that is a JSON object, otherwise a null
    // value. Parsing runs without exceptions, so plain text becomes a discarded value and then
    // null. Indexing a null result by key gives null again, which lets polling conditions simply
    // compare unequal. Reading it with value() would throw, so the tests check contains() first.
    nlohmann::json tool(const std::string& name, const nlohmann::json& arguments) const
    {
        auto parsed = nlohmann::json::parse(toolText(name, arguments), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json();
    }
    // The reply as the assistant reads it, unparsed. Tests use it where the wording itself
    // matters, such as a refusal, which tool() would reduce to null if it is not a JSON object.
    std::string toolText(const std::string& name, const nlohmann::json& arguments) const
    {
        return forgeToolText(fetch(forgeToolRequest(port, name, arguments)));
    }

    // Clicks the middle of an item in the main window. The point is computed only after the item
    // is visible, has a size and has stopped moving, since a centre taken during an animation
    // would be stale by the time of the click. The assertions leave this helper alone, so a caller
    // goes on after a failure. Items of another window need their own mouseClick.
    void click(QQuickItem* item)
    {
        auto* window = program.mainWindow();
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }));
        ASSERT_TRUE(waitForStill(window, item));
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    }

    // Sends one key click for each char to the main window, so it suits ASCII text. The keys go to
    // whatever item holds the focus, which means that the caller has to click the field first.
    // Text is added to what the field already holds.
    void type(std::string_view text)
    {
        for (char key : text)
            QTest::keyClick(program.mainWindow(), key);
    }

    void scrollDockTo(QQuickItem* tile) { ASSERT_TRUE(program.scrollDockTo(tile)) << "the dock scrolls to the tile"; }

    // The person scrolls the dock to the Mods tile and clicks it.
    StoreBrowserModel* openFromTheDock()
    {
        // The gtest ASSERT macros return without a value and so need a void function. This method
        // returns a pointer, hence the lambda called on the spot. A failure inside it ends the
        // lambda, and the wait below then decides whether the caller gets a model or null.
        [&] {
            ASSERT_TRUE(waitFor([&] { return program.item("dockTile_kiv.virurodo"); }));
            auto* tile = program.item("dockTile_kiv.virurodo");
            scrollDockTo(tile);
            click(tile);
        }();
        QQuickItem* view = nullptr;
        // The item is assigned inside the condition, so after the wait `view` is the very item
        // that was seen to be visible. If it never shows, the caller gets null and has to assert
        // on it.
        if (!waitFor([&] { return (view = program.item("kiv.virurodo.view")) != nullptr && view->isVisible(); }))
            return nullptr;
        return qobject_cast<StoreBrowserModel*>(view->property("model").value<QObject*>());
    }

    // The developer marker and the setting, read by the next launch.
    void relaunchInDeveloperMode()
    {
        // The marker file and the setting are both written before the relaunch, because they are
        // read at launch. settle() follows, since the new run has its own boot guard and splash.
        // Callers take the registry, windows and model after this method returns, because those
        // belong to the new run.
        std::ofstream(program.home.path() + "/" + appkit::DevUnlock::kFilename) << "unlocked\n";
        (void)defaults::UserDefaults(program.home.path() + "/config/ai.qavo.Kiv.json").setBool(appkit::DevUnlock::kDevModeKey, true);
        program.relaunch();
        settle();
    }

    // Finds the subscriptions file by its name anywhere below the program's home, so the tests
    // need not know its folder. A missing or unreadable file gives an empty string, in which a
    // search for an id finds nothing, just as in a file that does not name it.
    std::string subscriptionsFile() const
    {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(program.home.path()))
            if (entry.path().filename() == virurodo::SubscribedModulesStore::kFileName)
                text = base::readFile(entry.path().string()).value_or("");
        return text;
    }

    // The ids come in row order, so comparing the result with a list checks the sorting as well as
    // the membership.
    std::vector<std::string> shownIDs(StoreBrowserModel& model) const
    {
        std::vector<std::string> ids;
        for (const auto& module : model.rows())
            ids.push_back(module.id);
        return ids;
    }

    // Saves the main window once in each of two themes. For example, shoot("store") writes
    // mods-store-white.png and mods-store-black.png into the screenshots folder below the working
    // directory. The short wait lets the new theme reach the window before the grab. The program
    // is left in the "black" mode afterwards.
    void shoot(const char* name)
    {
        QDir().mkpath("screenshots");
        auto& theme = program.app->shell().parts().theme;
        for (const auto* mode : { "white", "black" }) {
            theme.setModeName(mode);
            QTest::qWait(150);
            EXPECT_TRUE(program.mainWindow()->grabWindow().save(QString("screenshots/mods-%1-%2.png").arg(name, mode)));
        }
    }

    // The module loader builds installed bundles against this build's SDK.
    kiv::test::ScopedEnv sdk { "KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR };
    kiv::test::ScopedEnv modhost { "KIV_MODHOST_BINARY", KIV_MODHOST_PROGRAM };
    // The site speaks TLS with its own authority, so the program's options below must carry its CA
    // file as well as its address.
    kiv::test::TestHttpServer site { kiv::test::Transport::tls };
    // Filled in while `program` is being built, and read by each tool request. It is declared
    // before `program`, because otherwise its own initialiser would run later and set it back to
    // 0.
    std::uint16_t port { 0 };
    ShellProgram program { [this](DesktopOptions& options) {
        // The reply is scripted before the program learns the address, so an early fetch already
        // finds the catalogue.
        site.reply("GET", "/catalog.json", kiv::test::ScriptedReply { .body = std::string(kCatalogue) });
        options.storeCatalogueURL = site.url("/catalog.json");
        options.storeCatalogueCAFile = site.caFile();
        options.outsideURLScreen = [](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
            if (url.find("://127.0.0.1:") == std::string_view::npos)
                return std::unexpected("not admitted: " + std::string(url));
            return std::nullopt;
        };
        port = options.port;
    } };

    // The site serves this catalogue from now on; the store refetches it.
    void serveCatalogue(const nlohmann::json& catalogue, StoreBrowserModel& model)
    {
        // The fetch of the view's showing lands first, so it cannot overwrite this one.
        ASSERT_TRUE(waitFor([&] { return program.app->virUrodo().catalogue().mod("ai.qavo.apps.radio") != nullptr; }));
        site.reply("GET", "/catalog.json", kiv::test::ScriptedReply { .body = catalogue.dump() });
        // The count is taken after the new reply is in place. A fetch that raises it was therefore
        // received after the swap, so the wait below cannot be met by one from before.
        auto fetchesBefore = fetchCount("/catalog.json");
        model.refresh();
        ASSERT_TRUE(waitFor([&] { return fetchCount("/catalog.json") > fetchesBefore; }));
        // The last curated module is new to the store.
        auto last = catalogue["curation"].back().get<std::string>();
        // The fetch alone does not mean that the grid has been rebuilt, so the wait goes on until
        // the last curated module has a tile. This needs the Store tab to be chosen before the
        // call, and a last entry that the earlier catalogue lacked. A tile that was there already
        // would end the wait at once.
        ASSERT_TRUE(waitFor([&] { return program.item(("kiv.virurodo.tile." + last).c_str()) != nullptr; }));
    }

    // Counts the requests the site received for a path, ignoring the query: "/catalog.json?x=1"
    // counts for "/catalog.json". Without a question mark find() gives npos, and substr then keeps
    // the whole target.
    std::size_t fetchCount(std::string_view path) const
    {
        auto requests = site.requests();
        return static_cast<std::size_t>(std::ranges::count_if(requests, [&](const auto& request) { return std::string_view(request.target).substr(0, request.target.find('?')) == path; }));
    }

    // Answers what a person can read on a tile. A missing tile, a missing part and a hidden part
    // all give an empty string, so comparing with "" asks whether no such text shows. The tile is
    // looked up on each call, which keeps polling correct when the grid rebuilds its tiles.
    QString tileText(const std::string& id, const char* part)
    {
        auto* tile = program.item(("kiv.virurodo.tile." + id).c_str());
        auto* item = tile ? findItem(tile, part) : nullptr;
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }

    // Empty while the toast is hidden, even if its text item still holds an old message.
    QString toast()
    {
        auto* bar = program.item("kiv.virurodo.toast");
        auto* text = program.item("kiv.virurodo.toast.text");
        return bar && bar->isVisible() && text ? text->property("text").toString() : QString();
    }

    // The person clicks the search field with the X pointer, empties it and
    // types `query` with the X keyboard.
    void searchOnX(const std::string& query)
    {
        // The keys below go to the X window with the focus and not to a named item, so the field
        // must be seen to hold the focus before anything is typed. Ctrl+A and BackSpace remove an
        // earlier query; without them a second search would be appended to the first.
        auto* search = program.item("kiv.virurodo.search");
        ASSERT_NO_FATAL_FAILURE(clickOnX(program.mainWindow(), search));
        ASSERT_TRUE(waitFor([&] { return search->hasActiveFocus(); })) << "the search field did not take the keyboard";
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+a", "BackSpace" }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "40", query }));
    }

    // The pixels of the tile's orb on the X screen in the orange of a
    // "SOON" capsule, read after a frame drawn now.
    int badgePixelsOnX(QQuickItem* tile)
    {
        // A result of -1 means that nothing could be measured: no orb, no new frame or no
        // screenshot. It is kept apart from 0, which means a picture without orange, so both a
        // check for exactly 0 and one for more than 20 fail when the capture did.
        auto* window = program.mainWindow();
        auto* orb = findItem(tile, "kiv.virurodo.tile.orb");
        if (!orb || !waitForFrame(window) || !waitForFrame(window))
            return -1;
        auto shot = grabXScreen();
        if (shot.isNull())
            return -1;
        int orange = 0;
        // The limits single out orange. A colour of (255, 149, 0) passes all of them, pure red
        // (255, 0, 0) has too little green, and a yellow such as (255, 204, 0) has too much. The
        // ranges leave room for the shades that smoothing gives the edges of the capsule.
        for (const auto& [colour, count] : colourCountsIn(shot, onXScreen(*window, *orb)))
            if (qRed(colour) > 190 && qGreen(colour) > 90 && qGreen(colour) < 175 && qBlue(colour) < 70)
                orange += count;
        return orange;
    }

    // "SOON" names only what this program does not run. Every module the
    // store gathered from the program's registry and catalogue as coming
    // soon is a catalogue entry without an app, a stand-in of the built-in
    // table or a module whose own registration says so, and no coming soon
    // of the override table names an app this program runs. Answers how many
    // the store tags coming soon.
    std::size_t expectComingSoonOnlyForWhatIsNotBuilt(StoreBrowserModel& model)
    {
        auto& registry = program.app->shell().parts().registry;
        auto runs = [&](const std::string& id) {
            auto app = registry.app(id);
            return app && isBuilt(*app);
        };
        // The number is returned so that the caller can demand at least one. With no tagged module
        // the loop below would have nothing to check and would pass without having tested
        // anything.
        std::size_t tagged = 0;
        for (const auto& [id, visibility] : model.gathered().visibilities) {
            if (visibility != appkit::AppVisibility::comingSoon)
                continue;
            ++tagged;
            EXPECT_TRUE(!runs(id) || registry.visibility(id) == appkit::AppVisibility::comingSoon)
                << id << " runs in this program, yet the store tags it coming soon";
        }
        // The override table is held to a stricter rule than the gathered list above: here a
        // module's own registration is no excuse, and any built app marked coming soon in the
        // table fails.
        for (const auto& [id, visibility] : mods::v1StoreVisibilityOverrides())
            EXPECT_TRUE(visibility != appkit::AppVisibility::comingSoon || !runs(id)) << id << " runs in this program, yet the table holds it coming soon";
        return tagged;
    }

    // A refresh makes the grid's tiles anew, so the tile is found and
    // clicked in one go.
    void clickTile(const std::string& id)
    {
        // The icon is found again on each turn and used right after the wait ends. Unlike click(),
        // this helper does not wait for the item to rest, because the tile could be replaced
        // during such a wait and leave a dangling pointer.
        QQuickItem* icon = nullptr;
        ASSERT_TRUE(waitFor([&] {
            auto* tile = program.item(("kiv.virurodo.tile." + id).c_str());
            icon = tile ? findItem(tile, "kiv.virurodo.tile.icon") : nullptr;
            return icon && icon->isVisible() && icon->width() > 0;
        })) << id;
        QTest::mouseClick(program.mainWindow(), Qt::LeftButton, {}, icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint());
    }
};

// The stages build on each other. The assistant's switch to the Store supplies the tiles for the
// hover and menu stages, the refused calls must leave that tab in place, and the search starts
// from the full curated list. Moving a stage changes what the later ones begin with.
TEST_F(ModsDesktopTest, TheDockOpensYourModsAndTheAssistantSwitchesToTheStore)
{
    auto& registry = program.app->shell().parts().registry;
    EXPECT_NE(dynamic_cast<ControlledApp*>(registry.app("kiv.virurodo").get()), nullptr) << "the Mods app, not a stand-in";

    // Before any view published, the control answers its first snapshot.
    auto before = tool("app_get", { { "app_id", "kiv.virurodo" } });
    // The JSON library keeps object keys in alphabetical order, so the dumped text can be compared
    // with a literal whose keys are sorted the same way.
    EXPECT_EQ(before["state"].dump(), R"({"count":0,"hoveredID":null,"modules":[],"tab":"yours"})") << before.dump();

    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->tab(), "yours");
    // The assistant reads a published snapshot, not the model itself. It can still hold the first,
    // empty state just after the view opens, so the count is polled until the two agree.
    ASSERT_TRUE(waitFor([&] { return tool("app_get", { { "app_id", "kiv.virurodo" } })["state"]["count"] == model->totalCount(); }));
    EXPECT_GT(model->count(), 0);
    EXPECT_TRUE(program.item("kiv.virurodo.tile.kiv.virurodo")) << "Mods lists itself among Your Mods";

    auto switched = tool("app_invoke", { { "app_id", "kiv.virurodo" }, { "action", "switch_tab" }, { "args", { { "tab", "store" } } } });
    ASSERT_TRUE(switched.is_object()) << switched.dump();
    // Both ends are awaited: first the model behind the view, then the snapshot the assistant gets
    // back. The switch is complete for the assistant only when its own next reading says "store".
    ASSERT_TRUE(waitFor([&] { return model->tab() == "store"; }));
    ASSERT_TRUE(waitFor([&] { return tool("app_get", { { "app_id", "kiv.virurodo" } })["state"]["tab"] == "store"; }));

    // The Store lists the catalogue's curated modules, by name, once the
    // catalogue fetched when the view was shown has landed.
    const std::vector<std::string> curated { "ai.qavo.apps.notes", "ai.qavo.apps.radio", "ai.qavo.apps.weather", "ai.qavo.apps.webdesigner" };
    // The catalogue curates weather, notes, webdesigner and radio in that order, but the expected
    // list follows the display names: Notes, Radio, Weather, Web Designer, with "Wea" sorting
    // before "Web". World is missing from the curation and so from the list. On failure the
    // message adds the last fetch error, which tells a failed download from wrong filtering.
    ASSERT_TRUE(waitFor([&] { return shownIDs(*model) == curated; }))
        << model->count() << " " << program.app->virUrodo().catalogue().lastFetchError().value_or("no fetch error");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.tile.ai.qavo.apps.webdesigner") != nullptr; }));
    auto* weather = program.item("kiv.virurodo.tile.ai.qavo.apps.weather");
    auto* radio = program.item("kiv.virurodo.tile.ai.qavo.apps.radio");
    auto* webDesigner = program.item("kiv.virurodo.tile.ai.qavo.apps.webdesigner");
    ASSERT_TRUE(weather && radio && webDesigner);
    EXPECT_EQ(findItem(weather, "kiv.virurodo.tile.name")->property("text").toString(), "Weather");
    // The two are third and fourth in the list, so comparing x alone presumes that they share a
    // row.
    EXPECT_LT(weather->mapToScene({}).x(), webDesigner->mapToScene({}).x());
    EXPECT_EQ(findItem(radio, "kiv.virurodo.tile.badgeText")->property("text").toString(), "SOON");
    EXPECT_FALSE(findItem(webDesigner, "kiv.virurodo.tile.badge")->isVisible());
    EXPECT_EQ(findItem(webDesigner, "kiv.virurodo.tile.price")->property("text").toString(), "Free");
    // "$4.50" in an English locale.
    EXPECT_EQ(tileText("ai.qavo.apps.notes", "kiv.virurodo.tile.price").toStdString(), mods::formatPrice("4.5"));
    EXPECT_GE(expectComingSoonOnlyForWhatIsNotBuilt(*model), 1u) << "Radio is coming soon";
    shoot("store");

    // Hovering a tile fills the preview; leaving every tile brings the welcome back.
    auto previewText = [&](const char* name) {
        // A missing item gives a visible placeholder with its name, so a failed comparison tells
        // an absent item from one with empty text.
        auto* item = program.item(name);
        return item ? item->property("text").toString() : QString("<no %1>").arg(name);
    };
    EXPECT_EQ(previewText("kiv.virurodo.preview.title"), "Vir Urodo");
    EXPECT_EQ(previewText("kiv.virurodo.preview.description"), "Browse modules built for Kiv. Hover any tile to preview.");
    auto* window = program.mainWindow();
    QTest::mouseMove(window, webDesigner->mapToScene(QPointF(webDesigner->width() / 2, 40)).toPoint());
    ASSERT_TRUE(waitFor([&] { return previewText("kiv.virurodo.preview.title") == "Web Designer"; }));
    EXPECT_EQ(previewText("kiv.virurodo.preview.reviewCount"), "No reviews yet");
    EXPECT_EQ(previewText("kiv.virurodo.preview.identifier"), "ai.qavo.apps.webdesigner");
    shoot("preview");
    // A point near the bottom right corner of the window, outside the tiles, ends the hover. The
    // preview then has to fall back to its welcome text.
    QTest::mouseMove(window, QPoint(window->width() - 10, window->height() - 60));
    ASSERT_TRUE(waitFor([&] { return previewText("kiv.virurodo.preview.title") == "Vir Urodo"; }));

    // Outside developer mode a Store tile's menu only opens the module.
    auto itemLabels = model->menuItems("ai.qavo.apps.webdesigner");
    ASSERT_EQ(itemLabels.size(), 1);
    EXPECT_EQ(itemLabels.front().toMap()["label"], "Open Web Designer");
    // The list from the model was checked above; this opens the real menu. The absence of the
    // remove entry is tested only after the open entry was found, so it is read from a menu that
    // exists. Escape then closes the menu before the next clicks.
    QTest::mouseClick(window, Qt::RightButton, {}, webDesigner->mapToScene(QPointF(webDesigner->width() / 2, 40)).toPoint());
    ASSERT_TRUE(waitFor([&] { return findItem(window, "kiv.virurodo.tile.menu.open") != nullptr; }));
    EXPECT_EQ(findItem(window, "kiv.virurodo.tile.menu.open")->property("text").toString(), "Open Web Designer");
    EXPECT_EQ(findItem(window, "kiv.virurodo.tile.menu.remove"), nullptr);
    QTest::keyClick(window, Qt::Key_Escape);

    // The refused calls, as the assistant reads them.
    const std::pair<nlohmann::json, std::string> refused[] = {
        { { { "action", "switch_tab" }, { "args", { { "tab", "published" } } } },
            appcontrol::KivAppControlError::outOfRange("tab", "published").description() },
        { { { "action", "switch_tab" }, { "args", { { "tab", 3 } } } },
            appcontrol::KivAppControlError::typeMismatch("tab", "string").description() },
        { { { "action", "Refresh" }, { "args", nlohmann::json::object() } },
            appcontrol::KivAppControlError::unknownAction("Refresh").description() },
    };
    // The binding copies each pair, which lets the loop add the app id without touching the
    // constant table. The expected wording comes from the same error type the control uses and is
    // searched for within the reply, so any text around it does not matter.
    for (auto [call, message] : refused) {
        call["app_id"] = "kiv.virurodo";
        auto text = toolText("app_invoke", call);
        EXPECT_NE(text.find(message), std::string::npos) << text;
    }
    // The first two refused calls tried to change the tab, so an unchanged tab shows that a
    // refusal had no effect.
    EXPECT_EQ(model->tab(), "store");

    // The person searches: "wea" narrows to Weather, spaces list all.
    click(program.item("kiv.virurodo.search"));
    type("wea");
    ASSERT_TRUE(waitFor([&] { return model->searchQuery() == "wea"; }));
    EXPECT_EQ(shownIDs(*model), (std::vector<std::string> { "ai.qavo.apps.weather" }));
    // The model narrows first and the grid follows later, so the tile's disappearance is awaited
    // separately.
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.tile.ai.qavo.apps.webdesigner") == nullptr; }));
    shoot("search");
    click(program.item("kiv.virurodo.search.clear"));
    ASSERT_TRUE(waitFor([&] { return model->searchQuery().isEmpty(); }));
    // The three spaces stay in the query as typed, yet the list is the full one again. The query
    // is awaited first, because right after the clear button the list would be complete anyway and
    // the check would prove nothing.
    type("   ");
    ASSERT_TRUE(waitFor([&] { return model->searchQuery() == "   "; }));
    EXPECT_EQ(shownIDs(*model), curated);
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// Your Mods counts the tiles it lays out, and a person reaches each one:
// the welcome's "Installed" is the number of tiles, every installed app of
// the registry has its tile whatever the site's catalogue says of it (here
// Settings and Wiki "private"), and the X wheel over the grid brings each
// tile whole onto the screen, above the band the workbench covers.
TEST_F(ModsDesktopTest, YourModsCountsTheTilesItShowsAndTheWheelBringsEachOnScreen)
{
    auto catalogue = nlohmann::json::parse(kCatalogue);
    catalogue["mods"]["kiv.settings"] = { { "displayName", "Settings" }, { "icon", "gearshape.fill" }, { "status", "private" }, { "description", "" } };
    catalogue["mods"]["ai.qavo.apps.knowledge-wiki"] = { { "displayName", "Wiki" }, { "icon", "books.vertical.fill" }, { "status", "private" }, { "description", "" } };
    // The reply is replaced before Mods is opened, because showing the view starts a fetch. The
    // wait for "kiv.settings" in the catalogue below then proves that this version, with its
    // private entries, is the one being tested.
    site.reply("GET", "/catalog.json", kiv::test::ScriptedReply { .body = catalogue.dump() });
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->tab(), "yours");
    ASSERT_TRUE(waitFor([&] { return program.app->virUrodo().catalogue().mod("kiv.settings") != nullptr; }));
    auto& registry = program.app->shell().parts().registry;
    auto* installed = program.item("kiv.virurodo.preview.installed");
    ASSERT_TRUE(installed);
    ASSERT_TRUE(waitFor([&] { return installed->property("text").toString() == QString::number(model->count()); }))
        << "Installed " << installed->property("text").toString().toStdString() << " over " << model->count() << " tiles";
    auto shown = shownIDs(*model);
    // Each missing app is reported by name and the loop goes on, so one run shows all the gaps.
    for (const auto& app : registry.all()) {
        if (std::ranges::find(shown, app->id()) == shown.end())
            ADD_FAILURE() << app->id() << " is installed, yet Your Mods has no tile for it";
    }
    for (const char* id : { "kiv.settings", "ai.qavo.apps.knowledge-wiki" })
        EXPECT_NE(std::ranges::find(shown, id), shown.end()) << id;

    auto* window = program.mainWindow();
    auto* grid = program.item("kiv.virurodo.grid");
    ASSERT_TRUE(grid);
    // At the window's size, then at 1100x720, where the grid is one row high.
    for (const auto size : { window->size(), QSize(1100, 720) }) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window->resize(size);
        // Positions measured before the new size has been laid out and drawn would belong to the
        // old window, so both steps are awaited before the first tile is sought.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window, kActiveLimitMs) && waitForFrame(window));
        for (const auto& id : shown) {
            // The grid makes and drops tiles as it scrolls: each turn finds the tile anew.
            QQuickItem* tile = nullptr;
            // Keeps the latest reason why the tile could not be seen whole. If the grid never made
            // the tile, the starting text stays and says so in the failure.
            std::string hidden = "never laid out";
            // Each tile gets at most 40 turns, each one wheel click long. Leaving by `break` keeps
            // `tile` set, while an unsuccessful turn ends by clearing it, so a non-null pointer
            // after the loop means success.
            for (int turn = 0; turn < 40; ++turn) {
                ASSERT_TRUE(waitForFrame(window));
                tile = program.item(("kiv.virurodo.tile." + id).c_str());
                if (tile) {
                    hidden = hiddenPartOf(*window, *tile);
                    // Visibility is tested again after the tile has come to rest, since a scroll
                    // still under way can carry a tile that was whole a moment ago past the edge.
                    if (hidden.empty() && waitForStill(window, tile) && hiddenPartOf(*window, *tile).empty())
                        break;
                }
                // The tile's place in the grid's own coordinates chooses the wheel direction. X
                // button 4 scrolls up and 5 down: a top of -30 gives "4", a top of 500 gives "5".
                // A tile that does not exist yet gets a top of one million and so counts as lying
                // below.
                const auto at = tile ? tile->mapRectToItem(grid, QRectF(0, 0, tile->width(), tile->height())) : QRectF(0, 1e6, 1, 1);
                const auto over = window->mapToGlobal(grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2)).toPoint());
                ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(over.x()), std::to_string(over.y()), "click", at.top() < 0 ? "4" : "5" }));
                tile = nullptr;
            }
            ASSERT_TRUE(tile) << id << " never came whole onto the screen: " << hidden;
            const auto bottom = tile->mapToScene(QPointF(0, tile->height())).y();
            // The band is measured from the top of the window. In a window 720 high with a reserve
            // of 80, for instance, a tile has to end at 640 or higher to stay clear of the
            // workbench.
            const auto band = window->height() - window->property("popupBottomReserve").toDouble();
            EXPECT_LE(bottom, band) << id << " ends at " << bottom << ", under the workbench from " << band;
        }
    }
}

// Four modules take four paths through the catalogue install: Weather's bytes do not match its
// hash, Notes has no hash, Tides is rolled back to an earlier bundle, and Moon keeps its current
// one. The bodies served are plain text and not real bundles, so what is tested is which file is
// fetched, what is reported and what the ledger records.
TEST_F(ModsDesktopTest, AnInstallWithAWrongOrMissingHashARolledBackReleaseOrNoInstallerSaysWhy)
{
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    model->selectTab("store");
    const std::string weatherZip = "not the bundle the catalogue promised";
    const std::string tidesPrior = "the release before";
    // Replies are scripted for the three files the test expects to be requested. The current Tides
    // bundle and the Notes bundle have none, because no request for either should arrive.
    site.reply("GET", "/bundles/weather.zip", { .body = weatherZip });
    site.reply("GET", "/bundles/tides-1.0.zip", { .body = tidesPrior });
    site.reply("GET", "/bundles/moon-1.1.zip", { .body = "moon" });
    // With no hash given, the field is left out of the entry altogether instead of being empty,
    // which is the case that Notes stands for.
    auto bundle = [&](const std::string& file, std::optional<std::string> hash, std::string version) {
        nlohmann::json entry { { "bundleURL", site.url("/bundles/" + file) }, { "modVersion", std::move(version) } };
        if (hash)
            entry["bundleHash"] = *hash;
        return entry;
    };
    auto mod = [](std::string name, nlohmann::json bundleFields) {
        nlohmann::json entry { { "displayName", std::move(name) }, { "icon", "star" }, { "status", "public" }, { "description", "" } };
        entry.update(bundleFields);
        return entry;
    };
    // The current Tides release carries a made-up hash, while the prior one carries the true hash
    // of its bytes. The prior bundle can therefore get past the hash check, and a failure after
    // that has another cause.
    auto tides = mod("Tides", bundle("tides-1.1.zip", std::string(64, 'a'), "1.1"));
    tides["priorBundle"] = bundle("tides-1.0.zip", base::sha256Hex(tidesPrior), "1.0");
    nlohmann::json catalogue { { "version", 2 },
        { "curation", { "ai.qavo.apps.weather", "ai.qavo.apps.notes", "ai.qavo.apps.tides", "ai.qavo.apps.moon" } },
        { "mods",
            { { "ai.qavo.apps.weather", mod("Weather", bundle("weather.zip", base::sha256Hex("the real bundle"), "2.0")) },
                { "ai.qavo.apps.notes", mod("Notes", bundle("notes.zip", std::nullopt, "1.0")) }, { "ai.qavo.apps.tides", tides },
                { "ai.qavo.apps.moon", mod("Moon", bundle("moon-1.1.zip", base::sha256Hex("moon"), "1.1")) } } } };
    serveCatalogue(catalogue, *model);
    auto& ledger = program.app->virUrodo().soakLedger();

    // Without an installer the tap's install says so, and nothing else happens.
    auto& slot = program.app->virUrodo().bridge().installFromCatalog;
    // Takes the installer out and leaves an empty function in its place. The callback is put back
    // a few lines further on; the installs after that depend on it.
    auto installer = std::exchange(slot, {});
    model->runCatalogInstall(*model->moduleNamed("ai.qavo.apps.weather"));
    ASSERT_TRUE(waitFor([&] { return toast() == "Install bridge not wired — try restarting Kiv."; }));
    EXPECT_EQ(tileText("ai.qavo.apps.weather", "kiv.virurodo.tile.badgeText"), "");
    EXPECT_FALSE(ledger.states().contains("ai.qavo.apps.weather"));
    slot = installer;

    // A bundle whose bytes are not the ones the catalogue hashed.
    clickTile("ai.qavo.apps.weather");
    ASSERT_TRUE(waitFor([&] { return toast().startsWith("Bundle hash mismatch. Expected "); })) << toast().toStdString();
    EXPECT_TRUE(model->toastIsError());
    ASSERT_TRUE(waitFor([&] { return tileText("ai.qavo.apps.weather", "kiv.virurodo.tile.badgeText") == "fail"; }));
    ASSERT_TRUE(waitFor([&] { return ledger.states().contains("ai.qavo.apps.weather"); }));
    EXPECT_EQ(ledger.states().at("ai.qavo.apps.weather").attempts.back().result, virurodo::SoakAttempt::Result::fail);
    EXPECT_EQ(ledger.states().at("ai.qavo.apps.weather").currentVersion, "2.0");
    // The failure badge runs out on the program's clock, so four seconds are added by hand. The
    // toast does not depend on that time and has to be there still.
    program.clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(waitFor([&] { return tileText("ai.qavo.apps.weather", "kiv.virurodo.tile.badgeText") == ""; }));
    EXPECT_TRUE(toast().startsWith("Bundle hash mismatch.")) << "the toast stays until dismissed";

    // No hash: nothing is fetched.
    clickTile("ai.qavo.apps.notes");
    ASSERT_TRUE(waitFor([&] { return toast() == "No verified bundle for this module."; }));
    // The toast alone would not show that the download was skipped; the count of requests does.
    EXPECT_EQ(fetchCount("/bundles/notes.zip"), 0u);
    EXPECT_EQ(tileText("ai.qavo.apps.notes", "kiv.virurodo.tile.badgeText"), "");

    // Five outcomes of 1.1 with two failures roll Tides back to its prior bundle.
    using Result = virurodo::SoakAttempt::Result;
    for (auto result : { Result::fail, Result::ok, Result::fail, Result::ok, Result::ok })
        ledger.recordOutcome("ai.qavo.apps.tides", "1.1", result);
    // Moon is the counter-case. Two failures in five roll Tides back although its last two
    // outcomes are good, and one in five leaves Moon alone. Both begin with a failure and end with
    // successes, so the number of failures makes the difference and not the latest result.
    for (auto result : { Result::fail, Result::ok, Result::ok, Result::ok, Result::ok })
        ledger.recordOutcome("ai.qavo.apps.moon", "1.1", result);
    ASSERT_TRUE(ledger.isRolledBack("ai.qavo.apps.tides"));
    ASSERT_FALSE(ledger.isRolledBack("ai.qavo.apps.moon"));
    // A toast stays until it is dismissed, so the message of the previous install has to go first.
    // Otherwise the wait for an error toast below could be met by the old one.
    model->dismissToast();
    clickTile("ai.qavo.apps.tides");
    ASSERT_TRUE(waitFor([&] { return model->toastIsError() && !model->installStates().isInstalling("ai.qavo.apps.tides"); }));
    EXPECT_EQ(fetchCount("/bundles/tides-1.0.zip"), 1u);
    EXPECT_EQ(fetchCount("/bundles/tides-1.1.zip"), 0u);
    EXPECT_EQ(toast().indexOf("hash"), -1) << "the prior bundle passed its own hash check: " << toast().toStdString();

    // One failure in five keeps the current bundle, and this install's outcome joins them.
    model->dismissToast();
    clickTile("ai.qavo.apps.moon");
    // The ledger held five outcomes for Moon, so six means that this install has been recorded.
    // Waiting for the number avoids reading the last attempt too early.
    ASSERT_TRUE(waitFor([&] { return ledger.states().at("ai.qavo.apps.moon").attempts.size() == 6; }));
    EXPECT_EQ(fetchCount("/bundles/moon-1.1.zip"), 1u);
    std::string file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program.home.path()))
        if (entry.path().filename() == "soak-window.json")
            file = base::readFile(entry.path().string()).value_or("");
    // Parsing without exceptions turns a damaged or missing file into a failed assertion that
    // prints its content.
    auto saved = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(saved.is_object()) << file;
    EXPECT_NE(saved.dump().find("ai.qavo.apps.moon"), std::string::npos) << file;
    EXPECT_EQ(ledger.states().at("ai.qavo.apps.moon").attempts.back().version, "1.1");
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// Web Designer gets two stored reviews and Weather none, so the preview can be checked in both
// states. The sheet is then opened for Weather, where a single submitted review has to change the
// average, the count and the empty text together.
TEST_F(ModsDesktopTest, StoredReviewsFillThePreviewAndItsSeeOpensTheSheetWhoseFormWritesAReview)
{
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    click(program.item("kiv.virurodo.tab.store"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.tile.ai.qavo.apps.weather") && program.item("kiv.virurodo.tile.ai.qavo.apps.webdesigner"); }));
    auto& reviews = program.app->virUrodo().reviews();
    // Two different made-up keys stand for two reviewers, so the ratings 4 and 5 both count and
    // average to (4 + 5) / 2 = 4.5. The second has no text, which shows that a rating alone is
    // accepted.
    ASSERT_EQ(reviews.upsert("ai.qavo.apps.webdesigner", std::string(64, 'a'), 4, "Good.").status, virurodo::ReviewsStore::WriteStatus::ok);
    ASSERT_EQ(reviews.upsert("ai.qavo.apps.webdesigner", std::string(64, 'b'), 5, std::nullopt).status, virurodo::ReviewsStore::WriteStatus::ok);

    auto previewText = [&](const char* name) {
        auto* item = program.item(name);
        return item ? item->property("text").toString() : QString();
    };
    auto* window = program.mainWindow();
    auto hoverTile = [&](const char* id) {
        auto* tile = program.item((std::string("kiv.virurodo.tile.") + id).c_str());
        QTest::mouseMove(window, tile->mapToScene(QPointF(tile->width() / 2, 40)).toPoint());
    };
    hoverTile("ai.qavo.apps.webdesigner");
    ASSERT_TRUE(waitFor([&] { return previewText("kiv.virurodo.preview.average") == "4.5"; }));
    EXPECT_EQ(previewText("kiv.virurodo.preview.reviewCount"), "\u2022 2 Didovozs reviewed");

    hoverTile("ai.qavo.apps.weather");
    ASSERT_TRUE(waitFor([&] { return previewText("kiv.virurodo.preview.title") == "Weather"; }));
    EXPECT_EQ(previewText("kiv.virurodo.preview.reviewCount"), "No reviews yet");
    // The pointer travels from the tile to the panel's "See".
    auto* see = program.item("kiv.virurodo.preview.see");
    ASSERT_TRUE(see && see->isVisible());
    // A click that lands while the hover is still moving from the tile to
    // the panel is clicked again, as a person would.
    for (int attempt = 0; attempt < 3 && model->detail() == nullptr; ++attempt) {
        // The button's place is worked out again for each attempt, as the panel may have changed
        // its layout in the meantime.
        auto seeAt = see->mapToScene(QPointF(see->width() / 2, see->height() / 2)).toPoint();
        QTest::mouseMove(window, seeAt);
        // The click is held back until the panel itself reports the pointer and Weather is still
        // the hovered module. "See" opens the sheet for the module in the preview, so a hover lost
        // on the way would open nothing or the wrong one.
        ASSERT_TRUE(waitFor([&] {
            auto* panel = program.item("kiv.virurodo.preview.hover");
            return panel && panel->property("containsMouse").toBool() && see->isVisible() && model->hoveredID() == "ai.qavo.apps.weather";
        })) << "hovered: " << model->hoveredID().toStdString();
        ASSERT_TRUE(waitForFrame(window));
        QTest::mouseClick(window, Qt::LeftButton, {}, seeAt);
        // The result is not used: when the sheet does not open within five seconds, the loop tries
        // again, up to three times. The assertion after the loop decides.
        waitFor([&] { return model->detail() != nullptr; }, std::chrono::seconds(5));
    }
    ASSERT_TRUE(model->detail() != nullptr) << "the See click reached nothing";
    ASSERT_TRUE(waitFor([&] { return findItem(window->contentItem(), "kiv.virurodo.detail.average") != nullptr; }));
    auto sheetText = [&](const char* name) {
        auto* item = findItem(window->contentItem(), name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    };
    // With no reviews the average is a dash and not "0.0", so an unrated module does not look
    // badly rated.
    ASSERT_TRUE(waitFor([&] { return sheetText("kiv.virurodo.detail.average") == "\u2014"; }));
    EXPECT_EQ(sheetText("kiv.virurodo.detail.name"), "Weather");
    EXPECT_EQ(sheetText("kiv.virurodo.detail.count"), "0 Didovozs reviewed");
    EXPECT_EQ(sheetText("kiv.virurodo.detail.empty"), "No reviews yet — be the first.");

    click(findItem(window->contentItem(), "kiv.virurodo.detail.star.4"));
    click(findItem(window->contentItem(), "kiv.virurodo.detail.submit"));
    ASSERT_TRUE(waitFor([&] { return sheetText("kiv.virurodo.detail.average") == "4.0"; })) << sheetText("kiv.virurodo.detail.error").toStdString();
    EXPECT_EQ(sheetText("kiv.virurodo.detail.count"), "1 Didovoz reviewed");
    EXPECT_EQ(sheetText("kiv.virurodo.detail.empty"), "");
    auto stored = reviews.reviews("ai.qavo.apps.weather");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().rating, 4);
    auto identity = program.app->virUrodo().bridge().identityStatus();
    ASSERT_TRUE(identity.pubkeyHex.has_value());
    EXPECT_EQ(stored.front().didovozPubkey, *identity.pubkeyHex) << "written under this computer's publishing key";
    ASSERT_TRUE(waitFor([&] { return findItem(window->contentItem(), "kiv.virurodo.detail.reviewer") != nullptr; }));
    // An unnamed reviewer is shown by the first four digits of the key: one that starts with 3fa9
    // appears as "particle-3fa9".
    EXPECT_EQ(sheetText("kiv.virurodo.detail.reviewer").toStdString(), "particle-" + identity.pubkeyHex->substr(0, 4));
    shoot("detail");

    click(findItem(window->contentItem(), "kiv.virurodo.detail.close"));
    // The sheet has to be gone before the next step, since the tile clicked there lies in the
    // window behind it.
    ASSERT_TRUE(waitFor([&] { return model->detail() == nullptr && model->detailSheetID().isEmpty(); }));

    // Weather has no bundle and no app on this computer: the registry refuses and the tile says so.
    clickTile("ai.qavo.apps.weather");
    ASSERT_TRUE(waitFor([&] { return toast() == "Couldn't install Weather."; })) << toast().toStdString();
    EXPECT_TRUE(model->toastIsError());
}

// The submission is put straight into the queue, and from there the test follows it through the
// visible row: pending, withdrawn by a click, and finally the word in the saved file. The empty
// state is checked first, so that its disappearance later means something.
TEST_F(ModsDesktopTest, ASubmissionIsPendingOnMySubmissionsAndWithdrawsWithAClick)
{
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    click(program.item("kiv.virurodo.tab.submissions"));
    ASSERT_TRUE(waitFor([&] { return model->tab() == "submissions"; }));
    auto* window = program.mainWindow();
    ASSERT_TRUE(waitFor([&] { auto* icon = program.item("kiv.virurodo.submissions.empty.icon"); return icon && icon->isVisible(); }));
    EXPECT_EQ(program.item("kiv.virurodo.submissions.empty.icon")->property("name").toString(), "tray");

    // What the submit sheet calls when the creator submits a draft.
    auto& queue = program.app->virUrodo().submissions();
    auto submitted = queue.submit("kiv.draft.tide_clock", "Tide Clock", "clock", "Tides where you are.");
    ASSERT_TRUE(submitted.saved);
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.submission.kiv.draft.tide_clock") != nullptr; }));
    auto* row = program.item("kiv.virurodo.submission.kiv.draft.tide_clock");
    // The lambda holds `row` by reference and not by value. When the wait after the click looks
    // the row up again, status() reads the new item and not one the list may have thrown away.
    auto status = [&] { return findItem(row, "kiv.virurodo.submission.status")->property("text").toString(); };
    EXPECT_EQ(status(), "Pending");
    EXPECT_FALSE(program.item("kiv.virurodo.submissions.empty")->isVisible());
    shoot("submissions");

    click(findItem(row, "kiv.virurodo.submission.withdraw"));
    // The row is found anew on each turn because the changed status can rebuild the list. A turn
    // in which it is missing simply counts as not yet done.
    ASSERT_TRUE(waitFor([&] {
        row = program.item("kiv.virurodo.submission.kiv.draft.tide_clock");
        return row && status() == "Withdrawn";
    }));
    EXPECT_EQ(findItem(row, "kiv.virurodo.submission.pill")->property("tone").value<QColor>(), QColor("#8e8e93"));
    EXPECT_FALSE(findItem(row, "kiv.virurodo.submission.withdraw")->isVisible());
    std::string file;
    // The file is sought by name below the home folder, which checks that the withdrawal was
    // stored and not merely displayed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program.home.path()))
        if (entry.path().filename() == virurodo::ModuleSubmissionsStore::kFileName)
            file = base::readFile(entry.path().string()).value_or("");
    EXPECT_NE(file.find("\"withdrawn\""), std::string::npos) << file;
    (void)window;
}

// Two drafts are published through the forge before Mods opens, so the tab finds real signed
// bundles on disk. The order of publishing matters: Tide Clock is receipt 0 and Moon Phase receipt
// 1, and the newest-first list shows them the other way round.
TEST_F(ModsDesktopTest, ThePublishedTabListsThisComputersBundlesNewestFirstAndCatchesAnEditedOne)
{
    std::vector<nlohmann::json> receipts;
    for (const auto* name : { "Tide Clock", "Moon Phase" }) {
        auto draft = tool("forge_draft_create", { { "name", name } });
        ASSERT_TRUE(draft.contains("id")) << draft.dump();
        auto receipt = tool("forge_publish", { { "id", draft["id"] } });
        ASSERT_TRUE(receipt.contains("manifestURL")) << receipt.dump();
        receipts.push_back(receipt);
    }
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    click(program.item("kiv.virurodo.tab.published"));
    ASSERT_TRUE(waitFor([&] { return model->published().size() == 2; })) << model->published().size();
    EXPECT_EQ(program.item("kiv.virurodo.published.title")->property("text").toString(), "Published");
    EXPECT_EQ(program.item("kiv.virurodo.published.subtitle")->property("text").toString(),
        "Bundles this computer has published. Paired peers can install these via the mesh.");
    // Derives the expected fetch path from the place of the manifest, using the names of the last
    // two folders above it. A manifest in ".../tide/1.0/" would give
    // "/v1/modules/published/tide/1.0".
    auto pathOf = [](const nlohmann::json& receipt) {
        auto bundle = std::filesystem::path(receipt.value("manifestURL", "")).parent_path();
        return "/v1/modules/published/" + bundle.parent_path().filename().string() + "/" + bundle.filename().string();
    };
    auto rows = model->published();
    EXPECT_EQ(rows[0].toMap()["fetchPath"].toString().toStdString(), pathOf(receipts[1])) << "newest first";
    EXPECT_EQ(rows[1].toMap()["fetchPath"].toString().toStdString(), pathOf(receipts[0]));
    EXPECT_EQ(rows[0].toMap()["trust"], "signed");
    EXPECT_EQ(rows[1].toMap()["trust"], "signed");
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.published.fetchPath") != nullptr; }));
    shoot("published");

    // A file edited after signing.
    auto bundle = std::filesystem::path(receipts[0].value("manifestURL", "")).parent_path();
    // Any regular file under Sources will do, and the last one visited is taken. The assertion
    // after the loop makes sure that there was one, since otherwise nothing would be changed and
    // the signature would rightly stay valid.
    std::filesystem::path edited;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bundle / "Sources"))
        if (entry.is_regular_file())
            edited = entry.path();
    ASSERT_FALSE(edited.empty());
    ASSERT_TRUE(base::writeFileAtomically(edited.string(), "// changed after signing\n"));
    click(program.item("kiv.virurodo.published.rescan"));
    // The edited bundle is the older one, hence row 1. Row 0 is checked afterwards to show that
    // one broken signature leaves the other bundle's mark alone.
    ASSERT_TRUE(waitFor([&] { return model->published().size() == 2 && model->published()[1].toMap()["trust"] == "signature invalid"; }));
    EXPECT_EQ(model->published()[0].toMap()["trust"], "signed");
    auto* row = program.item(("kiv.virurodo.published.row." + model->published()[1].toMap()["id"].toString().toStdString()).c_str());
    ASSERT_TRUE(waitFor([&] {
        // The rescan can replace the rows, so the row is looked up again on each turn by the id
        // that the model gives for the edited bundle.
        row = program.item(("kiv.virurodo.published.row." + model->published()[1].toMap()["id"].toString().toStdString()).c_str());
        return row && findItem(row, "kiv.virurodo.published.trust") && findItem(row, "kiv.virurodo.published.trust")->isVisible();
    }));
    EXPECT_EQ(findItem(row, "kiv.virurodo.published.trust")->property("text").toString(), "signature invalid");
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// The bundle is a real one: the forge publishes a draft, its folder is zipped, and the site serves
// the zip under its true hash. Two ids are in play from here on. The catalogue id names the store
// tile, the install state and the ledger entry, while the app id from the receipt names the module
// in the registry, in Your Mods and in the dock.
TEST_F(ModsDesktopTest, ATappedStoreTileInstallsThePublishedBundleWithItsProgressAndSaysSo)
{
    auto draft = tool("forge_draft_create", { { "name", "Tide Clock" } });
    ASSERT_TRUE(draft.contains("id")) << draft.dump();
    auto receipt = tool("forge_publish", { { "id", draft["id"] } });
    ASSERT_TRUE(receipt.contains("manifestURL")) << receipt.dump();
    const auto appID = receipt.value("targetAppId", "");
    auto zip = zipOfFolder(std::filesystem::path(receipt.value("manifestURL", "")).parent_path());
    site.reply("GET", "/bundles/tide.zip", { .body = zip });

    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    click(program.item("kiv.virurodo.tab.store"));
    const std::string id = "@maker-one/tide-clock";
    nlohmann::json catalogue { { "version", 2 }, { "curation", { "ai.qavo.apps.weather", id } },
        { "mods",
            { { "ai.qavo.apps.weather", { { "displayName", "Weather" }, { "icon", "cloud" }, { "status", "public" }, { "description", "" } } },
                { id,
                    { { "displayName", "Tide Clock" }, { "icon", "clock" }, { "status", "public" }, { "description", "Tides." }, { "modVersion", "1.0" },
                        { "bundleURL", site.url("/bundles/tide.zip") }, { "bundleHash", base::sha256Hex(zip) } } } } } };
    serveCatalogue(catalogue, *model);
    // Publishing must not have installed the module already, or the check after the install would
    // prove nothing.
    EXPECT_FALSE(program.app->shell().parts().registry.isInstalled(appID));

    clickTile(id);
    // The tap's first state is set before the installer starts.
    auto first = model->installStates().event(id);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->kind, mods::CatalogInstallEvent::Kind::downloading);
    std::set<QString> badges;
    bool shotMidway = false;
    ASSERT_TRUE(waitFor(
        [&] {
            // The badge is sampled on each poll and the distinct texts are kept. The set shows
            // afterwards that progress was on the tile at some time, although the badge itself is
            // gone by then.
            auto badge = tileText(id, "kiv.virurodo.tile.badgeText");
            if (!badge.isEmpty())
                badges.insert(badge);
            if (badge == "install" && !shotMidway) {
                shotMidway = true;
                auto& theme = program.app->shell().parts().theme;
                QDir().mkpath("screenshots");
                for (const auto* mode : { "white", "black" }) {
                    theme.setModeName(mode);
                    program.mainWindow()->grabWindow().save(QString("screenshots/mods-install-progress-%1.png").arg(mode));
                }
                // A second tap while it installs does nothing.
                model->tap(QString::fromStdString(id));
            }
            // The wait ends on an error as well as on success, so a failed install is reported at
            // once with its toast instead of after the full five minutes.
            return toast().startsWith("Installed") || model->toastIsError();
        },
        std::chrono::minutes(5)));
    ASSERT_EQ(toast(), "Installed Tide Clock.") << toast().toStdString();
    EXPECT_FALSE(model->toastIsError());
    // Either form of progress is enough. A small download from the same machine can finish between
    // two polls, so its percentage may never be seen.
    EXPECT_TRUE(std::ranges::any_of(badges, [](const QString& badge) { return badge.startsWith("\u2193 ") && badge.endsWith("%"); }) || badges.contains("install"))
        << "the tile showed the install's progress";
    // One request in all shows that the second tap, made while the module was installing, did not
    // start another download.
    EXPECT_EQ(fetchCount("/bundles/tide.zip"), 1u);
    ASSERT_TRUE(waitFor([&] { return !model->installStates().hasEvent(id); })) << "the done badge goes once the lists are refreshed";
    EXPECT_TRUE(program.app->shell().parts().registry.isInstalled(appID));
    const auto& outcome = program.app->virUrodo().soakLedger().states().at(id);
    EXPECT_EQ(outcome.currentVersion, "1.0");
    EXPECT_EQ(outcome.attempts.back().result, virurodo::SoakAttempt::Result::ok);
    shoot("installed");

    // In Your Mods and in the dock.
    click(program.item("kiv.virurodo.tab.yours"));
    ASSERT_TRUE(waitFor([&] { return program.item(("kiv.virurodo.tile." + appID).c_str()) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return program.item(("dockTile_" + appID).c_str()) != nullptr; }));
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// Following a module is checked in three places: its tile leaves the Store, the subscriptions file
// names it, and both still hold after a relaunch. The model from the first run is replaced by a
// newly opened one afterwards.
TEST_F(ModsDesktopTest, NotifyMeByClickIsKeptInTheSubscriptionsFileAcrossARelaunch)
{
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    click(program.item("kiv.virurodo.tab.store"));
    ASSERT_TRUE(waitFor([&] { return tileText("ai.qavo.apps.radio", "kiv.virurodo.tile.badgeText") == "SOON"; }));
    clickTile("ai.qavo.apps.radio");
    ASSERT_TRUE(waitFor([&] { return findItem(program.mainWindow()->contentItem(), "kiv.virurodo.notifyMe.subscribe") != nullptr; }));
    click(findItem(program.mainWindow()->contentItem(), "kiv.virurodo.notifyMe.subscribe"));
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.tile.ai.qavo.apps.radio") == nullptr; })) << "a followed module leaves the Store";
    EXPECT_NE(subscriptionsFile().find("ai.qavo.apps.radio"), std::string::npos) << subscriptionsFile();

    // The next launch still follows it.
    program.relaunch();
    settle();
    model = openFromTheDock();
    ASSERT_TRUE(model);
    EXPECT_NE(subscriptionsFile().find("ai.qavo.apps.radio"), std::string::npos) << subscriptionsFile();
    click(program.item("kiv.virurodo.tab.store"));
    // The radio tile's absence counts only once the Store is filled. The Weather tile proves that
    // the list is laid out and the catalogue entry that Radio is known, so a missing tile means
    // that it was left out on purpose and not that it has yet to load.
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.virurodo.tile.ai.qavo.apps.weather") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return program.app->virUrodo().catalogue().mod("ai.qavo.apps.radio") != nullptr; }));
    EXPECT_EQ(program.item("kiv.virurodo.tile.ai.qavo.apps.radio"), nullptr);
    // The store still holds the module among those it gathered; being followed affects the listing
    // only.
    EXPECT_TRUE(model->gathered().visibilities.contains("ai.qavo.apps.radio"));
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// In developer mode the Store lists every module: a module of the person's
// own whose manifest says it is coming soon wears "SOON", the module maker,
// which is built, does not; once followed the coming-soon one is listed only
// on the Dev tab, where its bell shows.
TEST_F(ModsDesktopTest, InDeveloperModeAFollowedComingSoonModuleWearsTheBellOnDevUntilUnsubscribed)
{
    const std::string lantern = "ai.qavo.apps.lantern";
    // The first start's module pass is over before the bundle is there, so the next start is the one that finds it.
    ASSERT_TRUE(waitFor([&] { return program.app->forge().modulePassStarted(); }));
    program.app->forge().waitForModulePass();
    auto personalModules = program.app->forge().modules()->loader().directories().personalModules;
    auto bundle = installPersonalModule(personalModules, { .appID = lantern, .displayName = "Lantern", .icon = "star", .visibility = "comingSoon" });
    ASSERT_TRUE(bundle) << bundle.error().message;
    relaunchInDeveloperMode();
    auto& registry = program.app->shell().parts().registry;
    // The module has to be built before it can register, so this wait has a longer limit than the
    // usual one. The program's debug log goes into the message, because a failed build would
    // otherwise look like a mere timeout.
    ASSERT_TRUE(waitFor([&] { return registry.app(lantern) && registry.visibility(lantern) == appkit::AppVisibility::comingSoon; }, kModuleBuildLimit))
        << base::readFile(program.home.path() + "/state/kiv-debug.log").value_or("no debug log");
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->devMode());
    auto* window = program.mainWindow();
    click(program.item("kiv.virurodo.tab.store"));
    ASSERT_TRUE(waitFor([&] { return model->tab() == "store"; }));
    EXPECT_GE(expectComingSoonOnlyForWhatIsNotBuilt(*model), 1u) << "Lantern is coming soon";

    // Developer mode lists every module; the person searches for one, then the other.
    searchOnX("Vaz Evuvi");
    ASSERT_TRUE(waitFor([&] { return model->searchQuery() == "Vaz Evuvi"; }));
    QQuickItem* maker = nullptr;
    // The tile has to stand still, not just exist, because the next check reads the pixels at its
    // place on the X screen.
    ASSERT_TRUE(waitFor([&] { return (maker = program.item("kiv.virurodo.tile.kiv.didodura")) != nullptr && waitForStill(window, maker); }));
    EXPECT_EQ(maker->property("visibility").toString(), "public");
    EXPECT_FALSE(findItem(maker, "kiv.virurodo.tile.badge")->isVisible());
    EXPECT_EQ(badgePixelsOnX(maker), 0) << "the module maker's tile wears no badge on the X screen";
    searchOnX("Lantern");
    ASSERT_TRUE(waitFor([&] { return model->searchQuery() == "Lantern"; }));
    ASSERT_TRUE(waitFor([&] { return tileText(lantern, "kiv.virurodo.tile.badgeText") == "SOON"; }));
    QQuickItem* tile = program.item(("kiv.virurodo.tile." + lantern).c_str());
    ASSERT_TRUE(tile && waitForStill(window, tile));
    // The threshold of 20 asks for an area of colour, more than a few stray orange pixels could
    // supply.
    EXPECT_GT(badgePixelsOnX(tile), 20) << "its orange capsule shows on the X screen";
    EXPECT_EQ(subscriptionsFile().find(lantern), std::string::npos);

    // The lambda returns a pointer, so it uses EXPECT, which does not return. The caller asserts
    // on the pointer before using it.
    auto popoverButton = [&](const char* name) {
        QQuickItem* button = nullptr;
        EXPECT_TRUE(waitFor([&] { return (button = findItem(window->contentItem(), name)) != nullptr && button->isVisible(); })) << name;
        return button;
    };
    clickTile(lantern);
    auto* notifyMe = popoverButton("kiv.virurodo.notifyMe.subscribe");
    ASSERT_TRUE(notifyMe);
    EXPECT_EQ(notifyMe->property("text").toString(), "Notify me");
    auto* popover = findItem(window->contentItem(), "kiv.virurodo.notifyMe.background");
    ASSERT_TRUE(popover);
    EXPECT_LE(popover->width(), 260);
    shoot("notify-me");
    click(notifyMe);
    ASSERT_TRUE(waitFor([&] { return program.item(("kiv.virurodo.tile." + lantern).c_str()) == nullptr; }))
        << "a followed module leaves the Store";
    EXPECT_NE(subscriptionsFile().find(lantern), std::string::npos) << subscriptionsFile();
    EXPECT_TRUE(model->notifyTargetID().isEmpty()) << "the popover closed";
    click(program.item("kiv.virurodo.tab.yours"));
    ASSERT_TRUE(waitFor([&] { return model->tab() == "yours"; }));
    // The search for "Lantern" is still in force on this tab, which is why an empty list is
    // expected although other modules are installed.
    EXPECT_TRUE(shownIDs(*model).empty()) << "nor is a coming-soon module among Your Mods";

    click(program.item("kiv.virurodo.tab.dev"));
    ASSERT_TRUE(waitFor([&] { return model->tab() == "dev"; }));
    ASSERT_TRUE(waitFor([&] {
        tile = program.item(("kiv.virurodo.tile." + lantern).c_str());
        return tile && tile->property("badge").toString() == "bell.fill";
    }));
    EXPECT_EQ(tile->property("visibility").toString(), "comingSoon");
    EXPECT_TRUE(tile->property("subscribed").toBool());
    EXPECT_EQ(tile->property("badgeTone").toString(), "green");
    // The orb is dimmed to 0.62 because the module is coming soon, not because it is followed: the
    // same value is expected again after unsubscribing.
    EXPECT_DOUBLE_EQ(findItem(tile, "kiv.virurodo.tile.orb")->opacity(), 0.62);
    EXPECT_TRUE(findItem(tile, "kiv.virurodo.tile.badge")->isVisible());
    EXPECT_EQ(tile->property("tooltip").toString(), "Lantern \u2014 coming soon, you'll be notified");
    shoot("followed");

    clickTile(lantern);
    auto* unsubscribe = popoverButton("kiv.virurodo.notifyMe.unsubscribe");
    ASSERT_TRUE(unsubscribe);
    EXPECT_EQ(unsubscribe->property("text").toString(), "Unsubscribe");
    click(unsubscribe);
    // The tile is found again while waiting, since the change of badge may come with a new item;
    // the properties read below need the current one.
    ASSERT_TRUE(waitFor([&] {
        tile = program.item(("kiv.virurodo.tile." + lantern).c_str());
        return tile && tileText(lantern, "kiv.virurodo.tile.badgeText") == "SOON";
    }));
    EXPECT_EQ(tile->property("badgeTone").toString(), "orange");
    EXPECT_FALSE(tile->property("subscribed").toBool());
    EXPECT_DOUBLE_EQ(findItem(tile, "kiv.virurodo.tile.orb")->opacity(), 0.62);
    EXPECT_EQ(subscriptionsFile().find(lantern), std::string::npos) << subscriptionsFile();
    EXPECT_TRUE(model->notifyTargetID().isEmpty());
    shoot("unfollowed");

    click(program.item("kiv.virurodo.tab.store"));
    EXPECT_TRUE(waitFor([&] { return tileText(lantern, "kiv.virurodo.tile.badgeText") == "SOON"; })) << "back on the Store";
}

// The person runs a draft in the module workspace, then handles it from its
// tile's menu in developer mode: installs it to Your Mods, copies its id and
// removes it, which unloads it; run again and installed, it is deleted.
TEST_F(ModsDesktopTest, InDeveloperModeADraftRunInTheWorkspaceIsInstalledRemovedCopiedAndDeletedFromItsMenu)
{
    relaunchInDeveloperMode();
    // The workbench bar lives in a window of its own. The click() helper aims at the main window,
    // so the bar's button is clicked below with the panel as the target.
    auto* panel = program.app->workbench().panelWindow();
    ASSERT_TRUE(panel);
    // Places the module maker on the bar, so that there is a button for the person to click.
    program.app->workbench().bar()->layout().assignKind(7, QStringLiteral("moduleMaker"));
    auto& workspace = program.app->didOdura().workspace();
    // The person clicks Vaz Evuvi on the bar, then Run on the shown draft.
    auto runInTheWorkspace = [&](const Uuid& draftID) {
        QQuickItem* vazEvuvi = nullptr;
        ASSERT_TRUE(waitFor([&] { return (vazEvuvi = findItem(panel, "kiv.bar.item.moduleMaker")) != nullptr && vazEvuvi->isVisible() && vazEvuvi->width() > 0; }));
        ASSERT_TRUE(waitForFrame(panel));
        QTest::mouseClick(panel, Qt::LeftButton, {}, vazEvuvi->mapToScene(QPointF(vazEvuvi->width() / 2, vazEvuvi->height() / 2)).toPoint());
        ASSERT_TRUE(waitFor([&] { auto* view = program.item("kiv.didodura.view"); return view && view->isVisible(); }));
        ASSERT_TRUE(waitFor([&] { auto* name = program.item("kiv.didodura.name"); return name && name->isVisible() && name->property("text").toString() == "Tide Clock"; }));
        // The revision is read before Run is clicked. A successful run raises it by exactly one,
        // so comparing with the old value tells a finished run from one that ended in an error.
        auto revision = workspace.liveRevision();
        click(program.item("kiv.didodura.run"));
        // The run has to be seen starting before its end is awaited. Otherwise the second wait
        // could succeed before the click had taken effect.
        ASSERT_TRUE(waitFor([&] { return workspace.isActing(draftID); }));
        ASSERT_TRUE(waitFor(
            [&] {
                // Timers that follow the program's clock stand still unless the test moves it, so
                // each poll adds 50 milliseconds while the build goes on in real time.
                program.clock.advance(std::chrono::milliseconds(50));
                return !workspace.isActing(draftID);
            },
            std::chrono::minutes(5)));
        ASSERT_EQ(workspace.liveRevision(), revision + 1) << workspace.error().value("summary").toString().toStdString();
    };

    // The assistant makes the draft; the person runs it.
    auto draft = tool("forge_draft_create", { { "name", "Tide Clock" } });
    ASSERT_TRUE(draft.contains("id")) << draft.dump();
    auto draftID = *Uuid::parse(draft.value("id", std::string()));
    runInTheWorkspace(draftID);
    const std::string appID = "kiv.draft.tide_clock";
    auto& registry = program.app->shell().parts().registry;
    ASSERT_TRUE(registry.app(appID)) << "the run loaded the module";
    EXPECT_FALSE(registry.isInstalled(appID)) << "a run shows the module in the workspace, not in Your Mods";
    const auto draftFolder = std::filesystem::path(program.app->forge().services().draftStore().draftsDirectory()) / draftID.text();
    ASSERT_TRUE(std::filesystem::is_directory(draftFolder)) << draftFolder;

    StoreBrowserModel* model = nullptr;
    auto* window = program.mainWindow();
    // Developer mode lists every module; the person searches the Dev tab for the draft.
    auto openTheDevTab = [&] {
        // Sets the model that the other lambdas use, so this one has to run before any menu is
        // opened. The tab is clicked and the query typed only when needed; typing a second time
        // would append to the text already in the field and give "TideTide".
        model = openFromTheDock();
        ASSERT_TRUE(model);
        ASSERT_TRUE(model->devMode());
        if (model->tab() != "dev")
            click(program.item("kiv.virurodo.tab.dev"));
        ASSERT_TRUE(waitFor([&] { return model->tab() == "dev"; }));
        if (model->searchQuery() != "Tide") {
            click(program.item("kiv.virurodo.search"));
            type("Tide");
        }
        ASSERT_TRUE(waitFor([&] { return model->searchQuery() == "Tide"; }));
    };
    auto menuItem = [&](const char* action) { return findItem(window->contentItem(), (std::string("kiv.virurodo.tile.menu.") + action).c_str()); };
    auto menuShows = [&](const char* action) { return menuItem(action) != nullptr; };
    auto openMenu = [&] {
        QQuickItem* icon = nullptr;
        ASSERT_TRUE(waitFor([&] {
            auto* tile = program.item(("kiv.virurodo.tile." + appID).c_str());
            icon = tile ? findItem(tile, "kiv.virurodo.tile.icon") : nullptr;
            return icon && icon->isVisible();
        })) << model->count() << " shown";
        QTest::mouseClick(window, Qt::RightButton, {}, icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint());
        // "Copy ID" is in the menu both before and after the install, so its presence serves as
        // the sign that the menu is open. chooseInOpenMenu() waits for it to vanish to know that
        // the menu has closed.
        ASSERT_TRUE(waitFor([&] { return menuShows("copyID"); }));
    };
    auto chooseInOpenMenu = [&](const char* action) {
        ASSERT_TRUE(menuShows(action)) << action;
        click(menuItem(action));
        ASSERT_TRUE(waitFor([&] { return !menuShows("copyID"); })) << "the menu closes";
    };
    auto docked = [&] { return program.item(("dockTile_" + appID).c_str()) != nullptr; };

    // Not yet installed: Install to Your Mods in place of Remove.
    openTheDevTab();
    openMenu();
    for (const auto* action : { "open", "install", "deleteDraft", "copyID" })
        EXPECT_TRUE(menuShows(action)) << action;
    EXPECT_FALSE(menuShows("remove"));
    chooseInOpenMenu("install");
    ASSERT_TRUE(waitFor([&] { return registry.isInstalled(appID); }));
    ASSERT_TRUE(waitFor(docked)) << "the dock gains it";

    // Installed: Open, Remove from Your Mods, Delete draft and Copy ID.
    openMenu();
    std::vector<std::string> labels;
    for (const auto* action : { "open", "remove", "deleteDraft", "copyID" }) {
        auto* item = menuItem(action);
        ASSERT_TRUE(item) << action;
        labels.push_back(item->property("text").toString().toStdString());
    }
    // The labels are compared as a whole, which checks that Remove has taken the place of Install
    // and that the wording carries the module's name and id.
    EXPECT_EQ(labels, (std::vector<std::string> { "Open Tide Clock", "Remove from Your Mods", "Delete draft", "Copy ID (" + appID + ")" }));
    EXPECT_FALSE(menuShows("install"));
    // The clipboard is filled with other text first, so that a value left there earlier cannot
    // pass for the copied id.
    QGuiApplication::clipboard()->setText("something else");
    chooseInOpenMenu("copyID");
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == QString::fromStdString(appID); }));

    // Removing unloads the module: the dock and the list lose it, the draft stays.
    openMenu();
    chooseInOpenMenu("remove");
    ASSERT_TRUE(waitFor([&] { return !registry.isInstalled(appID); }));
    EXPECT_TRUE(waitFor([&] { return !docked(); })) << "the dock loses it";
    EXPECT_TRUE(waitFor([&] { return program.item(("kiv.virurodo.tile." + appID).c_str()) == nullptr; }));
    // Removing goes further than hiding: the registry no longer knows the module at all. This is
    // why the draft has to be run again below before it can be installed a second time.
    EXPECT_EQ(registry.app(appID), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(draftFolder)) << "removing keeps the draft";

    // Run and installed again, the draft is deleted from its menu.
    runInTheWorkspace(draftID);
    openTheDevTab();
    openMenu();
    chooseInOpenMenu("install");
    ASSERT_TRUE(waitFor([&] { return registry.isInstalled(appID) && docked(); }));

    // The dock's "Submit to Vir Urodo" on the installed draft's tile opens
    // Vaz Evuvi with that draft's submit sheet.
    auto* dockTile = program.item(("dockTile_" + appID).c_str());
    ASSERT_TRUE(dockTile);
    scrollDockTo(dockTile);
    ASSERT_TRUE(waitForFrame(window));
    QTest::mouseClick(window, Qt::RightButton, {}, dockTile->mapToScene(QPointF(dockTile->width() / 2, dockTile->height() / 2)).toPoint());
    // Searches the item tree depth first for a menu entry by its class name and text. The lambda
    // calls itself, which it can do because it is stored in a named std::function.
    std::function<QQuickItem*(QQuickItem*)> submitEntry = [&](QQuickItem* from) -> QQuickItem* {
        if (from->inherits("QQuickMenuItem") && from->property("text").toString() == "Submit to Vir Urodo")
            return from;
        for (auto* child : from->childItems())
            if (auto* found = submitEntry(child))
                return found;
        return nullptr;
    };
    QQuickItem* entry = nullptr;
    // The search begins one level above the content item when there is such a level, so that menus
    // placed beside the content item are found as well.
    auto* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    ASSERT_TRUE(waitFor([&] { return (entry = submitEntry(root)) != nullptr && entry->isVisible() && entry->width() > 0; }))
        << "the tile's menu offers Submit to Vir Urodo";
    click(entry);
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID() == std::optional<std::string>("kiv.didodura"); })) << "Vaz Evuvi opens";
    ASSERT_TRUE(waitFor([&] {
        auto* subtitle = program.item("kiv.didodura.submitSheet.subtitle");
        return subtitle && subtitle->isVisible() && subtitle->property("text").toString() == QStringLiteral("Pre-flight for \u201cTide Clock\u201d");
    })) << "with the draft's submit sheet";
    click(program.item("kiv.didodura.submitSheet.close"));
    // The sheet has to be gone before the test returns to the Mods app.
    ASSERT_TRUE(waitFor([&] { return program.item("kiv.didodura.submitSheet.panel") == nullptr; }));

    openTheDevTab();
    openMenu();
    chooseInOpenMenu("deleteDraft");
    ASSERT_TRUE(waitFor([&] { return toast() == "Draft deleted"; })) << toast().toStdString();
    // Deleting the draft also undoes its install: the registry, the dock, the folder on disk and
    // the assistant's list of drafts all have to lose it.
    EXPECT_FALSE(registry.isInstalled(appID));
    EXPECT_TRUE(waitFor([&] { return !docked(); })) << "the dock loses it";
    EXPECT_FALSE(std::filesystem::exists(draftFolder)) << draftFolder;
    auto drafts = toolText("forge_draft_list", nlohmann::json::object());
    EXPECT_EQ(drafts.find(draftID.text()), std::string::npos) << drafts;
}

// The price picked in a draft's submit sheet is the draft's own: the program
// relaunched reads it, and the sheet opened again shows it.
TEST_F(ModsDesktopTest, APricePickedInTheSubmitSheetIsKeptAcrossARelaunch)
{
    auto draft = tool("forge_draft_create", { { "name", "Priced Clock" } });
    ASSERT_TRUE(draft.contains("id")) << draft.dump();
    const auto id = draft.value("id", std::string());
    // Reads the price in cents from the draft store of the program now running, so it can be used
    // again after the relaunch. A draft that is not found gives -1, which cannot be mistaken for
    // 0, the price of a free one.
    auto storedPrice = [&] {
        for (const auto& stored : program.app->forge().services().draftStore().drafts())
            if (stored.id.text() == id)
                return stored.priceCents;
        return std::int64_t { -1 };
    };
    auto openSheet = [&] {
        program.app->shell().parts().appHost.activate("kiv.didodura");
        ASSERT_TRUE(waitFor([&] {
            auto* name = program.item("kiv.didodura.name");
            return name && name->isVisible() && name->property("text").toString() == "Priced Clock";
        }));
        click(program.item("kiv.didodura.submit"));
        ASSERT_TRUE(waitFor([&] {
            auto* panel = program.item("kiv.didodura.submitSheet.panel");
            return panel && panel->isVisible();
        }));
    };
    // The person scrolls the sheet until the item shows.
    auto reveal = [&](const char* name) {
        auto* target = program.item(name);
        ASSERT_TRUE(target) << name;
        auto* flick = program.item("kiv.didodura.submitSheet.scroll")->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(flick);
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        const auto at = target->mapToItem(content, QPointF(0, 0));
        // The distance the sheet can scroll, and 0 when it fits entirely, which keeps the bounds
        // of the clamp in order. With 1400 of content in a view 600 high it is 800: an item at 900
        // asks for 860 and gets 800, while one at 20 asks for -20 and gets 0.
        const auto room = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", std::clamp(at.y() - 40, 0.0, room));
    };

    openSheet();
    EXPECT_EQ(storedPrice(), 0) << "a new draft is free";
    reveal("kiv.didodura.submitSheet.pricePaid");
    click(program.item("kiv.didodura.submitSheet.pricePaid"));
    // Choosing the paid option stores 200 cents without an amount being typed. After the relaunch
    // the sheet shows the same value as "2.00".
    ASSERT_TRUE(waitFor([&] { return storedPrice() == 200; }));

    program.relaunch();
    settle();
    // Read before the sheet is opened again, so the value comes from the stored draft and cannot
    // have been written by the sheet.
    EXPECT_EQ(storedPrice(), 200) << "the relaunched program reads the stored price";
    openSheet();
    ASSERT_TRUE(waitFor([&] {
        auto* field = program.item("kiv.didodura.submitSheet.priceField");
        return field && field->property("text").toString() == "2.00";
    })) << "the sheet shows it";
}

// A catalogue entry named in markup: its tile's tooltip shows the
// characters, neither bold nor red.
TEST_F(ModsDesktopTest, ACatalogueNameWrittenInMarkupShowsAsItsCharactersInTheTilesTooltip)
{
    auto* model = openFromTheDock();
    ASSERT_TRUE(model);
    click(program.item("kiv.virurodo.tab.store"));
    const std::string id = "@maker-two/bold-notes";
    const std::string name = "<b>Bold</b> <font color='red'>Notes</font>";
    nlohmann::json catalogue { { "version", 2 }, { "curation", { "ai.qavo.apps.weather", id } },
        { "mods",
            { { "ai.qavo.apps.weather", { { "displayName", "Weather" }, { "icon", "cloud" }, { "status", "public" }, { "description", "" } } },
                { id, { { "displayName", name }, { "icon", "star" }, { "status", "public" }, { "description", "" } } } } } };
    serveCatalogue(catalogue, *model);

    // A refresh makes the grid's tiles anew, so the tile is found, hovered
    // and its tooltip read in one go.
    auto* window = program.mainWindow();
    bool literal = false;
    qreal drawnWidth = -1;
    // All the readings are taken within one turn, while the tile and its tooltip are known to
    // exist; pointers kept for later could outlive a rebuilt grid. The hover is repeated on each
    // turn because a new tile needs its own. The turn counts as soon as the tooltip is open,
    // whether or not the text is literal, so wrong drawing fails the expectation below and not the
    // wait.
    ASSERT_TRUE(waitFor([&] {
        if (!waitForFrame(window))
            return false;
        auto* tile = program.item(("kiv.virurodo.tile." + id).c_str());
        if (!tile || !tile->isVisible() || tile->width() <= 0)
            return false;
        QTest::mouseMove(window, tile->mapToScene(QPointF(tile->width() / 2, 40)).toPoint());
        // A Qt Quick tooltip is a popup and not a visual item, so it is found through the tile's
        // QObject children; its contentItem is the label that draws the name.
        auto* tip = tile->findChild<QObject*>("kiv.virurodo.tile.tooltip");
        auto* label = tip ? tip->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!tip || !tip->property("opened").toBool() || !label || !label->isVisible())
            return false;
        literal = drawsLiterally(label, QString::fromStdString(name));
        // Kept for the failure message: a name read as markup would lose its tags and come out
        // narrower than the literal characters.
        drawnWidth = label->implicitWidth();
        return true;
    }));
    EXPECT_TRUE(literal) << drawnWidth;
    shoot("markup-name-tooltip");
}

} // namespace
} // namespace kiv::desktop::test
