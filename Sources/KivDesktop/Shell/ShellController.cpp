/*
 * Turns named triggers into changes of one window's shell: its drawer, sheets, app in front, chat
 * and activity list. Notifications, delivered on the main queue, and Qt change signals of watched
 * values both end in dispatch(), which finds the handler in table(). Handlers change the window's
 * state at once or post work with later(), which drops it if the controller has gone. Some
 * handlers set a flag whose change signal comes back as another trigger, where the rest of the
 * work is done. appear() starts the listening and disappear() ends it.
 */
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/ShellController.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Uuid.h"
#include "KivCanvas/CanvasStore.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivChat/WorkbenchNotifications.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/ShellServices.h"
#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QJsonDocument>
#include <QMetaMethod>

#include <fmt/format.h>

#include <algorithm>

namespace kiv::desktop {
namespace {

constexpr std::string_view kEmDashSpaced = " \u2014 ";
constexpr const char* kTruncationMarker = "\u2026(truncated; head omitted)\u2026";
constexpr const char* kUnnamedCanvasModule = "Canvas Module";

std::string textOr(const nlohmann::json& userInfo, std::string_view key, std::string_view fallback)
{
    return json::stringIfPresent(userInfo, key).value_or(std::string(fallback));
}

// The posters write "targetAppID"; a reader takes either spelling.
std::optional<std::string> targetAppID(const nlohmann::json& userInfo)
{
    if (auto id = json::stringIfPresent(userInfo, forgenotices::kTargetAppIDKey))
        return id;
    return json::stringIfPresent(userInfo, forgenotices::kTargetAppIdKey);
}

QVariantMap toVariantMap(const nlohmann::json& userInfo)
{
    // Goes through JSON text to reach Qt's types. Info that cannot be written as text gives an
    // empty map, so a listener still learns of the trigger.
    auto text = json::checkedDump(userInfo);
    if (!text)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(*text)).toVariant().toMap();
}

// Value-change triggers: the watched value's path.
constexpr const char* kActiveApp = "appHost.activeAppID";
// The prefixes carry meaning: appear() takes names starting with "appHost." or "workbench" for
// watched values and adds no notification observer for them. A new watched value needs such a
// name, an entry in table() and a line in watchValues().
constexpr const char* kLaunchpadShown = "workbench.showLaunchpad";
constexpr const char* kModulesShown = "workbench.showModules";
constexpr const char* kNotesShown = "workbench.showNotesSheet";
constexpr const char* kChatHistoryShown = "workbench.showChatHistorySheet";
constexpr const char* kSuppressDrawer = "workbenchBridge.suppressDrawerAutoOpen";

} // namespace

std::string installCompletedMessage(const nlohmann::json& userInfo)
{
    // A draft "Clock" for "app.clock" gives "module installed: Clock (app.clock)"; with neither
    // known it reads "module installed: module (?)".
    return fmt::format("module installed: {} ({})", textOr(userInfo, "draftName", "module"), targetAppID(userInfo).value_or("?"));
}

std::string installFailedMessage(const nlohmann::json& userInfo)
{
    auto message = fmt::format("module install failed: {}{}{}", textOr(userInfo, "draftName", "module"), kEmDashSpaced,
        textOr(userInfo, "errorTitle", "install failed"));
    auto summary = textOr(userInfo, "errorSummary", "");
    // The cut counts characters, not bytes, so it does not split a multi-byte one. An empty
    // summary leaves out the colon as well.
    if (!summary.empty())
        message += ": " + text::characterPrefix(summary, ShellController::kSummaryCharacters);
    return message;
}

