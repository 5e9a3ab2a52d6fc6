#include "KivDesktop/Program/KivDesktopApp.h"

#include "KivBase/Environment.h"
#include "KivBase/KIVLog.h"
#include "KivDesktop/Agents/AgentsAssembly.h"
#include "KivAvatars/AvatarsAssembly.h"
#include "KivDesktop/AppleApps/AppleAppsAssembly.h"
#include "KivDesktop/DidOdura/DidOduraAssembly.h"
#include "KivDesktop/Art/ArtAssembly.h"
#include "KivDesktop/Canvas/CanvasAssembly.h"
#include "KivChat/KeptTurnsState.h"
#include "KivDesktop/Chat/ChatAssembly.h"
#include "KivDesktop/Chats/ChatsAssembly.h"
#include "KivDesktop/Creations/CreationsAssembly.h"
#include "KivDesktop/Chrome/ChromeAssembly.h"
#include "KivDesktop/Core/GraphicsDrivers.h"
#include "KivDesktop/Core/StopSignals.h"
#include "KivDesktop/Forge/DesktopModules.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/Forging/ForgingAssembly.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/IMessageBridgeWiring.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/MemoryEditor/MemoryEditorAssembly.h"
#include "KivDesktop/Wiki/WikiAssembly.h"
#include "KivDesktop/Models/ModelsAssembly.h"
#include "KivDesktop/MusicStudio/MusicStudioAssembly.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Mesh/DesktopMeshAssembly.h"
#include "KivDesktop/Mind/MindAssembly.h"
#include "KivDesktop/Settings/SettingsAssembly.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivDesktop/Program/SingleInstance.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivDesktop/Vovuvirodi/VovuvirodiAssembly.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieAssembly.h"
#include "KivDesktop/World/WorldAssembly.h"
#include "KivDesktop/VirUrodo/ModsAssembly.h"
#include "KivDesktop/Activity/ActivityAssembly.h"
#include "KivDesktop/ModAdmin/ModAdminAssembly.h"
#include "KivDesktop/QuickNotes/QuickNotesAssembly.h"
#include "KivDesktop/Dictation/DictationAssembly.h"
#include "KivDesktop/Exercise/ExerciseAssembly.h"
#include "KivDesktop/LegacyCapsule/LegacyCapsuleAssembly.h"
#include "KivDesktop/Workbench/SystemSheetsAssembly.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivDesktop/WebDesigner/WebDesignerAssembly.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <malloc.h>

