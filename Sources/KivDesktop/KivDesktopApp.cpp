/*
 * Composes the desktop program and owns its long-lived objects. The constructor builds them in
 * dependency order and hands the brain callbacks that reach objects made later, which is why
 * several of them test for null. launch() runs the delegate's start-up and opens a window, and the
 * first window opened triggers bootOnce(), which starts the services. Speech requests and remote
 * audio levels arriving on other threads are passed through m_mainQueue. Shutdown handlers run
 * once, from quit(), aboutToQuit or the destructor, whichever comes first, and the destructor then
 * takes users down before what they use.
 */
#include "KivBrain/Brain.h"

#include "KivDesktop/KivDesktopApp.h"

#include "KivAgents/AgentsAppControl.h"
#include "KivDesktop/AgentsApp.h"
#include "KivDesktop/AgentsAppViewModel.h"
#include "KivDesktop/DidOduraApp.h"
#include "KivDesktop/KivCanvasApp.h"
#include "KivCanvasQt/CanvasStoreModel.h"

#include "KivDesktop/ChatViewsWiring.h"

#include "KivAppKitQt/ChatCostObserver.h"
#include "KivBase/Environment.h"
#include "KivChat/BrainChatServices.h"
#include "KivChat/ChatViewModel.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivConfig/KeychainManager.h"
#include "KivDesktop/ActiveAgentAvatarModel.h"
#include "KivDesktop/CanvasChromeBarModel.h"
#include "KivDesktop/DesktopShellModel.h"
#include "KivDesktop/DesktopState.h"
#include "KivDesktop/RecordingState.h"
#include "KivDesktop/VoiceStatusPillModel.h"
#include "KivDesktop/LogViewerModel.h"
#include "KivDesktop/MenuBarContent.h"
#include "KivDesktop/MessageSendPath.h"
#include "KivDesktop/DrawerDrop.h"
#include "KivDesktop/LaunchSplash.h"
#include "KivDesktop/ShellController.h"
#include "KivDesktop/ModelSwitchPrompts.h"
#include "KivDesktop/PairConsentSheetModel.h"
#include "KivDesktop/TitleBarAccessory.h"
#include "KivDesktop/UpdaterManager.h"
#include "KivDesktop/StopSignals.h"
#include "KivDockQt/DockSettings.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTheme/Theme.h"
#include "KivKeychain/Keychain.h"
#include "KivUsage/UsageStore.h"
#include "KivVoiceQt/AvatarAudioBridge.h"
#include "KivVoiceQt/QtAudioBackend.h"
#include "KivVoiceQt/SpeechOutputModel.h"
#include "KivVoice/ElevenLabsVoicesService.h"
#include "KivVoice/PiperTTSEngine.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/ElevenLabsSpeech.h"
#include "KivVoice/SpeechBackend.h"
#include "KivVoice/SpeechRecognizer.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/MprisRemoteCommands.h"
#include "KivVoiceQt/VoiceEngineState.h"
#include "KivDesktop/VoiceTools.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/ModuleDirectories.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>

#include <cstdio>

