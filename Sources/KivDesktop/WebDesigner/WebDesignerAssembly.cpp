#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"

#include "KivBrain/Assembly/BrainShared.h"

namespace kiv::desktop {

WebDesignerAssembly::WebDesignerAssembly(DesktopCore& core)
    : m_store({ .projectsDir = core.layout.webProjects,
        .keychain = *core.shared->keychain,
        .center = core.center,
        .mainQueue = core.mainQueue,
        .templates = m_templates })
{
}

} // namespace kiv::desktop
