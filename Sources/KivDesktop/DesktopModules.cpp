/*
 * Builds a module loader over the desktop's folders and registry, and passes on its boot pass and
 * shutdown. The loader holds a pointer to the module hosts, so it has to go first both in stop()
 * and in destruction.
 */
#include "KivDesktop/DesktopModules.h"

namespace kiv::desktop {

DesktopModules::DesktopModules(Dependencies dependencies)
    : m_hosts(modxpc::ModuleHosts::Settings { .modhostBinary = {}, .logDirectory = dependencies.layout.state + "/logs" })
{
    m_loader = std::make_unique<didodura::ModuleLoader>(didodura::ModuleLoader::Dependencies {
        .directories = didodura::ModuleDirectories::resolve(dependencies.layout),
        .environment = didodura::ModuleLoader::Environment::fromEnvironment(),
        .now = [] { return time::Clock::now(); },
        .appRegistry = &dependencies.registry,
        .moduleHosts = &m_hosts,
        .trace = &dependencies.trace });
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
    // The loader is shut down before its hosts, so it isn't still working with them while they are
    // stopped.
    m_loader->shutdown();
    m_hosts.stopAll();
}

} // namespace kiv::desktop
