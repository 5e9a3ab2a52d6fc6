#pragma once

#include "KivBase/Subscription.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivNet/SafeFetch.h"
#include "KivSettingsCore/LoginItem.h"
#include "KivSettingsCore/DeviceSources.h"
#include "KivSettingsCore/MeshInviteAccept.h"
#include "KivSettingsCore/MeshRelays.h"
#include "KivSettingsCore/MeshRuntimeApi.h"
#include "KivSettingsCore/PlatformText.h"
#include "KivSettings/IntelligenceSectionModel.h"
#include "KivSettingsCore/VoiceChoices.h"

#include <memory>
#include <vector>

namespace kiv::autonomy::research {
class ResearchProposalStore;
}
namespace kiv::settings {
class ConfigSettings;
class LiveStatusPoller;
class SectionWorker;
class SettingsAppControl;
class SettingsStore;
class ZuraziruSectionModel;
}
namespace kiv::usage {
class ProviderBalancesService;
}

namespace kiv::desktop {

class DesktopMeshAssembly;
class BrainPairingHost;
class ZuraziruWiring;

// The Settings app: its surface for the assistant over the program's one
// settings handle and configuration, the settings store its views bind
// (with every change of the settings announced on the program's centre),
// the autostart entry, the program's link opener and the texts of this system's
// places, and the app in place of its row of the built-in table. The dock
// follows its keys whoever writes them, and the agent the Agents section
// shows is the one the next message goes to. The usage section reads the
// program's one ledger and token count, and the voice section sets the
// program's one speech output. The status sections read the gateway on the
// brain host's port, the program's one immune bus and research.db.
class SettingsAssembly {
public:
    SettingsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts, const DesktopMeshAssembly& mesh, VoiceAssembly& voice);
    ~SettingsAssembly();
    SettingsAssembly(const SettingsAssembly&) = delete;
    SettingsAssembly& operator=(const SettingsAssembly&) = delete;

    settings::SettingsAppControl& control() { return *m_control; }
    settings::LoginItem& loginItem() { return m_loginItem; }
    // Makes the guided Claude Code setup for views outside the Settings app.
    QObject* codingToolSetup() const;

private:
    // The model of one Settings page; the view takes it over.
    QObject* makeViewModel();
    QObject* makeSectionModel(const QString& id, QObject* owner);
    // Made when a usage section first shows, with the hosts then stored.
    usage::ProviderBalancesService& balances();
    // The Intelligence section's reads and changes over the running brain's
    // memory and conversation store; none while no brain runs.
    settings::IntelligenceSectionModel::Jobs intelligenceJobs() const;
    // Calls `changed` on the main thread after each turn the running brain stores.
    Subscription followStoredTurns(std::function<void()> changed);
    // A copied secret leaves the clipboard after a minute, unless something
    // else was copied since; this outlives the section it was copied from.
    void copySecret(const QString& secret);
    // The stored pick selects the agent when the agent store lists it.
    void selectStoredAgent();
    // A selection made elsewhere becomes the stored pick.
    void storeSelectedAgent();
    void onMain(std::function<void()> work);
    // The desktop's accept slot as it stands at the press: empty until the
    // pairing manager and the mesh runtime fill it.
    settings::MeshInviteAccept::Hook inviteAcceptHook() const;

    DesktopCore& m_core;
    settings::LoginItem m_loginItem;
    settings::PlatformText m_platformText;
    std::shared_ptr<settings::SettingsAppControl> m_control;
    std::unique_ptr<settings::ConfigSettings> m_config;
    std::unique_ptr<settings::SettingsStore> m_store;
    std::unique_ptr<ZuraziruWiring> m_zuraziru;
    std::unique_ptr<settings::ZuraziruSectionModel> m_codingToolSetup;
    Subscription m_relay;
    std::vector<Subscription> m_dockKeys;
    ServiceHosts& m_services;
    BrainHost& m_brainHost;
    // The selection last written back, so a repeated store of the same
    // selection leaves a pick of an unlisted agent in place.
    std::string m_lastSelected;
    Subscription m_pickedAgent;
    Subscription m_selectedAgent;
    QMetaObject::Connection m_agentList;
    VoiceAssembly& m_voice;
    // The time of day moved on by the program's timing seam from the
    // program's wall clock at start, so the balances' age and the devices'
    // last-seen times follow the scheduler the sections refresh by.
    std::function<std::chrono::system_clock::time_point()> m_wallClock;
    settings::PiperVoiceCatalog m_piperVoices;
    std::unique_ptr<usage::ProviderBalancesService> m_balances;
    // Ended first, in the destructor, with the checks' worker: a running read
    // finishes before what the read uses goes.
    std::unique_ptr<settings::SectionWorker> m_worker;
    // The checks against outside services, which may take a minute each.
    net::FetchSession m_checkSession;
    std::unique_ptr<settings::SectionWorker> m_checks;
    // The Live Status section's reads of the gateway on its own port.
    net::FetchSession m_gatewaySession;
    std::unique_ptr<settings::LiveStatusPoller> m_liveStatus;
    // research.db, read by the Self-Healing section on the worker and opened
    // by its first read.
    std::unique_ptr<autonomy::research::ResearchProposalStore> m_proposals;
    // The Mesh section's relay list (headed by this build's own relay, when
    // it has one) and the mesh runtime its invite card mints through.
    settings::MeshRelayPreferences m_meshRelays;
    std::shared_ptr<settings::MeshRuntimeApi> m_meshRuntime;
    std::shared_ptr<const settings::InviteVerifier> m_inviteVerifier;
    // What the Devices section lists: the brain's paired phones and the mesh.
    std::shared_ptr<settings::PairingHostApi> m_pairingHost;
    std::shared_ptr<settings::MeshDevicesApi> m_meshDevices;
    ScheduledCall m_clipboardClear;
};

} // namespace kiv::desktop
