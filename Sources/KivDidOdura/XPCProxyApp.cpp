#include "KivDidOdura/XPCProxyApp.h"

#include "KivModXPC/ModSubprocess.h"

namespace kiv::didodura {

XPCProxyApp::XPCProxyApp(std::string id, std::string displayName, std::string icon, bool isRemovable,
    std::shared_ptr<modxpc::ModSubprocess> subprocess)
    : m_id(std::move(id))
    , m_displayName(std::move(displayName))
    , m_icon(std::move(icon))
    , m_isRemovable(isRemovable)
    , m_subprocess(std::move(subprocess))
{
}

void XPCProxyApp::unload()
{
    if (m_subprocess)
        m_subprocess->terminate();
}

} // namespace kiv::didodura
