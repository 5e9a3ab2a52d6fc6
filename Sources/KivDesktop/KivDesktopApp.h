#pragma once

#include "KivBrain/Brain.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Pairing/PendingPairConsent.h"
#include "KivDesktop/BrainHost.h"
#include "KivDesktop/ServiceHosts.h"

#include "KivAppControl/AppHooks.h"
#include "KivAppControl/KivAppControlTools.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKit/DevUnlock.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivAppKitQt/TimerScheduler.h"
#include "KivBase/DataLayout.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/AppSwitcherController.h"
#include "KivDesktop/BrainCodingAgentQueue.h"
#include "KivDesktop/BrainStatusMonitor.h"
#include "KivDesktop/BuiltinApps.h"
#include "KivDesktop/DebugTrace.h"
#include "KivDesktop/DesktopAppHost.h"
#include "KivDesktop/DesktopModules.h"
#include "KivDesktop/DesktopServices.h"
#include "KivDesktop/KivAppDelegate.h"
#include "KivDesktop/ModuleMakerTools.h"
#include "KivDesktop/ShellServices.h"
#include "KivDesktop/StdStreamLogCapture.h"
#include "KivDesktop/WindowRegistry.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivHttp/HttpClient.h"
#include "KivNet/SafeFetch.h"
#include "KivAgents/AgentConfirmationRelay.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVoice/AudioEngine.h"
#include "KivVoice/AudioLevelMonitor.h"

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QQuickWindow;

namespace kiv::agents {
class AgentsAppControl;
}
namespace kiv::chat {
class ChatViewModel;
}
namespace kiv::usage {
class UsageStore;
}
namespace kiv::appkit {
class ChatCostObserver;
}
namespace kiv::theme {
class Theme;
}
namespace kiv::dock {
class DockSettings;
}
namespace kiv::canvas::views {
class CanvasStoreModel;
}
namespace kiv::keychain {
class Keychain;
}
namespace kiv::didodura {
class ModuleForgeServices;
}
namespace kiv::config {
class KeychainManager;
}
namespace kiv::voice {
class AvatarAudioBridge;
class SpeechOutputModel;
class ElevenLabsVoicesService;
class AudioBackend;
class ElevenLabsSpeech;
class PiperTTSEngine;
class TTSManager;
class SpeechBackend;
class SpeechRecognizer;
class VoiceEngine;
class VoiceEngineState;
class MprisRemoteCommands;
}

namespace kiv::desktop {

class ActiveAgentAvatarModel;
class CanvasChromeBarModel;
class DesktopShellModel;
class LaunchSplash;
struct ShellActivity;
class ShellController;
class ModelSwitchPrompts;
class MessageSendPath;
class DrawerDrop;
class DesktopState;
class LogViewerModel;
class RecordingState;
class VoiceStatusPillModel;
class MenuBarContent;
class PairConsentSheetModel;
class StopSignals;
class TitleBarAccessory;
class UpdaterManager;

// What the program hands the desktop: the gateway port and, for a test, the
// folders and the scheduler; the environment is read once, by `fromEnvironment`.
struct DesktopOptions {
    std::uint16_t port { 1984 };
    // Override the data layout's data and settings folders.
    std::optional<std::string> dataDirectory;
    std::optional<std::string> settingsDirectory;
    // Where the developer-mode marker is looked for; $HOME when absent.
    std::optional<std::string> homeDirectory;
    std::string traceFile;
    // The services of later parts of the desktop; absent ones do nothing.
    DesktopServices services;
    // The timing seam; the Qt timers when absent.
    Scheduler* scheduler { nullptr };
    // Where the brain finds its model servers; the usual local ones when absent.
    std::optional<brain::ModelEndpoints> modelEndpoints;
    // Certificates the bug report trusts instead of the system's, when set.
    std::string bugReportCAFile;
    // The same for the cloud voice catalogue.
    std::string voiceCatalogueCAFile;
    // The sound device; the default Qt devices when absent. Outlives the program.
    voice::AudioBackend* audioBackend { nullptr };
    // Wall-clock time for what records the moment it happened (a publish
    // stamp); the system clock when absent.
    std::function<std::chrono::system_clock::time_point()> wallClock;
    // KIV_PUBLISHED_MODULES_DIR: the published tree the store install gate
    // accepts instead of the default one.
    std::optional<std::string> publishedModulesOverride;
    // The speech recogniser; PocketSphinx when absent. Outlives the program.
    voice::SpeechBackend* speechBackend { nullptr };

