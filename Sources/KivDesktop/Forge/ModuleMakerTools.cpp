#include "KivDesktop/Forge/ModuleMakerTools.h"

#include "KivBase/MainQueue.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Tools/DidOduraAppControl.h"
#include "KivNotifications/NotificationCenter.h"

namespace kiv::desktop {

ModuleMakerTools::ModuleMakerTools(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_exchange({ .center = m_deps.center, .mainQueue = m_deps.mainQueue, .scheduler = m_deps.scheduler })
    , m_fetcher({ .quarantineDirectory = m_deps.quarantineDirectory, .clock = m_deps.scheduler })
    , m_control(std::make_shared<didodura::DidOduraAppControl>(m_deps.drafts, m_deps.controls))
{
}

Expected<std::string> ModuleMakerTools::modEval(const nlohmann::json& arguments) const
{
    return didodura::execModEval(m_exchange, arguments);
}

// The shell's observer works with windows and views, so the notice is
// posted on the main thread; the tool does not wait for the app to come up.
Expected<std::string> ModuleMakerTools::modOpen(const nlohmann::json& arguments) const
{
    auto installed = m_deps.installed ? m_deps.installed() : std::vector<didodura::InstalledModule> {};
    return didodura::execModOpen(arguments, installed, [this](const std::string& appId) {
        m_deps.mainQueue.post([&center = m_deps.center, appId] { center.post(didodura::kModOpenNotice, nlohmann::json { { "appId", appId } }); });
    });
}

Expected<std::string> ModuleMakerTools::fetchFromPeer(const nlohmann::json& arguments) const
{
    return m_fetcher.execute(arguments);
}

} // namespace kiv::desktop
