#pragma once

#include "KivAppKit/KivApp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop::mods {

class StoreCatalogue;

// The Mods app's tabs, in tab-bar order.
enum class StoreTab {
    yours,
    store,
    published,
    submissions,
    dev,
};

struct StoreTabFacts {
    StoreTab tab;
    // Shown in the tab bar.
    std::string_view label;
    // Named in snapshots and notices.
    std::string_view key;
};

std::span<const StoreTabFacts> allStoreTabs();
std::string_view tabKey(StoreTab tab);
std::string_view tabLabel(StoreTab tab);
// Only the five exact keys; nothing for a label or any other text.
std::optional<StoreTab> tabFromKey(std::string_view key);
// Only the five exact labels.
std::optional<StoreTab> tabFromLabel(std::string_view label);
// "Dev" only in developer mode.
std::vector<StoreTab> shownTabs(bool devMode);
int tabBarMaxWidth(bool devMode);

// The filter bar's buckets, in menu order.
enum class FilterBucket {
    all,
    publicMod,
    comingSoon,
    privateMod,
};

std::string_view bucketLabel(FilterBucket bucket);
std::optional<FilterBucket> bucketFromLabel(std::string_view label);
// "Private" only in developer mode.
std::vector<FilterBucket> offeredBuckets(bool devMode);

// The tile's price label: the text read as a decimal number without a
// locale, shown as US dollars in the user's locale with the currency's two
// fraction digits ("$4.50"); "$" and the text itself when it is no number.
// An empty locale name is the user's.
std::string formatPrice(std::string_view priceText, std::string_view localeName = {});

// One module the store knows: a registered app or a catalogue placeholder.
struct StoreModule {
    std::string id;
    std::string displayName;
    std::string icon;
    bool removable { true };
    // A curated module this machine has no app for.
    bool placeholder { false };
};

// A registered app as the registry reports it.
struct RegisteredModule {
    std::string id;
    std::string displayName;
    std::string icon;
    bool removable { true };
    appkit::AppVisibility visibility { appkit::AppVisibility::isPublic };
    // This program runs it; false for a stand-in whose subsystem is not built.
    bool built { true };
};

// What one refresh gathered.
struct GatheredModules {
    // Sorted by display name, letter case aside, registry order kept among equals.
    std::vector<StoreModule> modules;
    std::map<std::string, appkit::AppVisibility> visibilities;
    std::set<std::string> installedIDs;
};

// The refresh's rules over what the registry and the catalogue hold:
// placeholders for curated ids without an app, visibilities from the
// registry, the built-in overrides and the catalogue's statuses (outside
// developer mode), then the sort. Neither the overrides nor the statuses
// make a built module coming soon: only its own registration does.
GatheredModules gatherModules(const std::vector<RegisteredModule>& registered, const std::set<std::string>& installed,
    const StoreCatalogue& catalogue, bool devMode);

appkit::AppVisibility visibilityOf(const GatheredModules& gathered, const std::string& id);

// What the per-tab lists read besides the gathered modules.
struct ListContext {
    const GatheredModules& gathered;
    const std::set<std::string>& subscribedIDs;
    // The catalogue's curation.
    const std::vector<std::string>& curation;
    bool devMode { false };
};

// A registered app of the installed set (a placeholder is not one).
bool isInstalledApp(const GatheredModules& gathered, const StoreModule& module);
// Every installed app, then what is followed, a draft or (in developer
// mode) any module, as Your Mods lists them.
std::vector<StoreModule> yourModules(const ListContext& context);
// The installed apps among Your Mods' tiles: the count the welcome shows.
std::size_t installedCount(const std::vector<StoreModule>& yours, const GatheredModules& gathered);
std::vector<StoreModule> storeModules(const ListContext& context);

// The bucket and the search (trimmed, lower case, a substring of the name, a
// space and the id); the order is kept.
std::vector<StoreModule> applyFilter(const std::vector<StoreModule>& items, const GatheredModules& gathered, FilterBucket bucket,
    std::string_view searchQuery);

struct EmptyState {
    std::string_view icon;
    std::string_view text;
};

// The Store tab with nothing to list; the query is read as typed.
EmptyState storeEmptyState(std::string_view searchQuery, FilterBucket bucket);

// The progress of one catalogue install.
struct CatalogInstallEvent {
    enum class Kind {
        downloading,
        verifying,
        installing,
        succeeded,
        failed,
    };
    Kind kind { Kind::downloading };
    // downloading: 0 to 1.
    double progress { 0 };
    // succeeded: the installed module's name; failed: the message.
    std::string text {};

    friend bool operator==(const CatalogInstallEvent&, const CatalogInstallEvent&) = default;
};

// A notice of the toast bar; it stays until closed, replaced or a tab change.
struct InstallToast {
    std::string modId;
    std::string message;
    bool isError { false };

    friend bool operator==(const InstallToast&, const InstallToast&) = default;
};

} // namespace kiv::desktop::mods
