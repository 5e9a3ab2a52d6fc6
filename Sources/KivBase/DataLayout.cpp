#include "KivBase/DataLayout.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"

namespace kiv::base {

DataLayout DataLayout::resolve(const Overrides& overrides)
{
    DataLayout layout;
    layout.data = overrides.dataDirectory.value_or(kivDataDirectory());
    layout.config = overrides.configDirectory.value_or(kivConfigDirectory());
    layout.state = layout.data + "/run";
    if (overrides.dataDirectory) {
        layout.legacy = layout.data + "/Kiv";
        layout.kivHome = layout.legacy;
    } else {
        layout.legacy = parentDirectory(layout.data) + "/Kiv";
        layout.kivHome = xdgDataHome() + "/Kiv";
    }
    layout.continuity = overrides.continuityDirectory.value_or(layout.kivHome);
    layout.webProjects = overrides.webProjectsDirectory.value_or(layout.kivHome + "/webdesigner/projects");
    return layout;
}

DataLayout DataLayout::resolve()
{
    return resolve(Overrides {});
}

} // namespace kiv::base