namespace kiv::desktop {

namespace {

constexpr const char* kMainWindowQml = "qrc:/Kiv/Desktop/MainWindow.qml";
constexpr const char* kIconResource = ":/KivAppKit_KivAppKit.bundle/kiv-mark.png";

// The window's chat services as the brain offers them once it runs; while it
// does not, each step is skipped (the conversation store answers that it
// cannot open, and the session tries again at its next turn).
chat::ChatTurnServices lateBoundChatServices(BrainHost& host, brain::DesktopModeBridge& desktopMode)
{
    // Looks the brain up at each call instead of capturing it, so a session made before the brain
    // runs begins to work once it does, and one that outlasts a brain does not hold on to it.
    auto services = [&host]() -> std::optional<chat::ChatTurnServices> {
        if (!host.brain())
            return std::nullopt;
        return chat::chatTurnServices(*host.brain());
    };
    chat::ChatTurnServices late;
    late.openConversationStore = [services] {
        auto running = services();
        // The store's own slot may be empty even with a brain running, so both are tested; either
        // case yields an openFailed error, not a call through an empty function.
        if (!running || !running->openConversationStore)
            return conversation::ConversationResult<std::unique_ptr<conversation::ConversationStore>>(std::unexpected(
                conversation::ConversationError::openFailed("the brain is still starting; the next turn opens the store")));
        return running->openConversationStore();
    };
    // Not routed through the brain: the bridge belongs to the program and can answer before any
    // brain runs.
    late.isIOSMirrorActive = [&desktopMode] { return desktopMode.isIOSMirrorActive(); };
    late.processExchange = [services](const std::string& user, const std::string& assistant, const std::string& model) {
        if (auto running = services(); running && running->processExchange)
            running->processExchange(user, assistant, model);
    };
    late.appendContinuityEvent = [services](const chat::ContinuityMessage& message) {
        if (auto running = services(); running && running->appendContinuityEvent)
            running->appendContinuityEvent(message);
    };
    late.distillConversationNow = [&host](const Uuid& id) {
        if (host.brain())
            host.brain()->distillConversationNow(id);
    };
    return late;
}

} // namespace

// One main window: its shell state with its own chat session, and the window.
struct KivDesktopApp::MainWindow {
    // Members are destroyed from the last to the first. The window goes before the models its QML
    // points at, the drawer drop before the send path it calls, and the chat session, which the
    // others build on, is released last. Keep this order when adding a member.
    std::shared_ptr<chat::ChatViewModel> chatVM;
    std::unique_ptr<DesktopState> state;
    std::unique_ptr<DesktopShellModel> shell;
    std::unique_ptr<ModelSwitchPrompts> modelSwitch;
    std::unique_ptr<MessageSendPath> sendPath;
    std::unique_ptr<DrawerDrop> drawerDrop;
    std::unique_ptr<ShellController> controller;
    std::unique_ptr<LaunchSplash> splash;
    std::unique_ptr<QQuickWindow> window;
};

// Fills only the port, the trace file and the published modules override; the remaining options
// keep their defaults. With KIV_PUBLISHED_MODULES_DIR unset the override stays empty.
DesktopOptions DesktopOptions::fromEnvironment(std::uint16_t port)
{
    DesktopOptions options;
    options.port = port;
    options.traceFile = DebugTrace::defaultPath();
    options.publishedModulesOverride = base::environmentValue("KIV_PUBLISHED_MODULES_DIR");
    return options;
}

// Every service may be replaced through the options; a null entry falls back to the member kept
// here, so the pointers in m_services are never null, and they are borrowed, not owned. The body's
// order matters, since most steps dereference what an earlier one made: makeVoices() provides the
// module forge, whose draft store makeModuleMakerTools() needs, and brainOptions() uses both.
KivDesktopApp::KivDesktopApp(DesktopOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_layout(base::DataLayout::resolve({ .dataDirectory = m_options.dataDirectory, .configDirectory = m_options.settingsDirectory }))
    , m_settings(m_layout.settingsFile())
    , m_trace(m_options.traceFile.empty() ? DebugTrace::defaultPath() : m_options.traceFile)
    , m_mainQueue(*this)
    , m_scheduler(m_options.scheduler ? *m_options.scheduler : static_cast<Scheduler&>(m_timers))
    , m_autonomy(AutonomyHost::Dependencies { .settings = m_settings, .scheduler = &m_scheduler, .services = {} })
    , m_appSwitcher(m_scheduler)
    , m_services({ m_options.services.embeddingServer ? m_options.services.embeddingServer : &m_noEmbeddingServer,
          m_options.services.logCapture ? m_options.services.logCapture : &m_logCapture,
          m_options.services.autonomy ? m_options.services.autonomy : &m_autonomy,
          m_options.services.harnessWorker ? m_options.services.harnessWorker : &m_noHarnessWorker,
          m_options.services.appSwitcher ? m_options.services.appSwitcher : &m_appSwitcher,
          m_options.services.moduleLoader ? m_options.services.moduleLoader : &m_noModuleLoader,
          m_options.services.codingAgentQueue ? m_options.services.codingAgentQueue : &m_brainCodingAgents,
          m_options.services.subscriptions ? m_options.services.subscriptions : &m_noSubscriptions,
          m_options.services.forging ? m_options.services.forging : &m_noForging,
          m_options.services.moduleDrafts ? m_options.services.moduleDrafts : &m_noDrafts,
          m_options.services.modEval ? m_options.services.modEval : &m_evalBridge })
    , m_appControlTools(m_controlRegistry, m_dockNavigation, m_mainQueue)
    , m_agentsControl(std::make_shared<agents::AgentsAppControl>(agents::AgentsAppControl::Dependencies {
          .host = "127.0.0.1",
          .port = m_options.port,
          .mainQueue = m_mainQueue,
          .session = m_agentsFetch,
          .settings = m_settings,
          .registry = m_controlRegistry,
          .scheduler = m_scheduler }))
{
    m_settings.registerDefaults({ { std::string(kThemeModeKey), std::string(kDefaultThemeMode) } });
    makeVoices();
    makeModuleMakerTools();
    m_delegate = std::make_unique<KivAppDelegate>(KivAppDelegate::Dependencies {
        .trace = m_trace,
        .settings = m_settings,
        .desktopMode = m_desktopMode,
        .embeddingServer = *m_services.embeddingServer,
        .scheduler = m_scheduler,
        .agentsDirectory = m_layout.agentsDirectory(),
        .icon = QImage(QString::fromLatin1(kIconResource)) });
    // This only prepares the host; the brain itself is launched in bootOnce(). The options capture
    // a raw pointer to the module maker tools, so those must exist by now.
    m_brainHost = std::make_unique<BrainHost>(brainOptions(), m_mainQueue);
    m_brainStatus = std::make_unique<BrainStatusMonitor>(baseURL() + "/v1/health", kStatusPollInterval, m_scheduler, m_mainQueue);
    m_usage = std::make_unique<usage::UsageStore>(m_layout.usageDatabase());
    m_usage->initialize();
    m_chatCost = std::make_unique<appkit::ChatCostObserver>(*m_usage, m_settings, m_mainQueue);
    m_theme = std::make_unique<theme::Theme>(theme::ThemeMode::glass, nullptr);
    m_windowRegistry = std::make_unique<WindowRegistry>();
    makeAppHost();
    makeModules();
    makeDockSettings();
    makeAudioEngine();
    m_hosts = makeServiceHosts();
    // These hooks look up m_appHost when called, and m_hosts is reset in the destructor's body,
    // before the members they reach are destroyed.
    m_hosts->appHost = { [this] { return m_appHost->activeAppID(); }, [this](const std::string& id) { m_appHost->activate(id); } };
    m_hosts->registerApp = [this](std::shared_ptr<appkit::KivApp> app) { m_appRegistry->registerApp(std::move(app)); };
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_delegate->applicationWillTerminate(); });
    // Closing the last window leaves the program running; the menu can open another through
    // showMainWindowFromMenu(), and quit() ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    migrateLegacyMeshAutostartKey();
    configureChatViews(m_engine, m_scheduler, m_mainQueue, *m_brainHost);
    makeChrome();
    makeShellModels();
    makeVoiceEngine();
}

