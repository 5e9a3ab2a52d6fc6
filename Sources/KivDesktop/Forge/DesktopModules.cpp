#include "KivDesktop/Forge/DesktopModules.h"

#include "KivAppControl/AppHooks.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivDidOdura/Tools/StructuralPreflight.h"
#include "KivNotifications/NotificationCenter.h"

namespace kiv::desktop {

DesktopModules::DesktopModules(Dependencies dependencies)
    : m_hosts(dependencies.hosts)
{
    m_loader = std::make_unique<didodura::ModuleLoader>(didodura::ModuleLoader::Dependencies {
        .directories = didodura::ModuleDirectories::resolve(dependencies.layout),
        .environment = didodura::ModuleLoader::Environment::fromEnvironment(),
        .now = [] { return time::Clock::now(); },
        .appRegistry = &dependencies.registry,
        .moduleHosts = &m_hosts,
        .trace = &dependencies.trace });
    auto& center = dependencies.center;
    m_installTools = std::make_unique<didodura::ForgeInstallTools>(didodura::ForgeInstallTools::Dependencies {
        .loader = *m_loader,
        .gate = dependencies.forge.gate(),
        .registry = dependencies.registry,
        .jobs = m_jobs,
        .pool = m_workers,
        .center = center,
        .structuralPreflight = &didodura::structuralPreflight,
        // Posted, not awaited: quitting waits for jobs on the main thread.
        .openInDock =
            [&mainQueue = dependencies.mainQueue, &dock = dependencies.dock](const std::string& appId, std::function<void()> opened) {
                mainQueue.post([&dock, appId, opened = std::move(opened)] {
                    if (!dock.setActiveAppID)
                        return;
                    dock.setActiveAppID(appId);
                    opened();
                });
            },
        .homeDirectory = dependencies.homeDirectory,
        .catalogueAddress = std::string(didodura::DidOduraTools::kStoreCatalogueURL),
        .log = {} });
    m_publishedTools = std::make_unique<didodura::PublishedBundleTools>(didodura::PublishedBundleTools::Dependencies {
        .publishedModulesDirectory = dependencies.forge.draftStore().publishedModulesDirectory(),
        .storeQuarantine = m_loader->directories().storeQuarantine,
        .signer = dependencies.forge.signer(),
        .center = center,
        .hotSwap = [loader = m_loader.get()](const std::string& appId, const std::string& fileName,
                       const std::string& content) { return loader->hotSwapResource(appId, fileName, content); },
        .now = dependencies.now,
        .log = {} });
}

DesktopModules::~DesktopModules()
{
    stop();
}

std::vector<std::string> DesktopModules::reloadAll()
{
    return m_loader->reloadAll(std::nullopt);
}

void DesktopModules::stop()
{
    m_workers.stop();
    m_loader->shutdown();
    m_hosts.stopAll();
}

} // namespace kiv::desktop
