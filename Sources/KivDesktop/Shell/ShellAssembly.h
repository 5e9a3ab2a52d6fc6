#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/BrainSubscriptionHolder.h"
#include "KivDesktop/Shell/BuiltinApps.h"

#include <memory>

namespace kiv::appkit {
class DevUnlock;
class KivAppRegistry;
}
namespace kiv::dock {
class DockSettings;
}
namespace kiv::theme {
class Theme;
}

namespace kiv::desktop {

class AppSwitcher;
class AppSwitcherController;
class DesktopAppHost;
class KivAppDelegate;
class WindowRegistry;

// What the shell offers the other assemblies.
struct ShellParts {
    KivAppDelegate& delegate;
    appkit::KivAppRegistry& registry;
    appkit::DevUnlock& devUnlock;
    DesktopAppHost& appHost;
    AppSwitcher& appSwitcher;
    theme::Theme& theme;
    WindowRegistry& windows;
    dock::DockSettings& dockSettings;
    SubscribedModules& subscriptions;
};

// The shell and the dock: the launch and quit delegate, the app registry
// with the developer unlock and the app host, the keyboard app switcher,
// the theme and the dock's settings. At boot it binds the switcher and
// registers the built-in apps with the apps the other assemblies brought.
class ShellAssembly {
public:
    static constexpr std::string_view kThemeModeKey = "kiv.theme.mode";
    static constexpr std::string_view kDefaultThemeMode = "black";

    explicit ShellAssembly(DesktopCore& core);
    ~ShellAssembly();
    ShellAssembly(const ShellAssembly&) = delete;
    ShellAssembly& operator=(const ShellAssembly&) = delete;

    ShellParts parts();
    // The app host and the registry as the service hosts reach them. An app
    // whose subsystem is built takes the place of the stand-in a new brain
    // registers under its id, as it took its row's.
    AppHostAccess hostAccess();
    BrainSubscriptionHolder::RegisterApp appRegistration();
    AppSwitcherController* switcherController() const;
    // The web designer's showroom refresh, run after the built-in apps are in.
    void useWebDesignerShowroom(WebDesignerShowroom& showroom) { m_webDesigner = &showroom; }

private:
    void registerBuiltinApps();
    void followThemeMode();

    DesktopCore& m_core;
    // Handed over by the program once the web designer is made.
    WebDesignerShowroom* m_webDesigner { nullptr };
    std::unique_ptr<KivAppDelegate> m_delegate;
    std::unique_ptr<appkit::DevUnlock> m_devUnlock;
    std::unique_ptr<appkit::KivAppRegistry> m_registry;
    std::unique_ptr<DesktopAppHost> m_appHost;
    std::unique_ptr<AppSwitcherController> m_ownSwitcher;
    AppSwitcher* m_switcher { nullptr };
    std::unique_ptr<theme::Theme> m_theme;
    std::unique_ptr<WindowRegistry> m_windows;
    std::unique_ptr<dock::DockSettings> m_dockSettings;
};

} // namespace kiv::desktop
