/*
 * Decides which modules the store views list, in what order and with which visibility. Registered
 * modules and catalogue entries are first merged into one sorted set with a visibility for each
 * module. The Your Mods and Store lists are then picked from that set, and the bucket and search
 * filter narrows the picked list. The functions keep no state between calls: developer mode, the
 * followed ids and the curation come in as arguments, so a caller must run them again when one
 * changes. Small tables supply the keys and labels of tabs and buckets.
 */
#include "KivDesktop/VirUrodo/StoreBrowserRules.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivDesktop/VirUrodo/StoreCuration.h"
#include "KivText/Collation.h"
#include "KivText/Text.h"

#include <unicode/currunit.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <charconv>
#include <ranges>

namespace kiv::desktop::mods {

using appkit::AppVisibility;

namespace {

// Rows are found by the enum's numeric value, so they must stand in the order of StoreTab's
// enumerators, and a new tab needs its row at the matching place.
constexpr StoreTabFacts kTabs[] = {
    { StoreTab::yours, "Your Mods", "yours" },
    { StoreTab::store, "Store", "store" },
    { StoreTab::published, "Published", "published" },
    { StoreTab::submissions, "My Submissions", "submissions" },
    { StoreTab::dev, "Dev", "dev" },
};

// Indexed by enum value in bucketLabel, so the order must follow FilterBucket.
constexpr std::pair<FilterBucket, std::string_view> kBuckets[] = {
    { FilterBucket::all, "All" },
    { FilterBucket::publicMod, "Public" },
    { FilterBucket::comingSoon, "Coming Soon" },
    { FilterBucket::privateMod, "Private" },
};

// An id with this prefix is listed in Your Mods without being installed or followed, and stays out
// of the Store until the catalogue's curation names it.
constexpr std::string_view kDraftPrefix = "kiv.draft.";

const StoreTabFacts& factsOf(StoreTab tab)
{
    return kTabs[static_cast<std::size_t>(tab)];
}

// A plain decimal number: digits with at most one point, an optional sign.
std::optional<double> decimalNumber(std::string_view text)
{
    double value = 0;
    auto begin = text.data();
    auto end = text.data() + text.size();
    // std::from_chars doesn't take a leading plus sign, so it is skipped here: "+4.99" reads as
    // 4.99.
    if (begin != end && *begin == '+')
        ++begin;
    // The whole text has to be used up. In fixed format "1e5" stops at the "e", so it is rejected,
    // as are "4.99 USD" and an empty text.
    auto [rest, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (error != std::errc {} || rest != end || begin == end)
        return std::nullopt;
    return value;
}

// Matching is exact, case included. A missing or unknown status gives nullopt, which leaves the
// visibility found earlier in place.
std::optional<AppVisibility> visibilityFromStatus(const std::optional<std::string>& status)
{
    if (!status)
        return std::nullopt;
    if (*status == "public")
        return AppVisibility::isPublic;
    if (*status == "comingSoon")
        return AppVisibility::comingSoon;
    if (*status == "private")
        return AppVisibility::isPrivate;
    return std::nullopt;
}

bool isDefaultDockApp(const std::string& id)
{
    const auto& ids = appkit::KivAppRegistry::defaultDockOrderIDs();
    return std::ranges::find(ids, id) != ids.end();
}

// Works on its own copy of the ids, so the caller's set stays as it was.
std::set<std::string> without(std::set<std::string> ids, const std::set<std::string>& removed)
{
    for (const auto& id : removed)
        ids.erase(id);
    return ids;
}

} // namespace

std::span<const StoreTabFacts> allStoreTabs()
{
    return kTabs;
}

std::string_view tabKey(StoreTab tab)
{
    return factsOf(tab).key;
}

std::string_view tabLabel(StoreTab tab)
{
    return factsOf(tab).label;
}

std::optional<StoreTab> tabFromKey(std::string_view key)
{
    for (const auto& facts : kTabs)
        if (facts.key == key)
            return facts.tab;
    return std::nullopt;
}

std::optional<StoreTab> tabFromLabel(std::string_view label)
{
    for (const auto& facts : kTabs)
        if (facts.label == label)
            return facts.tab;
    return std::nullopt;
}

std::vector<StoreTab> shownTabs(bool devMode)
{
    std::vector<StoreTab> tabs { StoreTab::yours, StoreTab::store, StoreTab::published, StoreTab::submissions };
    if (devMode)
        tabs.push_back(StoreTab::dev);
    return tabs;
}

int tabBarMaxWidth(bool devMode)
{
    // The wider bar makes room for the Dev tab, which shownTabs adds in the same mode.
    return devMode ? 520 : 440;
}

std::string_view bucketLabel(FilterBucket bucket)
{
    return kBuckets[static_cast<std::size_t>(bucket)].second;
}

std::optional<FilterBucket> bucketFromLabel(std::string_view label)
{
    for (const auto& [bucket, text] : kBuckets)
        if (text == label)
            return bucket;
    return std::nullopt;
}

std::vector<FilterBucket> offeredBuckets(bool devMode)
{
    std::vector<FilterBucket> buckets { FilterBucket::all, FilterBucket::publicMod, FilterBucket::comingSoon };
    if (devMode)
        buckets.push_back(FilterBucket::privateMod);
    return buckets;
}

// In a US English locale "5" becomes "$5.00". Text that isn't a plain number, or an ICU failure at
// one of the steps, falls back to the dollar sign before the text as given, so "5/month" shows as
// "$5/month". An empty locale name means ICU's default locale.
std::string formatPrice(std::string_view priceText, std::string_view localeName)
{
    auto asText = "$" + std::string(priceText);
    auto number = decimalNumber(priceText);
    if (!number)
        return asText;
    UErrorCode status = U_ZERO_ERROR;
    icu::CurrencyUnit dollars(u"USD", status);
    if (U_FAILURE(status))
        return asText;
    auto locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeName).c_str());
    auto formatted = icu::number::NumberFormatter::withLocale(locale)
                         .unit(dollars)
                         .formatDouble(*number, status);
    if (U_FAILURE(status))
        return asText;
    std::string text;
    formatted.toString(status).toUTF8String(text);
    // The status is tested once more because toString can fail after the formatting itself went
    // well.
    return U_FAILURE(status) || text.empty() ? asText : text;
}

