#pragma once

#include "KivBase/DataLayout.h"
#include "KivBase/Uuid.h"

#include <optional>
#include <string>

namespace kiv::didodura {

// The folders the module loader keeps and reads. Resolved once where the
// program is composed; each environment variable, when set to a non-empty
// value, replaces its default as given.
struct ModuleDirectories {
    // KIV_LOADED_MODULES_DIR, else <support>/loaded-modules (the layout's
    // "Kiv" folder: $XDG_DATA_HOME/Kiv, or $KIV_DATA_DIR/Kiv): the
    // index, its snapshots, one generated package folder per module, the
    // loading and crash flags and the host fingerprint.
    std::string loadedModules;
    // KIV_PERSONAL_MODULES_DIR, else <support>/personal-modules.
    std::string personalModules;
    // KIV_CORE_MODULES_DIR, else <folder of the executable>/../share/kiv/core-modules.
    std::string coreModules;
    // KIV_PUBLISHED_MODULES_DIR, else <data directory>/published-modules.
    std::string publishedModules;
    // <data directory>/virurodo-quarantine: bundles fetched from elsewhere.
    std::string storeQuarantine;

    static ModuleDirectories resolve(const base::DataLayout& layout);
    // The value of KIV_PUBLISHED_MODULES_DIR, when it is set and not empty.
    static std::optional<std::string> publishedModulesOverride();
    // Every folder under `root`, for programs and tests that keep all of
    // their files in one place.
    static ModuleDirectories under(const std::string& root);

    std::string indexFile() const { return loadedModules + "/installed.json"; }
    std::string shadowPackageDir(const Uuid& id) const { return loadedModules + "/" + id.text(); }
    std::string loadingFlag(const Uuid& id) const { return loadedModules + "/loading-" + id.text() + ".flag"; }
    std::string crashFlag(const Uuid& id) const { return loadedModules + "/crashed-" + id.text() + ".flag"; }
    std::string hostFingerprintFile() const { return loadedModules + "/host-fingerprint.json"; }
};

} // namespace kiv::didodura
