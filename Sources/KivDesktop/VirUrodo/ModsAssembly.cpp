/*
 * Adds the "Mods" app to the desktop core and builds the view models behind it. The constructor
 * observes catalogue pushes and puts a factory into the core's own-app hooks; the app that factory
 * makes calls makeViewModel for its view. The models share this object's control, refetch state
 * and store services, and the callbacks capture this object, so it must outlive their use.
 */
#include "KivDesktop/VirUrodo/ModsAssembly.h"

#include "KivAppKit/DevUnlock.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/VirUrodo/ModuleDetailModel.h"
#include "KivDesktop/VirUrodo/VirUrodoAppControl.h"
#include "KivDidOdura/ModuleDirectories.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"

namespace kiv::desktop::mods {

ModsAssembly::ModsAssembly(DesktopCore& core, const ShellParts& shell, VirUrodoAssembly& store)
    : m_core(core)
    , m_registry(shell.registry)
    , m_devUnlock(shell.devUnlock)
    , m_control(std::make_shared<VirUrodoAppControl>(core.controls, core.center))
    , m_store(store)
    , m_refetch(core.scheduler)
    , m_catalogue(store.catalogue())
    , m_followed(store.subscribedModules())
    , m_reviews(store.reviews())
{
    // A view shown after a push fetches the pushed catalogue, however soon.
    m_pushes = core.center.addObserver(StoreBrowserModel::kDidPushCatalogNotification, [this](const notify::Notification&) { m_refetch.stale(); },
        core.mainQueue);
    // The factory runs when the hook is called, not here. Apps it makes share the one m_control,
    // so they act on the same control state.
    core.hooks.ownApps.emplace_back(std::string(VirUrodoAppControl::kAppID), [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(VirUrodoAppControl::kAppID),
                                                   .displayName = "Mods",
                                                   .icon = "shippingbox",
                                                   .removable = false,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Desktop/ModsAppView.qml" },
            m_core.mainQueue, m_core.controls, m_control, [this] { return makeViewModel(); });
    });
}

ModsAssembly::~ModsAssembly() = default;

// Returns a new model at each call and gives it no parent, so its ownership is left to the
// receiver.
QObject* ModsAssembly::makeViewModel()
{
    // The refetch state belongs to the assembly rather than to a model, so a push that arrives
    // while no view exists still counts for the next one. Developer mode is passed as a function,
    // so the model can ask for the current state instead of keeping the one from its creation.
    return new StoreBrowserModel({ .registry = m_registry,
        .catalogue = m_catalogue,
        .followed = m_followed,
        .control = *m_control,
        .center = m_core.center,
        .mainQueue = m_core.mainQueue,
        .scheduler = m_core.scheduler,
        .refetch = m_refetch,
        .devMode = [&unlock = m_devUnlock] { return unlock.isDevModeActive(); },
        .reviews = m_reviews,
        .dock = m_core.dock,
        .bridge = m_store.bridge(),
        .ledger = m_store.soakLedger(),
        .makeDetail = [this](const std::string& id, const std::string& name) -> QObject* {
            // Detail models are made on demand, one for each call, from the store's services and
            // the core's wall clock; they too are created without a parent.
            return new ModuleDetailModel({ .reviews = m_store.reviews(),
                                             .trusted = m_store.trustedReporters(),
                                             .bridge = m_store.bridge(),
                                             .clock = m_core.options.wallClock },
                id, name);
        },
        .submissions = &m_store.submissions(),
        .publishedRoot = didodura::ModuleDirectories::resolve(m_core.layout).publishedModules });
}

} // namespace kiv::desktop::mods