GatheredModules gatherModules(const std::vector<RegisteredModule>& registered, const std::set<std::string>& installed,
    const StoreCatalogue& catalogue, bool devMode)
{
    const auto& suppressed = suppressedStoreModuleIDs();
    GatheredModules gathered;
    std::set<std::string> registeredIDs;
    std::map<std::string, AppVisibility> registryVisibility;
    std::set<std::string> builtIDs;
    for (const auto& app : registered) {
        // The first registration of an id wins and later duplicates are dropped. A suppressed id
        // is skipped before it is noted as registered, so the curated loop below has to test for
        // suppression again.
        if (suppressed.contains(app.id) || !registeredIDs.insert(app.id).second)
            continue;
        registryVisibility[app.id] = app.visibility;
        if (app.built)
            builtIDs.insert(app.id);
        gathered.modules.push_back({ app.id, app.displayName, app.icon, app.removable, false });
    }
    auto curated = catalogue.curation();
    std::set<std::string> placed;
    for (const auto& id : curated) {
        // Only curated ids that the registry lacks become placeholders, once each. Without a
        // catalogue name the id itself is shown, and without an icon the placeholder icon.
        if (suppressed.contains(id) || registeredIDs.contains(id) || !placed.insert(id).second)
            continue;
        gathered.modules.push_back({ id, catalogue.displayName(id).value_or(id),
            catalogue.icon(id).value_or(std::string(kPlaceholderIcon)), true, true });
    }
    for (const auto& module : gathered.modules) {
        auto found = registryVisibility.find(module.id);
        // Each gathered module gets an entry here, and a placeholder, having no registry value,
        // starts as public.
        gathered.visibilities[module.id] = found == registryVisibility.end() ? AppVisibility::isPublic : found->second;
    }
    // Developer mode keeps the registry's values and applies neither the table nor the catalogue's
    // status.
    if (!devMode) {
        // A module this program runs is not "coming soon", whatever a table or the store's site says.
        auto tag = [&](const std::string& id, AppVisibility visibility) {
            // A refused tag leaves the earlier value alone: a built module the registry calls
            // private stays private when the catalogue says "comingSoon".
            if (visibility != AppVisibility::comingSoon || !builtIDs.contains(id))
                gathered.visibilities[id] = visibility;
        };
        for (const auto& [id, visibility] : v1StoreVisibilityOverrides())
            tag(id, visibility);
        // Runs after the table, so the catalogue's status has the last word: a table entry of
        // coming soon and a status of "public" end as public.
        for (const auto& module : gathered.modules)
            if (auto visibility = visibilityFromStatus(catalogue.status(module.id)))
                tag(module.id, *visibility);
    }
    // The sort is stable, so modules whose names differ only in case keep their gathered order,
    // registered ones ahead of placeholders.
    std::ranges::stable_sort(gathered.modules,
        [](const StoreModule& a, const StoreModule& b) { return text::compareIgnoringCase(a.displayName, b.displayName) < 0; });
    gathered.installedIDs = without(installed, suppressed);
    return gathered;
}

AppVisibility visibilityOf(const GatheredModules& gathered, const std::string& id)
{
    // An id that wasn't gathered counts as public.
    auto found = gathered.visibilities.find(id);
    return found == gathered.visibilities.end() ? AppVisibility::isPublic : found->second;
}

