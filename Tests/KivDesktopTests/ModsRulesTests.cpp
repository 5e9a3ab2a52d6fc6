// The Mods app's rules: tabs and buckets, the price label, the built-in
// descriptions, the refresh that gathers modules from the registry and the
// catalogue, the per-tab lists, the filter and the Store's empty state.

#include "KivDesktop/VirUrodo/StoreBrowserRules.h"
#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivDesktop/VirUrodo/StoreCuration.h"
#include "KivDesktop/VirUrodo/TileActions.h"
#include "KivDesktop/VirUrodo/TileInstallStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kiv::desktop::mods {
namespace {

using appkit::AppVisibility;

// A catalogue as the store would have loaded it.
class LoadedCatalogue final : public StoreCatalogue {
public:
    // Unset and empty are different answers here: std::nullopt means the catalogue says nothing
    // about that field, while an empty string would be a value it holds.
    struct Entry {
        std::optional<std::string> name;
        std::optional<std::string> icon;
        std::optional<std::string> status;
        std::optional<std::string> description;
    };

    // Ids may stand here without an entry, which is how the gather test gets a placeholder that
    // has no name or icon.
    std::vector<std::string> curated;
    // Keyed by module id. An entry need not be curated: the gather test gives kiv.world a status
    // without listing it in the curation.
    std::map<std::string, Entry> entries;

    std::vector<std::string> curation() const override { return curated; }
    std::optional<std::string> displayName(const std::string& id) const override { return field(id, &Entry::name); }
    std::optional<std::string> icon(const std::string& id) const override { return field(id, &Entry::icon); }
    std::optional<std::string> status(const std::string& id) const override { return field(id, &Entry::status); }
    std::optional<std::string> description(const std::string& id) const override { return field(id, &Entry::description); }

private:
    // The pointer to member picks which field to read, so the four overrides share one lookup. An
    // unknown id and a known id with that field unset both give std::nullopt: with the gather
    // test's entries, the docs id gives "public" for its status and nothing for its name.
    std::optional<std::string> field(const std::string& id, std::optional<std::string> Entry::* member) const
    {
        auto found = entries.find(id);
        // The lookup goes through find because operator[] would insert an empty entry and cannot
        // be called in a const method.
        return found == entries.end() ? std::nullopt : found->second.*member;
    }
};

// Visibility defaults to public, so a test names it just where the module's own registration is
// meant to matter.
RegisteredModule app(std::string id, std::string name, AppVisibility visibility = AppVisibility::isPublic)
{
    return { std::move(id), std::move(name), "app.icon", true, visibility };
}

// A registered row of the built-in table whose subsystem this build lacks.
RegisteredModule standIn(std::string id, std::string name)
{
    auto module = app(std::move(id), std::move(name));
    module.built = false;
    return module;
}

// Keeps the order of the modules, so a comparison against a list of ids checks the sorting as well
// as the membership.
std::vector<std::string> idsOf(const std::vector<StoreModule>& modules)
{
    std::vector<std::string> ids;
    for (const auto& module : modules)
        ids.push_back(module.id);
    return ids;
}

TEST(ModsTabsTest, KeysLabelsAndTheDeveloperTab)
{
    // Keys match exactly and by case: "yours" finds its tab and "Yours" does not. Unknown and
    // empty keys give no tab instead of falling back to a default one.
    const std::pair<std::string_view, std::optional<StoreTab>> keys[] = {
        { "yours", StoreTab::yours },
        { "store", StoreTab::store },
        { "published", StoreTab::published },
        { "submissions", StoreTab::submissions },
        { "dev", StoreTab::dev },
        { "Yours", std::nullopt },
        { "Your Mods", std::nullopt },
        { "Store", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [key, tab] : keys)
        EXPECT_EQ(tabFromKey(key), tab) << key;
    EXPECT_EQ(tabFromLabel("My Submissions"), StoreTab::submissions);
    // Keys and labels are separate vocabularies: the key of the submissions tab is refused as a
    // label, just as "Your Mods" is refused as a key above.
    EXPECT_EQ(tabFromLabel("submissions"), std::nullopt);
    // The whole list is compared, so both the order of the tabs and the absence of the developer
    // tab are fixed here.
    EXPECT_EQ(shownTabs(false), (std::vector { StoreTab::yours, StoreTab::store, StoreTab::published, StoreTab::submissions }));
    EXPECT_EQ(shownTabs(true).back(), StoreTab::dev);
    EXPECT_EQ(tabBarMaxWidth(false), 440);
    // The bar may grow by 80, from 440 to 520, when the developer tab is shown.
    EXPECT_EQ(tabBarMaxWidth(true), 520);
    // The private bucket is missing outside developer mode and comes last within it.
    EXPECT_EQ(offeredBuckets(false), (std::vector { FilterBucket::all, FilterBucket::publicMod, FilterBucket::comingSoon }));
    EXPECT_EQ(offeredBuckets(true).back(), FilterBucket::privateMod);
    EXPECT_EQ(bucketFromLabel("Coming Soon"), FilterBucket::comingSoon);
    EXPECT_EQ(bucketFromLabel("coming soon"), std::nullopt);
}

TEST(ModsPriceTest, DollarsInTheUsersLocaleOrTheTextAsItStands)
{
    // Plain decimal text is rounded out to two digits and grouped, so "1200" becomes "$1,200.00".
    // Anything else keeps its own characters behind the dollar sign. "1e3" is the trap: a general
    // number parser would read it as 1000, yet it has to stay as typed.
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "4.5", "$4.50" },
        { "4.99", "$4.99" },
        { "0", "$0.00" },
        { "1200", "$1,200.00" },
        { "abc", "$abc" },
        { "", "$" },
        { "4,5", "$4,5" },
        { "1e3", "$1e3" },
    };
    for (const auto& [text, label] : cases)
        EXPECT_EQ(formatPrice(text, "en_US"), label) << text;
    // The locale shapes the output alone; the input still uses a dot. German puts the sign last,
    // after a no-break space (U+00A0), so an ordinary space in the expected text would not match.
    EXPECT_EQ(formatPrice("4.5", "de_DE"), "4,50\u00a0$");
}

