/*
 * Turns a catalogue entry into the URL, digest and version to install, leaving the choice of
 * bundle to the ledger.
 */
#include "KivDesktop/VirUrodo/CatalogInstallPlan.h"

#include "KivVirUrodo/SoakWindowLedger.h"

namespace kiv::desktop::mods {

std::optional<CatalogInstallPlan> planCatalogInstall(
    const virurodo::SoakWindowLedger& ledger, const std::string& modId, const std::optional<virurodo::CatalogMod>& entry)
{
    if (!entry)
        return std::nullopt;
    auto bundle = ledger.resolveBundle(modId, entry->bundleURL, entry->bundleHash, entry->priorBundle);
    if (!bundle || !bundle->hash)
        return std::nullopt;
    const auto& prior = entry->priorBundle;
    // The release is told by matching the picked URL and digest against the prior bundle. When
    // both releases share one URL, the entry's own version counts.
    bool takesPrior = prior && prior->bundleURL == bundle->url && prior->bundleHash == bundle->hash && entry->bundleURL != bundle->url;
    auto version = takesPrior ? prior->modVersion : entry->modVersion;
    return CatalogInstallPlan { bundle->url, *bundle->hash, version.value_or(std::string(virurodo::SoakWindowLedger::kUnknownVersion)) };
}

} // namespace kiv::desktop::mods
