#include "KivDesktop/DidOdura/DidOduraAssembly.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/DidOdura/DidOduraApp.h"
#include "KivDesktop/Forge/DesktopModules.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/Forge/ModuleMakerTools.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOduraWorkspace/WorkspaceModel.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kiv::desktop {

DidOduraAssembly::DidOduraAssembly(DesktopCore& core, const ShellParts& shell, ForgeAssembly& forge, VirUrodoAssembly& virUrodo)
{
    auto& registry = shell.registry;
    auto* modules = forge.modules();
    auto& submissions = virUrodo.submissions();
    auto& publisher = forge.services().publisher();
    m_workspace = std::make_unique<didodura::workspace::WorkspaceModel>(didodura::workspace::WorkspaceModel::Dependencies {
        .store = forge.services().draftStore(),
        .publish = [&publisher](const didodura::PublishSource& source) { return publisher.publish(source); },
        .install = modules ? std::function([modules](const std::string& manifest) { return modules->loader().install(manifest, std::nullopt); })
                           : nullptr,
        .makeLiveView = [&registry](const std::string& appID) -> std::unique_ptr<QObject> {
            auto app = registry.app(appID);
            return app ? makeAppView(*app) : nullptr;
        },
        .openApp = [&core](const std::string& appID) { core.dock.setActiveAppID(appID); },
        .canOpenApps = [&core] { return static_cast<bool>(core.dock.setActiveAppID); },
        .isSubmitted = [&submissions](const std::string& id) { return submissions.isSubmitted(id); },
        .observeSubmissions = [&submissions](std::function<void()> changed) { return submissions.observe(std::move(changed)); },
        .copyText = [](const QString& text) {
            if (auto* clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        },
        .center = core.center,
        .mainQueue = core.mainQueue,
        .scheduler = core.scheduler,
    });
    core.hooks.afterBuiltinApps.push_back([this, &core, &registry, &forge] {
        registerDidOduraApp(registry, core.mainQueue, core.controls, forge.makerTools().control(), *m_workspace);
    });
}

DidOduraAssembly::~DidOduraAssembly() = default;

} // namespace kiv::desktop
