/*
 * Builds the environment for the chat views of one QML engine, with the default notification
 * centre, and hands it over in a single call; the installer is looked up through the host at each
 * use, so the brain may start later.
 */
#include "KivDesktop/ChatViewsWiring.h"

#include "KivBrain/Brain.h"
#include "KivBrain/BrainContext.h"

#include "KivChatViews/ChatViewsEnvironment.h"
#include "KivDesktop/BrainHost.h"

#include <QQmlEngine>

namespace kiv::desktop {

namespace {

// Null while there is no brain or its context has no periphery. The periphery's smart pointer
// keeps ownership, so the result is not for keeping.
brain::CreativeProviderInstaller* installerOf(BrainHost& host)
{
    const auto& brain = host.brain();
    if (!brain || !brain->context().periphery)
        return nullptr;
    return brain->context().periphery->creativeInstaller.get();
}

} // namespace

void configureChatViews(QQmlEngine& engine, Scheduler& scheduler, MainQueue& mainQueue, BrainHost& host)
{
    // Until an installer exists, phases reports an empty map and install does nothing.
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
            .notifications = notify::NotificationCenter::defaultCenter(),
            .mainQueue = mainQueue,
            .installer = std::move(installer),
            .applicationFolders = chat::xdgApplicationFolders(),
            .open = chat::ChatViewsEnvironment::launchDesktopEntry,
            .wallOrigin = time::Clock::now() });
}

} // namespace kiv::desktop
