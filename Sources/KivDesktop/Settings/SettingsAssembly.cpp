/*
 * Wires the Settings page to the running program. It owns the stores, workers and poller that
 * outlive a single page, and builds page and section models on demand: the page model calls back
 * into makeSectionModel, which picks a model by id and hands it the shared services. Two observers
 * keep the agent chosen in Settings and the program's selected agent in step. The brain and the
 * mesh are looked up when a job or hook is made, so a section can be built while either is absent.
 * The destructor ends background work before the members it uses go.
 */
#include "KivDesktop/Settings/SettingsAssembly.h"

#include "KivDesktop/DesktopBuildNames.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivConfig/AppConfig.h"
#include "KivBrain/Brain.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivChat/AttachmentShrinker.h"
#include "KivChat/WorkbenchNotifications.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/TurnEventBus.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Workbench/BarCluster.h"
#include "KivDesktop/Mesh/DesktopMeshAssembly.h"
#include "KivDesktop/Settings/BrainPairingHost.h"
#include "KivDesktop/Settings/ZuraziruWiring.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDockQt/DockSettings.h"
#include "KivConfig/KeychainManager.h"
#include "KivSettings/ConfigSettings.h"
#include "KivSettings/DesktopSyncSectionModel.h"
#include "KivSettings/DevicesSectionModel.h"
#include "KivSettings/ImmuneActivitySectionModel.h"
#include "KivSettings/LiveStatusPoller.h"
#include "KivSettings/LiveStatusSectionModel.h"
#include "KivSettings/MeshInviteAcceptModel.h"
#include "KivSettings/MeshInviteShareModel.h"
#include "KivSettings/MeshSectionModel.h"
#include "KivSettings/MeshRelayEditorModel.h"
#include "KivSettings/SectionWorker.h"
#include "KivSettings/SelfHealingSectionModel.h"
#include "KivSettings/UsageSectionModel.h"
#include "KivSettings/VoiceSectionModel.h"
#include "KivSettings/WebHostingSectionModel.h"
#include "KivSettings/ZuraziruSectionModel.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivSettings/SettingsStore.h"
#include "KivSettingsCore/SectionLists.h"
#include "KivSettingsCore/SettingsAppControl.h"
#include "KivSettingsCore/WebHostingCheck.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivText/Text.h"
#include "KivUsage/ProviderBalancesService.h"
#include "KivUsage/TokenTracker.h"
#include "KivUsage/UsageStore.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivVoice/VoiceEngine.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QSysInfo>

#include <algorithm>
#include <filesystem>