// Runs the shutdown handlers in case nothing did so earlier, then waits for the module pass, whose
// thread uses members of this object. The windows go before the models their QML refers to, and
// the service hosts before the brain host and status monitor they hold by reference.
KivDesktopApp::~KivDesktopApp()
{
    m_delegate->applicationWillTerminate();
    stopModules();
    // The shared accessors point at members of this object, so they are cleared before those
    // members are destroyed.
    appkit::KivAppRegistry::setShared(nullptr);
    appcontrol::KivControlRegistry::setShared(nullptr);
    m_stopSignals.reset();
    m_windows.clear();
    m_logsWindow.reset();
    releaseVoiceEngine();
    releaseShellModels();
    m_hosts.reset();
    // The slot captures this object and posts to its audio engine. It is emptied while the brain
    // host still exists, because the gateway may call it until the brain is gone.
    m_desktopMode.updateSlots([](brain::DesktopModeSlots& desktopSlots) { desktopSlots.ingestRemoteAudioLevel = nullptr; });
    m_brainStatus.reset();
    m_brainHost.reset();
    // A brain that finished starting while the program quit still waits in
    // the main queue; it is dropped (and stops) here, while the queue and the
    // bridges it reaches exist, not after them with this object's base.
    QCoreApplication::removePostedEvents(this);
}

// This and the accessors below answer for the first window opened, and give null before
// openMainWindow() has kept one.
DesktopShellModel* KivDesktopApp::shellModel()
{
    return m_windows.empty() ? nullptr : m_windows.front()->shell.get();
}

ShellController* KivDesktopApp::shellController()
{
    return m_windows.empty() ? nullptr : m_windows.front()->controller.get();
}

LaunchSplash* KivDesktopApp::launchSplash()
{
    return m_windows.empty() ? nullptr : m_windows.front()->splash.get();
}

ModelSwitchPrompts* KivDesktopApp::modelSwitchPrompts()
{
    return m_windows.empty() ? nullptr : m_windows.front()->modelSwitch.get();
}

MessageSendPath* KivDesktopApp::sendPath()
{
    return m_windows.empty() ? nullptr : m_windows.front()->sendPath.get();
}

DrawerDrop* KivDesktopApp::drawerDrop()
{
    return m_windows.empty() ? nullptr : m_windows.front()->drawerDrop.get();
}

std::shared_ptr<chat::ChatViewModel> KivDesktopApp::chatSession()
{
    return m_windows.empty() ? nullptr : m_windows.front()->chatVM;
}

// The loopback address with the configured port, without a trailing slash: callers append a path
// that begins with one.
std::string KivDesktopApp::baseURL() const
{
    return fmt::format("http://127.0.0.1:{}", m_options.port);
}

brain::ToolFamily KivDesktopApp::appControlFamily()
{
    // The family keeps a plain pointer to a member, so the brain that receives it must be gone
    // before this object is; the destructor resets the brain host for that.
    auto* tools = &m_appControlTools;
    return { appcontrol::KivAppControlTools::toolNames(), &appcontrol::KivAppControlTools::definition,
        [tools](const std::string& name, const brain::ToolArguments& args) -> Expected<std::string> { return tools->execute(name, args); } };
}

// The tool host calls from its own threads: speech starts on the main thread.
brain::ToolFamily KivDesktopApp::voiceFamily()
{
    return VoiceTools::family([this](const std::string& text) {
        // The calling thread blocks until the main thread has run this, which is what lets the
        // text be captured by reference. A plain post would leave the reference dangling once the
        // tool returned.
        m_mainQueue.runAndWait([this, &text] {
            // The family is built before makeAudioEngine() creates the speech output; without one
            // the request is dropped silently.
            if (m_speechOutput)
                m_speechOutput->speak(text);
        });
    });
}

// Each port is the service of one tool; an empty one makes its tool say it
// is not available in this build.
didodura::DidOduraToolPorts KivDesktopApp::forgeToolPorts()
{
    // Taken once, here: the ports keep this pointer, so replacing m_moduleMakerTools afterwards
    // would leave them pointing at a destroyed object.
    auto* tools = m_moduleMakerTools.get();
    didodura::DidOduraToolPorts ports;
    addModuleToolPorts(ports);
    ports.modEval = [tools](const nlohmann::json& arguments) { return tools->modEval(arguments); };
    ports.modOpen = [tools](const nlohmann::json& arguments) { return tools->modOpen(arguments); };
    ports.forgeFetchFromPeer = [tools](const nlohmann::json& arguments) { return tools->fetchFromPeer(arguments); };
    return ports;
}

// The tools are reached when called: the modules are made after the brain's
// options, and are missing when the program was handed a loader of its own.
void KivDesktopApp::addModuleToolPorts(didodura::DidOduraToolPorts& ports)
{
    // Wraps a module tool so that m_modules is tested at each call, not when the port is made.
    // Without modules, a call to forge_install returns the text "forge_install: not available in
    // this build." as an ordinary result and the tool is not run.
    auto port = [this](std::string_view name, auto tool) -> didodura::DidOduraToolPorts::Port {
        return [this, name = std::string(name), tool](const nlohmann::json& arguments) -> std::string {
            if (!m_modules)
                return name + ": not available in this build.";
            return tool(*m_modules, arguments);
        };
    };
    ports.forgeInstall = port("forge_install", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().install(a); });
    ports.forgeInstallStatus
        = port("forge_install_status", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().installStatus(a); });
    ports.forgeUninstall = port("forge_uninstall", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().uninstall(a); });
    ports.forgeInstalledList
        = port("forge_installed_list", [](DesktopModules& modules, const nlohmann::json& a) { return modules.installTools().installedList(a); });
    ports.forgePublishedFiles
        = port("forge_published_files", [](DesktopModules& modules, const nlohmann::json& a) { return modules.publishedTools().publishedFiles(a); });
    ports.forgePublishedRead
        = port("forge_published_read", [](DesktopModules& modules, const nlohmann::json& a) { return modules.publishedTools().publishedRead(a); });
    ports.forgePublishedPatch
        = port("forge_published_patch", [](DesktopModules& modules, const nlohmann::json& a) { return modules.publishedTools().publishedPatch(a); });
}

