/*
 * Builds the environment for the chat views of one QML engine and hands it over in a single call;
 * the installer part looks the brain up each time it is used, so this can run before the brain
 * does.
 */
#include "KivDesktop/Chat/ChatViewsWiring.h"

#include "KivBrain/Brain.h"
#include "KivBrain/Creative/CreativeProviderInstaller.h"

#include "KivChatViews/ChatViewsEnvironment.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivShell/DesktopEntries.h"

#include <QQmlEngine>

namespace kiv::desktop {

namespace {

// Null while the host holds no brain, so callers test the result at each use and do not keep it.
brain::CreativeProviderInstaller* installerOf(BrainHost& host)
{
    const auto& brain = host.brain();
    return brain ? brain->hostedServices().creativeInstaller : nullptr;
}

} // namespace

void configureChatViews(QQmlEngine& engine, Scheduler& scheduler, MainQueue& mainQueue, notify::NotificationCenter& center, BrainHost& host)
{
    // Without an installer, phases reports an empty map and install does nothing.
    chat::CreativeInstallerAccess installer {
        .phases = [&host] {
            auto* running = installerOf(host);
            return running ? running->phases() : std::map<std::string, brain::ProviderInstallPhase> {};
        },
        .install = [&host](const brain::CreativeProvider& provider) {
            if (auto* running = installerOf(host))
                running->install(provider);
        },
    };
    chat::ChatViewsEnvironment::configure(engine,
        { .scheduler = scheduler,
            .notifications = center,
            .mainQueue = mainQueue,
            .installer = std::move(installer),
            .applicationFolders = shell::xdgApplicationFolders(),
            .open = chat::ChatViewsEnvironment::launchDesktopEntry,
            .wallOrigin = time::Clock::now() });
}

} // namespace kiv::desktop
