#pragma once

#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Core/DesktopOptions.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <string_view>

class QQuickWindow;

namespace kiv::desktop {

class AgentsAssembly;
class AppleAppsAssembly;
class BrainHost;
class CanvasAssembly;
class ChatAssembly;
class ChatsAssembly;
class ChromeAssembly;
class CreationsAssembly;
class DidOduraAssembly;
class DesktopMeshAssembly;
class ForgeAssembly;
class ForgingAssembly;
class HostsAssembly;
class IMessageBridgeWiring;
class MainWindows;
class MemoryEditorAssembly;
class WikiAssembly;
class ModelsAssembly;
class MusicStudioAssembly;
class SettingsAssembly;
class OnboardingAssembly;
class ShellAssembly;
class SingleInstance;
class StopSignals;
class SystemSheetsAssembly;
class VirUrodoAssembly;
class VoiceAssembly;
class VovuvirodiAssembly;
class ArtAssembly;
class MindAssembly;
class WorldAssembly;
class AvatarsAssembly;
class ActivityAssembly;
class ModAdminAssembly;
class QuickNotesAssembly;
class DictationAssembly;
class ExerciseAssembly;
class LegacyCapsuleAssembly;
class WalkieTalkieAssembly;
class WebDesignerAssembly;
class WorkbenchAssembly;
namespace mods {
class ModsAssembly;
}

// The desktop's composition root: it makes the shared pieces once (the
// brain's among them), then one assembly per subsystem in a fixed order,
// each over the pieces and what the assemblies before it offer; it opens the
// first main window at launch and quits. One per process, on the main
// thread, after the QApplication. A new subsystem adds its assembly, which
// registers its tools, apps, window objects and boot and quit steps in the
// core's hooks, and one line in the constructor.
class KivDesktopApp : public QObject {
    Q_OBJECT

public:
    // The brain's own stop ends within the same limit.
    static constexpr std::chrono::seconds kBrainStopLimit = autonomy::ShutdownCoordinator::kShutdownTimeout;
    // How long a quit shows that chat turns wait for the next start.
    static constexpr std::chrono::milliseconds kKeptTurnsNoticeShown { 3000 };

    // What the process needs before its application object exists.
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
    // event loop. Asked by the person (Ctrl+Q, the menu): with chat turns
    // that would be lost it waits for their answer, Stay or Quit anyway.
    Q_INVOKABLE void quit();
    // Asked by SIGINT or SIGTERM (a logout): nobody is there to answer, so
    // the quit's word shows for a moment and the quit goes on.
    void quitOnSignal();
    Q_INVOKABLE void beep();
    // Opens the "kiv.logs" window, or brings it forward.
    Q_INVOKABLE QQuickWindow* showLogs();
    // A fresh bug report for the sheet; the caller owns it.
    Q_INVOKABLE QObject* makeBugReport();

    // The program's one brain host, which the program's entry waits for.
    BrainHost& brainHost();
    // The shared pieces and the assemblies, for the program's tests.
    DesktopCore& core() { return m_core; }
    ShellAssembly& shell() { return *m_shell; }
    VoiceAssembly& voice() { return *m_voice; }
    ForgeAssembly& forge() { return *m_forge; }
    DidOduraAssembly& didOdura() { return *m_didOdura; }
    VirUrodoAssembly& virUrodo() { return *m_virUrodo; }
    ForgingAssembly& forging() { return *m_forging; }
    HostsAssembly& hosts() { return *m_hosts; }
    IMessageBridgeWiring& iMessage() { return *m_iMessage; }
    AgentsAssembly& agents() { return *m_agents; }
    AppleAppsAssembly& appleApps() { return *m_appleApps; }
    ChatAssembly& chat() { return *m_chat; }
    ChatsAssembly& chats() { return *m_chats; }
    CanvasAssembly& canvas() { return *m_canvas; }
    MainWindows& windows() { return *m_windows; }
    ChromeAssembly& chrome() { return *m_chrome; }
    WorkbenchAssembly& workbench() { return *m_workbench; }
    WalkieTalkieAssembly& walkieTalkie() { return *m_walkieTalkie; }
    SystemSheetsAssembly& systemSheets() { return *m_sheets; }
    DesktopMeshAssembly& mesh() { return *m_mesh; }
    SettingsAssembly& settingsApp() { return *m_settings; }
    OnboardingAssembly& onboarding() { return *m_onboarding; }
    ModelsAssembly& models() { return *m_models; }
    WebDesignerAssembly& webDesigner() { return *m_webDesigner; }
    CreationsAssembly& creations() { return *m_creations; }
    MemoryEditorAssembly& memoryEditor() { return *m_memoryEditor; }
    WikiAssembly& wiki() { return *m_wiki; }
    MindAssembly& mind() { return *m_mind; }
    mods::ModsAssembly& mods() { return *m_mods; }
    ArtAssembly& art() { return *m_art; }

private:
    enum class QuitAskedBy { person, signal };
    void quitAsked(QuitAskedBy by);
    void stopAndQuit();
    void stay();