brain::ToolFamily KivDesktopApp::forgeFamily()
{
    // Kept in a member because the lambdas below hold only a raw pointer to it. Calling this
    // method again would destroy the object that an earlier family still points at, so it is meant
    // for the single call in brainOptions().
    m_forgeTools = std::make_unique<didodura::DidOduraTools>(didodura::DidOduraTools::Dependencies {
        .forge = *m_moduleForge,
        .mainQueue = m_mainQueue,
        .notifications = notify::NotificationCenter::defaultCenter(),
        .trace = &m_trace,
        .ports = forgeToolPorts() });
    auto* tools = m_forgeTools.get();
    // The definition and the execution both go to the same object, and the arguments are converted
    // to a JSON value on the way.
    return { didodura::DidOduraTools::toolNames(), [tools](const std::string& name) { return tools->definition(name); },
        [tools](const std::string& name, const brain::ToolArguments& args) -> Expected<std::string> { return tools->execute(name, nlohmann::json(args)); } };
}

// The keychain comes first, because the key manager and the module forge both take a reference to
// it. The two cloud voice services share the same key source, host setting and certificate option,
// so a change to one usually belongs in the other too.
void KivDesktopApp::makeVoices()
{
    m_keychain = keychain::Keychain::forDataDirectory(m_layout.data);
    m_apiKeys = std::make_unique<config::KeychainManager>(*m_keychain);
    m_moduleForge = std::make_unique<didodura::ModuleForgeServices>(didodura::ModuleForgeServices::Dependencies {
        .draftsDirectory = m_layout.moduleDraftsDirectory(),
        .publishedModulesDirectory = m_layout.publishedModulesDirectory(),
        .dataDirectory = m_layout.data,
        .publishedModulesOverride = m_options.publishedModulesOverride,
        .keychain = *m_keychain,
        .scan = {},
        .now = m_options.wallClock,
    });
    // No offline speech library is built in yet: every voice reports that it
    // failed to load and the callers take their fallbacks.
    m_piperEngine = std::make_shared<voice::PiperTTSEngine>(m_layout.data, std::make_shared<voice::UnavailableOfflineTtsBackend>());
    voice::ElevenLabsVoicesService::Options catalogue;
    // The keys are read when the service asks for them, not copied here, so a key stored later can
    // be picked up without making the service again. The raw pointer requires m_apiKeys to outlive
    // the service.
    catalogue.keys = [keys = m_apiKeys.get()] { return keys->getAllAPIKeys(); };
    catalogue.apiHost = voice::ElevenLabsVoicesService::apiHostFromSettings(m_settings);
    catalogue.session.caFile = m_options.voiceCatalogueCAFile;
    m_voiceCatalogue = std::make_unique<voice::ElevenLabsVoicesService>(std::move(catalogue));
    voice::ElevenLabsSpeech::Options cloud;
    cloud.keys = [keys = m_apiKeys.get()] { return keys->getAllAPIKeys(); };
    cloud.apiHost = voice::ElevenLabsVoicesService::apiHostFromSettings(m_settings);
    cloud.session.caFile = m_options.voiceCatalogueCAFile;
    // The audio cache lives under the data directory, so a program given another data directory
    // keeps a cache of its own.
    cloud.cacheDirectory = m_layout.data + "/tts_cache";
    m_cloudSpeech = std::make_shared<voice::ElevenLabsSpeech>(std::move(cloud));
}

void KivDesktopApp::makeModuleMakerTools()
{
    // The draft store comes from m_moduleForge, so makeVoices() must have run. The installed list
    // is asked for on demand, since the modules are made later; until then, or when the program
    // was handed its own loader, it is empty.
    m_moduleMakerTools = std::make_unique<ModuleMakerTools>(ModuleMakerTools::Dependencies {
        .mainQueue = m_mainQueue,
        .scheduler = m_scheduler,
        .center = notify::NotificationCenter::defaultCenter(),
        .drafts = m_moduleForge->draftStore(),
        .controls = m_controlRegistry,
        .quarantineDirectory = didodura::ModuleDirectories::resolve(m_layout).storeQuarantine,
        .installed = [this] { return m_modules ? m_modules->loader().installed() : std::vector<didodura::InstalledModule> {}; } });
}

