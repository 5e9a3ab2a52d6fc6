/*
 * Wires the Mind app into the desktop: it adds an app factory and a control registration to the
 * core's hooks and keeps one session for as long as the assembly lives. Pages are made on demand
 * by makePageModel and borrow that session, so closing a page doesn't end its state. The session
 * also follows the brain host's running state.
 */
#include "KivDesktop/Mind/MindAssembly.h"

#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/MemoryEditor/MemoryEditorAssembly.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMind/MindPageModel.h"
#include "KivMind/MindSession.h"
#include "KivMindCore/DaREvuDediziz.h"

namespace kiv::desktop {

MindAssembly::MindAssembly(DesktopCore& core, const HostsParts& hosts, const MemoryEditorAssembly& editor)
    : m_core(core)
    , m_editor(editor)
    , m_control(std::make_shared<mind::DaREvuDediziz>(core.controls, core.center))
    , m_session(std::make_unique<mind::MindSession>(mind::MindSession::Services {
          .gateway = core.inApp, .mainQueue = core.mainQueue, .scheduler = core.scheduler, .settings = core.settings, .center = core.center, .control = *m_control }))
{
    // Both hooks capture this and run later, so the assembly must still exist when they are
    // called.
    core.hooks.ownApps.emplace_back(std::string(kAppID), [this] { return makeApp(); });
    core.hooks.controlRegistrations.push_back([this] { m_core.controls.registerApp(m_control); });
    m_brainChanged = QObject::connect(&hosts.brainHost, &BrainHost::brainChanged, m_session.get(),
        [this, &brainHost = hosts.brainHost] { m_session->setBrainRunning(brainHost.isRunning()); });
    // The signal reports changes alone, so the state at construction is passed on once by hand.
    m_session->setBrainRunning(hosts.brainHost.isRunning());
}

// The destructor body runs before the members are destroyed, so the handler is cut off while
// m_session still exists.
MindAssembly::~MindAssembly() { QObject::disconnect(m_brainChanged); }

std::shared_ptr<DesktopApp> MindAssembly::makeApp()
{
    return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(kAppID),
                                               .displayName = "Mind",
                                               .icon = "brain",
                                               .removable = false,
                                               .viewSource = "qrc:/qt/qml/Kiv/Mind/MindAppView.qml" },
        m_core.mainQueue, m_core.controls, m_control, [this] { return makePageModel(); });
}

QObject* MindAssembly::makePageModel()
{
    auto& core = m_core;
    // The model is created without a parent, so ownership passes to the caller.
    return new mind::MindPageModel({ .gateway = core.inApp,
        .mainQueue = core.mainQueue,
        .scheduler = core.scheduler,
        .settings = core.settings,
        .center = core.center,
        .ollamaBaseURL = core.options.modelEndpoints.value_or(brain::ModelEndpoints {}).ollamaBaseURL,
        .openApp =
            [&dock = core.dock](const std::string& appID) {
                if (dock.setActiveAppID)
                    dock.setActiveAppID(appID);
            },
        .memoryEditor = m_editor.makeEditor(),
        .session = *m_session });
}

} // namespace kiv::desktop