    static DesktopOptions fromEnvironment(std::uint16_t port);
};

// The desktop's composition root: it reads the paths and settings once,
// makes the long-lived service objects in a fixed order (the brain host with
// the brain's own assemblies and the app-control tools, the status monitor,
// the cost observer, the theme, the window registry), loads the main window
// through its QML engine and wires the launch and quit work. One per process,
// on the main thread, after the QApplication.
class KivDesktopApp : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kThemeModeKey = "kiv.theme.mode";
    static constexpr std::string_view kDefaultThemeMode = "black";
    static constexpr std::string_view kMeshAutostartKey = "kiv.mesh.autostart";
    static constexpr std::string_view kLegacyMeshKey = "meshEnabled";
    static constexpr std::chrono::seconds kStatusPollInterval { 2 };
    static constexpr std::chrono::seconds kBrainStopLimit { 10 };

    // What the process needs before its application object exists: the
    // canvas's page scheme and the web engine it runs in.
    static void prepareProcess();

    explicit KivDesktopApp(DesktopOptions options, QObject* parent = nullptr);
    ~KivDesktopApp() override;
    KivDesktopApp(const KivDesktopApp&) = delete;
    KivDesktopApp& operator=(const KivDesktopApp&) = delete;

    // The delegate's launch steps, SIGINT and SIGTERM turned into a quit,
    // then the first main window.
    void launch();
    // Opens one more main window; only the first boots the services.
    Q_INVOKABLE QQuickWindow* openMainWindow();
    // Runs the quit handlers, waits for the brain to stop, and leaves the
    // event loop.
    Q_INVOKABLE void quit();
    Q_INVOKABLE void beep();
    // Opens the "kiv.logs" window, or brings it forward.
    Q_INVOKABLE QQuickWindow* showLogs();
    // A fresh bug report for the sheet; the caller owns it.
    Q_INVOKABLE QObject* makeBugReport();