// Collects what the brain needs from this program. Much of it is borrowed: the bridge, the queue,
// the tool families and the install callbacks all reach members of this object, so the brain must
// be stopped before they go.
brain::BrainOptions KivDesktopApp::brainOptions()
{
    brain::BrainOptions options;
    options.directory = m_layout.data;
    options.settingsDirectory = m_layout.config;
    options.port = m_options.port;
    // Without an override the endpoints keep the defaults that BrainOptions was constructed with.
    if (m_options.modelEndpoints)
        options.endpoints = *m_options.modelEndpoints;
    options.notifications = &notify::NotificationCenter::defaultCenter();
    options.desktopMode = &m_desktopMode;
    // A shared pointer built on an empty owner: it points at the member queue but owns nothing and
    // never deletes it. Holding a copy therefore does not prolong the queue's life, and an
    // ordinary shared_ptr made from this address would delete a member.
    options.mainQueue = std::shared_ptr<MainQueue>(std::shared_ptr<MainQueue> {}, &m_mainQueue);
    options.toolFamilies.emplace("app_control", appControlFamily());
    options.toolFamilies.emplace("voice", voiceFamily());
    options.toolFamilies.emplace("didodura", forgeFamily());
    options.canvasStore = m_canvasStore;
    options.piperEngine = m_piperEngine;
    // Called on the custody's thread once the program runs; the loader and
    // the registry are made later in this constructor and outlive the brain.
    options.draftInstall.installModule = [this](const std::string& manifestPath) -> Expected<std::string> {
        // Tested at call time, because makeModules() runs after the options are built and leaves
        // m_modules null when the program was handed its own loader. The caller then gets an
        // error, not a null dereference.
        if (!m_modules)
            return fail("this program loads no modules; install the draft from the module maker");
        auto installed = m_modules->loader().install(manifestPath, std::nullopt);
        // The loader's typed error is flattened to its description, as this callback reports
        // failures as text; on success the caller receives the id of the app the module targets.
        if (!installed)
            return fail(installed.error().description());
        return installed->targetAppId;
    };
    options.draftInstall.installApp = [this](const std::string& appID) { (void)m_appRegistry->install(appID); };
    options.draftInstall.isInstalled = [this](const std::string& appID) { return m_appRegistry->isInstalled(appID); };
    // The same object is passed to the desktop modules in makeModules(), so the brain and the
    // module loader work with one set of hosts.
    options.moduleHosts = m_moduleHosts;
    return options;
}

std::unique_ptr<ServiceHosts> KivDesktopApp::makeServiceHosts()
{
    // Both the brain host and the status monitor are dereferenced here, so they must already
    // exist. Without endpoint overrides, a default ModelEndpoints supplies the local model
    // server's URL.
    return std::make_unique<ServiceHosts>(ServiceHosts::Dependencies { .layout = m_layout,
        .settings = m_settings,
        .trace = m_trace,
        .mainQueue = m_mainQueue,
        .scheduler = m_scheduler,
        .center = notify::NotificationCenter::defaultCenter(),
        .baseURL = baseURL(),
        .ollamaBaseURL = m_options.modelEndpoints.value_or(brain::ModelEndpoints {}).ollamaBaseURL,
        .brainHost = *m_brainHost,
        .brainStatus = *m_brainStatus,
        .dock = m_dockNavigation });
}

void KivDesktopApp::migrateLegacyMeshAutostartKey()
{
    // A value already under the new key wins. Old true with no new value becomes new true; old
    // true with new false stays false. A legacy value that is not a boolean is not carried over.
    // The old key is removed in every case, so the next launch finds nothing to migrate.
    if (!m_settings.objectForKey(kMeshAutostartKey)) {
        if (auto legacy = m_settings.objectForKey(kLegacyMeshKey); legacy && legacy->is_boolean())
            (void)m_settings.setBool(kMeshAutostartKey, legacy->get<bool>());
    }
    (void)m_settings.removeObject(kLegacyMeshKey);
}

// The delegate goes first so that its embedding server handler is registered before the one
// bootOnce() adds while the window opens; handlers run in that order at quit. The stop signals are
// set up before the window, so a request to stop can already reach quit() during boot.
void KivDesktopApp::launch()
{
    m_delegate->applicationDidFinishLaunching();
    m_updater->start();
    m_stopSignals = std::make_unique<StopSignals>([this] { quit(); });
    openMainWindow();
}

void KivDesktopApp::makeDockSettings()
{
    m_dockSettings = std::make_unique<dock::DockSettings>(m_settings);
    // The QML context only borrows the object. The property is set during construction so that it
    // is there before openMainWindow() loads any QML.
    m_engine.rootContext()->setContextProperty(QStringLiteral("dockSettings"), m_dockSettings.get());
}

void KivDesktopApp::makeAudioEngine()
{
    voice::AudioBackend* backend = m_options.audioBackend;
    // A backend given in the options is used without taking ownership; only the one made here is
    // kept in m_ownAudioBackend, which must outlive the engine that refers to it.
    if (!backend) {
        m_ownAudioBackend = std::make_unique<voice::QtAudioBackend>();
        backend = m_ownAudioBackend.get();
    }
    m_audioEngine = std::make_unique<voice::AudioEngine>(voice::AudioEngine::Dependencies {
        .backend = *backend, .mainQueue = m_mainQueue, .scheduler = m_scheduler, .settings = m_settings });
    // The speech functions capture the engines as shared pointers, so these stay alive for as long
    // as the manager holds the functions.
    m_speechOutput = std::make_unique<voice::TTSManager>(voice::TTSManager::Dependencies {
        .audioEngine = *m_audioEngine,
        .mainQueue = m_mainQueue,
        .scheduler = m_scheduler,
        .piper = [engine = m_piperEngine](const std::string& text, const std::string& agentID,
                     float speed) { return engine->synthesize(text, agentID, speed); },
        .loadPiperModels = [engine = m_piperEngine] { engine->loadModels(); },
        .cloud = [speech = m_cloudSpeech](const std::string& text, const std::string& voiceID,
                     const std::function<bool()>& cancelled) { return speech->synthesize(text, voiceID, cancelled); } });
    m_speechOutputModel = std::make_unique<voice::SpeechOutputModel>(*m_speechOutput);
    m_engine.rootContext()->setContextProperty(QStringLiteral("speechOutput"), m_speechOutputModel.get());
    m_avatarAudio = std::make_unique<voice::AvatarAudioBridge>(*m_audioEngine);
    m_audioLevelMonitor = std::make_unique<voice::AudioLevelMonitor>(*m_audioEngine, m_scheduler);
    m_engine.rootContext()->setContextProperty(QStringLiteral("avatarAudio"), m_avatarAudio.get());
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &KivDesktopApp::followApplicationState);
    // The gateway's walkie-talkie level route calls this on its own thread.
    m_desktopMode.updateSlots([this](brain::DesktopModeSlots& desktopSlots) {
        desktopSlots.ingestRemoteAudioLevel = [this](float level) {
            // Posted without waiting, so the gateway's thread is not held up by the main thread,
            // and the audio engine is touched only from the main queue.
            m_mainQueue.post([this, level] { m_audioEngine->setRemoteInputLevel(level); });
        };
    });
}

