#pragma once

#include "KivDesktop/Chat/ChatAssembly.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Shell/ShellServices.h"

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QQuickWindow;

namespace kiv::desktop {

class DesktopShellModel;
class DesktopState;
class DrawerDrop;
class LaunchSplash;
class MessageSendPath;
class ModelSwitchPrompts;
class ShellController;
struct ShellActivity;

// What one main window offers the assemblies that add to every main window.
struct MainWindowParts {
    QQuickWindow& window;
    DesktopState& state;
    DesktopShellModel& shell;
    MessageSendPath& sendPath;
    DrawerDrop& drawerDrop;
};

// The main windows: each with its shell state and chat session, its shell
// model, model-switch prompts, send path, drawer drop, event hub and launch
// splash, and the window made from MainWindow.qml with the objects every
// assembly offered its views. The first one boots the program; a closed one
// is let go with everything it owns.
class MainWindows {
public:
    // `application` is what the windows' QML calls for quit, logs and the
    // bug report; `sheetControls` receive every window's sheet flags.
    MainWindows(DesktopCore& core, QObject& application, const ShellParts& shell, const HostsParts& hosts, ChatAssembly& chat,
        const ShellModulePorts& modules, SystemSheetControls& sheetControls);
    ~MainWindows();
    MainWindows(const MainWindows&) = delete;
    MainWindows& operator=(const MainWindows&) = delete;

    // Opens one more main window; only the first boots the services.
    QQuickWindow* open();
    // Brings a visible main window forward with its workbench shown, or
    // opens one.
    void showOne();
    // Made for every main window opened from now on, kept as long as the
    // window and dropped before it.
    using WindowAddition = std::function<std::unique_ptr<QObject>(const MainWindowParts&)>;
    void addToEveryWindow(WindowAddition addition);

    // Of the first main window, once it is open.
    DesktopShellModel* shellModel();
    ShellController* shellController();
    LaunchSplash* launchSplash();
    ModelSwitchPrompts* modelSwitchPrompts();
    MessageSendPath* sendPath();
    DrawerDrop* drawerDrop();
    std::shared_ptr<chat::ChatViewModel> chatSession();

private:
    struct Window;

    std::unique_ptr<ShellController> makeController(Window& window);
    void makeApplicationShortcuts();
    QQuickWindow* show(std::unique_ptr<Window> window);
    void releaseWhenClosed(QQuickWindow* window);
    void release(QQuickWindow* window);
    void appendActivity(const ShellActivity& activity);
    void boot();

    DesktopCore& m_core;
    QObject& m_application;
    ShellParts m_shell;
    HostsParts m_hosts;
    ChatAssembly& m_chat;
    ShellModulePorts m_modules;
    std::vector<WindowAddition> m_additions;
    SystemSheetControls& m_sheetControls;
    std::vector<std::unique_ptr<Window>> m_windows;
    // Quit and the workbench toggle: one owner whatever the number of windows.
    std::unique_ptr<QObject> m_applicationShortcuts;
};

} // namespace kiv::desktop
