// The Mods app's browser model over a real app registry and notification
// centre: what it publishes to the app's control, the control's actions and
// their notices, the debounced refresh, the newest catalogue refetch, and
// developer mode read from its marker file and setting.

#include "DesktopTestSupport.h"

#include "KivAppControl/KivAppControlError.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKit/DevUnlock.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"
#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivDesktop/VirUrodo/StorePreview.h"
#include "KivAppControl/AppHooks.h"
#include "KivDesktop/VirUrodo/VirUrodoAppControl.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/SoakWindowLedger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <fstream>

namespace kiv::desktop::mods {
namespace {


// On success this gives the state as JSON, or a null JSON value when the conversion yields
// nothing. On failure it gives the error's message as a JSON string, so a failed read shows up as
// a mismatch in the comparison.
nlohmann::json stateOf(VirUrodoAppControl& control)
{
    auto state = control.getState();
    return state ? appcontrol::stateToJson(*state).value_or(nlohmann::json()) : nlohmann::json(state.error().message);
}

// A catalogue whose fetches land when the test says so.
class HeldCatalogue final : public StoreCatalogue {
public:
    std::vector<std::string> curated;
    // One entry per refresh() call, in the order asked. Its size tells how often a refetch was
    // requested, and a test can run the entries in another order to let an older fetch land last.
    std::vector<std::function<void()>> fetches;

    std::vector<std::string> curation() const override { return curated; }
    // Weather is the one id with a name here, so any other curated id gets std::nullopt from the
    // catalogue.
    std::optional<std::string> displayName(const std::string& id) const override
    {
        return id == "ai.qavo.apps.weather" ? std::optional<std::string>("Weather") : std::nullopt;
    }
    // The completion is stored and not run, so nothing lands while the caller is still inside
    // refresh().
    void refresh(std::function<void()> done) override { fetches.push_back(std::move(done)); }
};

// The followed set as the store keeps it, in memory.
class FollowedSet final : public FollowedModules {
public:
    // Open to the tests, which read it to see what subscribe() did and also write it directly. A
    // direct write tells the model nothing, so a refresh has to follow before the rows can be
    // expected to show it.
    std::set<std::string> ids;
    std::set<std::string> subscribedIDs() const override { return ids; }
    void subscribe(const std::string& id) override { ids.insert(id); }
    void unsubscribe(const std::string& id) override { ids.erase(id); }
};

class StoredReviews final : public ReviewSummaries {
public:
    std::map<std::string, ReviewSummary> summaries;
    // An id without an entry answers a default ReviewSummary, which the preview words as "No
    // reviews yet". The lookup uses find() because operator[] would insert and cannot be called in
    // a const method.
    ReviewSummary aggregate(const std::string& modId) const override
    {
        auto found = summaries.find(modId);
        return found == summaries.end() ? ReviewSummary {} : found->second;
    }
};

// GoogleTest builds a new fixture for each test, so the registry, settings and temporary folder
// start fresh. The models are locals of the test bodies and are therefore destroyed before the
// fixture members they were built over.
class ModsBrowserTest : public ::testing::Test {
protected:
    ModsBrowserTest()
    {
        desktop::test::application();
        for (const auto& row : builtinAppTable())
            registry.registerApp(std::make_shared<PlaceholderApp>(row.id, row.displayName, row.icon, row.removable));
    }

    // A module of its own that its registration says is coming soon.
    void registerComingSoonModule()
    {
        // Both callers run this before makeModel(), so the module is already registered and marked
        // when the model first gathers its list.
        registry.registerApp(std::make_shared<PlaceholderApp>(kLantern, "Lantern", "lightbulb", true));
        registry.setVisibility(kLantern, appkit::AppVisibility::comingSoon);
    }
    static constexpr const char* kLantern = "ai.qavo.apps.lantern";

