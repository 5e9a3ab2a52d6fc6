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
    if (auto runtime = environmentValue("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/'))
        layout.runtime = std::move(*runtime);
    return layout;
}

DataLayout DataLayout::resolve()
{
    return resolve(Overrides {});
}

} // namespace kiv::base