// Qt reports several states that are not active, and they count as one here. Going from active to
// inactive to hidden tells the audio engine once that the program resigned, and coming back tells
// it once that the program is active.
void KivDesktopApp::followApplicationState(Qt::ApplicationState state)
{
    bool active = state == Qt::ApplicationActive;
    if (active == m_applicationActive)
        return;
    m_applicationActive = active;
    if (active)
        m_audioEngine->applicationDidBecomeActive();
    else
        m_audioEngine->applicationDidResignActive();
}

// Assembles a complete entry before anything is registered. If the QML fails, the method returns
// null and the local entry destroys what was built, leaving m_windows and the window registry
// untouched. The models must be made in this order, as the later ones take references to the
// earlier.
QQuickWindow* KivDesktopApp::openMainWindow()
{
    auto entry = std::make_unique<MainWindow>();
    entry->chatVM = std::make_shared<chat::ChatViewModel>(chat::ChatViewModel::Dependencies {
        .costObserver = *m_chatCost,
        .client = std::make_shared<chat::ChatStreamClient>(baseURL(), m_http),
        .persistence = chat::ChatHistoryPersistence::openForFirstWindow(m_layout.data),
        .mainQueue = m_mainQueue,
        .clock = m_scheduler,
        .services = lateBoundChatServices(*m_brainHost, m_desktopMode),
        .notifications = notify::NotificationCenter::defaultCenter() });
    entry->state = std::make_unique<DesktopState>(entry->chatVM, m_settings);
    entry->shell = makeShellModel();
    entry->modelSwitch = std::make_unique<ModelSwitchPrompts>(ModelSwitchPrompts::Dependencies {
        .coordinator = m_hosts->modelSwitchCoordinator(),
        .agents = m_hosts->agentRegistry(),
        .chatVM = *entry->chatVM,
        .scheduler = m_scheduler });
    entry->sendPath = std::make_unique<MessageSendPath>(MessageSendPath::Dependencies {
        .state = *entry->state,
        .shell = *entry->shell,
        .appHost = *m_appHost,
        .canvas = *m_canvasStore,
        .bridge = chat::WorkbenchChatBridge::shared(),
        .activeAgent = m_hosts->activeAgent(),
        .settings = m_settings,
        .queue = *m_services.codingAgentQueue,
        .mainQueue = m_mainQueue,
        .attachmentFolder = m_layout.codingAgentAttachmentsDirectory() });
    // The raw pointer holds because the send path is declared before the drawer drop in MainWindow
    // and so is destroyed after it.
    entry->drawerDrop = std::make_unique<DrawerDrop>(m_mainQueue, m_layout.attachmentsDirectory(),
        [send = entry->sendPath.get()](const std::string& text, const std::vector<chat::Attachment>& attachments) { send->handleSend(text, attachments); });
    entry->controller = makeShellController(*entry->state, *entry->shell);
    entry->splash = std::make_unique<LaunchSplash>(m_scheduler, [shell = entry->shell.get()] { shell->dismissSplash(); });

    QQmlComponent component(&m_engine, QUrl(QString::fromLatin1(kMainWindowQml)));
    // Catches a component that could not be loaded or compiled, before an attempt is made to
    // create it.
    if (component.isError()) {
        std::fprintf(stderr, "Kiv: the main window could not be made: %s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    // The objects are passed as initial properties so that the window's bindings have them from
    // the start, instead of first seeing null. They stay owned by C++ members and must outlive the
    // window. The app switcher is passed as null when the service handed in is not an
    // AppSwitcherController.
    auto* created = component.createWithInitialProperties(
        { { QStringLiteral("desktop"), QVariant::fromValue<QObject*>(entry->state.get()) },
            { QStringLiteral("application"), QVariant::fromValue<QObject*>(this) },
            { QStringLiteral("registry"), QVariant::fromValue<QObject*>(m_windowRegistry.get()) },
            { QStringLiteral("theme"), QVariant::fromValue<QObject*>(m_theme.get()) },
            { QStringLiteral("brainStatus"), QVariant::fromValue<QObject*>(m_brainStatus.get()) },
            { QStringLiteral("brainHost"), QVariant::fromValue<QObject*>(m_brainHost.get()) },
            { QStringLiteral("accessory"), QVariant::fromValue<QObject*>(m_titleBarAccessory.get()) },
            { QStringLiteral("appHost"), QVariant::fromValue<QObject*>(m_appHost.get()) },
            { QStringLiteral("menuBar"), QVariant::fromValue<QObject*>(m_menuBar.get()) },
            { QStringLiteral("pairConsent"), QVariant::fromValue<QObject*>(m_pairConsentSheet.get()) },
            { QStringLiteral("dockSettings"), QVariant::fromValue<QObject*>(m_dockSettings.get()) },
            { QStringLiteral("shellModel"), QVariant::fromValue<QObject*>(entry->shell.get()) },
            { QStringLiteral("appSwitcher"), QVariant::fromValue<QObject*>(dynamic_cast<AppSwitcherController*>(m_services.appSwitcher)) },
            { QStringLiteral("canvasChromeBar"), QVariant::fromValue<QObject*>(m_canvasChromeBar.get()) },
            { QStringLiteral("voicePill"), QVariant::fromValue<QObject*>(m_voicePill.get()) },
            { QStringLiteral("recording"), QVariant::fromValue<QObject*>(m_recording.get()) },
            { QStringLiteral("canvasAvatar"), QVariant::fromValue<QObject*>(m_canvasAvatar.get()) },
            { QStringLiteral("shellController"), QVariant::fromValue<QObject*>(entry->controller.get()) },
            { QStringLiteral("launchSplash"), QVariant::fromValue<QObject*>(entry->splash.get()) },
            { QStringLiteral("modelSwitch"), QVariant::fromValue<QObject*>(entry->modelSwitch.get()) } });
    // The cast gives null both when creation failed and when the root object is not a window. In
    // the second case the object has no other owner and is deleted here; deleting null in the
    // first does nothing.
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        delete created;
        std::fprintf(stderr, "Kiv: the main window could not be made: %s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    // The entry owns the window from here on. Moving the entry into m_windows moves only the outer
    // pointer, so the addresses already handed to QML and to the registry stay valid.
    entry->window.reset(window);
    m_windowRegistry->registerWindow(window, entry->chatVM, entry->state.get());
    // Hiding a window, which closing does too, takes it out of the registry, but its entry with
    // the chat session stays in m_windows.
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (!visible)
            m_windowRegistry->removeWindow(window);
    });
    m_windows.push_back(std::move(entry));
    window->show();
    window->requestActivate();
    // The flag lives in the registry, not in the window, so a second window opened from the menu
    // skips the boot. It is set before the call, so a window opened during the boot would not
    // start it again.
    if (!m_windowRegistry->didBoot) {
        m_windowRegistry->didBoot = true;
        bootOnce();
    }
    return window;
}

void KivDesktopApp::bootOnce()
{
    // Arming the voice muted asks for the microphone: on Linux a check
    // that a capture device exists, which opens nothing.
    m_audioEngine->requestMicPermission();
    // Applied before the signal is connected, so restoring the stored mode does not itself count
    // as a change and write the setting back.
    m_theme->setThemeMode(theme::themeModeFrom(m_settings.stringForKey(kThemeModeKey).value_or(std::string(kDefaultThemeMode))));
    // Later changes (the title bar's theme picker) are kept across launches;
    // the stored name itself is left as the user wrote it.
    connect(m_theme.get(), &theme::Theme::modeChanged, this, &KivDesktopApp::storeThemeMode);
    // Started ahead of the brain, so the capture is already on when the brain launches.
    m_services.logCapture->start();
    m_brainHost->launch();
    m_brainStatus->start();
    m_hosts->startMonitors();
    bindAppSwitcher();
    m_hosts->fillDockHooks();
    // Posted, as is the module pass further down, so neither lengthens the boot itself; the
    // built-in apps are queued ahead of the modules.
    m_mainQueue.post([this] { registerBuiltinApps(); });
    m_hosts->startMeshWhenEnabled();
    m_hosts->fillMeshHooks();
    // The assistant's deletes and resets wait for the Agents app's own alert.
    m_agentsControl->setConfirmationAsker(
        [this](const agents::AgentActionConfirmation& request, agents::AgentsAppControl::Answer answer) {
            // The request is handed over before the Agents app is brought to the front, and
            // makeAgentsAppModel() gives that app's model the same m_agentConfirmations object,
            // which is how the alert gets its question and the answer finds its way back.
            m_agentConfirmations.ask(request, std::move(answer));
            m_appHost->activate("kiv.agents");
        },
        [this] { m_agentConfirmations.withdraw(); });
    m_mainQueue.post([this] { reloadModules(); });
    m_services.autonomy->boot();
    m_services.harnessWorker->start();
    m_hosts->bindBrainSubscriptions(*m_services.autonomy);
    addServicesShutdownHandler();
    armVoice();
}

// The registry is made before the host that refers to it. The list of installed apps moves under
// the data directory only when the options name one; the two module directories always follow the
// layout. With m_layout.data at /tmp/k, the list is then /tmp/k/kiv/installed_apps.json and the
// modules are in /tmp/k/modules.
void KivDesktopApp::makeAppHost()
{
    auto registryPaths = appkit::KivAppRegistryPaths::standard();
    if (m_options.dataDirectory)
        registryPaths.installedFile = m_layout.data + "/kiv/installed_apps.json";
    registryPaths.modulesDirectory = m_layout.data + "/modules";
    registryPaths.uninstalledDirectory = m_layout.data + "/uninstalled";
    m_devUnlock = std::make_unique<appkit::DevUnlock>(m_options.homeDirectory.value_or(base::homeDirectory()), m_settings);
    m_appRegistry = std::make_unique<appkit::KivAppRegistry>(std::move(registryPaths), notify::NotificationCenter::defaultCenter(), m_mainQueue);
    m_appHost = std::make_unique<DesktopAppHost>(DesktopAppHost::Dependencies { *m_appRegistry, m_settings, m_trace, m_scheduler },
        std::string(DesktopAppHost::kPreferredAppID));
}

void KivDesktopApp::bindAppSwitcher()
{
    // Bound first, so that the switcher already knows its app host when it is installed; the
    // shutdown handler uninstalls it.
    m_services.appSwitcher->bind(*m_appHost);
    m_services.appSwitcher->install();
}

void KivDesktopApp::registerBuiltinApps()
{
    // The qualification is needed: unqualified, the name would find this member function and not
    // the free function of the same name. The Agents app receives a function instead of a model,
    // so its view model is made only when the app asks for one.
    desktop::registerBuiltinApps({ .registry = *m_appRegistry,
        .devUnlock = *m_devUnlock,
        .appHost = *m_appHost,
        .center = notify::NotificationCenter::defaultCenter(),
        .webDesigner = m_noWebDesigner,
        .subscriptions = *m_services.subscriptions,
        .ownApps = { { "kiv.agents", std::make_shared<AgentsApp>(m_mainQueue, m_controlRegistry, m_agentsControl, [this] { return makeAgentsAppModel(); }) },
            { KivCanvas::kID, std::make_shared<KivCanvas>(*m_canvasModel, *m_theme) } } });
    registerDidOduraApp(*m_appRegistry, m_mainQueue, m_controlRegistry, m_moduleMakerTools->control());
}

// Each call makes a new view model that is not kept here, so it belongs to the caller. It reads
// m_hosts, so it may be called only after the constructor has made the service hosts.
QObject* KivDesktopApp::makeAgentsAppModel()
{
    return new AgentsAppViewModel({ .host = "127.0.0.1",
                                      .port = m_options.port,
                                      .mainQueue = m_mainQueue,
                                      .session = m_agentsFetch,
                                      .activeAgent = m_hosts->activeAgent(),
                                      .scheduler = m_scheduler,
                                      .center = notify::NotificationCenter::defaultCenter(),
                                      .settings = m_settings,
                                      .voicesDirectory = m_layout.data + "/voices" },
        m_agentConfirmations, m_options.homeDirectory.value_or(base::homeDirectory()));
}

// A module's entry takes no arguments: the registries it registers with are
// reached through their process-wide accessors, set here once.
void KivDesktopApp::makeModules()
{
    appkit::KivAppRegistry::setShared(m_appRegistry.get());
    appcontrol::KivControlRegistry::setShared(&m_controlRegistry);
    // With a loader handed in, m_modules stays null for the program's whole life; this is the case
    // the null tests on m_modules elsewhere provide for. The shared registries are set either way.
    if (m_options.services.moduleLoader)
        return;
    m_modules = std::make_unique<DesktopModules>(DesktopModules::Dependencies { .layout = m_layout,
        .registry = *m_appRegistry,
        .trace = m_trace,
        .forge = *m_moduleForge,
        .mainQueue = m_mainQueue,
        .dock = m_dockNavigation,
        .homeDirectory = m_options.homeDirectory.value_or(base::homeDirectory()),
        .now = m_options.wallClock,
        .hosts = *m_moduleHosts });
    m_services.moduleLoader = m_modules.get();
}

// The pass builds and loads modules, which may take minutes: it runs on a
// thread of its own while the window comes up.
void KivDesktopApp::reloadModules()
{
    // The thread uses members of this object, so it must be joined before they go, which
    // stopModules() does. The lambda takes no stop token, so a jthread's own stop request would
    // not shorten the pass; only the loader's stop() is there for that.
    m_modulePass = std::jthread([this] {
        auto problems = m_services.moduleLoader->reloadAll();
        // Two problems a and b are traced on one line as "reloadAll returned with 2 problems: a |
        // b", while stderr gets a line for each.
        m_trace.append("ReloadAllTrigger",
            fmt::format("reloadAll returned with {} problems: {}", problems.size(), fmt::join(problems, " | ")), DebugTrace::IfMissing::drop);
        for (const auto& problem : problems)
            std::fprintf(stderr, "ModuleLoader: %s\n", problem.c_str());
    });
}

void KivDesktopApp::waitForModulePass()
{
    // False when no pass was started or it was already joined, so this may be called repeatedly;
    // joining without the test would throw.
    if (m_modulePass.joinable())
        m_modulePass.join();
}

void KivDesktopApp::stopModules()
{
    // The loader is told to stop before the join; the other way round, the caller would wait for
    // the pass to run its full length. Both the shutdown handler and the destructor come here, so
    // the loader's stop() can be called twice.
    m_services.moduleLoader->stop();
    waitForModulePass();
}

void KivDesktopApp::addServicesShutdownHandler()
{
    // Added at the end of the boot, so it runs after the embedding server's handler. The brain is
    // only asked to shut down here; the bounded wait for it is in quit(). The module pass, in
    // contrast, is waited for without a limit.
    m_delegate->addShutdownHandler([this] {
        m_services.logCapture->stop();
        m_brainStatus->stop();
        m_brainHost->shutdown();
        m_services.autonomy->shutdown();
        m_services.harnessWorker->stop();
        m_services.appSwitcher->uninstall();
        stopModules();
    });
}

// Called on each mode change after the boot, and stores the mode under its raw name, the form that
// bootOnce() reads back through themeModeFrom().
void KivDesktopApp::storeThemeMode()
{
    (void)m_settings.setString(kThemeModeKey, theme::rawValue(m_theme->themeMode()));
}

void KivDesktopApp::quit()
{
    // The handlers run first, because they ask the brain to shut down; waiting before that would
    // use up the whole limit. Leaving the event loop later emits aboutToQuit, which finds the
    // handler list empty.
    m_delegate->applicationWillTerminate();
    // A brain that does not stop in time is reported on stderr but does not keep the program from
    // quitting.
    if (!m_brainHost->waitUntilIdle(kBrainStopLimit))
        std::fprintf(stderr, "Kiv: the brain did not stop within %lld s; quitting anyway.\n", static_cast<long long>(kBrainStopLimit.count()));
    QCoreApplication::quit();
}

// Brings the first visible window forward and opens a new one only when none is visible. The new
// window gets its own chat session and models, but the services are not booted again.
void KivDesktopApp::showMainWindowFromMenu()
{
    for (auto& entry : m_windows) {
        if (entry->window && entry->window->isVisible()) {
            entry->window->raise();
            entry->window->requestActivate();
            return;
        }
    }
    openMainWindow();
}

void KivDesktopApp::beep()
{
    QApplication::beep();
}

} // namespace kiv::desktop

#include "moc_KivDesktopApp.cpp"
