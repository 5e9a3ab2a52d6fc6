#pragma once

#include "KivVirUrodo/Catalog.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::virurodo {
class SoakWindowLedger;
}

namespace kiv::desktop::mods {

// What a catalogue install fetches, and the version its outcome counts for.
struct CatalogInstallPlan {
    std::string url;
    std::string hash;
    // The release the bundle belongs to: the prior one's while rolled back.
    std::string version;

    friend bool operator==(const CatalogInstallPlan&, const CatalogInstallPlan&) = default;
};

inline constexpr std::string_view kNoVerifiedBundle = "No verified bundle for this module.";

// The bundle the soak-window ledger picks for the module's entry. Nothing
// without an entry or without an https bundle carrying a SHA-256 digest:
// a bundle that cannot be checked is never installed.
std::optional<CatalogInstallPlan> planCatalogInstall(
    const virurodo::SoakWindowLedger& ledger, const std::string& modId, const std::optional<virurodo::CatalogMod>& entry);

} // namespace kiv::desktop::mods