namespace kiv::desktop {

namespace {

// How long a copied secret may stay on the clipboard before the timer in copySecret takes it off.
constexpr std::chrono::seconds kSecretOnClipboard { 60 };

Error storeError(const conversation::ConversationError& error)
{
    return Error { error.description() };
}

// The database with the writes its log still holds.
std::int64_t storedBytes(const std::string& databasePath)
{
    std::int64_t total = 0;
    for (const auto& path : { databasePath, databasePath + "-wal" }) {
        // A file that cannot be sized, such as a log that does not exist, adds nothing instead of
        // failing the sum. A 4096-byte database with an 8192-byte log gives 12288; without the log
        // it gives 4096.
        std::error_code error;
        auto size = std::filesystem::file_size(path, error);
        if (!error)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}

// A JSON array of each conversation's own JSON export, its turns included,
// in the store's order; one read of the store, so turns and conversations agree.
std::string everyConversationAsJson(const conversation::ConversationExport& snapshot)
{
    // Turns are grouped by conversation id in one pass and keep the snapshot's order within each
    // group. A conversation without turns gets an empty list from the lookup below and is still
    // exported.
    conversation::TurnsMap turns;
    for (const auto& turn : snapshot.turns)
        turns[turn.conversationId].push_back(turn);
    // Taken once, so every document of one export carries the same time.
    const auto exportedAt = conversation::currentTimestamp();
    std::vector<std::string> documents;
    for (const auto& stored : snapshot.conversations)
        documents.push_back(conversation::ConversationExporter::exportConversation(stored, turns[stored.id], conversation::ExportFormat::json, exportedAt));
    // The separator goes only between documents, so there is no trailing comma, and with no
    // conversations the brackets alone remain, which is still a valid JSON array.
    return fmt::format("[\n{}\n]\n", fmt::join(documents, ",\n"));
}

// <XDG config home>/autostart, beside the program's own settings folder.
std::string autostartDirectory(const base::DataLayout& layout)
{
    // The last path component is swapped, not extended: a config folder of "/x/cfg/app" gives
    // "/x/cfg/autostart".
    return base::parentDirectory(layout.config) + "/autostart";
}

} // namespace

// C++ initialises members in the order they are declared, not the order listed here.
// m_codingToolSetup takes its services from m_zuraziru, so m_zuraziru must stay declared before
// it.
SettingsAssembly::SettingsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts, const DesktopMeshAssembly& mesh,
    VoiceAssembly& voice)
    : m_core(core)
    , m_loginItem(autostartDirectory(core.layout), QCoreApplication::applicationFilePath().toStdString())
    , m_platformText({ .home = core.homeDirectory(),
          .dataDirectory = core.layout.data,
          .videosDirectory = core.videosDirectory() })
    , m_control(std::make_shared<settings::SettingsAppControl>(settings::SettingsAppControl::Dependencies {
          .settings = core.settings, .config = *core.shared->appConfig, .registry = core.controls, .loginItem = m_loginItem }))
    , m_config(std::make_unique<settings::ConfigSettings>(*core.shared->appConfig))
    , m_store(std::make_unique<settings::SettingsStore>(core.settings, std::string(defaults::UserDefaults::kStandardDomain), core.center, core.mainQueue))
    , m_zuraziru(std::make_unique<ZuraziruWiring>(core, hosts.brainHost))
    , m_codingToolSetup(std::make_unique<settings::ZuraziruSectionModel>(m_zuraziru->services()))
    , m_relay(settings::relayDefaultsChanges(core.settings, std::string(defaults::UserDefaults::kStandardDomain), core.center))
    , m_services(hosts.services)
    , m_brainHost(hosts.brainHost)
    , m_lastSelected(hosts.services.activeAgent().selectedAgentID())
    , m_voice(voice)
    , m_wallClock([&scheduler = core.scheduler, wallStart = core.options.wallClock ? core.options.wallClock() : std::chrono::system_clock::now(),
                      seamStart = core.scheduler.now()] {
        // Wall time moves with the scheduler's clock from a start taken once at construction. If
        // that start was 12:00:00 and the scheduler has since advanced 90 seconds, this returns
        // 12:01:30. A start time and scheduler given by the options therefore steer every section
        // that shows or compares times.
        return wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(scheduler.now() - seamStart);
    })
    , m_piperVoices(core.layout.data + "/voices")
    , m_worker(std::make_unique<settings::SectionWorker>())
    , m_checkSession({ .caFile = core.options.webHostingCAFile })
    , m_checks(std::make_unique<settings::SectionWorker>())
    , m_liveStatus(std::make_unique<settings::LiveStatusPoller>(core.mainQueue, hosts.brainHost.gateway().baseURLSource(),
          hosts.brainHost.gateway().portSource(), m_gatewaySession,
          core.inApp.bearer()))
    , m_proposals(std::make_unique<autonomy::research::ResearchProposalStore>(core.layout.data))
    , m_meshRelays(core.settings, KIV_MESH_RELAY_URL)
    , m_meshRuntime(mesh.runtime())
    , m_inviteVerifier(mesh.inviteVerifier())
    , m_pairingHost(core.options.pairingHost ? core.options.pairingHost : std::make_shared<BrainPairingHost>(hosts.brainHost))
    , m_meshDevices(mesh.devices())
{
    // The engine is given a bare pointer, so the destructor installs nullptr before m_store is
    // destroyed.
    settings::SettingsStore::install(core.engine, m_store.get());
    for (auto key : { dock::DockSettings::kPositionKey, dock::DockSettings::kIconSizeKey, dock::DockSettings::kAutoHideKey,
             dock::DockSettings::kMagnificationKey })
        m_dockKeys.push_back(core.settings.observeKey(key, [&mainQueue = core.mainQueue, &dock = shell.dockSettings] {
            // The dock is reloaded only on the main thread: at once when the change was made
            // there, otherwise through the queue.
            if (mainQueue.isMainThread())
                dock.reload();
            else
                mainQueue.post([&dock] { dock.reload(); });
        }));
    // The Settings key drives the selection and the selection writes the Settings key. Both
    // handlers compare before they write, so the echo stops: picking B while A is selected selects
    // B, and the resulting notice finds B already stored in Settings and returns.
    m_pickedAgent = core.settings.observeKey(settings::kActiveAgentKey, [this] { onMain([this] { selectStoredAgent(); }); });
    m_selectedAgent = core.settings.observeKey(agents::ActiveAgentState::selectedIDKey, [this] { onMain([this] { storeSelectedAgent(); }); });
    // The agent list can change after a pick was stored, so each change tries the stored pick
    // again.
    m_agentList = QObject::connect(&hosts.services.agentRegistry(), &AgentRegistryClient::agentsChanged, [this] { selectStoredAgent(); });
    // Both this hook and the model factory inside it capture this, so neither may run once the
    // assembly is destroyed.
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
    // The poller and both workers go first, while the stores, sessions and voices they were given
    // still exist. Resetting a worker waits for its running job and joins the thread, so no
    // section job runs past these lines.
    m_liveStatus.reset();
    m_checks.reset();
    m_worker.reset();
    // The connection was made without a receiver object whose destruction would end it, and its
    // lambda captures this, so it has to be cut by hand.
    QObject::disconnect(m_agentList);
    settings::SettingsStore::install(m_core.engine, nullptr);
}

QObject* SettingsAssembly::codingToolSetup() const
{
    return m_codingToolSetup.get();
}

// On the main thread the work is finished when this returns; from any other thread it is only
// queued, so a caller must not count on its effect yet.
void SettingsAssembly::onMain(std::function<void()> work)
{
    if (m_core.mainQueue.isMainThread())
        work();
    else
        m_core.mainQueue.post(std::move(work));
}

// Applies the agent stored by Settings to the live selection. With no stored pick the present
// selection is left alone.
void SettingsAssembly::selectStoredAgent()
{
    auto picked = m_core.settings.stringForKey(settings::kActiveAgentKey);
    if (!picked)
        return;
    auto& activeAgent = m_services.activeAgent();
    const auto& listed = m_services.agentRegistry().agents();
    // A pick that names no listed agent stays stored and unapplied, so it can still take effect
    // when the list changes.
    bool known = std::any_of(listed.begin(), listed.end(), [&](const Agent& agent) { return agent.id == *picked; });
    if (known && activeAgent.selectedAgentID() != *picked)
        activeAgent.setSelectedAgentID(*picked);
}

void SettingsAssembly::storeSelectedAgent()
{
    // The selection is stored before the state takes it, so the stored id is
    // the new one while the state may still hold the old.
    auto selected = m_core.settings.stringForKey(agents::ActiveAgentState::selectedIDKey).value_or("");
    // m_lastSelected starts as the selection found at construction, so a notice that repeats the
    // same id cannot overwrite a pick still waiting to be applied. With A selected and an unlisted
    // B stored by Settings, another notice for A ends here and B is kept.
    if (selected.empty() || selected == m_lastSelected)
        return;
    // Remembered before the write below, so a failed write is logged and not tried again until a
    // different agent is selected.
    m_lastSelected = selected;
    if (m_core.settings.stringForKey(settings::kActiveAgentKey) == selected)
        return;
    if (auto stored = m_core.settings.setString(settings::kActiveAgentKey, selected); !stored)
        base::KIVLog::warn("could not store the active agent for Settings: " + stored.error().message, "Settings");
}

QObject* SettingsAssembly::makeViewModel()
{
    // The page model is returned without a parent, so the caller must take ownership. Its section
    // callback captures this, so a page may not ask for sections after the assembly has gone. The
    // settings, config and scheduler it receives are the program's shared ones, so what one page
    // changes another sees.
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
        .messaging = { .settings = m_core.settings,
            .config = *m_core.shared->appConfig,
            .scheduler = m_core.scheduler,
            .home = { m_core.homeDirectory() } },
        .zuraziru = m_zuraziru->services(),
        .sectionModel = [this](const QString& id, QObject* owner) { return makeSectionModel(id, owner); } });
}

