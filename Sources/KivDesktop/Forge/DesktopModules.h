#pragma once

#include "KivBase/DataLayout.h"
#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/DebugTrace.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivDidOdura/Tools/ForgeInstallTools.h"
#include "KivDidOdura/Tools/ForgeJobRegistry.h"
#include "KivDidOdura/Tools/ForgeWorkerPool.h"
#include "KivDidOdura/Tools/PublishedBundleTools.h"
#include "KivModXPC/ModuleHosts.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::appkit {
class KivAppRegistry;
}
namespace kiv::appcontrol {
struct DockNavigationBridge;
}
namespace kiv::didodura {
class ModuleForgeServices;
}

namespace kiv::desktop {

// The desktop's modules: the module loader over the layout's module folders,
// with module hosts of its own that end when the program quits, and the
// assistant's install and published-bundle tools over them, whose installs
// run on the module worker pool.
class DesktopModules final : public ModuleLoader {
public:
    struct Dependencies {
        const base::DataLayout& layout;
        appkit::KivAppRegistry& registry;
        const DebugTrace& trace;
        didodura::ModuleForgeServices& forge;
        MainQueue& mainQueue;
        notify::NotificationCenter& center;
        // Read on the main thread only.
        const appcontrol::DockNavigationBridge& dock;
        std::string homeDirectory;
        std::function<time::TimePoint()> now;
        // The program's module hosts, the brain's own.
        modxpc::ModuleHosts& hosts;
    };

    explicit DesktopModules(Dependencies dependencies);
    ~DesktopModules() override;

    // The boot pass, on the caller's thread.
    std::vector<std::string> reloadAll() override;
    // No install starts after this, waiting installs are dropped, running
    // ones end (a build by its own time-out at the latest), and every module
    // host ends.
    void stop() override;

    didodura::ModuleLoader& loader() { return *m_loader; }
    didodura::ForgeInstallTools& installTools() { return *m_installTools; }
    didodura::PublishedBundleTools& publishedTools() { return *m_publishedTools; }

private:
    modxpc::ModuleHosts& m_hosts;
    std::unique_ptr<didodura::ModuleLoader> m_loader;
    didodura::ForgeJobRegistry m_jobs;
    didodura::ForgeWorkerPool m_workers;
    std::unique_ptr<didodura::ForgeInstallTools> m_installTools;
    std::unique_ptr<didodura::PublishedBundleTools> m_publishedTools;
};

} // namespace kiv::desktop
