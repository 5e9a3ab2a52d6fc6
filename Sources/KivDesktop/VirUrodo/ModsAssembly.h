#pragma once

#include "KivAppKit/DevUnlock.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"
#include "KivDesktop/VirUrodo/StoreAdapters.h"
#include "KivNotifications/NotificationCenter.h"

#include <memory>

namespace kiv::desktop {

struct ShellParts;
class VirUrodoAssembly;

namespace mods {

class VirUrodoAppControl;

// The Mods app in place of its row of the built-in table and of the stand-in
// each new brain would register: its surface for the assistant, and a
// browser model of its own for every view, over the app registry, developer
// mode and the store's catalogue, followed modules and reviews.
class ModsAssembly {
public:
    ModsAssembly(DesktopCore& core, const ShellParts& shell, VirUrodoAssembly& store);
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
    VirUrodoAssembly& m_store;
    CatalogueRefetchPolicy m_refetch;
    RemoteCatalogueView m_catalogue;
    FollowedModulesView m_followed;
    ReviewSummariesView m_reviews;
    notify::ObserverToken m_pushes;
};

} // namespace mods
} // namespace kiv::desktop