namespace {

// A relay an accepted invite names reaches the mesh only as ws or wss with a
// host on this person's networks or beyond, never this machine, link-local
// or a cloud's metadata service.
bool relayMayBeHandedOn(const std::string& url)
{
    // This must come first: the cuts by position further down count on the text starting with ws
    // or wss.
    if (!settings::isValidRelayURL(url))
        return false;
    auto trimmed = text::trimmedWhitespace(url);
    auto asHTTP = text::asciiLowercased(trimmed.substr(0, 3)) == "wss" ? "https" + trimmed.substr(3) : "http" + trimmed.substr(2);
    return ssrf::checkPeerURLForSSRF(asHTTP).has_value();
}

} // namespace

settings::MeshInviteAccept::Hook SettingsAssembly::inviteAcceptHook() const
{
    auto mesh = m_services.mesh();
    auto slot = mesh ? mesh->inviteAcceptor() : nullptr;
    // With no mesh, or a mesh without an acceptor, the hook is empty and the caller must test it
    // before use. The accept model asks for the hook through a callback, so a mesh that appears
    // later is found on the next request.
    if (!slot)
        return {};
    return [slot](const settings::InvitePreview& invite) {
        // The epoch seconds pass through a floating-point duration, which does not convert
        // implicitly to the clock's whole ticks, hence the cast. A value of 1.5 becomes 1500 ms
        // after the epoch.
        auto expiry = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(invite.expiresAtEpoch)));
        auto outcome = slot({ .nodeID = invite.nodeID,
            .label = invite.label,
            .keyAgreementPublicKeyHex = invite.keyAgreementPublicKeyHex,
            .relayEndpoints = invite.relayEndpoints,
            .expiresAt = expiry,
            .invitationID = invite.invitationID });
        // These values are positional, so their order has to match the fields of
        // InviteAcceptFlags.
        return settings::InviteAcceptFlags { outcome.trusted, outcome.metadataAppliedToPairedDevice, outcome.relayPumpRegistered };
    };
}

