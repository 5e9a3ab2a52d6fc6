#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"
#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivDesktop/VirUrodo/StorePreview.h"

#include <memory>

namespace kiv::desktop {

struct ShellParts;

namespace virurodo {

class VirUrodoAppControl;

// The Mods app in place of its row of the built-in table and of the stand-in
// each new brain would register: its surface for the assistant, and a
// browser model of its own for every view, over the app registry, developer
// mode and the store's catalogue and followed modules.
class ModsAssembly {
public:
    ModsAssembly(DesktopCore& core, const ShellParts& shell);
    ~ModsAssembly();
    ModsAssembly(const ModsAssembly&) = delete;
    ModsAssembly& operator=(const ModsAssembly&) = delete;

    VirUrodoAppControl& control() { return *m_control; }

private:
    QObject* makeViewModel();

    DesktopCore& m_core;
    appkit::KivAppRegistry& m_registry;
    appkit::DevUnlock& m_devUnlock;
    std::shared_ptr<VirUrodoAppControl> m_control;
    CatalogueRefetchPolicy m_refetch;
    // Stand in for the store's catalogue, followed modules and reviews.
    StoreCatalogue m_noCatalogue;
    FollowedModules m_noFollowed;
    ReviewSummaries m_noReviews;
};

} // namespace virurodo
} // namespace kiv::desktop
