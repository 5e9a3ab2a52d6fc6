#include "KivDesktop/Forging/ForgingAssembly.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Hash.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivDesktop/Forge/DesktopModules.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/Forging/CatalogModuleInstaller.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivDesktop/Forging/ForgingView.h"
#include "KivDesktop/Forging/LiveCanvasEvaluator.h"
#include "KivDesktop/Forging/StormPanelController.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDidOdura/ModuleDirectories.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/Keychain.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/RemoteCatalogStore.h"

#include <fmt/format.h>

#include <set>

namespace kiv::desktop {

ForgingAssembly::ForgingAssembly(DesktopCore& core, const ShellParts& shell, ForgeAssembly& forge, VirUrodoAssembly& store)
    : m_core(core)
    , m_forge(forge)
    , m_store(store)
    , m_registry(shell.registry)
{
    m_state = std::make_unique<forging::ForgingState>(forging::ForgingState::Dependencies {
        .scheduler = core.scheduler, .mainQueue = core.mainQueue, .center = core.center, .wallClock = core.options.wallClock });
    const auto& options = core.options;
    m_installer = std::make_unique<forging::CatalogModuleInstaller>(forging::CatalogModuleInstaller::Dependencies {
        .mainQueue = core.mainQueue,
        .quarantineRoot = didodura::ModuleDirectories::resolve(core.layout).storeQuarantine,
        .screen = options.outsideURLScreen ? options.outsideURLScreen : net::TargetScreen(ssrf::fetchScreen()),
        .allowPlainHTTP = options.storeCatalogueAllowsHttp,
        .caFile = options.storeCatalogueCAFile,
        .load = [this](const std::string& manifestPath) { return loadAndMarkInstalled(manifestPath); },
        .wallClock = options.wallClock });
    bindInstallSlot();
    m_view = std::make_unique<forging::ForgingView>(forging::ForgingView::Dependencies { .state = *m_state,
        .trace = core.trace,
        .scheduler = core.scheduler,
        .mainQueue = core.mainQueue,
        .center = core.center,
        .settings = core.settings,
        .appSymbol = [&registry = shell.registry](const std::string& appID) {
            auto app = registry.app(appID);
            return app ? app->icon() : std::string();
        },
        .displayShown = core.options.forgeDisplayShown });
    core.hooks.windowProperties.insert(QStringLiteral("forging"), QVariant::fromValue<QObject*>(m_view.get()));
    m_evaluator = std::make_unique<forging::LiveCanvasEvaluator>(core.center, didodura::ModuleDirectories::resolve(core.layout).loadedModules);
    m_panel = std::make_unique<forging::StormPanelController>(forging::StormPanelController::Dependencies {
        .center = core.center, .mainQueue = core.mainQueue, .scheduler = core.scheduler, .trace = core.trace, .engine = core.engine, .view = *m_view, .state = *m_state });
}

ModEvalBridge& ForgingAssembly::evaluator()
{
    return *m_evaluator;
}

ForgingAssembly::~ForgingAssembly()
{
    m_store.bridge().installFromCatalog = {};
}

// The catalogue is read here, on the main thread; the install goes on on
// the installer's own thread.
void ForgingAssembly::bindInstallSlot()
{
    m_store.bridge().installFromCatalog = [this](const std::string& modId, const std::string& bundleURL,
                                              const std::optional<std::string>& expectedHash,
                                              std::function<void(const virurodo::CatalogInstallEvent&)> onEvent, virurodo::ModAdminBridge::Done done) {
        forging::CatalogInstallRequest request { modId, bundleURL, expectedHash };
        if (const auto* entry = m_store.catalogue().mod(modId); entry && entry->creatorHandle) {
            request.creatorHandle = entry->creatorHandle;
            request.boundKey = m_store.catalogue().pubkey(*entry->creatorHandle);
        }
        request.ownKey = ownPublishingKey();
        m_installer->install(std::move(request), [onEvent = std::move(onEvent)](const virurodo::CatalogInstallEvent& event) {
            if (onEvent)
                onEvent(event);
        }, std::move(done));
    };
}

// A loaded module has only registered its apps; the user asked for them in
// Your Mods and the dock, so each app the load added (the target app at
// least) is marked installed. A registry that takes none of them fails the
// install, since nothing would show it. Runs on the installer's thread; the
// registry is a serialised service.
Expected<forging::CatalogModuleInstaller::Installed> ForgingAssembly::loadAndMarkInstalled(const std::string& manifestPath)
{
    auto* modules = m_forge.modules();
    if (!modules)
        return fail("this program brought a module loader that does not install bundles");
    std::set<std::string> before;
    for (const auto& app : m_registry.catalog())
        before.insert(app->id());
    auto installed = modules->loader().install(manifestPath, std::nullopt);
    if (!installed)
        return fail(installed.error().description());
    std::set<std::string> added { installed->targetAppId };
    for (const auto& app : m_registry.catalog())
        if (!before.contains(app->id()))
            added.insert(app->id());
    bool any = false;
    for (const auto& id : added)
        any |= !id.empty() && m_registry.install(id);
    if (!any)
        return fail(fmt::format("the app registry refused the module's app {}.", installed->targetAppId));
    return forging::CatalogModuleInstaller::Installed { installed->displayName, installed->targetAppId };
}

// Read without making one: a user who never published has no key of his own.
std::optional<std::string> ForgingAssembly::ownPublishingKey() const
{
    auto stored = m_core.shared->keychain->get(didodura::PublishingIdentity::keychainService, didodura::PublishingIdentity::publicKeyName);
    if (!stored || !*stored || (*stored)->empty())
        return std::nullopt;
    const auto& key = **stored;
    return key.size() == 32 ? base::hexEncode(key) : key;
}

} // namespace kiv::desktop