bool isInstalledApp(const GatheredModules& gathered, const StoreModule& module)
{
    // A placeholder isn't registered with this program, so it doesn't count as installed even if
    // its id is in the installed set.
    return !module.placeholder && gathered.installedIDs.contains(module.id);
}

std::vector<StoreModule> yourModules(const ListContext& context)
{
    const auto& suppressed = suppressedStoreModuleIDs();
    std::vector<StoreModule> listed;
    for (const auto& module : context.gathered.modules) {
        // An installed app is the person's whatever a table or the catalogue
        // says of it: its tile is how they reach it, and what "Installed" counts.
        if (isInstalledApp(context.gathered, module)) {
            listed.push_back(module);
            continue;
        }
        auto visibility = visibilityOf(context.gathered, module.id);
        // For a module that isn't installed, coming soon keeps it out even in developer mode or
        // when it is followed.
        if (suppressed.contains(module.id) || visibility == AppVisibility::comingSoon)
            continue;
        // Tested before the reasons to list a module, so outside developer mode a private module
        // stays out even when followed or a draft.
        if (visibility == AppVisibility::isPrivate && !context.devMode)
            continue;
        if (isDefaultDockApp(module.id) || context.subscribedIDs.contains(module.id) || context.devMode
            || module.id.starts_with(kDraftPrefix))
            listed.push_back(module);
    }
    return listed;
}

std::size_t installedCount(const std::vector<StoreModule>& yours, const GatheredModules& gathered)
{
    return static_cast<std::size_t>(std::ranges::count_if(yours, [&](const StoreModule& module) { return isInstalledApp(gathered, module); }));
}

std::vector<StoreModule> storeModules(const ListContext& context)
{
    const auto& suppressed = suppressedStoreModuleIDs();
    auto curated = without(std::set<std::string>(context.curation.begin(), context.curation.end()), suppressed);
    // An empty curation, or one left empty once the suppressed ids are gone, falls back to the
    // built-in list, so the Store isn't blank before a catalogue arrives. The draft test further
    // down reads the context's curation instead, so the fallback list can't let a draft in.
    if (curated.empty())
        curated = without(v1StoreCuration(), suppressed);
    std::vector<StoreModule> listed;
    for (const auto& module : context.gathered.modules) {
        if (suppressed.contains(module.id))
            continue;
        if (visibilityOf(context.gathered, module.id) == AppVisibility::isPrivate && !context.devMode)
            continue;
        // These two reasons place a module in Your Mods, so it is kept out of the Store, in
        // developer mode too.
        if (isDefaultDockApp(module.id) || context.subscribedIDs.contains(module.id))
            continue;
        // A draft is the developer's own until the public catalogue lists it.
        if (module.id.starts_with(kDraftPrefix) && std::ranges::find(context.curation, module.id) == context.curation.end())
            continue;
        // Developer mode lists whatever passed the tests above; otherwise the module must also be
        // curated.
        if (context.devMode || curated.contains(module.id))
            listed.push_back(module);
    }
    return listed;
}

std::vector<StoreModule> applyFilter(const std::vector<StoreModule>& items, const GatheredModules& gathered, FilterBucket bucket,
    std::string_view searchQuery)
{
    // Trimmed and lowercased once for the whole list, so " Clock " searches for "clock" and a
    // query of spaces alone filters nothing.
    auto query = text::lowercased(text::trimmedWhitespace(searchQuery));
    auto inBucket = [&](const StoreModule& module) {
        auto visibility = visibilityOf(gathered, module.id);
        switch (bucket) {
        case FilterBucket::all:
            return true;
        case FilterBucket::publicMod:
            return visibility == AppVisibility::isPublic;
        case FilterBucket::comingSoon:
            return visibility == AppVisibility::comingSoon;
        case FilterBucket::privateMod:
            return visibility == AppVisibility::isPrivate;
        }
        // Reached only by a value outside the four cases, which then filters nothing.
        return true;
    };
    auto matches = [&](const StoreModule& module) {
        // One search covers name and id: a module "Clock" with the id "kiv.time" is found by
        // "clock" as well as by "kiv.t".
        return query.empty() || text::lowercased(module.displayName + " " + module.id).find(query) != std::string::npos;
    };
    std::vector<StoreModule> kept;
    // A module has to pass both tests, and the kept ones stay in the order of the input.
    for (const auto& module : items)
        if (inBucket(module) && matches(module))
            kept.push_back(module);
    return kept;
}

EmptyState storeEmptyState(std::string_view searchQuery, FilterBucket bucket)
{
    // The icon depends on the search alone, the text on the bucket as well: with no search and the
    // Public bucket, the box icon stands beside "No mods match this filter."
    return { searchQuery.empty() ? "shippingbox" : "magnifyingglass",
        !searchQuery.empty() || bucket != FilterBucket::all ? "No mods match this filter." : "No modules in the store yet" };
}

} // namespace kiv::desktop::mods