// Makes a new model for a known id and passes owner on as its owner. Jobs are split over two
// threads: usage, selfHealing and intelligence share m_worker, while voice, webHosting, mesh and
// meshAccept share m_checks. A long job therefore delays only the sections of its own group, and a
// new section with slow work should be placed with that in mind.
QObject* SettingsAssembly::makeSectionModel(const QString& id, QObject* owner)
{
    // The agents that exist and the one in use, as the bar picks them.
    if (id == QLatin1String("agents"))
        return new AgentPicker(m_services.agentRegistry(), owner);
    if (id == QLatin1String("usage"))
        return new settings::UsageSectionModel({ .mainQueue = m_core.mainQueue,
                                                   .scheduler = m_core.scheduler,
                                                   .worker = *m_worker,
                                                   .tokens = *m_core.shared->tokens,
                                                   .ledger = *m_core.shared->usage,
                                                   .stores = *m_core.shared->stores,
                                                   .balances = balances(),
                                                   .wallClock = m_wallClock },
            owner);
    if (id == QLatin1String("voice"))
        return new settings::VoiceSectionModel({ .mainQueue = m_core.mainQueue,
                                                   .worker = *m_checks,
                                                   .piperVoices = m_piperVoices,
                                                   .cloudVoices = m_voice.catalogue(),
                                                   .engine = m_voice.parts().engine,
                                                   .center = m_core.center },
            owner);
    if (id == QLatin1String("desktopSync"))
        return new settings::DesktopSyncSectionModel({ .mainQueue = m_core.mainQueue,
                                                         .scheduler = m_core.scheduler,
                                                         .config = *m_config,
                                                         .copySecret = [this](const QString& secret) { copySecret(secret); } },
            owner);
    if (id == QLatin1String("webHosting"))
        return new settings::WebHostingSectionModel({ .mainQueue = m_core.mainQueue,
                                                        .scheduler = m_core.scheduler,
                                                        .worker = *m_checks,
                                                        .config = *m_config,
                                                        .session = m_checkSession,
                                                        .apiHost = settings::webhosting::apiHost(m_core.settings),
                                                        .dashboardHost = settings::webhosting::dashboardHost(m_core.settings) },
            owner);
    // The poller belongs to the assembly, so pages opened one after another share it and do not
    // each start their own.
    if (id == QLatin1String("liveStatus"))
        return new settings::LiveStatusSectionModel(
            { .scheduler = m_core.scheduler, .poller = *m_liveStatus, .wallClock = m_wallClock, .listenHost = m_brainHost.gateway().listenHostSource() },
            owner);
    if (id == QLatin1String("immuneActivity"))
        return new settings::ImmuneActivitySectionModel(
            { .scheduler = m_core.scheduler, .bus = *m_core.shared->immuneBus, .wallClock = m_wallClock }, owner);
    // Jobs on m_worker use m_proposals by reference, which is why the destructor ends that worker
    // before the store goes.
    if (id == QLatin1String("selfHealing"))
        return new settings::SelfHealingSectionModel(
            { .mainQueue = m_core.mainQueue, .scheduler = m_core.scheduler, .worker = *m_worker, .store = *m_proposals, .stores = *m_core.shared->stores },
            owner);
    // The jobs are passed as a factory, not as a finished set, so each request sees the brain as
    // it is at that moment.
    if (id == QLatin1String("intelligence"))
        return new settings::IntelligenceSectionModel(
            { .mainQueue = m_core.mainQueue,
                .worker = *m_worker,
                .jobs = [this] { return intelligenceJobs(); },
                .cleared = [this] { m_core.center.post(std::string(chat::kConversationsCleared)); },
                .followHistory = [this](std::function<void()> changed) { return followStoredTurns(std::move(changed)); } },
            owner);
    if (id == QLatin1String("mesh"))
        return new settings::MeshSectionModel({ .settings = m_core.settings,
                                                  .mainQueue = m_core.mainQueue,
                                                  .worker = *m_checks,
                                                  .firewall = m_core.options.firewallProbe ? m_core.options.firewallProbe : settings::absentFirewallProbe() },
            owner);
    // The hook, the clipboard text and the camera check are callbacks, so each is looked up when
    // the model asks and not when the section is built.
    if (id == QLatin1String("meshAccept"))
        return new settings::MeshInviteAcceptModel({ .mainQueue = m_core.mainQueue,
                                                       .worker = *m_checks,
                                                       .verifier = m_inviteVerifier,
                                                       .hook = [this] { return inviteAcceptHook(); },
                                                       .wallClock = m_wallClock,
                                                       .relayAllowed = [](const std::string& url) { return relayMayBeHandedOn(url); },
                                                       .clipboardText = [] { return QGuiApplication::clipboard()->text(); },
                                                       .hasCamera = [] { return !QMediaDevices::videoInputs().isEmpty(); } },
            owner);
    if (id == QLatin1String("devices"))
        return new settings::DevicesSectionModel({ .panel = { .mainQueue = m_core.mainQueue,
                                                         .scheduler = m_core.scheduler,
                                                         .wallClock = m_wallClock,
                                                         .pairing = m_pairingHost,
                                                         .port = m_brainHost.port(),
                                                         .copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); } },
                                                     .mesh = m_meshDevices },
            owner);
    if (id == QLatin1String("meshRelays"))
        return new settings::MeshRelayEditorModel(m_meshRelays, owner);
    if (id == QLatin1String("meshInvite"))
        return new settings::MeshInviteShareModel({ .mainQueue = m_core.mainQueue,
                                                      .scheduler = m_core.scheduler,
                                                      .wallClock = m_wallClock,
                                                      .runtime = m_meshRuntime,
                                                      .relays = m_meshRelays,
                                                      .hostName = QSysInfo::machineHostName(),
                                                      .copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); } },
            owner);
    // An id that no branch knows gets no model, so the caller must be ready for null.
    return nullptr;
}