std::string repairPrompt(const nlohmann::json& userInfo)
{
    auto draftName = textOr(userInfo, "draftName", "the module");
    auto draftID = textOr(userInfo, "draftId", "");
    auto title = textOr(userInfo, "errorTitle", "Install failed");
    auto summary = textOr(userInfo, "errorSummary", "");
    auto fullText = textOr(userInfo, "errorFullText", "");

    // Output of exactly the limit goes in whole. Longer output keeps its end, under a marker line
    // that says the start is gone.
    auto output = text::characterCount(fullText) <= ShellController::kBuildOutputCharacters
        ? fullText
        : fmt::format("{}\n{}", kTruncationMarker, text::characterSuffix(fullText, ShellController::kBuildOutputCharacters));
    // With a draft id "d1" for "app.clock" this reads: draft id `d1` (app.clock). Without an id
    // the prompt points to the active draft.
    auto draft = draftID.empty() ? std::string("the active Vaz Evuvi draft")
                                 : fmt::format("draft id `{}` ({})", draftID, targetAppID(userInfo).value_or(""));
    // "Install failed" with the summary "missing brace" gives "Install failed — missing brace";
    // without a summary the title stands alone.
    auto heading = summary.empty() ? title : fmt::format("{}{}{}", title, kEmDashSpaced, summary);
    return fmt::format("Vaz Evuvi failed to install \"{}\"{}{}.\n\n{}\n\nBuild output:\n\n```\n{}\n```\n\n"
                       "Please diagnose, then use the forge_* tools to fix the source files. The draft is already active, so "
                       "`forge_file_list` / `forge_file_read` / `forge_file_write` operate on it without re-selecting. After "
                       "patching, call `forge_publish` followed by `forge_install` (with the new manifest path from publish) and "
                       "report the result.",
        draftName, kEmDashSpaced, draft, heading, output);
}

std::string canvasModuleName(std::string_view title)
{
    auto name = text::trimmedWhitespace(title);
    // The title is trimmed first, so "  Untitled " and a title of blanks both get the fallback
    // name.
    return name.empty() || name == "Untitled" ? std::string(kUnnamedCanvasModule) : name;
}

const std::map<std::string, ShellController::Handler, std::less<>>& ShellController::table()
{
    // Built once, at the first call, and shared by all controllers, which is why it holds member
    // pointers rather than bound objects. For a notification an entry here is enough, since
    // appear() walks these names.
    static const std::map<std::string, Handler, std::less<>> handlers {
        { kActiveApp, &ShellController::onActiveAppChanged },
        { appkit::KivAppRegistry::kInstalledAppsDidChange, &ShellController::onInstalledAppsChanged },
        { forgenotices::kStarted, &ShellController::onForgeStarted },
        { forgenotices::kCompleted, &ShellController::onForgeCompleted },
        { forgenotices::kModReload, &ShellController::onModReload },
        { forgenotices::kModOpen, &ShellController::onModOpen },
        { forgenotices::kModEval, &ShellController::onModEval },
        { appkit::KivAppRegistry::kOpenModulesRequested, &ShellController::onOpenModulesRequested },
        { "kiv.system.launchpad.open", &ShellController::onOpenLaunchpad },
        { "kiv.system.launchpad.close", &ShellController::onCloseLaunchpad },
        { "kiv.system.modules.open", &ShellController::onOpenModules },
        { "kiv.system.modules.close", &ShellController::onCloseModules },
        { "kiv.system.quicknotes.open", &ShellController::onOpenQuickNotes },
        { "kiv.system.quicknotes.close", &ShellController::onCloseQuickNotes },
        { kLaunchpadShown, &ShellController::onLaunchpadShown },
        { kModulesShown, &ShellController::onModulesShown },
        { kNotesShown, &ShellController::onNotesShown },
        { kChatHistoryShown, &ShellController::onChatHistoryShown },
        { kOpenSession, &ShellController::onOpenSession },
        { kNewChat, &ShellController::onNewChat },
        { std::string(chat::kConversationsCleared), &ShellController::onConversationsCleared },
        { kSuppressDrawer, &ShellController::onSuppressDrawerAutoOpen },
        { std::string(canvas::CanvasStore::didWriteContentNotification), &ShellController::onCanvasWrite },
        { kCanvasSave, &ShellController::onCanvasSave },
        { forgenotices::kInstallCompleted, &ShellController::onInstallCompleted },
        { forgenotices::kInstallFailed, &ShellController::onInstallFailed },
        { forgenotices::kAskVelloFix, &ShellController::onAskVelloFix },
        { forgenotices::kMakeModule, &ShellController::onMakeModule },
    };
    return handlers;
}

