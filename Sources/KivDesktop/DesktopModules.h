#pragma once

#include "KivBase/DataLayout.h"
#include "KivDesktop/DebugTrace.h"
#include "KivDesktop/DesktopServices.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivModXPC/ModuleHosts.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::appkit {
class KivAppRegistry;
}

namespace kiv::desktop {

// The desktop's modules: the module loader over the layout's module folders,
// with module hosts of its own that end when the program quits.
class DesktopModules final : public ModuleLoader {
public:
    struct Dependencies {
        const base::DataLayout& layout;
        appkit::KivAppRegistry& registry;
        const DebugTrace& trace;
    };

    explicit DesktopModules(Dependencies dependencies);
    ~DesktopModules() override;

    // The boot pass, on the caller's thread.
    std::vector<std::string> reloadAll() override;
    // No install starts after this, running ones reach a step boundary, and
    // every module host ends.
    void stop() override;

    didodura::ModuleLoader& loader() { return *m_loader; }

private:
    modxpc::ModuleHosts m_hosts;
    std::unique_ptr<didodura::ModuleLoader> m_loader;
};

} // namespace kiv::desktop
