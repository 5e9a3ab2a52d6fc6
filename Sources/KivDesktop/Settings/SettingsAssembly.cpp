#include "KivDesktop/Settings/SettingsAssembly.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivConfig/AppConfig.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Settings/ZuraziruWiring.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDockQt/DockSettings.h"
#include "KivSettings/ConfigSettings.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivSettings/SettingsStore.h"
#include "KivSettingsCore/SectionLists.h"
#include "KivSettingsCore/SettingsAppControl.h"

#include <QCoreApplication>

#include <algorithm>

namespace kiv::desktop {

namespace {

// <XDG config home>/autostart, beside the program's own settings folder.
std::string autostartDirectory(const base::DataLayout& layout)
{
    return base::parentDirectory(layout.config) + "/autostart";
}

} // namespace

SettingsAssembly::SettingsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts)
    : m_core(core)
    , m_loginItem(autostartDirectory(core.layout), QCoreApplication::applicationFilePath().toStdString())
    , m_platformText({ .home = core.homeDirectory(),
          .dataDirectory = core.layout.data,
          .videosDirectory = settings::PlatformText::userVideosDirectory(core.homeDirectory()) })
    , m_control(std::make_shared<settings::SettingsAppControl>(settings::SettingsAppControl::Dependencies {
          .settings = core.settings, .config = *core.shared->appConfig, .registry = core.controls, .loginItem = m_loginItem }))
    , m_config(std::make_unique<settings::ConfigSettings>(*core.shared->appConfig))
    , m_store(std::make_unique<settings::SettingsStore>(core.settings, std::string(defaults::UserDefaults::kStandardDomain), core.center, core.mainQueue))
    , m_zuraziru(std::make_unique<ZuraziruWiring>(core, hosts.brainHost))
    , m_relay(settings::relayDefaultsChanges(core.settings, std::string(defaults::UserDefaults::kStandardDomain), core.center))
    , m_services(hosts.services)
    , m_lastSelected(hosts.services.activeAgent().selectedAgentID())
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
    m_pickedAgent = core.settings.observeKey(settings::kActiveAgentKey, [this] { onMain([this] { selectStoredAgent(); }); });
    m_selectedAgent = core.settings.observeKey(agents::ActiveAgentState::selectedIDKey, [this] { onMain([this] { storeSelectedAgent(); }); });
    m_agentList = QObject::connect(&hosts.services.agentRegistry(), &AgentRegistryClient::agentsChanged, [this] { selectStoredAgent(); });
    core.hooks.ownApps.emplace_back("kiv.settings", [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = "kiv.settings",
                                                   .displayName = "Settings",
                                                   .icon = "gearshape.fill",
                                                   .viewSource = "qrc:/qt/qml/Kiv/Settings/SettingsAppView.qml" },
            m_core.mainQueue, m_core.controls, m_control, [this] { return makeViewModel(); });
    });
}

SettingsAssembly::~SettingsAssembly()
{
    QObject::disconnect(m_agentList);
    settings::SettingsStore::install(m_core.engine, nullptr);
}

void SettingsAssembly::onMain(std::function<void()> work)
{
    if (m_core.mainQueue.isMainThread())
        work();
    else
        m_core.mainQueue.post(std::move(work));
}

void SettingsAssembly::selectStoredAgent()
{
    auto picked = m_core.settings.stringForKey(settings::kActiveAgentKey);
    if (!picked)
        return;
    auto& activeAgent = m_services.activeAgent();
    const auto& listed = m_services.agentRegistry().agents();
    bool known = std::any_of(listed.begin(), listed.end(), [&](const Agent& agent) { return agent.id == *picked; });
    if (known && activeAgent.selectedAgentID() != *picked)
        activeAgent.setSelectedAgentID(*picked);
}

void SettingsAssembly::storeSelectedAgent()
{
    // The selection is stored before the state takes it, so the stored id is
    // the new one while the state may still hold the old.
    auto selected = m_core.settings.stringForKey(agents::ActiveAgentState::selectedIDKey).value_or("");
    if (selected.empty() || selected == m_lastSelected)
        return;
    m_lastSelected = selected;
    if (m_core.settings.stringForKey(settings::kActiveAgentKey) == selected)
        return;
    if (auto stored = m_core.settings.setString(settings::kActiveAgentKey, selected); !stored)
        base::KIVLog::warn("could not store the active agent for Settings: " + stored.error().message, "Settings");
}

QObject* SettingsAssembly::makeViewModel()
{
    return new settings::SettingsPageModel({ .config = *m_config,
        .platformText = m_platformText,
        .urlOpener = m_core.urlOpener,
        .general = { .settings = m_core.settings,
            .config = *m_core.shared->appConfig,
            .loginItem = m_loginItem,
            .urlOpener = m_core.urlOpener,
            .scheduler = m_core.scheduler,
            .mainQueue = m_core.mainQueue,
            .releaseCAFile = m_core.options.releaseCheckCAFile,
            .version = m_core.options.appVersion },
        .zuraziru = m_zuraziru->services() });
}

} // namespace kiv::desktop