TEST(ModsCurationTest, DescriptionsFallThroughTheCatalogueAndTheTable)
{
    EXPECT_EQ(moduleDescription("kiv.models", std::nullopt), "A Kiv module.");
    // An empty catalogue text counts as no text, so the built-in table answers. Without that rule
    // the module would show a blank description.
    EXPECT_EQ(moduleDescription("kiv.settings", std::string()), moduleDescriptions().at("kiv.settings"));
    EXPECT_EQ(moduleDescription("kiv.settings", std::string("Tuned by the catalogue.")), "Tuned by the catalogue.");
    // With an empty catalogue text and no description of its own in the table, the id ends at the
    // general sentence.
    EXPECT_EQ(moduleDescription("kiv.nothing", std::string()), "A Kiv module.");
    // The three sizes are pinned, so adding or dropping a row in one of these tables fails here
    // until the number is changed with it.
    EXPECT_EQ(moduleDescriptions().size(), 26u);
    EXPECT_EQ(v1StoreCuration().size(), 13u);
    EXPECT_EQ(v1StoreVisibilityOverrides().size(), 12u);
}

TEST(ModsGatherTest, PlaceholdersVisibilitiesAndTheirOrderOfPrecedence)
{
    LoadedCatalogue catalogue;
    // Docs and Activity are also registered below, so they make no placeholders; the other three
    // ids do. Nine registered modules and three placeholders give the twelve rows expected from
    // the gather.
    catalogue.curated = { "ai.qavo.apps.weather", "ai.qavo.apps.nameless", "ai.qavo.apps.docs", "kiv.activity", "ai.qavo.apps.radio" };
    catalogue.entries["ai.qavo.apps.weather"] = { "Weather", "cloud.sun", std::nullopt, std::nullopt };
    catalogue.entries["ai.qavo.apps.docs"] = { std::nullopt, std::nullopt, "public", std::nullopt };
    // The capital letter makes this a status the browser does not know, so Activity's public
    // visibility has to come from the override table.
    catalogue.entries["kiv.activity"] = { std::nullopt, std::nullopt, "Public", std::nullopt };
    catalogue.entries["ai.qavo.apps.radio"] = { "Radio", "radio", "comingSoon", std::nullopt };
    catalogue.entries["kiv.world"] = { std::nullopt, std::nullopt, "comingSoon", std::nullopt };
    const std::vector<RegisteredModule> registered {
        app("kiv.activity", "Activity", AppVisibility::isPrivate),
        standIn("ai.qavo.apps.docs", "Docs"),
        app("kiv.world", "World"),
        app("ai.qavo.apps.alpha", "alpha"),
        app("ai.qavo.apps.alpha2", "Alpha"),
        app("kiv.didodura", "Vaz Evuvi"),
        app("ai.qavo.apps.tidepool", "Tide Pool", AppVisibility::comingSoon),
        standIn("kiv.rooms", "Rooms"),
        app("kiv.kairos", "Kairos"),
    };
    // The second argument holds the installed ids and the last one switches developer mode.
    auto gathered = gatherModules(registered, { "kiv.activity" }, catalogue, false);

    // Sorted by name, case aside, registry order among equals, placeholders last among equals.
    EXPECT_EQ(idsOf(gathered.modules),
        (std::vector<std::string> { "kiv.activity", "ai.qavo.apps.nameless", "ai.qavo.apps.alpha", "ai.qavo.apps.alpha2", "ai.qavo.apps.docs",
            "kiv.kairos", "ai.qavo.apps.radio", "kiv.rooms", "ai.qavo.apps.tidepool", "kiv.didodura", "ai.qavo.apps.weather", "kiv.world" }));
    // The indexes 10 and 1 are positions in the sorted list above, so a module added to this test
    // or renamed can shift them.
    const auto& weather = gathered.modules[10];
    EXPECT_TRUE(weather.placeholder);
    EXPECT_EQ(weather.displayName, "Weather");
    EXPECT_EQ(weather.icon, "cloud.sun");
    const auto& nameless = gathered.modules[1];
    // With no catalogue entry at all, the placeholder still has to be presentable: its id serves
    // as the name and a stock icon is used.
    EXPECT_EQ(nameless.displayName, "ai.qavo.apps.nameless");
    EXPECT_EQ(nameless.icon, "shippingbox");
    EXPECT_TRUE(nameless.removable);

    // The override makes Activity public whatever the registry holds; a
    // status the browser does not know changes nothing; a remote "public"
    // beats the built-in coming soon. Coming soon names only what this
    // program does not run: a stand-in or a catalogue placeholder the tables
    // or the site tag so, and a module whose own registration says so; a
    // built module the override table (Kairos) or the site (World) tags
    // coming soon stays public, as the module maker and Vovuvirodi are.
    const std::pair<std::string_view, AppVisibility> expected[] = {
        { "kiv.activity", AppVisibility::isPublic },
        { "ai.qavo.apps.docs", AppVisibility::isPublic },
        { "ai.qavo.apps.weather", AppVisibility::isPublic },
        { "ai.qavo.apps.radio", AppVisibility::comingSoon },
        { "kiv.rooms", AppVisibility::comingSoon },
        { "ai.qavo.apps.tidepool", AppVisibility::comingSoon },
        { "kiv.kairos", AppVisibility::isPublic },
        { "kiv.world", AppVisibility::isPublic },
        { "kiv.didodura", AppVisibility::isPublic },
        { "ai.qavo.apps.vovuvirodi", AppVisibility::isPublic },
    };
    // The last row is neither registered nor curated in this test, so it checks the answer for an
    // id the gather never met, which is public.
    for (const auto& [id, visibility] : expected)
        EXPECT_EQ(visibilityOf(gathered, std::string(id)), visibility) << id;
    EXPECT_EQ(gathered.installedIDs, (std::set<std::string> { "kiv.activity" }));

    // Developer mode applies neither the overrides nor the statuses: the registry's visibilities hold.
    auto developer = gatherModules(registered, {}, catalogue, true);
    // The same module is public in the ordinary gather above; here its registration as private
    // shows through.
    EXPECT_EQ(visibilityOf(developer, "kiv.activity"), AppVisibility::isPrivate);
    EXPECT_EQ(visibilityOf(developer, "ai.qavo.apps.docs"), AppVisibility::isPublic);
    EXPECT_EQ(visibilityOf(developer, "ai.qavo.apps.tidepool"), AppVisibility::comingSoon);
    EXPECT_EQ(visibilityOf(developer, "kiv.rooms"), AppVisibility::isPublic);
    EXPECT_EQ(visibilityOf(developer, "kiv.world"), AppVisibility::isPublic);
    EXPECT_EQ(visibilityOf(developer, "kiv.didodura"), AppVisibility::isPublic);
}

