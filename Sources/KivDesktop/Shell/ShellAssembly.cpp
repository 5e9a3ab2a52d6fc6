/*
 * Builds the shell's long-lived objects over the shared DesktopCore and ties them to the program's
 * start and quit. The constructor makes them in order of need, offers them to QML, and leaves
 * steps in the core's hooks: theme and app switcher at boot, the built-in apps after the first
 * frame, the switcher's removal at quit. Those steps capture `this`, so the assembly has to live
 * until the hooks have run. Other assemblies get references or callbacks from it, while ownership
 * stays here.
 */
#include "KivDesktop/Shell/ShellAssembly.h"

#include "KivAppKit/DevUnlock.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/Core/GraphicsDrivers.h"
#include "KivDesktop/Shell/AppSwitcherController.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Shell/BundledPngProvider.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivDesktop/Shell/WindowRegistry.h"
#include "KivDockQt/DockSettings.h"
#include "KivTheme/Theme.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QQmlContext>

#include <algorithm>

namespace kiv::desktop {

namespace {

constexpr const char* kIconResource = ":/KivAppKit_KivAppKit.bundle/kiv-mark.png";

// A user whose data folder KIV_DATA_DIR names kept the registry's files in
// the shared folder before: they are brought along once.
appkit::KivAppRegistryPaths registryPaths(const DesktopCore& core)
{
    const auto& layout = core.layout;
    appkit::KivAppRegistryPaths paths { .installedFile = layout.installedAppsFile(),
        .modulesDirectory = layout.data + "/modules",
        .uninstalledDirectory = layout.data + "/uninstalled" };
    // An installed-apps file named by an override gets nothing brought along. The registry's
    // constructor takes this function's result, so the files are adopted before the registry
    // exists.
    if (layout.earlierAppRegistry && !layout.installedAppsFileOverride)
        appkit::adoptEarlierRegistryFiles(*layout.earlierAppRegistry, paths);
    return paths;
}

// Read as the PNG it is: a reader left to find the format asks every
// image-format plugin Qt has, loading all nine before the first frame.
QImage applicationIcon()
{
    QImageReader reader(QString::fromLatin1(kIconResource), "png");
    // Naming the format is not enough: with detection on, the reader may still go on to try other
    // formats.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

ShellAssembly::ShellAssembly(DesktopCore& core)
    : m_core(core)
{
    const auto& services = core.options.services;
    core.settings.registerDefaults({ { std::string(kThemeModeKey), std::string(kDefaultThemeMode) } });
    // The embedding server is dereferenced here, and the subscriptions in parts(), so both must be
    // set in the options before the assembly is made.
    m_delegate = std::make_unique<KivAppDelegate>(KivAppDelegate::Dependencies {
        .trace = core.trace,
        .settings = core.settings,
        .desktopMode = core.desktopMode,
        .embeddingServer = *services.embeddingServer,
        .scheduler = core.scheduler,
        .icon = applicationIcon() });
    m_devUnlock = std::make_unique<appkit::DevUnlock>(core.homeDirectory(), core.settings);
    // Made before the app host, which keeps working on this registry.
    m_registry = std::make_unique<appkit::KivAppRegistry>(registryPaths(core), core.center, core.mainQueue);
    m_appHost = std::make_unique<DesktopAppHost>(DesktopAppHost::Dependencies { *m_registry, core.settings, core.trace, core.scheduler },
        std::string(DesktopAppHost::kPreferredAppID));
    // A switcher given in the options is borrowed and m_ownSwitcher stays null; otherwise the one
    // made here is owned. m_switcher points to the one in use either way.
    if (services.appSwitcher) {
        m_switcher = services.appSwitcher;
    } else {
        m_ownSwitcher = std::make_unique<AppSwitcherController>(core.scheduler);
        m_switcher = m_ownSwitcher.get();
    }
    // Glass is only the starting value: followThemeMode() puts the stored mode in its place at
    // boot.
    m_theme = std::make_unique<theme::Theme>(theme::ThemeMode::glass, nullptr);
    m_windows = std::make_unique<WindowRegistry>();
    m_dockSettings = std::make_unique<dock::DockSettings>(core.settings);
    core.engine.rootContext()->setContextProperty(QStringLiteral("dockSettings"), m_dockSettings.get());
    // The engine owns its image providers.
    core.engine.addImageProvider(QString::fromLatin1(BundledPngProvider::kName), std::make_unique<BundledPngProvider>().release());
    // With the delegate as context object the connection ends when the delegate is destroyed, so
    // the lambda cannot run on a destroyed assembly.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_delegate.get(), [this] { m_delegate->applicationWillTerminate(); });
    // The program goes on running without a window, so it ends only when a quit is asked for.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    core.hooks.windowProperties.insert({ { QStringLiteral("registry"), QVariant::fromValue<QObject*>(m_windows.get()) },
        { QStringLiteral("theme"), QVariant::fromValue<QObject*>(m_theme.get()) },
        { QStringLiteral("appHost"), QVariant::fromValue<QObject*>(m_appHost.get()) },
        { QStringLiteral("dockSettings"), QVariant::fromValue<QObject*>(m_dockSettings.get()) },
        { QStringLiteral("appSwitcher"), QVariant::fromValue<QObject*>(dynamic_cast<AppSwitcherController*>(m_switcher)) } });
    // The switcher gets its app host before it is installed, so it has something to switch from
    // its first use.
    core.hooks.bootSteps.push_back([this] {
        followThemeMode();
        m_switcher->bind(*m_appHost);
        m_switcher->install();
    });
    core.hooks.afterFirstFrame.push_back([this] {
        releaseAtlasSize();
        m_delegate->showIcon();
        registerBuiltinApps();
    });
    core.hooks.quitSteps.push_back([this] { m_switcher->uninstall(); });
}

ShellAssembly::~ShellAssembly() = default;

ShellParts ShellAssembly::parts()
{
    // The references last as long as this assembly does; holders must let go of them before it is
    // destroyed.
    return { *m_delegate, *m_registry, *m_devUnlock, *m_appHost, *m_switcher, *m_theme, *m_windows, *m_dockSettings,
        *m_core.options.services.subscriptions };
}

AppHostAccess ShellAssembly::hostAccess()
{
    // The callbacks hold plain pointers to the host and registry, so they must not be called once
    // the assembly is gone.
    auto* host = m_appHost.get();
    auto* registry = m_registry.get();
    return { [host] { return host->activeAppID(); }, [host](const std::string& id) { host->activate(id); },
        [registry](const std::string& id) { return registry->app(id) != nullptr; } };
}

BrainSubscriptionHolder::RegisterApp ShellAssembly::appRegistration()
{
    auto* registry = m_registry.get();
    // The list is held by reference, so an app added to ownApps after this call is still found.
    // When the id matches, the app passed in is dropped and the listed maker's result is
    // registered.
    return [registry, &own = m_core.hooks.ownApps](std::shared_ptr<appkit::KivApp> app) {
        auto built = std::ranges::find_if(own, [&](const auto& entry) { return entry.first == app->id(); });
        registry->registerApp(built == own.end() ? std::move(app) : built->second());
    };
}

AppSwitcherController* ShellAssembly::switcherController() const
{
    // Null when the options supplied a switcher of another type; the window property of the same
    // name is null then too.
    return dynamic_cast<AppSwitcherController*>(m_switcher);
}

// Later changes (the title bar's theme picker) are kept across launches; the
// stored name itself is left as the user wrote it.
void ShellAssembly::followThemeMode()
{
    // The mode is set before the signal is connected, so loading it does not write it back to the
    // settings.
    m_theme->setThemeMode(theme::themeModeFrom(m_core.settings.stringForKey(kThemeModeKey).value_or(std::string(kDefaultThemeMode))));
    QObject::connect(m_theme.get(), &theme::Theme::modeChanged, m_theme.get(),
        [this] { (void)m_core.settings.setString(kThemeModeKey, theme::rawValue(m_theme->themeMode())); });
}

void ShellAssembly::registerBuiltinApps()
{
    std::map<std::string, std::shared_ptr<DesktopApp>> ownApps;
    // Each maker runs here, after the first frame. Should two entries share an id, the first app
    // made is the one kept.
    for (const auto& [id, make] : m_core.hooks.ownApps)
        ownApps.emplace(id, make());
    desktop::registerBuiltinApps({ .registry = *m_registry,
        .devUnlock = *m_devUnlock,
        .appHost = *m_appHost,
        .center = m_core.center,
        .webDesigner = m_webDesigner,
        .subscriptions = parts().subscriptions,
        .ownApps = std::move(ownApps),
        .registerControls =
            [this] {
                // Passed as a callback, so the control registrations run at the point the
                // registration of built-in apps chooses.
                for (const auto& registration : m_core.hooks.controlRegistrations)
                    registration();
            },
        .trace = &m_core.trace,
        .memoryAvailable = m_core.hooks.memoryAvailable });
    // These steps run in the order they were added and find the built-in apps registered.
    for (const auto& step : m_core.hooks.afterBuiltinApps)
        step();
}

} // namespace kiv::desktop