settings::IntelligenceSectionModel::Jobs SettingsAssembly::intelligenceJobs() const
{
    using settings::intelligence::HistorySummary;
    // Jobs start out empty and are filled in as their needs are met. Without a brain all stay
    // empty; with a brain but no conversation store, only memoryStats can be set.
    settings::IntelligenceSectionModel::Jobs jobs;
    const auto& brain = m_brainHost.brain();
    if (!brain)
        return jobs;
    // The job captures brain along with the bare index pointer, because the index comes from that
    // brain's services.
    if (auto* index = brain->hostedServices().memoryIndex)
        jobs.memoryStats = [brain, index] { return settings::intelligence::memoryStats(index->count(), index->categoryCounts()); };
    auto store = brain->conversationStore();
    if (!store)
        return jobs;
    // The first count that fails ends the job with the store's own description. The two counts and
    // the file size are separate reads, so a turn stored in between can show in one figure and not
    // in another.
    jobs.history = [store]() -> Expected<HistorySummary> {
        auto conversations = store->count();
        if (!conversations)
            return std::unexpected(storeError(conversations.error()));
        auto turns = store->turnCount();
        if (!turns)
            return std::unexpected(storeError(turns.error()));
        return HistorySummary { *conversations, *turns, chat::AttachmentShrinker::humanSize(storedBytes(store->paths().dbPath)) };
    };
    jobs.exportText = [store]() -> Expected<std::string> {
        auto snapshot = store->exportSnapshot();
        if (!snapshot)
            return std::unexpected(storeError(snapshot.error()));
        return everyConversationAsJson(*snapshot);
    };
    // Deleting is a write, so a failure is reported with the store's write refusal text, not the
    // general description the reads use.
    jobs.clearHistory = [store]() -> Expected<void> {
        if (auto cleared = store->deleteAll(); !cleared)
            return std::unexpected(Error { cleared.error().writeRefusal() });
        return {};
    };
    // The cut-off is the time the job runs, not the time the jobs were built, so backups made in
    // between count as older.
    jobs.olderBackupsKept = [store] { return settings::intelligence::holdsBackupsBefore(store->paths().backupsDir, time::Clock::now()); };
    return jobs;
}