TEST(ModsListsTest, YourModsAndStoreByModeFollowedModulesAndTheBuiltInCuration)
{
    // Left empty on purpose of the cases below: it adds no placeholders and no statuses, so the
    // gathered modules are exactly the eight registered ones.
    LoadedCatalogue catalogue;
    const std::vector<RegisteredModule> registered {
        app("kiv.activity", "Activity"),
        app("kiv.chats", "Chats"),
        app("ai.qavo.apps.webdesigner", "Web Designer"),
        app("kiv.world", "World"),
        standIn("ai.qavo.apps.sketch", "Sketch"),
        app("kiv.draft.clock", "Clock"),
        app("ai.qavo.apps.secret", "Secret", AppVisibility::isPrivate),
        app("ai.qavo.apps.loose", "Loose"),
    };
    auto gathered = gatherModules(registered, {}, catalogue, false);
    // An empty set of followed modules. Together with the empty curation it gives the base case
    // that the later calls vary one input at a time.
    const std::set<std::string> nobody;
    const std::vector<std::string> noCuration;

    // The empty curation falls back to the built-in one, dock apps left out.
    EXPECT_EQ(idsOf(storeModules({ gathered, nobody, noCuration, false })),
        (std::vector<std::string> { "ai.qavo.apps.sketch", "ai.qavo.apps.webdesigner", "kiv.world" }));
    EXPECT_EQ(idsOf(yourModules({ gathered, nobody, noCuration, false })),
        (std::vector<std::string> { "kiv.activity", "kiv.chats", "kiv.draft.clock" }));

    // Followed: never on Store; on Your Mods unless coming soon.
    const std::set<std::string> followed { "ai.qavo.apps.webdesigner", "ai.qavo.apps.sketch" };
    EXPECT_EQ(idsOf(storeModules({ gathered, followed, noCuration, false })), (std::vector<std::string> { "kiv.world" }));
    EXPECT_EQ(idsOf(yourModules({ gathered, followed, noCuration, false })),
        (std::vector<std::string> { "kiv.activity", "kiv.chats", "kiv.draft.clock", "ai.qavo.apps.webdesigner" }));

    // An installed app is on Your Mods and counted there, whatever its visibility says.
    auto installed = gatherModules(registered, { "ai.qavo.apps.secret", "ai.qavo.apps.loose", "ai.qavo.apps.sketch" }, catalogue, false);
    auto yours = yourModules({ installed, nobody, noCuration, false });
    EXPECT_EQ(idsOf(yours),
        (std::vector<std::string> { "kiv.activity", "kiv.chats", "kiv.draft.clock", "ai.qavo.apps.loose", "ai.qavo.apps.secret",
            "ai.qavo.apps.sketch" }));
    // Six rows are listed but three are counted: the two dock apps and the draft are on the tab
    // without being in the installed set.
    EXPECT_EQ(installedCount(yours, installed), 3u);

    // A curation of the catalogue replaces the built-in one.
    const std::vector<std::string> curated { "ai.qavo.apps.loose" };
    // Replaced, not merged: World and Web Designer drop out although the built-in curation names
    // them.
    EXPECT_EQ(idsOf(storeModules({ gathered, nobody, curated, false })), (std::vector<std::string> { "ai.qavo.apps.loose" }));

    // Developer mode: private modules too, and everything not docked, followed or a draft on Store.
    auto developer = gatherModules(registered, {}, catalogue, true);
    // Loose is listed although the built-in curation does not name it, so curation does not limit
    // Store in developer mode.
    EXPECT_EQ(idsOf(storeModules({ developer, nobody, noCuration, true })),
        (std::vector<std::string> { "ai.qavo.apps.loose", "ai.qavo.apps.secret", "ai.qavo.apps.sketch", "ai.qavo.apps.webdesigner",
            "kiv.world" }));
    // All eight registered modules are here, with nothing installed or followed. The two lists
    // overlap in this mode: the five modules on Store appear on Your Mods as well.
    EXPECT_EQ(idsOf(yourModules({ developer, nobody, noCuration, true })),
        (std::vector<std::string> { "kiv.activity", "kiv.chats", "kiv.draft.clock", "ai.qavo.apps.loose", "ai.qavo.apps.secret",
            "ai.qavo.apps.sketch", "ai.qavo.apps.webdesigner", "kiv.world" }))
        << "World is built, so not coming soon, and listed with the others";
}

