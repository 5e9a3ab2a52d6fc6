#pragma once

#include "KivBase/Subscription.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivSettingsCore/LoginItem.h"
#include "KivSettingsCore/PlatformText.h"

#include <memory>
#include <vector>

namespace kiv::settings {
class ConfigSettings;
class SettingsAppControl;
class SettingsStore;
}

namespace kiv::desktop {

class ZuraziruWiring;

// The Settings app: its surface for the assistant over the program's one
// settings handle and configuration, the settings store its views bind
// (with every change of the settings announced on the program's centre),
// the autostart entry, the program's link opener and the texts of this system's
// places, and the app in place of its row of the built-in table. The dock
// follows its keys whoever writes them, and the agent the Agents section
// shows is the one the next message goes to.
class SettingsAssembly {
public:
    SettingsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts);
    ~SettingsAssembly();
    SettingsAssembly(const SettingsAssembly&) = delete;
    SettingsAssembly& operator=(const SettingsAssembly&) = delete;

    settings::SettingsAppControl& control() { return *m_control; }
    settings::LoginItem& loginItem() { return m_loginItem; }

private:
    // The model of one Settings page; the view takes it over.
    QObject* makeViewModel();
    // The stored pick selects the agent when the agent store lists it.
    void selectStoredAgent();
    // A selection made elsewhere becomes the stored pick.
    void storeSelectedAgent();
    void onMain(std::function<void()> work);

    DesktopCore& m_core;
    settings::LoginItem m_loginItem;
    settings::PlatformText m_platformText;
    std::shared_ptr<settings::SettingsAppControl> m_control;
    std::unique_ptr<settings::ConfigSettings> m_config;
    std::unique_ptr<settings::SettingsStore> m_store;
    std::unique_ptr<ZuraziruWiring> m_zuraziru;
    Subscription m_relay;
    std::vector<Subscription> m_dockKeys;
    ServiceHosts& m_services;
    // The selection last written back, so a repeated store of the same
    // selection leaves a pick of an unlisted agent in place.
    std::string m_lastSelected;
    Subscription m_pickedAgent;
    Subscription m_selectedAgent;
    QMetaObject::Connection m_agentList;
};

} // namespace kiv::desktop