    std::string baseURL() const;
    const base::DataLayout& layout() const { return m_layout; }
    defaults::UserDefaults& settings() { return m_settings; }
    BrainHost& brainHost() { return *m_brainHost; }
    BrainStatusMonitor& brainStatus() { return *m_brainStatus; }
    KivAppDelegate& delegate() { return *m_delegate; }
    WindowRegistry& windowRegistry() { return *m_windowRegistry; }
    ServiceHosts& serviceHosts() { return *m_hosts; }
    theme::Theme& theme() { return *m_theme; }
    appcontrol::KivControlRegistry& controlRegistry() { return m_controlRegistry; }
    agents::AgentsAppControl& agentsControl() { return *m_agentsControl; }
    brain::DesktopModeBridge& desktopMode() { return m_desktopMode; }
    MainQueue& mainQueue() { return m_mainQueue; }
    // The program's one canvas, used only on the main queue; the brain serves it.
    canvas::CanvasStore& canvasStore() { return *m_canvasStore; }
    const DebugTrace& trace() const { return m_trace; }
    QQmlApplicationEngine& engine() { return m_engine; }
    appkit::KivAppRegistry& appRegistry() { return *m_appRegistry; }
    DesktopAppHost& appHost() { return *m_appHost; }
    // The module loader the start-up runs; none when the options brought one.
    DesktopModules* modules() { return m_modules.get(); }
    // Whether the start-up's module pass has begun (it is queued at boot).
    bool modulePassStarted() const { return m_modulePass.joinable(); }
    // Returns once the start-up's module pass has ended.
    void waitForModulePass();
    AppSwitcherController& appSwitcher() { return m_appSwitcher; }
    StdStreamLogCapture& logCapture() { return m_logCapture; }
    TitleBarAccessory& titleBarAccessory() { return *m_titleBarAccessory; }
    MenuBarContent& menuBarContent() { return *m_menuBar; }
    UpdaterManager& updater() { return *m_updater; }
    brain::PendingPairConsent& pairConsent() { return *m_pairConsent; }
    // The dock settings the work area hands to the dock, also `dockSettings`
    // in the engine's root context.
    dock::DockSettings& dockSettings() { return *m_dockSettings; }
    // The process's one audio engine over the default sound devices, the
    // meter for level views and the avatar's audio source (also
    // `avatarAudio` in the engine's root context).
    voice::AudioEngine& audioEngine() { return *m_audioEngine; }
    voice::AudioLevelMonitor& audioLevelMonitor() { return *m_audioLevelMonitor; }
    voice::AvatarAudioBridge& avatarAudio() { return *m_avatarAudio; }
    voice::PiperTTSEngine& piperEngine() { return *m_piperEngine; }
    // The one speech output, over the audio engine; the "voice" tools speak with it.
    voice::TTSManager& speechOutput() { return *m_speechOutput; }
    // Its speaking state for views, also `speechOutput` in the engine's root context.
    voice::SpeechOutputModel& speechOutputModel() { return *m_speechOutputModel; }
    voice::ElevenLabsVoicesService& voiceCatalogue() { return *m_voiceCatalogue; }
    // The voice conversation: its recognizer, its engine and the engine's
    // published state (also `voiceEngine` in the engine's root context).
    voice::SpeechRecognizer& speechRecognizer() { return *m_speechRecognizer; }
    voice::VoiceEngine& voiceEngine() { return *m_voiceEngine; }
    voice::VoiceEngineState& voiceState() { return *m_voiceState; }
    appkit::DevUnlock& devUnlock() { return *m_devUnlock; }
    // The module drafts, the publishing identity, the published index,
    // publishing and the store install gate; used on the main thread.
    didodura::ModuleForgeServices& moduleForge() { return *m_moduleForge; }
    ModuleMakerTools& moduleMakerTools() { return *m_moduleMakerTools; }
    // The module-making tool family the brain serves, unlisted tools too.
    didodura::DidOduraTools& forgeTools() { return *m_forgeTools; }
    // The shell's shared models: the canvas chrome bar, the voice pill's
    // voice state, the recording flag and the canvas's agent avatar.
    CanvasChromeBarModel& canvasChromeBar() { return *m_canvasChromeBar; }
    VoiceStatusPillModel& voicePill() { return *m_voicePill; }
    RecordingState& recordingState() { return *m_recording; }
    ActiveAgentAvatarModel& canvasAvatar() { return *m_canvasAvatar; }
    // The canvas store as the Canvas app's views bind it; one for all of them.
    canvas::views::CanvasStoreModel& canvasModel() { return *m_canvasModel; }
    // The shell of the first main window, once it is open.
    DesktopShellModel* shellModel();
    // The event hub and the launch splash of the first main window.
    ShellController* shellController();
    LaunchSplash* launchSplash();
    // The model-switch alert and notice of the first main window.
    ModelSwitchPrompts* modelSwitchPrompts();
    // The send handler of the first main window.
    MessageSendPath* sendPath();
    // The transcript drawer's drop handler of the first main window.
    DrawerDrop* drawerDrop();
    // The chat session of the first main window.
    std::shared_ptr<chat::ChatViewModel> chatSession();

private:
    struct MainWindow;