TEST(ModsFilterTest, BucketsAndSearchesOverNameAndId)
{
    GatheredModules gathered;
    gathered.modules = { { "ai.qavo.apps.weather", "Weather", "cloud.sun", true, true }, { "kiv.world", "World", "globe", true, false },
        { "ai.qavo.apps.notes", "Notes", "note", true, false } };
    // Weather has no visibility on purpose of the publicMod case below: a module missing from this
    // map counts as public.
    gathered.visibilities = { { "kiv.world", AppVisibility::comingSoon }, { "ai.qavo.apps.notes", AppVisibility::isPrivate } };
    const auto& all = gathered.modules;
    // The query is trimmed and compared without regard to case. "her ai.qa" matches because name
    // and id are searched as one text with a space between them: "Weather ai.qavo.apps.weather".
    // Bucket and query must both hold, so the last row, a public module's name under coming soon,
    // finds nothing.
    const std::tuple<FilterBucket, std::string_view, std::vector<std::string>> cases[] = {
        { FilterBucket::all, "wea", { "ai.qavo.apps.weather" } },
        { FilterBucket::all, "   ", { "ai.qavo.apps.weather", "kiv.world", "ai.qavo.apps.notes" } },
        { FilterBucket::all, " WORLD\n", { "kiv.world" } },
        { FilterBucket::all, "her ai.qa", { "ai.qavo.apps.weather" } },
        { FilterBucket::all, "kiv.w", { "kiv.world" } },
        { FilterBucket::publicMod, "", { "ai.qavo.apps.weather" } },
        { FilterBucket::comingSoon, "", { "kiv.world" } },
        { FilterBucket::privateMod, "", { "ai.qavo.apps.notes" } },
        { FilterBucket::comingSoon, "wea", {} },
    };
    for (const auto& [bucket, query, expected] : cases)
        EXPECT_EQ(idsOf(applyFilter(all, gathered, bucket, query)), expected) << bucketLabel(bucket) << " '" << query << "'";
}

