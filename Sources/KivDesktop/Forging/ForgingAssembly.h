#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Forging/CatalogModuleInstaller.h"

#include <memory>

namespace kiv::appkit {
class KivAppRegistry;
}

namespace kiv::desktop {

class ForgeAssembly;
class VirUrodoAssembly;

namespace forging {
class ForgingState;
}

// The forging view: the forge's progress state, which the shell starts and
// dismisses and the forge's notices drive, and the catalogue installer the
// store's install slot runs, over the forge's module loader.
class ForgingAssembly {
public:
    ForgingAssembly(DesktopCore& core, ForgeAssembly& forge, VirUrodoAssembly& store, appkit::KivAppRegistry& registry);
    ~ForgingAssembly();
    ForgingAssembly(const ForgingAssembly&) = delete;
    ForgingAssembly& operator=(const ForgingAssembly&) = delete;

    forging::ForgingState& state() { return *m_state; }
    forging::CatalogModuleInstaller& installer() { return *m_installer; }

private:
    void bindInstallSlot();
    std::optional<std::string> ownPublishingKey() const;
    Expected<forging::CatalogModuleInstaller::Installed> loadAndMarkInstalled(const std::string& manifestPath);

    DesktopCore& m_core;
    ForgeAssembly& m_forge;
    VirUrodoAssembly& m_store;
    appkit::KivAppRegistry& m_registry;
    std::unique_ptr<forging::ForgingState> m_state;
    std::unique_ptr<forging::CatalogModuleInstaller> m_installer;
};

} // namespace kiv::desktop
