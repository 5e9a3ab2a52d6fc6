/*
 * Decides what a click on a store tile does, which entries its menu offers and what its tooltip
 * says, purely from the facts passed in; carrying out the result is left to the caller.
 */
#include "KivDesktop/VirUrodo/TileActions.h"

#include <fmt/format.h>

namespace kiv::desktop::mods {

using appkit::AppVisibility;

TapDecision decideTap(const TapFacts& facts)
{
    if (facts.installing)
        return TapDecision::nothing;
    // Comes before the installed test, so an installed module displayed as coming soon yields
    // notifyMe, not open.
    if (facts.displayed == AppVisibility::comingSoon)
        return TapDecision::notifyMe;
    if (facts.installed)
        return TapDecision::open;
    // Both facts are needed; a bundle without a filled install slot falls through to the registry
    // install.
    if (facts.hasCatalogueBundle && facts.installSlotFilled)
        return TapDecision::catalogueInstall;
    return TapDecision::registryInstall;
}

std::vector<TileMenuItem> tileMenuItems(const TileMenuFacts& facts)
{
    const auto& id = facts.module.id;
    // On the Store tab outside developer mode this is false, so an installed module's menu holds
    // only Open.
    bool yoursOrDev = facts.tab == StoreTab::yours || facts.devMode;
    std::vector<TileMenuItem> items;
    items.push_back({ TileMenuAction::open, fmt::format("Open {}", facts.module.displayName), "arrow.up.right.square" });
    if (facts.devMode && !facts.installed)
        items.push_back({ TileMenuAction::install, "Install to Your Mods", "square.and.arrow.down" });
    if (facts.installed && yoursOrDev)
        items.push_back({ TileMenuAction::remove, "Remove from Your Mods", "trash", true });
    if (id.starts_with("kiv.draft.") && yoursOrDev)
        items.push_back({ TileMenuAction::deleteDraft, "Delete draft", "trash", true });
    if (facts.devMode)
        items.push_back({ TileMenuAction::copyID, fmt::format("Copy ID ({})", id), "doc.on.doc" });
    return items;
}

std::string tileTooltip(const StoreModule& module, AppVisibility displayed, bool subscribed)
{
    if (displayed != AppVisibility::comingSoon)
        return module.displayName;
    return module.displayName + (subscribed ? " \u2014 coming soon, you'll be notified" : " \u2014 coming soon, click to be notified");
}

} // namespace kiv::desktop::mods
