#pragma once

#include "KivVirUrodo/ModAdminBridge.h"

#include <string>

namespace kiv {
class MainQueue;
}
namespace kiv::appkit {
class DevUnlock;
}
namespace kiv::base {
class BackgroundWork;
}
namespace kiv::didodura {
class ModuleForgeServices;
class ModuleLoader;
}

namespace kiv::desktop {

// What the bridge's identity, handle and preview slots are bound over.
struct ModAdminBindingParts {
    didodura::ModuleForgeServices& forge;
    const appkit::DevUnlock& devUnlock;
    // The desktop's module loader; none when the program brought its own,
    // and then the preview slot stays empty.
    didodura::ModuleLoader* loader;
    // This user's published tree.
    std::string publishedModulesDirectory;
    // Runs the preview's install off the main thread.
    base::BackgroundWork& work;
};

// Fills the identity, handle and preview slots.
void bindModAdminBridge(virurodo::ModAdminBridge& bridge, const ModAdminBindingParts& parts);

// The newest bundle folder of a module in the published tree: its entries
// but hidden ones, newest creation first (equal or unreadable dates by name,
// descending). Writes the reason to standard error and answers nothing when
// there is none to try.
std::optional<std::string> newestPublishedBundle(const std::string& publishedModulesDirectory, const std::string& moduleId);

} // namespace kiv::desktop