const std::vector<std::string>& ShellController::triggers()
{
    // Taken from the table, so the two cannot drift apart; the map gives the names in sorted
    // order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& [name, handler] : table())
            all.push_back(name);
        return all;
    }();
    return names;
}

ShellController::ShellController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

ShellController::~ShellController() = default;

void ShellController::appear()
{
    // A second call without disappear() between would add each observer twice, and each
    // notification would be handled twice.
    if (m_appeared)
        return;
    m_appeared = true;
    // The start of the grace period that onInstalledAppsChanged() measures; each new appearance
    // starts it afresh.
    m_appLaunchedAt = m_deps.scheduler.now();
    for (const auto& name : triggers()) {
        // Watched values are connected below.
        if (name.starts_with("appHost.") || name.starts_with("workbench"))
            continue;
        // Deliveries pass through the main queue and may arrive after the controller is destroyed;
        // the guarded pointer is null by then.
        QPointer<ShellController> self(this);
        m_observers.push_back(m_deps.center.addObserver(
            name,
            [self](const notify::Notification& notification) {
                if (self)
                    self->dispatch(notification.name, notification.userInfo);
            },
            m_deps.mainQueue));
    }
    watchValues();
    // The slot's callback does not depend on this controller, only on the host, which it guards,
    // and on the main queue, which has to outlive it. Opening is posted, so it does not happen
    // inside the caller's own call.
    QPointer<DesktopAppHost> host(&m_deps.appHost);
    m_deps.fillOpenAppSlot([host, queue = &m_deps.mainQueue](const std::string& id) {
        queue->post([host, id] {
            if (host)
                host->open(QString::fromStdString(id));
        });
    });
    QPointer<ShellController> self(this);
    m_arrivalWatch = m_deps.subscriptions.observeArrivals([self] {
        if (self)
            self->resolveArrivals();
    });
    // Arrivals already there get their banners now. The watch is set up first, so one that comes
    // in between is not missed.
    resolveArrivals();
}