    void migrateLegacyMeshAutostartKey();
    brain::BrainOptions brainOptions();
    brain::ToolFamily appControlFamily();
    brain::ToolFamily voiceFamily();
    // The module-making tools, over the program's drafts and its ports for
    // installs, published bundles and the live module.
    brain::ToolFamily forgeFamily();
    didodura::DidOduraToolPorts forgeToolPorts();
    // Installs, the installed set and published bundles.
    void addModuleToolPorts(didodura::DidOduraToolPorts& ports);
    std::unique_ptr<ServiceHosts> makeServiceHosts();
    void bootOnce();
    void makeAppHost();
    void bindAppSwitcher();
    void registerBuiltinApps();
    // The model of one Agents app view; the view takes it over.
    QObject* makeAgentsAppModel();
    void reloadModules();
    void makeModules();
    void stopModules();
    void addServicesShutdownHandler();
    void storeThemeMode();
    void makeChrome();
    void showMainWindowFromMenu();
    void bringForwardWhenPairingAsks();
    void makeDockSettings();
    void makeAudioEngine();
    void followApplicationState(Qt::ApplicationState state);
    void makeVoices();
    void makeModuleMakerTools();
    void makeVoiceEngine();
    void armVoice();
    void releaseVoiceEngine();
    void makeShellModels();
    std::unique_ptr<DesktopShellModel> makeShellModel();
    std::unique_ptr<ShellController> makeShellController(DesktopState& state, DesktopShellModel& shell);
    void appendActivity(const ShellActivity& activity);
    void releaseShellModels();

    DesktopOptions m_options;
    base::DataLayout m_layout;
    defaults::UserDefaults m_settings;
    DebugTrace m_trace;
    appkit::QtMainQueue m_mainQueue;
    appkit::TimerScheduler m_timers;
    Scheduler& m_scheduler;
    http::HttpClient m_http;

    // Stand-ins for the services of later parts of the desktop.
    EmbeddingServer m_noEmbeddingServer;
    StdStreamLogCapture m_logCapture { m_mainQueue };
    // The real host; its loops' own services arrive with their subsystems.
    AutonomyHost m_autonomy;
    HarnessWorker m_noHarnessWorker;
    AppSwitcherController m_appSwitcher;
    WebDesignerShowroom m_noWebDesigner;
    SubscribedModules m_noSubscriptions;
    ModuleLoader m_noModuleLoader;
    // The brain's coding-agent queue, while a brain runs.
    BrainCodingAgentQueue m_brainCodingAgents { [this] { return m_brainHost ? m_brainHost->brain() : nullptr; }, m_mainQueue };
    ForgingState m_noForging;
    ModuleDraftStore m_noDrafts;
    SystemSheetControls m_noSheetControls;
    ModEvalBridge m_evalBridge { notify::NotificationCenter::defaultCenter() };
    DesktopServices m_services;

    // Outlive the control registry and the apps it holds.
    net::FetchSession m_agentsFetch;
    agents::AgentConfirmationRelay m_agentConfirmations;
    brain::DesktopModeBridge m_desktopMode;
    appcontrol::KivControlRegistry m_controlRegistry;
    appcontrol::DockNavigationBridge m_dockNavigation;
    appcontrol::KivAppControlTools m_appControlTools;
    // The Agents app's surface for the assistant, with its own agent store.
    std::shared_ptr<agents::AgentsAppControl> m_agentsControl;

    // Opened on the main thread, with its history, before the brain that serves it.
    std::shared_ptr<canvas::CanvasStore> m_canvasStore { std::make_shared<canvas::CanvasStore>(
        m_layout.data, canvas::CanvasStore::Options { .center = &notify::NotificationCenter::defaultCenter(), .mainQueue = &m_mainQueue }) };