    DesktopOptions m_options;
    bool m_quitting { false };
    bool m_stopping { false };
    DesktopCore m_core;
    std::unique_ptr<OnboardingAssembly> m_onboarding;
    std::unique_ptr<VirUrodoAssembly> m_virUrodo;
    std::unique_ptr<ShellAssembly> m_shell;
    std::unique_ptr<VoiceAssembly> m_voice;
    std::unique_ptr<AppleAppsAssembly> m_appleApps;
    std::unique_ptr<ForgeAssembly> m_forge;
    std::unique_ptr<DidOduraAssembly> m_didOdura;
    std::unique_ptr<ForgingAssembly> m_forging;
    std::unique_ptr<CreationsAssembly> m_creations;
    std::unique_ptr<ArtAssembly> m_art;
    std::unique_ptr<HostsAssembly> m_hosts;
    // Made before the hosts, whose brain takes its reply handler; goes first.
    std::unique_ptr<IMessageBridgeWiring> m_iMessage;
    std::unique_ptr<AgentsAssembly> m_agents;
    std::unique_ptr<ChatAssembly> m_chat;
    std::unique_ptr<ChatsAssembly> m_chats;
    std::unique_ptr<CanvasAssembly> m_canvas;
    std::unique_ptr<SystemSheetsAssembly> m_sheets;
    std::unique_ptr<MainWindows> m_windows;
    std::unique_ptr<ChromeAssembly> m_chrome;
    std::unique_ptr<WorkbenchAssembly> m_workbench;
    std::unique_ptr<WalkieTalkieAssembly> m_walkieTalkie;
    std::unique_ptr<DesktopMeshAssembly> m_mesh;
    std::unique_ptr<SettingsAssembly> m_settings;
    std::unique_ptr<ModelsAssembly> m_models;
    std::unique_ptr<WebDesignerAssembly> m_webDesigner;
    std::unique_ptr<MusicStudioAssembly> m_musicStudio;
    std::unique_ptr<VovuvirodiAssembly> m_vovuvirodi;
    std::unique_ptr<MemoryEditorAssembly> m_memoryEditor;
    std::unique_ptr<WikiAssembly> m_wiki;
    std::unique_ptr<MindAssembly> m_mind;
    std::unique_ptr<WorldAssembly> m_world;
    std::unique_ptr<AvatarsAssembly> m_avatars;
    std::unique_ptr<mods::ModsAssembly> m_mods;
    std::unique_ptr<ModAdminAssembly> m_modAdmin;
    std::unique_ptr<ActivityAssembly> m_activity;
    std::unique_ptr<QuickNotesAssembly> m_quickNotes;
    std::unique_ptr<DictationAssembly> m_dictation;
    std::unique_ptr<ExerciseAssembly> m_exercise;
    std::unique_ptr<LegacyCapsuleAssembly> m_legacyCapsule;
    std::unique_ptr<StopSignals> m_stopSignals;
    // Last: a second start's request never reaches windows already gone.
    std::unique_ptr<SingleInstance> m_instance;
};

} // namespace kiv::desktop
