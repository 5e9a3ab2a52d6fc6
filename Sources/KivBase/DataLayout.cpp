#include "KivBase/DataLayout.h"

#include "KivBase/Environment.h"

namespace kiv::base {

DataLayout DataLayout::resolve(const Overrides& overrides)
{
    DataLayout layout;
    layout.data = overrides.dataDirectory.value_or(kivDataDirectory());
    layout.config = overrides.configDirectory.value_or(kivConfigDirectory());
    layout.state = layout.data + "/run";
    // Two programs with their own data folders share no file.
    layout.support = overrides.dataDirectory ? layout.data + "/Kiv" : kivSupportDirectory();
    layout.kivHome = overrides.dataDirectory ? layout.support : xdgDataHome() + "/Kiv";
    layout.continuity = overrides.continuityDirectory.value_or(layout.support);
    layout.webProjects = overrides.webProjectsDirectory.value_or(layout.support + "/webdesigner/projects");
    auto sharedRegistry = xdgDataHome() + "/kiv";
    bool dataFromEnvironment = !overrides.dataDirectory && dataDirectoryVariable();
    layout.appRegistry = overrides.dataDirectory || dataFromEnvironment ? layout.data + "/kiv" : sharedRegistry;
    if (dataFromEnvironment)
        layout.earlierAppRegistry = std::move(sharedRegistry);
    if (auto file = environmentValue("KIV_INSTALLED_APPS_FILE"))
        layout.installedAppsFileOverride = std::move(*file);
    if (auto runtime = environmentValue("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/'))
        layout.runtime = std::move(*runtime);
    return layout;
}

DataLayout DataLayout::resolve()
{
    return resolve(Overrides {});
}

} // namespace kiv::base
