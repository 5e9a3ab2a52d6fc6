#pragma once

#include "KivAppKit/KivApp.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kiv::desktop::mods {

// The store's built-in curation: what it shows, and how, when the remote
// catalogue is silent or must be overruled. Constants, built on first use.

// Ids removed from every list, the curation and the installed set. Empty.
const std::set<std::string>& suppressedStoreModuleIDs();
// What the Store tab lists when the catalogue curates nothing (outside
// developer mode). A listed id without a registered app does not appear.
const std::set<std::string>& v1StoreCuration();
// Applied outside developer mode, after the registry's visibilities and
// before the catalogue's statuses.
const std::map<std::string, appkit::AppVisibility>& v1StoreVisibilityOverrides();
// The built-in descriptions by module id.
const std::map<std::string, std::string>& moduleDescriptions();

inline constexpr std::string_view kFallbackModuleDescription = "A Kiv module.";
inline constexpr std::string_view kPlaceholderIcon = "shippingbox";

// The catalogue's description when it has a non-empty one, else the built-in
// table's, else "A Kiv module.".
std::string moduleDescription(const std::string& id, const std::optional<std::string>& catalogueDescription);

} // namespace kiv::desktop::mods
