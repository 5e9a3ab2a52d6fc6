#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Forging/CatalogModuleInstaller.h"

#include <memory>

namespace kiv::appkit {
class KivAppRegistry;
}

namespace kiv::desktop {

class ForgeAssembly;
class ModEvalBridge;
class VirUrodoAssembly;

namespace forging {
class ForgingState;
class ForgingView;
class LiveCanvasEvaluator;
class StormPanelController;
}

// The forging view: the forge's progress state, which the shell starts and
// dismisses and the forge's notices drive, its scene in the shell's forging
// place (as "forging" of every main window) or in its floating panel, the
// code cloud, the evaluation of the
// assistant's scripts in the live canvas module, and the catalogue installer
// the store's install slot runs, over the forge's module loader.
class ForgingAssembly {
public:
    ForgingAssembly(DesktopCore& core, const ShellParts& shell, ForgeAssembly& forge, VirUrodoAssembly& store);
    ~ForgingAssembly();
    ForgingAssembly(const ForgingAssembly&) = delete;
    ForgingAssembly& operator=(const ForgingAssembly&) = delete;

    forging::ForgingState& state() { return *m_state; }
    forging::CatalogModuleInstaller& installer() { return *m_installer; }
    ModEvalBridge& evaluator();
    // The floating panel of the "panel" display.
    forging::StormPanelController& stormPanel() { return *m_panel; }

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
    std::unique_ptr<forging::ForgingView> m_view;
    std::unique_ptr<forging::LiveCanvasEvaluator> m_evaluator;
    std::unique_ptr<forging::StormPanelController> m_panel;
};

} // namespace kiv::desktop
