#include "KivDesktop/Settings/SettingsAssembly.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivConfig/AppConfig.h"
#include "KivDesktop/Settings/SettingsApp.h"
#include "KivDockQt/DockSettings.h"
#include "KivSettings/ConfigSettings.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivSettings/SettingsStore.h"
#include "KivSettingsCore/SettingsAppControl.h"

#include <QCoreApplication>

namespace kiv::desktop {

namespace {

// <XDG config home>/autostart, beside the program's own settings folder.
std::string autostartDirectory(const base::DataLayout& layout)
{
    return base::parentDirectory(layout.config) + "/autostart";
}

} // namespace

SettingsAssembly::SettingsAssembly(DesktopCore& core, const ShellParts& shell)
    : m_core(core)
    , m_loginItem(autostartDirectory(core.layout), QCoreApplication::applicationFilePath().toStdString())
    , m_platformText({ .home = core.homeDirectory(),
          .dataDirectory = core.layout.data,
          .videosDirectory = settings::PlatformText::userVideosDirectory(core.homeDirectory()) })
    , m_control(std::make_shared<settings::SettingsAppControl>(settings::SettingsAppControl::Dependencies {
          .settings = core.settings, .config = *core.shared->appConfig, .registry = core.controls, .loginItem = m_loginItem }))
    , m_config(std::make_unique<settings::ConfigSettings>(*core.shared->appConfig))
    , m_store(std::make_unique<settings::SettingsStore>(core.settings, std::string(defaults::UserDefaults::kStandardDomain), core.center, core.mainQueue))
    , m_relay(settings::relayDefaultsChanges(core.settings, std::string(defaults::UserDefaults::kStandardDomain), core.center))
{
    settings::SettingsStore::install(core.engine, m_store.get());
    for (auto key : { dock::DockSettings::kPositionKey, dock::DockSettings::kIconSizeKey, dock::DockSettings::kAutoHideKey,
             dock::DockSettings::kMagnificationKey })
        m_dockKeys.push_back(core.settings.observeKey(key, [&mainQueue = core.mainQueue, &dock = shell.dockSettings] {
            if (mainQueue.isMainThread())
                dock.reload();
            else
                mainQueue.post([&dock] { dock.reload(); });
        }));
    core.hooks.ownApps.emplace_back("kiv.settings",
        [this] { return std::make_shared<SettingsApp>(m_core.mainQueue, m_core.controls, m_control, [this] { return makeViewModel(); }); });
}

SettingsAssembly::~SettingsAssembly()
{
    settings::SettingsStore::install(m_core.engine, nullptr);
}

QObject* SettingsAssembly::makeViewModel()
{
    return new settings::SettingsPageModel({ .config = *m_config, .platformText = m_platformText, .urlOpener = m_urlOpener });
}

} // namespace kiv::desktop