    std::unique_ptr<StoreBrowserModel> makeModel()
    {
        // Two models made in one test are built over the same registry, control, clock and refetch
        // policy, which the refetch test relies on. The devMode callback asks devUnlock on every
        // call instead of holding a value, so a marker file written later in a test can still take
        // effect. Designated initialisers must stay in the order in which Dependencies declares
        // its fields.
        return std::make_unique<StoreBrowserModel>(StoreBrowserModel::Dependencies { .registry = registry,
            .catalogue = catalogue,
            .followed = followed,
            .control = control,
            .center = center,
            .mainQueue = mainQueue,
            .scheduler = clock,
            .refetch = refetch,
            .devMode = [this] { return devUnlock.isDevModeActive(); },
            .reviews = reviews,
            .dock = dock,
            .bridge = bridge,
            .ledger = ledger,
            .submissions = &submissions });
    }

    // A notice as the program posts it, handled once the main queue ran.
    void post(const notify::Notification& notice)
    {
        center.post(notice);
        // The model's handler is queued on the Qt main queue, so the events have to run before a
        // test looks at the result. This does not move the manual clock, so debounced work stays
        // pending.
        QCoreApplication::processEvents();
    }

    // Members are built in declaration order and destroyed in reverse. The folder comes first so
    // that it outlives the stores whose files lie in it; likewise context precedes mainQueue,
    // center and mainQueue precede registry, clock precedes refetch, and settings precedes
    // devUnlock.
    kiv::test::TempDir home;
    QObject context;
    appkit::QtMainQueue mainQueue { context };
    // Time stands still until a test calls advance(), which makes the debounce and the refetch
    // interval exact to the millisecond.
    ManualScheduler clock;
    notify::NotificationCenter center;
    appkit::KivAppRegistry registry { {}, center, mainQueue };
    appcontrol::KivControlRegistry controls;
    VirUrodoAppControl control { controls, center };
    HeldCatalogue catalogue;
    FollowedSet followed;
    StoredReviews reviews;
    appcontrol::DockNavigationBridge dock;
    CatalogueRefetchPolicy refetch { clock };
    defaults::UserDefaults settings { home.path() + "/defaults.json" };
    appkit::DevUnlock devUnlock { home.path(), settings };
    virurodo::ModAdminBridge bridge;
    virurodo::SoakWindowLedger ledger { home.path() + "/soak-window.json", mainQueue };
    virurodo::ModuleSubmissionsStore submissions { home.path() + "/submitted-modules.json", mainQueue };
};

TEST_F(ModsBrowserTest, MySubmissionsWithdrawsOnlyAPendingOneAndDevListsEveryModule)
{
    auto model = makeModel();
    EXPECT_TRUE(model->submissions().isEmpty());
    (void)submissions.submit("kiv.draft.one", "One", std::nullopt, "First.", "");
    (void)submissions.submit("kiv.draft.two", "Two", "clock", std::nullopt);
    submissions.approve("kiv.draft.two");
    auto rows = model->submissions();
    ASSERT_EQ(rows.size(), 2);
    auto one = rows[0].toMap(), two = rows[1].toMap();
    EXPECT_EQ(one["statusText"], "Pending");
    // No icon was given for this submission, so its row shows the shippingbox fallback.
    EXPECT_EQ(one["icon"], "shippingbox");
    EXPECT_EQ(one["note"], "");
    EXPECT_TRUE(one["withdrawable"].toBool());
    EXPECT_EQ(two["statusText"], "Approved");
    EXPECT_FALSE(two["withdrawable"].toBool());
    EXPECT_TRUE(one["date"].toString().startsWith("Submitted "));

    // The spy is attached before withdraw() so the signal cannot be missed. The wait is needed
    // because the change may arrive through the event loop rather than during the call.
    QSignalSpy changed(model.get(), &StoreBrowserModel::submissionsChanged);
    model->withdraw("kiv.draft.one");
    ASSERT_TRUE(desktop::test::waitFor([&] { return !changed.isEmpty(); }));
    // The earlier map is a copy and would still say "Pending", so the rows are read again. A
    // withdrawn submission keeps its place in the list and changes its status.
    one = model->submissions()[0].toMap();
    EXPECT_EQ(one["statusText"], "Withdrawn");
    EXPECT_EQ(one["statusColor"], "#8e8e93");
    EXPECT_FALSE(one["withdrawable"].toBool());

    // The Dev tab lists every module, and a search that matches none leaves it empty without a message.
    (void)settings.setBool(appkit::DevUnlock::kDevModeKey, true);
    // The temporary stream creates the file and closes it at the end of the statement, before the
    // refresh below. The file is empty, so its presence is what counts.
    std::ofstream(home.path() + "/" + appkit::DevUnlock::kFilename) << "";
    model->refreshModules();
    model->selectTab("dev");
    EXPECT_EQ(model->count(), model->totalCount());
    EXPECT_FALSE(model->showsEmptyState());
    model->setSearchQuery("no module is called this");
    EXPECT_EQ(model->count(), 0);
    EXPECT_FALSE(model->showsEmptyState());
}

TEST_F(ModsBrowserTest, TheControlAnswersTheSnapshotAndRefusesBadCalls)
{
    // No model exists yet, so this is the control's own starting snapshot. nlohmann::json keeps
    // object keys sorted, which makes the dumped text stable enough to compare as a whole.
    EXPECT_EQ(stateOf(control).dump(), R"({"count":0,"hoveredID":null,"modules":[],"tab":"yours"})");
    EXPECT_EQ(control.schema().actions.size(), 3u);
    // The expected texts come from the same error factories the control uses, so the table pins
    // the kind of error and its arguments, not the wording. A missing "tab" is reported as a type
    // mismatch, just like a number in its place, while an unlisted string such as "published" is
    // out of range.
    const std::tuple<std::string, appcontrol::KivAppState, std::string> refused[] = {
        { "switch_tab", { { "tab", "published" } }, appcontrol::KivAppControlError::outOfRange("tab", "published").description() },
        { "switch_tab", { { "tab", std::int64_t { 3 } } }, appcontrol::KivAppControlError::typeMismatch("tab", "string").description() },
        { "switch_tab", {}, appcontrol::KivAppControlError::typeMismatch("tab", "string").description() },
        { "select_module", { { "id", true } }, appcontrol::KivAppControlError::typeMismatch("id", "string").description() },
        { "Refresh", {}, appcontrol::KivAppControlError::unknownAction("Refresh").description() },
    };
    std::vector<std::string> posted;
    auto spy = center.addObserver(std::string(VirUrodoAppControl::kSwitchTabNotification),
        [&](const notify::Notification& notice) { posted.push_back(notice.object.dump()); });
    for (const auto& [action, args, message] : refused) {
        auto answer = control.invoke(action, args);
        ASSERT_FALSE(answer) << action;
        EXPECT_EQ(answer.error().message, message);
    }
    EXPECT_TRUE(posted.empty()) << "a refused call posts nothing";

    // The state the model publishes, sorted by name, at most 500 listed.
    catalogue.curated = { "ai.qavo.apps.weather" };
    // Building the model is enough to publish: the state is read right after, with no refresh and
    // no event processing in between.
    auto model = makeModel();
    auto state = stateOf(control);
    EXPECT_EQ(state["tab"], "yours");
    EXPECT_EQ(state["count"], model->totalCount());
    EXPECT_EQ(state["modules"][0]["displayName"], "Activity");
    // The position in the list does not matter here, so the loop looks for one entry with all
    // three values. The name comes from the catalogue, which supplies no icon, hence shippingbox.
    bool listsWeather = false;
    for (const auto& module : state["modules"])
        listsWeather |= module["id"] == "ai.qavo.apps.weather" && module["displayName"] == "Weather" && module["icon"] == "shippingbox";
    EXPECT_TRUE(listsWeather) << state.dump();
    // 600 extra modules exceed the limit of 500 whatever the built-in table holds. They share a
    // display name but have distinct ids, so each counts as a module of its own.
    for (int index = 0; index < 600; ++index)
        registry.registerApp(std::make_shared<PlaceholderApp>(fmt::format("ai.qavo.apps.many{}", index), "Many", "cube", true));
    model->refreshModules();
    state = stateOf(control);
    // The limit cuts the published list, while "count" still tells the full number, so the two
    // differ here.
    EXPECT_EQ(state["modules"].size(), VirUrodoAppControl::kMaxListedModules);
    EXPECT_EQ(state["count"], model->totalCount());
}

TEST_F(ModsBrowserTest, TheControlsNoticesSwitchTabsAndHighlightOnlyListedModules)
{
    auto model = makeModel();
    auto switched = control.invoke("switch_tab", { { "tab", "store" } });
    ASSERT_TRUE(switched);
    // invoke() posts a notice and the model reacts on the main queue, so the tab changes once the
    // events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->tab(), "store");
    EXPECT_EQ(stateOf(control)["tab"], "store");

    // The view knows every key, not only the two the control offers; a label selects nothing.
    for (const auto& [object, tab] : std::vector<std::pair<nlohmann::json, std::string>> {
             { "dev", "dev" }, { "Store", "dev" }, { 3, "dev" }, { "submissions", "submissions" }, { "published", "published" } }) {
        // The order of the entries matters. "dev" comes first, so the label "Store" and the number
        // 3 must leave "dev" standing; had the tab still been "store", a label wrongly taken as a
        // key would go unnoticed.
        post({ std::string(VirUrodoAppControl::kSwitchTabNotification), object });
        EXPECT_EQ(model->tab().toStdString(), tab) << object.dump();
    }

    // The control accepts any string id and the call succeeds. It is the model that checks the id
    // against its modules and leaves the highlight empty for an unknown one.
    ASSERT_TRUE(control.invoke("select_module", { { "id", "kiv.nothing" } }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->hoveredID(), "");
    ASSERT_TRUE(control.invoke("select_module", { { "id", "kiv.models" } }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->hoveredID(), "kiv.models");
    // The highlight goes full circle: the control's notice reaches the model, and the model
    // publishes the new hoveredID back to the control.
    EXPECT_EQ(stateOf(control)["hoveredID"], "kiv.models");
}

TEST_F(ModsBrowserTest, ABurstOfInstalledAppsNoticesCostsOneRefreshAfterTheLast)
{
    auto model = makeModel();
    // A refresh emits totalCountChanged once, so the spy's count stands for the number of
    // refreshes.
    QSignalSpy refreshes(model.get(), &StoreBrowserModel::totalCountChanged);
    for (int notice = 0; notice < 5; ++notice) {
        // The notices fall at 0, 100, 200, 300 and 400 ms, and the loop ends at 500 ms. A timer
        // running from the first notice would have fired at 400 ms, so the zero below shows that
        // later notices push it back.
        post({ appkit::KivAppRegistry::kInstalledAppsDidChange, nullptr });
        clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(refreshes.count(), 0);
    // This brings the clock to 799 ms, which is 399 ms after the last notice. The next millisecond
    // completes the 400 ms of quiet and the single refresh runs.
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(refreshes.count(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(refreshes.count(), 1);
    // A long further wait shows that the four earlier notices left no timers behind.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(refreshes.count(), 1);
}

TEST_F(ModsBrowserTest, OnlyTheNewestCatalogueRefetchRefreshesWhenItLands)
{
    auto model = makeModel();
    ASSERT_EQ(catalogue.fetches.size(), 1u) << "shown, the view refetches the catalogue";
    // The second model shares the refetch policy and the clock has not moved, so it asks for no
    // fetch of its own.
    auto second = makeModel();
    EXPECT_EQ(catalogue.fetches.size(), 1u) << "not again within a minute";
    // Dropping the first fetch makes indexes 0 and 1 below stand for the two pushes.
    catalogue.fetches.clear();
    // The second model goes before the notices are posted, so that one model alone answers them
    // and the fetch count stays at two.
    second.reset();

    post({ StoreBrowserModel::kDidPushCatalogNotification, nullptr });
    post({ StoreBrowserModel::kDidPushCatalogNotification, nullptr });
    // Both pushes fetch although no time has passed, so the one-minute interval does not hold back
    // a push.
    ASSERT_EQ(catalogue.fetches.size(), 2u);
    model->selectTab("store");
    catalogue.curated = { "ai.qavo.apps.weather" };
    // The newer fetch lands first. The curated list was changed just before, and the rows show the
    // new list, so it is read at landing and not when the fetch was asked for.
    catalogue.fetches[1]();
    ASSERT_EQ(model->count(), 1);
    EXPECT_EQ(model->rows().front().id, "ai.qavo.apps.weather");

    // The older fetch lands last: it refreshes nothing.
    catalogue.curated = {};
    // Created after the newer fetch has landed, so it counts just what the older one causes. The
    // curated list is now empty, so a refresh by mistake would also change the rows.
    QSignalSpy refreshes(model.get(), &StoreBrowserModel::totalCountChanged);
    catalogue.fetches[0]();
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_EQ(model->rows().front().id, "ai.qavo.apps.weather");
}

TEST_F(ModsBrowserTest, DeveloperModeNeedsTheMarkerAndTheSetting)
{
    (void)settings.setBool(appkit::DevUnlock::kDevModeKey, true);
    auto model = makeModel();
    // The setting is already on at this point, which shows that it is not enough by itself.
    EXPECT_FALSE(model->devMode()) << "no marker file";
    EXPECT_EQ(model->tabs().size(), 4);
    EXPECT_EQ(model->buckets(), (QStringList { "All", "Public", "Coming Soon" }));
    EXPECT_EQ(model->tabBarMaxWidth(), 440);

    std::ofstream(home.path() + "/" + appkit::DevUnlock::kFilename) << "";
    // The marker was written after the model was built, so the model is refreshed before its mode,
    // tabs and buckets are checked again.
    model->refreshModules();
    EXPECT_TRUE(model->devMode());
    EXPECT_EQ(model->tabs().size(), 5);
    EXPECT_EQ(model->tabs().back().toMap()["label"], "Dev");
    EXPECT_EQ(model->buckets().back(), "Private");
    EXPECT_EQ(model->tabBarMaxWidth(), 520);
}

TEST_F(ModsBrowserTest, TheSearchAndTheBucketNarrowTheShownTab)
{
    registerComingSoonModule();
    catalogue.curated = { "ai.qavo.apps.weather", kLantern };
    auto model = makeModel();
    model->selectTab("store");
    // Collects the shown ids anew on every call, in row order, so the comparisons check the
    // sorting as well as the filter.
    auto ids = [&] {
        std::vector<std::string> shown;
        for (const auto& module : model->rows())
            shown.push_back(module.id);
        return shown;
    };
    // Lantern comes before Weather by name, although the curated list has them the other way
    // round.
    EXPECT_EQ(ids(), (std::vector<std::string> { kLantern, "ai.qavo.apps.weather" }));
    model->setSearchQuery("wea");
    EXPECT_EQ(ids(), (std::vector<std::string> { "ai.qavo.apps.weather" }));
    // A query of blanks counts as no query, so both modules are back.
    model->setSearchQuery("   ");
    EXPECT_EQ(ids().size(), 2u);
    EXPECT_FALSE(model->showsEmptyState());
    // The bucket and the search apply together: "Coming Soon" leaves Lantern, and "zzz" then
    // removes that too, which brings up the empty state.
    model->chooseBucket("Coming Soon");
    EXPECT_EQ(ids(), (std::vector<std::string> { kLantern }));
    model->setSearchQuery("zzz");
    EXPECT_TRUE(model->showsEmptyState());
    EXPECT_EQ(model->emptyIcon(), "magnifyingglass");
    EXPECT_EQ(model->emptyText(), "No mods match this filter.");
    // The bucket belongs to the browser, not the tab.
    model->selectTab("yours");
    EXPECT_EQ(model->filterBucket(), "Coming Soon");
    EXPECT_FALSE(model->showsEmptyState()) << "Your Mods never shows the empty state";
}

TEST_F(ModsBrowserTest, TheNotifyMePopoverFollowsAComingSoonModuleOffTheStore)
{
    registerComingSoonModule();
    catalogue.curated = { kLantern, "ai.qavo.apps.weather", "kiv.didodura" };
    auto model = makeModel();
    model->selectTab("store");
    // Looks the row up by id on every call, because following and unfollowing change the rows and
    // an index kept from before could point elsewhere. An invalid index means the module is not on
    // the shown tab.
    auto row = [&](const std::string& id) {
        for (int index = 0; index < model->count(); ++index)
            if (model->data(model->index(index), StoreBrowserModel::moduleIDRole).toString().toStdString() == id)
                return model->index(index);
        return QModelIndex();
    };
    ASSERT_TRUE(row(kLantern).isValid());
    EXPECT_EQ(model->data(row(kLantern), StoreBrowserModel::badgeRole), "SOON");
    EXPECT_EQ(model->data(row("ai.qavo.apps.weather"), StoreBrowserModel::priceRole), "Free");
    // The module maker is built: its tile wears no "SOON".
    ASSERT_TRUE(row("kiv.didodura").isValid());
    EXPECT_EQ(model->data(row("kiv.didodura"), StoreBrowserModel::badgeRole), "");
    EXPECT_EQ(model->data(row("kiv.didodura"), StoreBrowserModel::visibilityRole), "public");

    // A tap on a coming soon module sets the popover's target instead of opening or installing it.
    model->tap(kLantern);
    EXPECT_EQ(model->notifyTargetID(), kLantern);
    // Following closes the popover, records the id and takes the tile off the Store within the
    // call, without any events having to run.
    model->subscribe(kLantern);
    EXPECT_EQ(model->notifyTargetID(), "");
    EXPECT_EQ(followed.ids, (std::set<std::string> { kLantern }));
    EXPECT_FALSE(row(kLantern).isValid()) << "a followed module leaves the Store";

    // Unfollowed again, it is back with its orange badge.
    model->unsubscribe(kLantern);
    ASSERT_TRUE(row(kLantern).isValid());
    EXPECT_EQ(model->data(row(kLantern), StoreBrowserModel::badgeRole), "SOON");
    // The set is written behind the model's back this time, so the refresh below has to pick it
    // up.
    followed.ids = { kLantern };
    model->selectTab("dev");
    (void)settings.setBool(appkit::DevUnlock::kDevModeKey, true);
    std::ofstream(home.path() + "/" + appkit::DevUnlock::kFilename) << "";
    model->refreshModules();
    model->selectTab("store");
    ASSERT_TRUE(model->devMode());
    EXPECT_FALSE(row(kLantern).isValid()) << "followed stays off the Store in developer mode too";
    ASSERT_TRUE(row("kiv.didodura").isValid());
    EXPECT_EQ(model->data(row("kiv.didodura"), StoreBrowserModel::badgeRole), "") << "nor is the module maker coming soon there";
}

TEST_F(ModsBrowserTest, TheMenusActionsOpenRemoveAndCopyAndSayWhenTheRegistryRefuses)
{
    std::vector<std::string> opened;
    // Stands in for the dock's slot and records each id it is asked to open.
    dock.setActiveAppID = [&](const std::string& id) { opened.push_back(id); };
    // Seeding runs before the model is made, so that the first gathering already finds the default
    // apps installed.
    registry.seedDefaultsIfNeeded();
    auto model = makeModel();
    ASSERT_TRUE(model->gathered().installedIDs.contains("kiv.models"));
    model->tap("kiv.models");
    EXPECT_EQ(opened, std::vector<std::string> { "kiv.models" });

    // Developer mode is off here and the menu has two entries. The first is labelled with the
    // module's display name, not its id.
    auto items = model->menuItems("kiv.models");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap()["label"], "Open Models");
    EXPECT_EQ(items[1].toMap()["label"], "Remove from Your Mods");
    model->chooseMenuItem("kiv.models", "remove");
    // The removal is checked in the registry and in the model's gathered set, because the model
    // must follow without an explicit refresh.
    EXPECT_FALSE(registry.isInstalled("kiv.models"));
    EXPECT_FALSE(model->gathered().installedIDs.contains("kiv.models"));

    // An id that left the registry since the list was drawn: the install is refused and said so.
    catalogue.curated = { "ai.qavo.apps.weather" };
    model->refreshModules();
    model->tap("ai.qavo.apps.weather");
    // The notice names the module as the catalogue does, since the registry has no entry to take a
    // name from.
    EXPECT_EQ(model->toastText(), "Couldn't install Weather.");
    EXPECT_TRUE(model->toastIsError());
    model->selectTab("store");
    EXPECT_EQ(model->toastText(), "") << "a tab change clears the notice";

    // Without the dock's slot, Open is there but disabled and says why.
    dock.setActiveAppID = {};
    auto closed = model->menuItems("kiv.chats").front().toMap();
    EXPECT_FALSE(closed["enabled"].toBool());
    EXPECT_EQ(closed["tooltip"], "Opening is not available yet.");

    (void)settings.setBool(appkit::DevUnlock::kDevModeKey, true);
    std::ofstream(home.path() + "/" + appkit::DevUnlock::kFilename) << "";
    // Other text is put on the clipboard first, so the check below can pass only if the menu
    // action really wrote the id.
    QGuiApplication::clipboard()->setText("something else");
    // No refresh comes between writing the marker and this call, so copying an id must work
    // without one.
    model->chooseMenuItem("kiv.chats", "copyID");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kiv.chats");
}

TEST_F(ModsBrowserTest, ThePreviewFollowsTheFocusedModuleAndItsReviews)
{
    auto model = makeModel();
    // The preview is a map built per call, so it is fetched again after each change. With nothing
    // focused it shows the browser's own title and text.
    auto preview = model->preview();
    EXPECT_FALSE(preview["focused"].toBool());
    EXPECT_EQ(preview["icon"], "shippingbox");
    EXPECT_EQ(preview["title"], "Vir Urodo");
    EXPECT_EQ(preview["description"], "Browse modules built for Kiv. Hover any tile to preview.");
    // Your Mods' installed tiles: every installed app, not every module listed.
    EXPECT_EQ(preview["installed"], QString::number(registry.all().size()));
    EXPECT_LT(registry.all().size(), static_cast<std::size_t>(model->totalCount()));

    model->hover("kiv.models");
    preview = model->preview();
    EXPECT_EQ(preview["title"], "Models");
    EXPECT_EQ(preview["description"], "A Kiv module.");
    EXPECT_EQ(preview["status"], "Installed");
    EXPECT_EQ(preview["reviewCount"], "No reviews yet");
    // The summary holds the number of reviews and then their average. Changing it needs no
    // refresh, because the next preview() call asks for it again.
    reviews.summaries["kiv.models"] = { 2, 4.5 };
    preview = model->preview();
    EXPECT_EQ(preview["average"], "4.5");
    EXPECT_EQ(preview["reviewCount"], "\u2022 2 Didovozs reviewed");
    // A count of one switches to the singular wording.
    reviews.summaries["kiv.models"] = { 1, 4.0 };
    EXPECT_EQ(model->preview()["reviewCount"], "\u2022 1 Didovoz reviewed");
    model->hover("ai.qavo.apps.webdesigner");
    EXPECT_EQ(model->preview()["status"], "Coming soon") << "not a core app";

    // Leaving an earlier tile after the pointer reached the next keeps the next.
    model->leave("kiv.models");
    // leave() clears the highlight only when its id is the one highlighted. Here the pointer has
    // moved on to webdesigner, so the late leave for kiv.models changes nothing, and the matching
    // one afterwards clears it.
    EXPECT_EQ(model->hoveredID(), "ai.qavo.apps.webdesigner");
    model->leave("ai.qavo.apps.webdesigner");
    EXPECT_EQ(model->hoveredID(), "");
    model->openDetail("kiv.models");
    EXPECT_EQ(model->detailSheetID(), "kiv.models");
}

} // namespace
} // namespace kiv::desktop::mods
