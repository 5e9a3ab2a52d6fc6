#pragma once

#include "KivAppKit/KivApp.h"
#include "KivDesktop/VirUrodo/StoreBrowserRules.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop::mods {

// What a click on a tile does, first matching rule first.
enum class TapDecision {
    // An install of it runs.
    nothing,
    // Coming soon: the notify-me popover, installed or not.
    notifyMe,
    open,
    // The catalogue carries a bundle and the install slot is filled.
    catalogueInstall,
    // Marked installed in the registry, then the lists refreshed.
    registryInstall,
};

struct TapFacts {
    appkit::AppVisibility displayed { appkit::AppVisibility::isPublic };
    bool installed { false };
    bool installing { false };
    // The catalogue's entry has a non-empty bundle address.
    bool hasCatalogueBundle { false };
    bool installSlotFilled { false };
};

TapDecision decideTap(const TapFacts& facts);

enum class TileMenuAction {
    open,
    install,
    remove,
    deleteDraft,
    copyID,
};

struct TileMenuItem {
    TileMenuAction action;
    std::string label;
    std::string_view symbol;
    bool destructive { false };
};

struct TileMenuFacts {
    const StoreModule& module;
    StoreTab tab { StoreTab::yours };
    bool installed { false };
    bool devMode { false };
};

// The tile's context menu, in order; a divider goes before every item but the first.
std::vector<TileMenuItem> tileMenuItems(const TileMenuFacts& facts);

// "<name> — coming soon, you'll be notified" and the like.
std::string tileTooltip(const StoreModule& module, appkit::AppVisibility displayed, bool subscribed);

} // namespace kiv::desktop::mods