// Every store the running brain opens announces its turns on the brain's
// bus, whichever surface made them.
Subscription SettingsAssembly::followStoredTurns(std::function<void()> changed)
{
    const auto& brain = m_brainHost.brain();
    auto* bus = brain ? brain->hostedServices().turnEvents : nullptr;
    // Without a brain or a turn bus the subscription is empty and changed is never called; the
    // caller has to subscribe again once a brain runs.
    if (!bus)
        return {};
    // Shared ownership lets the wakeup hold a weak pointer. A strong one would make the stream own
    // a callback that owns the stream, and neither would ever be freed.
    std::shared_ptr<conversation::TurnStream> stream = bus->subscribe();
    stream->setWakeup([weak = std::weak_ptr(stream), changed = std::move(changed), &queue = m_core.mainQueue] {
        queue.post([weak, changed] {
            // The subscription can end between the post and this call. The lock then fails and
            // changed is not called.
            auto held = weak.lock();
            if (!held)
                return;
            // What the events say is not needed, only that some arrived. Three waiting events are
            // emptied here before one call of changed, and without this they would pile up in the
            // stream.
            while (held->tryNext()) { }
            changed();
        });
    });
    // The empty callback is there for its capture: it holds the strong reference, so the stream
    // lives as long as the subscription and following stops when that is dropped.
    return Subscription([stream] { });
}

void SettingsAssembly::copySecret(const QString& secret)
{
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(secret);
    // The handle is kept in a member, and copying another secret replaces it with the handle of
    // the newer timer.
    m_clipboardClear = m_core.scheduler.schedule(kSecretOnClipboard, [secret] {
        auto* clipboard = QGuiApplication::clipboard();
        // Only the copied secret is wiped. If something else was copied within the sixty seconds,
        // the texts differ and the newer content stays.
        if (clipboard->text() == secret)
            clipboard->clear();
    });
}

usage::ProviderBalancesService& SettingsAssembly::balances()
{
    // Made on the first request and shared by later usage sections. The check takes no lock, so
    // calls must stay on one thread.
    if (!m_balances) {
        auto* keys = m_core.shared->apiKeys.get();
        // The keys are fetched through a callback whenever the service asks, so it is not tied to
        // the keys present now, while the hosts are worked out from the settings once, here. The
        // key store must outlive the service, which holds a bare pointer to it.
        m_balances = std::make_unique<usage::ProviderBalancesService>([keys] { return keys->getAllAPIKeys(); },
            usage::ProviderBalanceHosts::fromSettings(m_core.settings), std::string(), m_wallClock);
    }
    return *m_balances;
}

} // namespace kiv::desktop