TEST(ModsFilterTest, TheStoresEmptyStateReadsTheQueryAsTyped)
{
    // Two spaces count as a typed query here and bring the magnifying glass, although applyFilter
    // trims the same text to nothing. The icon follows the query alone; the wording also changes
    // when a bucket other than all is chosen.
    const std::tuple<std::string_view, FilterBucket, std::string_view, std::string_view> cases[] = {
        { "", FilterBucket::all, "shippingbox", "No modules in the store yet" },
        { "", FilterBucket::publicMod, "shippingbox", "No mods match this filter." },
        { "  ", FilterBucket::all, "magnifyingglass", "No mods match this filter." },
    };
    for (const auto& [query, bucket, icon, text] : cases) {
        auto state = storeEmptyState(query, bucket);
        EXPECT_EQ(state.icon, icon);
        EXPECT_EQ(state.text, text);
    }
}

TEST(ModsInstallStateTest, BadgesAndAFailureShownForFourSeconds)
{
    using Kind = CatalogInstallEvent::Kind;
    // The percentage is cut, not rounded up: 0.425 is 42.5 percent and shows as 42%. Not-a-number
    // must be caught before it is turned into an integer, which C++ leaves undefined, and shows as
    // 0%. No event gives no badge at all, and a failure's message stays out of its badge.
    const std::pair<std::optional<CatalogInstallEvent>, std::optional<std::string>> labels[] = {
        { std::nullopt, std::nullopt },
        { CatalogInstallEvent { Kind::downloading, 0.425 }, "\u2193 42%" },
        { CatalogInstallEvent { Kind::downloading, 1.0 }, "\u2193 100%" },
        { CatalogInstallEvent { Kind::downloading, 0 }, "\u2193 0%" },
        { CatalogInstallEvent { Kind::downloading, std::nan("") }, "\u2193 0%" },
        { CatalogInstallEvent { Kind::verifying }, "verify" },
        { CatalogInstallEvent { Kind::installing }, "install" },
        { CatalogInstallEvent { Kind::succeeded, 0, "Weather" }, "done" },
        { CatalogInstallEvent { Kind::failed, 0, "Download failed: gone" }, "fail" },
    };
    for (const auto& [event, label] : labels)
        EXPECT_EQ(installStatusLabel(event), label);

    // Time moves just when the test advances it, so the four seconds pass without a real wait. The
    // clock and the counter are declared before the states that use them and so outlive them.
    ManualScheduler clock;
    int changes = 0;
    TileInstallStates states(clock, [&] { ++changes; });
    states.record("ai.qavo.apps.weather", { Kind::downloading, 0.5 });
    EXPECT_TRUE(states.isInstalling("ai.qavo.apps.weather"));
    // A failure ends the installing state at once, but its event stays so that the tile can show
    // it.
    states.record("ai.qavo.apps.weather", { Kind::failed, 0, "Download failed: gone" });
    EXPECT_FALSE(states.isInstalling("ai.qavo.apps.weather"));
    states.finish("ai.qavo.apps.weather", false);
    // One millisecond short of the limit the failure is still there; the next step reaches 4000
    // and removes it.
    clock.advance(std::chrono::milliseconds(3999));
    EXPECT_TRUE(states.hasEvent("ai.qavo.apps.weather"));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(states.hasEvent("ai.qavo.apps.weather"));
    // Two records, a failed finish and an expiry make three notifications, so these four steps do
    // not each report a change.
    EXPECT_EQ(changes, 3);

    states.record("kiv.world", { Kind::succeeded, 0, "World" });
    states.finish("kiv.world", true);
    EXPECT_FALSE(states.hasEvent("kiv.world")) << "a success clears at once";
    states.record("kiv.world", { Kind::failed, 0, "Install failed: no" });
    states.finish("kiv.world", false);
    // Without the cancel this failure would stay for four seconds, as the one above did.
    states.cancelWaits();
    EXPECT_FALSE(states.hasEvent("kiv.world")) << "a cancelled wait clears at once";
    // Neither the expired wait nor the cancelled one leaves a task in the scheduler that could run
    // later against a state already cleared.
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(ModsTileActionsTest, TheTapDecisionFirstRuleFirst)
{
    using enum TapDecision;
    // Facts not named keep their defaults. Rows that set several facts fix the precedence: a
    // running install beats coming soon, and coming soon beats installed. The catalogue install
    // needs both the bundle and the filled slot; with one of them missing the tap falls to the
    // registry install. A private module is not held back.
    const std::pair<TapFacts, TapDecision> cases[] = {
        { { .installed = true }, open },
        { { .displayed = AppVisibility::comingSoon, .installed = true }, notifyMe },
        { { .displayed = AppVisibility::comingSoon, .installing = true }, nothing },
        { { .installed = true, .installing = true }, nothing },
        { { .hasCatalogueBundle = true, .installSlotFilled = true }, catalogueInstall },
        { { .displayed = AppVisibility::isPrivate, .hasCatalogueBundle = true, .installSlotFilled = true }, catalogueInstall },
        { { .hasCatalogueBundle = true }, registryInstall },
        { { .installSlotFilled = true }, registryInstall },
    };
    for (const auto& [facts, decision] : cases)
        EXPECT_EQ(decideTap(facts), decision);
}

TEST(ModsTileActionsTest, MenuItemsByTabModeAndModule)
{
    const StoreModule weather { "ai.qavo.apps.weather", "Weather", "cloud.sun", true, true };
    const StoreModule draft { "kiv.draft.clock", "Clock", "clock", true, false };
    // Compares the texts and their order; the symbol and the destructive mark are checked
    // separately below.
    auto labels = [](const std::vector<TileMenuItem>& items) {
        std::vector<std::string> texts;
        for (const auto& item : items)
            texts.push_back(item.label);
        return texts;
    };
    // With both flags off, a store tile that is not a draft offers nothing but opening it. The
    // install item and the id to copy turn up further down, when the last flag is set.
    EXPECT_EQ(labels(tileMenuItems({ weather, StoreTab::store, false, false })), std::vector<std::string> { "Open Weather" });
    EXPECT_EQ(labels(tileMenuItems({ draft, StoreTab::yours, false, false })), (std::vector<std::string> { "Open Clock", "Delete draft" }));
    // The third value chooses between the remove and the install item, and the last one adds the
    // id to copy at the end. Deleting the draft is offered on this tab too.
    EXPECT_EQ(labels(tileMenuItems({ draft, StoreTab::store, true, true })),
        (std::vector<std::string> { "Open Clock", "Remove from Your Mods", "Delete draft", "Copy ID (kiv.draft.clock)" }));
    EXPECT_EQ(labels(tileMenuItems({ weather, StoreTab::store, false, true })),
        (std::vector<std::string> { "Open Weather", "Install to Your Mods", "Copy ID (ai.qavo.apps.weather)" }));
    auto removal = tileMenuItems({ draft, StoreTab::yours, true, false });
    // Stops the test here if the count is off, because the lines below index into the list. Item 1
    // stands between opening and deleting the draft.
    ASSERT_EQ(removal.size(), 3u);
    EXPECT_TRUE(removal[1].destructive);
    EXPECT_EQ(removal[1].symbol, "trash");

    // The last argument has no effect on a public module; for a coming soon one it chooses between
    // the two wordings below.
    EXPECT_EQ(tileTooltip(weather, AppVisibility::isPublic, true), "Weather");
    EXPECT_EQ(tileTooltip(weather, AppVisibility::comingSoon, true), "Weather \u2014 coming soon, you'll be notified");
    EXPECT_EQ(tileTooltip(weather, AppVisibility::comingSoon, false), "Weather \u2014 coming soon, click to be notified");
}

} // namespace
} // namespace kiv::desktop::mods
