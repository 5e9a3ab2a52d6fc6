/*
 * Builds the canvas's models and hooks them into the desktop core. The chrome bar and avatar
 * become window properties, and the Canvas app is registered as a factory that hands the one store
 * model to each app it makes. The hooks keep plain pointers into this object, so it must outlive
 * their use.
 */
#include "KivDesktop/Canvas/CanvasAssembly.h"

#include "KivCanvasQt/CanvasStoreModel.h"
#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivCanvasQt/WebPages.h"
#include "KivDesktop/Canvas/ActiveAgentAvatarModel.h"
#include "KivDesktop/Canvas/CanvasChromeBarModel.h"
#include "KivDesktop/Canvas/KivCanvasApp.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivTheme/Theme.h"

namespace kiv::desktop {

void CanvasAssembly::prepareProcess()
{
    canvas::views::prepareCanvasWebEngine();
}

CanvasAssembly::CanvasAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts)
    : m_chromeBar(std::make_unique<CanvasChromeBarModel>(*core.canvasStore, core.center))
    , m_avatar(std::make_unique<ActiveAgentAvatarModel>(hosts.services.activeAgent(), GatewayURL(core.gateway, ""), core.mainQueue, core.inApp.bearer()))
    , m_model(std::make_unique<canvas::views::CanvasStoreModel>(*core.canvasStore))
{
    canvas::views::addWebViewModules(core.engine);
    canvas::views::WebPages::configure(core.engine, core.webSandbox);
    core.hooks.windowProperties.insert({ { QStringLiteral("canvasChromeBar"), QVariant::fromValue<QObject*>(m_chromeBar.get()) },
        { QStringLiteral("canvasAvatar"), QVariant::fromValue<QObject*>(m_avatar.get()) } });
    // The factory captures this assembly and the theme by reference and reads m_model only when an
    // app is made.
    core.hooks.ownApps.emplace_back(std::string(KivCanvas::kID), [this, &theme = shell.theme] { return std::make_shared<KivCanvas>(*m_model, theme); });
}

// Defined here, where the model types are complete, as the header only declares them and
// unique_ptr needs the full type to delete.
CanvasAssembly::~CanvasAssembly() = default;

} // namespace kiv::desktop