    // The provider keys, read afresh at each use.
    std::unique_ptr<keychain::Keychain> m_keychain;
    std::unique_ptr<config::KeychainManager> m_apiKeys;
    std::unique_ptr<didodura::ModuleForgeServices> m_moduleForge;
    std::unique_ptr<didodura::DidOduraTools> m_forgeTools;
    // The module-making tools that reach the desktop, and the module maker's
    // app control; over the drafts above.
    std::unique_ptr<ModuleMakerTools> m_moduleMakerTools;
    // The one set of offline voices of the process: the brain's speech route
    // and the speech output speak with it. Made before the brain.
    std::shared_ptr<voice::PiperTTSEngine> m_piperEngine;
    // The cloud voice service's voices and plan, for the Settings voice section.
    std::unique_ptr<voice::ElevenLabsVoicesService> m_voiceCatalogue;
    // The cloud voice's speech and its audio cache, for the speech output.
    std::shared_ptr<voice::ElevenLabsSpeech> m_cloudSpeech;

    std::unique_ptr<KivAppDelegate> m_delegate;
    std::unique_ptr<BrainHost> m_brainHost;
    std::unique_ptr<BrainStatusMonitor> m_brainStatus;
    std::unique_ptr<usage::UsageStore> m_usage;
    std::unique_ptr<appkit::ChatCostObserver> m_chatCost;
    std::unique_ptr<theme::Theme> m_theme;
    std::unique_ptr<WindowRegistry> m_windowRegistry;
    std::unique_ptr<appkit::DevUnlock> m_devUnlock;
    std::unique_ptr<appkit::KivAppRegistry> m_appRegistry;
    // One owner of module hosts for the brain and the module loader.
    std::shared_ptr<modxpc::ModuleHosts> m_moduleHosts = brain::Brain::makeModuleHosts();
    std::unique_ptr<DesktopAppHost> m_appHost;
    // After the registry its modules register with; its pass's thread goes first.
    std::unique_ptr<DesktopModules> m_modules;
    std::jthread m_modulePass;
    std::unique_ptr<ServiceHosts> m_hosts;
    std::unique_ptr<StopSignals> m_stopSignals;
    std::unique_ptr<UpdaterManager> m_updater;
    std::unique_ptr<TitleBarAccessory> m_titleBarAccessory;
    std::unique_ptr<MenuBarContent> m_menuBar;
    std::unique_ptr<LogViewerModel> m_logsViewer;
    std::unique_ptr<QQuickWindow> m_logsWindow;
    std::unique_ptr<brain::PendingPairConsent> m_pairConsent;
    std::unique_ptr<PairConsentSheetModel> m_pairConsentSheet;
    std::unique_ptr<dock::DockSettings> m_dockSettings;
    std::unique_ptr<voice::AudioBackend> m_ownAudioBackend;
    std::unique_ptr<voice::AudioEngine> m_audioEngine;
    std::unique_ptr<voice::AvatarAudioBridge> m_avatarAudio;
    std::unique_ptr<voice::AudioLevelMonitor> m_audioLevelMonitor;
    std::unique_ptr<voice::TTSManager> m_speechOutput;
    std::unique_ptr<voice::SpeechOutputModel> m_speechOutputModel;
    std::unique_ptr<voice::SpeechBackend> m_ownSpeechBackend;
    std::unique_ptr<voice::SpeechRecognizer> m_speechRecognizer;
    std::unique_ptr<voice::MprisRemoteCommands> m_remoteCommands;
    std::unique_ptr<voice::VoiceEngine> m_voiceEngine;
    std::unique_ptr<voice::VoiceEngineState> m_voiceState;
    bool m_applicationActive { false };
    std::unique_ptr<CanvasChromeBarModel> m_canvasChromeBar;
    std::unique_ptr<VoiceStatusPillModel> m_voicePill;
    std::unique_ptr<RecordingState> m_recording;
    std::unique_ptr<ActiveAgentAvatarModel> m_canvasAvatar;
    std::unique_ptr<canvas::views::CanvasStoreModel> m_canvasModel;
    QQmlApplicationEngine m_engine;
    std::vector<std::unique_ptr<MainWindow>> m_windows;
};

} // namespace kiv::desktop
