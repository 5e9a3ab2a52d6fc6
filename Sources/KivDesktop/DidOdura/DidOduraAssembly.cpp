/*
 * Builds the workspace model and connects it to the forge, the submissions store, the dock and the
 * shell through callbacks. It also listens for submit requests and queues the app's registration
 * for after the built-in apps. The callbacks run long after the constructor and refer to the
 * services passed in, so those must outlive the model.
 */
#include "KivDesktop/DidOdura/DidOduraAssembly.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/DidOdura/DidOduraApp.h"
#include "KivDesktop/Forge/DesktopModules.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/Forge/ModuleMakerTools.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivAppKit/DevUnlock.h"
#include "KivBase/Json.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDidOdura/StaticAnalysisGate.h"
#include "KivDidOduraWorkspace/Submit/SubmitSheetModel.h"
#include "KivDidOduraWorkspace/WorkspaceModel.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kiv::desktop {
namespace {

void copyToClipboard(const QString& text)
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace

DidOduraAssembly::DidOduraAssembly(DesktopCore& core, const ShellParts& shell, ForgeAssembly& forge, VirUrodoAssembly& virUrodo)
{
    // Callbacks capture single parts of `shell`, never `shell` itself, so that struct need not
    // outlive this call.
    auto& registry = shell.registry;
    // May be null, in which case the workspace gets an empty install callback.
    auto* modules = forge.modules();
    auto& submissions = virUrodo.submissions();
    auto& publisher = forge.services().publisher();
    // The dock's callback is looked up on each call, so it may be set after this point. openApp
    // calls it without a check, so canOpenApps has to be asked first.
    m_workspace = std::make_unique<didodura::workspace::WorkspaceModel>(didodura::workspace::WorkspaceModel::Dependencies {
        .store = forge.services().draftStore(),
        .publish = [&publisher](const didodura::PublishSource& source) { return publisher.publish(source); },
        .install = modules ? std::function([modules](const std::string& manifest) { return modules->loader().install(manifest, std::nullopt); })
                           : nullptr,
        .makeLiveView = [&registry](const std::string& appID) -> std::unique_ptr<QObject> {
            // An id the registry doesn't know gives no view rather than an error.
            auto app = registry.app(appID);
            return app ? makeAppView(*app) : nullptr;
        },
        .openApp = [&core](const std::string& appID) { core.dock.setActiveAppID(appID); },
        .canOpenApps = [&core] { return static_cast<bool>(core.dock.setActiveAppID); },
        .isSubmitted = [&submissions](const std::string& id) { return submissions.isSubmitted(id); },
        .observeSubmissions = [&submissions](std::function<void()> changed) { return submissions.observe(std::move(changed)); },
        .copyText = copyToClipboard,
        .makeSubmitSheet = [this, &forge, &submissions, &devUnlock = shell.devUnlock, &core](const didodura::ModuleDraft& draft) -> std::unique_ptr<QObject> {
            // The sheet closes itself through the workspace model, so it relies on this assembly
            // for as long as it is open. Its clock is the core's wall clock if one is set, and the
            // system clock otherwise.
            return std::make_unique<didodura::workspace::SubmitSheetModel>(didodura::workspace::SubmitSheetModel::Dependencies {
                .draft = draft,
                .store = forge.services().draftStore(),
                .handles = forge.services().handleClaim(),
                .submissions = submissions,
                .shortHandlesAllowed = [&devUnlock] { return devUnlock.isUnlocked(); },
                .copyText = copyToClipboard,
                .close = [this] { m_workspace->closeSubmitSheet(); },
                .now = [clock = core.options.wallClock] { return clock ? clock() : std::chrono::system_clock::now(); },
                .scan = [](const std::string& folder) { return didodura::StaticAnalysisGate::scan(folder); },
                .mainQueue = core.mainQueue,
            });
        },
        .center = core.center,
        .mainQueue = core.mainQueue,
        .scheduler = core.scheduler,
    });
    // The handler uses `this` and the workspace, so it must not run once they are gone.
    m_submitRequests = core.center.addObserver(DesktopShellModel::kSubmitRequest, [this, &appHost = shell.appHost](const notify::Notification& notice) {
        auto appID = json::stringIfPresent(notice.userInfo, "appID");
        // The app comes to the front only when a sheet was opened. A notice without an app id, or
        // one the workspace turns down, leaves the current app in place.
        if (appID && m_workspace->openSubmitSheetFor(*appID))
            appHost.activate(std::string(DidOduraApp::kAppID));
    });
    // The registration is only stored here and runs with the hooks. It reads m_workspace at that
    // time, so this assembly must still exist then.
    core.hooks.afterBuiltinApps.push_back([this, &core, &registry, &forge] {
        registerDidOduraApp(registry, core.mainQueue, core.controls, forge.makerTools().control(), *m_workspace);
    });
}

// Defined here because deleting the workspace model needs its complete type, which this file
// includes.
DidOduraAssembly::~DidOduraAssembly() = default;

} // namespace kiv::desktop