void ShellController::disappear()
{
    m_observers.clear();
    // The connections would otherwise last as long as the controller, and the next appear() would
    // add a second set.
    for (auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_arrivalWatch.reset();
    // Lets appear() start over; work already posted with later() still runs.
    m_appeared = false;
}

void ShellController::watchValues()
{
    // A change signal brings no info, so the handlers of watched values read the current value
    // from its owner. With `this` as context, the connections end with the controller.
    auto watch = [this](auto* sender, auto signal, const char* trigger) {
        m_connections.push_back(connect(sender, signal, this, [this, trigger] { dispatch(trigger, nlohmann::json::object()); }));
    };
    watch(&m_deps.appHost, &DesktopAppHost::activeAppChanged, kActiveApp);
    watch(&m_deps.state, &DesktopState::showLaunchpadChanged, kLaunchpadShown);
    watch(&m_deps.state, &DesktopState::showModulesChanged, kModulesShown);
    watch(&m_deps.state, &DesktopState::showNotesSheetChanged, kNotesShown);
    watch(&m_deps.state, &DesktopState::showChatHistorySheetChanged, kChatHistoryShown);
    watch(&m_deps.bridge, &chat::WorkbenchChatBridge::suppressDrawerAutoOpenChanged, kSuppressDrawer);
}

void ShellController::dispatch(const std::string& trigger, const nlohmann::json& userInfo)
{
    auto found = table().find(trigger);
    if (found == table().end())
        return;
    // Handlers look up keys without checking the type, so a null or other non-object info becomes
    // an empty object first.
    const auto& info = userInfo.is_object() ? userInfo : nlohmann::json::object();
    (this->*(found->second))(info);
    // A canvas write carries the whole page; it is copied only for a listener.
    if (isSignalConnected(QMetaMethod::fromSignal(&ShellController::handled)))
        Q_EMIT handled(QString::fromStdString(trigger), toVariantMap(info));
}

void ShellController::later(std::function<void()> work)
{
    // Callers capture a plain `this` in their work; this guard is what keeps that work from
    // running on a destroyed controller.
    QPointer<ShellController> self(this);
    m_deps.mainQueue.post([self, work = std::move(work)] {
        if (self)
            work();
    });
}

void ShellController::activate(std::string id)
{
    // Posted, so the signals of the activation do not run inside the notification or signal being
    // handled.
    later([this, id = std::move(id)] { m_deps.appHost.activate(id, DesktopAppHost::HistoryPush::on); });
}

void ShellController::trace(const std::string& message) const
{
    m_deps.shell.bootGateDbg(QString::fromStdString(message));
}

void ShellController::openDrawer()
{
    // A remembered height of 320 opens at 320, or at the maximum if that is lower. Suppression is
    // not looked at here; that is up to the caller.
    double target = m_deps.state.lastOpenHeight() > 0 ? m_deps.state.lastOpenHeight() : kDefaultDrawerHeight;
    m_deps.state.setDrawerHeight(std::min(target, m_deps.shell.maxDrawerHeight()));
}

void ShellController::collapseDrawerForOverlay()
{
    double height = m_deps.state.drawerHeight();
    // A closed drawer returns early to keep the remembered height: closing from 320 stores 320,
    // and a second overlay must not replace it with 0.
    if (height <= 0)
        return;
    m_deps.state.setLastOpenHeight(height);
    m_deps.state.setDrawerHeight(0);
}

void ShellController::onActiveAppChanged(const nlohmann::json&)
{
    const auto& id = m_deps.appHost.activeAppID();
    // Remembers an app that came forward while not installed, so onInstalledAppsChanged() can tell
    // it from one uninstalled while in front.
    m_frontWithoutTile = id && !m_deps.registry.isInstalled(*id) ? id : std::nullopt;
    // With no app in front the comparison is false, so neither the canvas nor the chats case
    // applies.
    bool canvasInFront = id == kCanvasAppID;
    // Full screen ends as soon as another app than the canvas is in front.
    if (!canvasInFront && m_deps.canvas.isFullScreen.get())
        m_deps.canvas.isFullScreen.set(false);
    // Set the first time the canvas comes to the front and left on from then.
    if (canvasInFront && !m_deps.settings.boolForKey(kFireworksKey))
        (void)m_deps.settings.setBool(kFireworksKey, true);
    bool chats = id == kChatsAppID;
    // With chats in front this turns suppression on, and its change signal closes the drawer
    // through onSuppressDrawerAutoOpen(). The test leaves an unchanged value alone.
    if (m_deps.bridge.suppressDrawerAutoOpen() != chats)
        m_deps.bridge.setSuppressDrawerAutoOpen(chats);
    if (m_deps.bridge.hideHarnessActivityStrip() != chats)
        m_deps.bridge.setHideHarnessActivityStrip(chats);
}

void ShellController::onInstalledAppsChanged(const nlohmann::json& userInfo)
{
    // The app host is refreshed only when the app in front is gone: a
    // refresh puts the canvas in front without deactivating the app there.
    // An app brought forward without a dock tile (the module maker, from the
    // bar) stays while modules come and go.
    later([this] {
        m_deps.shell.refreshDockApps();
        const auto& active = m_deps.appHost.activeAppID();
        // Gone means no app in front, one the registry does not know, or one not installed now
        // that did not come forward that way. An app that was installed when it came forward and
        // has since been removed falls under the last case.
        bool gone = !active || !m_deps.registry.app(*active) || (!m_deps.registry.isInstalled(*active) && m_frontWithoutTile != active);
        if (gone)
            m_deps.appHost.refresh();
    });
    auto id = json::stringIfPresent(userInfo, appkit::KivAppRegistry::kNewlyInstalledIDKey);
    // A change that names no new app ends here, with only the dock refresh posted.
    if (!id)
        return;
    m_deps.shell.setRecentlyInstalledID(QString::fromStdString(*id));
    // The id is compared before clearing, so a timer of an earlier install cannot end the
    // highlight of a later one.
    m_pulseClear = m_deps.scheduler.schedule(kInstallPulse, [this, id = *id] {
        if (m_deps.shell.recentlyInstalledID().toStdString() == id)
            m_deps.shell.setRecentlyInstalledID({});
    });
    double elapsed = std::chrono::duration<double>(m_deps.scheduler.now() - m_appLaunchedAt).count();
    trace(fmt::format("installedAppsDidChange auto-launch id={} elapsed={:.2f}s", *id, elapsed));
    // Installs reported early in the window's life are highlighted but not brought forward. An
    // elapsed time equal to the grace period still counts as early.
    if (elapsed <= std::chrono::duration<double>(kAutoLaunchGrace).count()) {
        trace(fmt::format("installedAppsDidChange skipped (elapsed={:.2f}s < {:.0f}s grace)", elapsed,
            std::chrono::duration<double>(kAutoLaunchGrace).count()));
        return;
    }
    // Each pending launch has its own key, so a second install within the delay does not replace
    // the first one's timer.
    auto key = m_nextAutoLaunch++;
    m_autoLaunches.emplace(key, m_deps.scheduler.schedule(kAutoLaunchDelay, [this, key, id = *id] {
        trace("installedAppsDidChange dispatching setActiveApp id=" + id);
        m_deps.appHost.activate(id, DesktopAppHost::HistoryPush::on);
        m_deps.center.post(forgenotices::kSurfaced, nlohmann::json { { "appId", id } });
        // Erasing is posted because it destroys the timer's handle, which must not happen while
        // that timer's own callback is still running.
        later([this, key] { m_autoLaunches.erase(key); });
    }));
}

void ShellController::onForgeStarted(const nlohmann::json& userInfo)
{
    auto intent = textOr(userInfo, "intent", "Building\u2026");
    bool overlay = json::booleanIfPresent(userInfo, "overlay").value_or(false);
    trace(fmt::format("[STORM-DIAG] forge.started observer fired \u2014 intent={} overlay={}", intent, overlay ? "true" : "false"));
    // The forging state is filled before the surface is switched on, so the surface finds the
    // intent there.
    m_deps.forging.start(intent, overlay);
    m_deps.shell.setOnForgeSurface(true);
    trace("[STORM-DIAG] onForgeSurface=true, ForgingState.phase=" + m_deps.forging.phase());
}

void ShellController::onForgeCompleted(const nlohmann::json& userInfo)
{
    // A completion that names no target leaves the surface up.
    if (auto target = targetAppID(userInfo); target && !target->empty())
        m_deps.shell.setOnForgeSurface(false);
}

void ShellController::onModReload(const nlohmann::json& userInfo)
{
    auto id = json::stringIfPresent(userInfo, "appId");
    // The id is tested first because two empty optionals compare equal, and a notice without an id
    // would then match having no app in front. The surface below closes whether or not the module
    // was reloaded.
    if (id && id == m_deps.appHost.activeAppID())
        m_deps.shell.reloadModuleInFront();
    m_deps.shell.setOnForgeSurface(false);
}

void ShellController::onModOpen(const nlohmann::json& userInfo)
{
    auto id = json::stringIfPresent(userInfo, "appId");
    // Without an id there is nothing to open, and the forge surface stays as it is.
    if (!id || id->empty())
        return;
    m_deps.shell.setOnForgeSurface(false);
    activate(*id);
}

void ShellController::onModEval(const nlohmann::json& userInfo)
{
    // A missing script or request id is passed on as an empty string, so the bridge is called
    // either way.
    m_deps.evalBridge.evaluate(textOr(userInfo, "js", ""), textOr(userInfo, "requestId", ""));
}

void ShellController::onOpenModulesRequested(const nlohmann::json&)
{
    // The launchpad is closed first so the two sheets are not up together.
    m_deps.state.setShowLaunchpad(false);
    m_deps.state.setShowModules(true);
}

// These six only set a flag. The sheet controls and the drawer follow from its change signal, so a
// flag changed elsewhere takes the same path.
void ShellController::onOpenLaunchpad(const nlohmann::json&) { m_deps.state.setShowLaunchpad(true); }
void ShellController::onCloseLaunchpad(const nlohmann::json&) { m_deps.state.setShowLaunchpad(false); }
void ShellController::onOpenModules(const nlohmann::json&) { m_deps.state.setShowModules(true); }
void ShellController::onCloseModules(const nlohmann::json&) { m_deps.state.setShowModules(false); }
void ShellController::onOpenQuickNotes(const nlohmann::json&) { m_deps.state.setShowNotesSheet(true); }
void ShellController::onCloseQuickNotes(const nlohmann::json&) { m_deps.state.setShowNotesSheet(false); }

void ShellController::onLaunchpadShown(const nlohmann::json&)
{
    // Runs on opening and closing alike, so the sheet's control follows both; the drawer gives way
    // only on opening and is not reopened afterwards.
    m_deps.sheetControls.setVisible(SystemSheet::launchpad, m_deps.state.showLaunchpad());
    if (m_deps.state.showLaunchpad())
        collapseDrawerForOverlay();
}

void ShellController::onModulesShown(const nlohmann::json&)
{
    m_deps.sheetControls.setVisible(SystemSheet::modules, m_deps.state.showModules());
    if (m_deps.state.showModules())
        collapseDrawerForOverlay();
}

void ShellController::onNotesShown(const nlohmann::json&)
{
    m_deps.sheetControls.setVisible(SystemSheet::quickNotes, m_deps.state.showNotesSheet());
    if (m_deps.state.showNotesSheet())
        collapseDrawerForOverlay();
}

void ShellController::onChatHistoryShown(const nlohmann::json&)
{
    // Unlike the other three, this sheet has no flag among the sheet controls, so only the drawer
    // is dealt with.
    if (m_deps.state.showChatHistorySheet())
        collapseDrawerForOverlay();
}

void ShellController::onOpenSession(const nlohmann::json& userInfo)
{
    auto text = json::stringIfPresent(userInfo, "conversationId");
    auto conversation = text ? Uuid::parse(*text) : std::nullopt;
    // A missing or malformed conversation id stops here, before the chat or the selected agent is
    // touched.
    if (!conversation)
        return;
    auto agentID = json::stringIfPresent(userInfo, "agentId");
    later([this, conversation = *conversation, agentID] {
        m_deps.state.chatVM()->loadConversation(conversation);
        if (agentID) {
            const auto& agents = m_deps.agents.agents();
            auto found = std::find_if(agents.begin(), agents.end(), [&agentID](const Agent& agent) { return agent.id == *agentID; });
            // An agent that is no longer in the list leaves the selection unchanged; the
            // conversation is loaded all the same.
            if (found != agents.end())
                m_deps.agents.select(*found);
        }
        // Opened even while automatic opening is suppressed, unlike in onNewChat().
        openDrawer();
    });
}

void ShellController::onNewChat(const nlohmann::json&)
{
    m_deps.state.chatVM()->clearChat();
    // An open drawer keeps its height, and one held closed by suppression stays closed.
    if (m_deps.state.drawerHeight() <= 0 && !m_deps.bridge.suppressDrawerAutoOpen())
        openDrawer();
}

void ShellController::onConversationsCleared(const nlohmann::json&)
{
    m_deps.state.chatVM()->forgetChat();
}

void ShellController::onSuppressDrawerAutoOpen(const nlohmann::json&)
{
    // Only the change to on has an effect; when suppression ends, the drawer stays closed.
    if (m_deps.bridge.suppressDrawerAutoOpen())
        collapseDrawerForOverlay();
}

void ShellController::onCanvasWrite(const nlohmann::json&)
{
    // Skipped when the canvas is in front already, so repeated writes do not activate it again.
    if (m_deps.appHost.activeAppID() != kCanvasAppID)
        activate(std::string(kCanvasAppID));
}

void ShellController::onCanvasSave(const nlohmann::json&)
{
    m_deps.canvas.saveSnapshot(m_deps.canvas.currentAgentID());
}

void ShellController::onInstallCompleted(const nlohmann::json& userInfo)
{
    // The message is made now and captured as text, because userInfo is only a reference and the
    // work runs later.
    later([this, message = installCompletedMessage(userInfo)] { m_deps.appendActivity({ ShellActivity::Severity::info, message }); });
}

void ShellController::onInstallFailed(const nlohmann::json& userInfo)
{
    later([this, message = installFailedMessage(userInfo)] { m_deps.appendActivity({ ShellActivity::Severity::error, message }); });
}

void ShellController::onAskVelloFix(const nlohmann::json& userInfo)
{
    auto prompt = repairPrompt(userInfo);
    // An empty selection means no chosen agent and is sent as nullopt.
    auto agent = m_deps.activeAgent.selectedAgentID();
    // The chat session's send records the prompt as the user's turn; a
    // separate injected turn would show it twice.
    m_deps.state.chatVM()->send(prompt, {}, agent.empty() ? std::nullopt : std::optional(agent), std::nullopt, std::nullopt,
        std::string(kSurface));
    // Posted, so the chats app comes forward after the prompt has been handed to the session.
    activate(std::string(kChatsAppID));
}

void ShellController::onMakeModule(const nlohmann::json&)
{
    // Title and content are copied now, so canvas changes made before the draft is created do not
    // get into it.
    auto name = canvasModuleName(m_deps.canvas.title.get());
    auto content = m_deps.canvas.content.get();
    // The workspace comes forward first, so it is shown when the new
    // draft's icon request arrives.
    later([this, name = std::move(name), content = std::move(content)] {
        m_deps.appHost.activate(std::string(kDidOduraAppID), DesktopAppHost::HistoryPush::on);
        // The inner post puts the creation one main-queue turn after the activation. Empty content
        // is passed as no content.
        later([this, name, content] { m_deps.drafts.create(name, std::nullopt, content.empty() ? std::nullopt : std::optional(content)); });
    });
}

void ShellController::openVirUrodo()
{
    // The launchpad closes at once, while the activation waits for the main queue.
    m_deps.state.setShowLaunchpad(false);
    activate(std::string(kStoreAppID));
}

void ShellController::newNote()
{
    m_deps.center.post(kNewNote);
}

void ShellController::resolveArrivals()
{
    struct Banner {
        std::string id;
        std::string displayName;
        std::string icon;
    };
    std::vector<Banner> banners;
    for (const auto& id : m_deps.subscriptions.arrivedIDs()) {
        // An arrived id the registry does not know still gets a banner, with the id as its name
        // and a stock icon: "app.clock" reads "app.clock is here".
        if (auto app = m_deps.registry.app(id))
            banners.push_back({ id, app->displayName(), app->icon() });
        else
            banners.push_back({ id, id, "shippingbox" });
    }
    // Names are compared byte by byte, so "Zebra" comes before "apple"; equal names keep the order
    // of arrivedIDs().
    std::stable_sort(banners.begin(), banners.end(), [](const Banner& a, const Banner& b) { return a.displayName < b.displayName; });
    QVariantList list;
    for (const auto& banner : banners)
        list.append(QVariantMap { { QStringLiteral("id"), QString::fromStdString(banner.id) },
            { QStringLiteral("displayName"), QString::fromStdString(banner.displayName) },
            { QStringLiteral("icon"), QString::fromStdString(banner.icon) },
            { QStringLiteral("title"), QString::fromStdString(banner.displayName + " is here") } });
    // All rows are replaced each time, so banners of dismissed arrivals drop out without separate
    // removal.
    m_arrivals.setRows(list);
}

void ShellController::openArrival(const QString& id)
{
    // The id is copied into the work because the reference does not last until it runs. The store
    // comes forward first and the banner is dismissed after it.
    later([this, id = id.toStdString()] {
        m_deps.appHost.activate(std::string(kStoreAppID), DesktopAppHost::HistoryPush::on);
        m_deps.subscriptions.dismissArrival(id);
    });
}

void ShellController::dismissArrival(const QString& id)
{
    // Only the subscriptions are told; the rows change when resolveArrivals() next runs.
    m_deps.subscriptions.dismissArrival(id.toStdString());
}

} // namespace kiv::desktop

#include "moc_ShellController.cpp"
