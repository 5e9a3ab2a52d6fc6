/*
 * Supplies the QML shell with its models and passes shell activity on to the brain.
 * makeShellModels fills the members shared across windows, while makeShellModel and
 * makeShellController return new objects that the caller owns. A controller reports back through
 * appendActivity, and releaseShellModels drops the models built on the canvas store and the active
 * agent.
 */
#include "KivBrain/Brain.h"

#include "KivDesktop/KivDesktopApp.h"

#include "KivCanvasQt/CanvasStoreModel.h"
#include "KivCanvasQt/CanvasWebEngine.h"
#include "KivDesktop/ActiveAgentAvatarModel.h"
#include "KivDesktop/CanvasChromeBarModel.h"
#include "KivDesktop/DesktopShellModel.h"
#include "KivDesktop/DesktopState.h"
#include "KivDesktop/ShellController.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivDesktop/RecordingState.h"
#include "KivDesktop/VoiceStatusPillModel.h"
#include "KivNotifications/NotificationCenter.h"

#include <QQmlEngine>

#include <array>

// The desktop shell's models: one shell state per main window, and the
// canvas chrome bar, voice pill, recording flag and canvas avatar they share.
namespace kiv::desktop {

namespace {

// Where the desktop's QML modules (theme, dock, the shell's own views) are
// found, compiled into the program: under the modules' own resource prefix,
// or under Qt's standard one.
constexpr std::array<const char*, 2> kCompiledModules { "qrc:/", "qrc:/qt/qml" };

} // namespace

void KivDesktopApp::makeShellModels()
{
    // QML resolves imports against these paths, so they have to be on the engine before a document
    // that imports the modules is loaded.
    for (const auto* path : kCompiledModules)
        m_engine.addImportPath(QString::fromLatin1(path));
    m_canvasChromeBar = std::make_unique<CanvasChromeBarModel>(*m_canvasStore, notify::NotificationCenter::defaultCenter());
    m_voicePill = std::make_unique<VoiceStatusPillModel>();
    m_recording = std::make_unique<RecordingState>();
    m_canvasAvatar = std::make_unique<ActiveAgentAvatarModel>(m_hosts->activeAgent(), baseURL(), m_mainQueue);
    m_canvasModel = std::make_unique<canvas::views::CanvasStoreModel>(*m_canvasStore);
}

void KivDesktopApp::prepareProcess()
{
    canvas::views::prepareCanvasWebEngine();
}

// The onboarding flag is read from the settings at the time of this call, so a model made later
// starts from whatever is stored by then.
std::unique_ptr<DesktopShellModel> KivDesktopApp::makeShellModel()
{
    return std::make_unique<DesktopShellModel>(DesktopShellModel::Dependencies {
        .registry = *m_appRegistry,
        .devUnlock = *m_devUnlock,
        .appHost = *m_appHost,
        .center = notify::NotificationCenter::defaultCenter(),
        .mainQueue = m_mainQueue,
        .trace = m_trace,
        .onboardingCompleted = m_settings.boolForKey(DesktopShellModel::kOnboardingCompletedKey) });
}

// The caller supplies the state and the shell; the other dependencies come from the app's members
// or from process-wide instances, so controllers share them.
std::unique_ptr<ShellController> KivDesktopApp::makeShellController(DesktopState& state, DesktopShellModel& shell)
{
    return std::make_unique<ShellController>(ShellController::Dependencies {
        .state = state,
        .shell = shell,
        .appHost = *m_appHost,
        .registry = *m_appRegistry,
        .canvas = *m_canvasStore,
        .bridge = chat::WorkbenchChatBridge::shared(),
        .agents = m_hosts->agentRegistry(),
        .activeAgent = m_hosts->activeAgent(),
        .settings = m_settings,
        .center = notify::NotificationCenter::defaultCenter(),
        .mainQueue = m_mainQueue,
        .scheduler = m_scheduler,
        .forging = *m_services.forging,
        .evalBridge = *m_services.modEval,
        .drafts = *m_services.moduleDrafts,
        .subscriptions = *m_services.subscriptions,
        .sheetControls = m_noSheetControls,
        .appendActivity = [this](ShellActivity activity) { appendActivity(activity); },
        .fillOpenAppSlot =
            [this](std::function<void(const std::string&)> open) {
                // There is one openAppByID slot for the app, so filling it again replaces the
                // earlier function. The capture is by reference, which requires updateSlots to run
                // this lambda before it returns.
                m_desktopMode.updateSlots([&open](brain::DesktopModeSlots& desktopSlots) { desktopSlots.openAppByID = std::move(open); });
            } });
}

// An activity that arrives without a brain is dropped, not queued. Error severity stays error and
// anything else becomes info; the event carries the time of this call.
void KivDesktopApp::appendActivity(const ShellActivity& activity)
{
    const auto& brain = m_brainHost->brain();
    if (!brain)
        return;
    auto severity = activity.severity == ShellActivity::Severity::error ? brain::Severity::error : brain::Severity::info;
    brain->context().shared->activityFeed->append(brain::BrainEvent(severity, activity.message, std::chrono::system_clock::now()));
}

// Goes in the reverse of the order in which makeShellModels created them, and has to run while the
// canvas store and the hosts still exist. The voice pill and the recording flag are left in place.
void KivDesktopApp::releaseShellModels()
{
    m_canvasModel.reset();
    m_canvasAvatar.reset();
    m_canvasChromeBar.reset();
}

} // namespace kiv::desktop
