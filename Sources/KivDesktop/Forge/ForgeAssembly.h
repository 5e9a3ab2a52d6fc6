#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Shell/ShellServices.h"

#include <memory>
#include <thread>

namespace kiv::didodura {
class DidOduraTools;
class ModuleDraftStore;
class ModuleForgeServices;
}

namespace kiv::desktop {

class DesktopModules;
class ModuleDrafts;
class ModuleMakerTools;

// Module making and loading: the drafts with publishing and the store's
// install gate, the module maker's tools and app, the brain's "didodura"
// tool family, and the loader that builds and loads the installed modules
// on a thread of its own at boot (none when the program brought a loader).
class ForgeAssembly {
public:
    ForgeAssembly(DesktopCore& core, const ShellParts& shell);
    ~ForgeAssembly();
    ForgeAssembly(const ForgeAssembly&) = delete;
    ForgeAssembly& operator=(const ForgeAssembly&) = delete;

    // The shell's module reactions as the forge answers them.
    ShellModulePorts ports();
    didodura::ModuleForgeServices& services() { return *m_forge; }
    // The drafts as the dock's draft removal walks them.
    ModuleDrafts& draftList() { return *m_draftList; }
    ModuleMakerTools& makerTools() { return *m_makerTools; }
    didodura::DidOduraTools& tools() { return *m_tools; }
    // The module loader the start-up runs; none when the options brought one.
    DesktopModules* modules() { return m_modules.get(); }
    // Whether the start-up's module pass has begun (it is queued at boot).
    bool modulePassStarted() const { return m_modulePass.joinable(); }
    // Returns once the start-up's module pass has ended.
    void waitForModulePass();

private:
    void makeTools();
    void makeModules();
    void addBrainPorts();
    void reloadModules();
    void stopModules();

    DesktopCore& m_core;
    ShellParts m_shell;
    std::unique_ptr<ModEvalBridge> m_evalBridge;
    std::unique_ptr<ModuleDraftStore> m_drafts;
    std::unique_ptr<ModuleDrafts> m_draftList;
    std::unique_ptr<didodura::ModuleForgeServices> m_forge;
    std::unique_ptr<ModuleMakerTools> m_makerTools;
    std::unique_ptr<didodura::DidOduraTools> m_tools;
    // After the registry its modules register with; its pass's thread goes first.
    std::unique_ptr<DesktopModules> m_modules;
    ModuleLoader* m_loader { nullptr };
    std::jthread m_modulePass;
};

} // namespace kiv::desktop