namespace kiv::desktop {

namespace {

// glibc's own starting point, kept: by default each large block freed raises
// the threshold, after which the start's big short-lived buffers (decoded
// pictures, shader binaries, files read whole) come from the main heap and
// their pages stay with the process for good. A threshold the user gave
// glibc stands.
constexpr int kLargeBlockBytes = 128 * 1024;
constexpr const char* kLargeBlockVariable = "MALLOC_MMAP_THRESHOLD_";
// The window's content is up well within this after the launch; what the
// start freed in the middle of the heap goes back then.
constexpr std::chrono::seconds kStartSettled { 30 };

} // namespace

void KivDesktopApp::prepareProcess()
{
    if (!base::environmentValue(kLargeBlockVariable) && !base::environmentValue("GLIBC_TUNABLES"))
        ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    CanvasAssembly::prepareProcess();
    // Run by the application's destructor before it closes the display.
    qAddPostRoutine(keepGraphicsDriversLoaded);
}

// Each assembly goes after those it borrows from: voice, the Mac app tools'
// ports and the forge bring the brain their tools before the hosts make the
// brain's host. The setup model comes first: the shell's delegate stops its
// embedding server at quit, unless the options brought a server of their own;
// the store's data comes before the shell too, whose banners read its
// subscriptions.
KivDesktopApp::KivDesktopApp(DesktopOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_core(m_options, *this)
{
    m_onboarding = std::make_unique<OnboardingAssembly>(m_core);
    if (!m_options.services.embeddingServer)
        m_options.services.embeddingServer = &m_onboarding->embeddingServer();
    m_virUrodo = std::make_unique<VirUrodoAssembly>(m_core);
    if (!m_options.services.subscriptions)
        m_options.services.subscriptions = &m_virUrodo->subscriptions();
    m_shell = std::make_unique<ShellAssembly>(m_core);
    auto shell = m_shell->parts();
    shell.delegate.pinForegroundAgentsWith([agent = &m_onboarding->conciergeAgent()](const std::string& model) { agent->pinForegroundPersonas(model); });
    m_voice = std::make_unique<VoiceAssembly>(m_core);
    m_appleApps = std::make_unique<AppleAppsAssembly>(m_core);
    m_forge = std::make_unique<ForgeAssembly>(m_core, shell);
    m_virUrodo->useForge(m_forge->services(), shell.devUnlock, m_forge->modules() ? &m_forge->modules()->loader() : nullptr);
    m_didOdura = std::make_unique<DidOduraAssembly>(m_core, shell, *m_forge, *m_virUrodo);
    m_forging = std::make_unique<ForgingAssembly>(m_core, shell, *m_forge, *m_virUrodo);
    if (!m_options.services.forging)
        m_options.services.forging = &m_forging->state();
    if (!m_options.services.modEval)
        m_options.services.modEval = &m_forging->evaluator();
    m_iMessage = std::make_unique<IMessageBridgeWiring>(m_core);
    m_creations = std::make_unique<CreationsAssembly>(m_core);
    if (!m_options.creations)
        m_options.creations = m_creations->webSource();
    m_art = std::make_unique<ArtAssembly>(m_core);
    m_hosts = std::make_unique<HostsAssembly>(m_core, m_shell->hostAccess(), m_shell->appRegistration(), m_forge->draftList());
    auto hosts = m_hosts->parts();
    m_iMessage->install(hosts.brainHost);
    m_onboarding->followBrain(hosts.brainHost);
    m_creations->followBrain(hosts.brainHost);
    m_voice->followAgents(hosts.services);
    m_agents = std::make_unique<AgentsAssembly>(m_core, shell, hosts);
    m_chat = std::make_unique<ChatAssembly>(m_core, hosts);
    m_chats = std::make_unique<ChatsAssembly>(m_core, hosts, m_chat->keptTurns());
    connect(&m_chat->keptTurns(), &chat::KeptTurnsState::stayAsked, this, [this] { stay(); });
    connect(&m_chat->keptTurns(), &chat::KeptTurnsState::quitAnywayAsked, this, [this] {
        if (m_quitting)
            stopAndQuit();
    });
    m_mesh = std::make_unique<DesktopMeshAssembly>(m_core, hosts, m_creations->syncImages());
    m_settings = std::make_unique<SettingsAssembly>(m_core, shell, hosts, *m_mesh, *m_voice);
    m_onboarding->useCodingToolSetup(m_settings->codingToolSetup());
    m_models = std::make_unique<ModelsAssembly>(m_core, hosts, *m_onboarding);
    m_webDesigner = std::make_unique<WebDesignerAssembly>(m_core, shell, hosts);
    m_musicStudio = std::make_unique<MusicStudioAssembly>(m_core);
    m_vovuvirodi = std::make_unique<VovuvirodiAssembly>(m_core);
    m_memoryEditor = std::make_unique<MemoryEditorAssembly>(m_core);
    m_wiki = std::make_unique<WikiAssembly>(m_core, hosts, *m_memoryEditor);
    m_mind = std::make_unique<MindAssembly>(m_core, hosts, *m_memoryEditor);
    m_world = std::make_unique<WorldAssembly>(m_core, *m_mesh);
    auto avatars = m_options.avatars;
    // Without web pages the core style keeps its still.
    avatars.webOrbs = avatars.webOrbs && m_core.webSandbox.pagesShown();
    m_avatars = std::make_unique<AvatarsAssembly>(m_voice->avatarAudio(), std::move(avatars));
    m_mods = std::make_unique<mods::ModsAssembly>(m_core, shell, *m_virUrodo);
    m_modAdmin = std::make_unique<ModAdminAssembly>(m_core, shell, *m_virUrodo);
    m_activity = std::make_unique<ActivityAssembly>(m_core, *m_mesh);
    m_dictation = std::make_unique<DictationAssembly>(m_core, m_voice->parts().speechOutput);
    m_exercise = std::make_unique<ExerciseAssembly>(m_core);
    m_legacyCapsule = std::make_unique<LegacyCapsuleAssembly>(m_core, hosts.brainHost);
    m_shell->useWebDesignerShowroom(m_webDesigner->showroom());
    m_canvas = std::make_unique<CanvasAssembly>(m_core, shell, hosts);
    m_sheets = std::make_unique<SystemSheetsAssembly>(m_core, shell, hosts);
    m_quickNotes = std::make_unique<QuickNotesAssembly>(m_core, *m_sheets);
    m_windows = std::make_unique<MainWindows>(m_core, *this, shell, hosts, *m_chat, m_forge->ports(), m_sheets->controls());
    m_chrome = std::make_unique<ChromeAssembly>(m_core, shell, hosts, *m_chat, *m_windows, [this] { quit(); });
    m_workbench = std::make_unique<WorkbenchAssembly>(m_core, shell, *m_windows, m_voice->parts(), hosts.services.activeAgent(),
        BarServices { .agents = hosts.services.agentRegistry(),
            .catalog = hosts.services.llmCatalog(),
            .bundledInstalled = [&setupBrain = m_onboarding->setupBrain()] { return setupBrain.isModelInstalled(); },
            .recording = m_voice->parts().recording });
    m_walkieTalkie = std::make_unique<WalkieTalkieAssembly>(m_core, shell, *m_chat, m_voice->parts(), hosts, m_dictation->walkieTalkieTranscription());
}

// The windows and the apps' views go first, then the assemblies in the
// reverse order of their making; the delegate's quit work runs before any of
// them goes.
KivDesktopApp::~KivDesktopApp()
{
    m_shell->parts().delegate.applicationWillTerminate();
    m_stopSignals.reset();
    m_windows.reset();
    m_shell->parts().appHost.closeViews();
    // A brain that finished starting while the program quit still waits in
    // the main queue; it is dropped (and stops) here, while the queue and the
    // bridges it reaches exist, not after them with this object's base.
    QCoreApplication::removePostedEvents(this);
}

void KivDesktopApp::launch()
{
    m_shell->parts().delegate.applicationDidFinishLaunching();
    m_chrome->startUpdater();
    m_stopSignals = std::make_unique<StopSignals>([this] { quitOnSignal(); });
    openMainWindow();
    m_instance = SingleInstance::listen(SingleInstance::socketPath(m_core.layout), [this] { m_windows->showOne(); });
    QTimer::singleShot(kStartSettled, this, [] { ::malloc_trim(0); });
}

QQuickWindow* KivDesktopApp::openMainWindow()
{
    return m_windows->open();
}

void KivDesktopApp::beep()
{
    QApplication::beep();
}

QQuickWindow* KivDesktopApp::showLogs()
{
    return m_chrome->showLogs();
}

QObject* KivDesktopApp::makeBugReport()
{
    return m_chrome->makeBugReport();
}

BrainHost& KivDesktopApp::brainHost()
{
    return m_hosts->parts().brainHost;
}

} // namespace kiv::desktop

#include "moc_KivDesktopApp.cpp"
