#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivNotifications/NotificationCenter.h"
#endif

#include "KivAppKitQt/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::agents {
class ActiveAgentState;
}
namespace kiv::appkit {
class KivAppRegistry;
}
namespace kiv::canvas {
class CanvasStore;
}
namespace kiv::chat {
class WorkbenchChatBridge;
}
namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::desktop {

class AgentRegistryClient;
class DesktopAppHost;
class DesktopShellModel;
class DesktopState;
class ForgingState;
class ModEvalBridge;
class ModuleDraftStore;
class SubscribedModules;
class SystemSheetControls;

// One entry for the brain's activity feed.
struct ShellActivity {
    enum class Severity {
        error,
        info,
    };
    Severity severity { Severity::info };
    std::string message;
};

// The activity entries of module installs, and the repair prompt of a
// failed one, as the shell writes them.
std::string installCompletedMessage(const nlohmann::json& userInfo);
std::string installFailedMessage(const nlohmann::json& userInfo);
std::string repairPrompt(const nlohmann::json& userInfo);
// The draft name for the canvas's title: the trimmed title, "Canvas Module"
// when that is blank or "Untitled".
std::string canvasModuleName(std::string_view title);

// The desktop's event hub for one main window: every notification and
// watched value the shell reacts to goes through one dispatch table, whose
// handlers change the app in front, the sheets and the transcript drawer,
// the forge surface and the activity feed. It observes while the shell is on
// screen (`appear` to `disappear`); notifications arrive on the main queue,
// delayed work runs on the scheduler. Also the arrival banners' model and
// the actions of the panels' title-bar buttons. Main thread only.
class ShellController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* arrivals READ arrivals CONSTANT)

public:
    static constexpr std::chrono::seconds kAutoLaunchGrace { 10 };
    static constexpr std::chrono::milliseconds kAutoLaunchDelay { 400 };
    static constexpr std::chrono::milliseconds kInstallPulse { 1700 };
    static constexpr double kDefaultDrawerHeight = 280;
    static constexpr std::string_view kCanvasAppID = "ai.qavo.apps.canvas";
    static constexpr std::string_view kChatsAppID = "kiv.chats";
    static constexpr std::string_view kStoreAppID = "kiv.virurodo";
    static constexpr std::string_view kDidOduraAppID = "kiv.didodura";
    static constexpr std::string_view kFireworksKey = "kiv.canvas.fireworksDidPlay";
    static constexpr std::string_view kSurface = "desktop";
    static constexpr const char* kNewNote = "ai.qavo.quickNotes.newNote";
    static constexpr const char* kOpenSession = "ai.qavo.workbench.openSession";
    static constexpr const char* kNewChat = "ai.qavo.workbench.newChat";
    static constexpr const char* kCanvasSave = "kiv.canvas.save";
    static constexpr std::size_t kSummaryCharacters = 200;
    static constexpr std::size_t kBuildOutputCharacters = 3000;

    struct Dependencies {
        DesktopState& state;
        DesktopShellModel& shell;
        DesktopAppHost& appHost;
        appkit::KivAppRegistry& registry;
        canvas::CanvasStore& canvas;
        chat::WorkbenchChatBridge& bridge;
        AgentRegistryClient& agents;
        agents::ActiveAgentState& activeAgent;
        defaults::UserDefaults& settings;
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        ForgingState& forging;
        ModEvalBridge& evalBridge;
        ModuleDraftStore& drafts;
        SubscribedModules& subscriptions;
        SystemSheetControls& sheetControls;
        // Appends to the brain's activity feed; drops the entry while no brain runs.
        std::function<void(ShellActivity)> appendActivity;
        // Fills the desktop-mode bridge's open-app slot with the given action.
        std::function<void(std::function<void(const std::string&)>)> fillOpenAppSlot;
    };

    explicit ShellController(Dependencies dependencies, QObject* parent = nullptr);
    ~ShellController() override;

    // The shell came on screen: the auto-launch grace starts, the observers
    // are registered and the open-app slot is filled. Later calls do nothing.
    Q_INVOKABLE void appear();
    // The shell left the screen: the observers are dropped.
    Q_INVOKABLE void disappear();
    // Runs the handler of one trigger: a notification's name, or the path of
    // a watched value ("appHost.activeAppID", "workbench.showLaunchpad", ...).
    // A trigger without a handler does nothing.
    void dispatch(const std::string& trigger, const nlohmann::json& userInfo);
    static const std::vector<std::string>& triggers();

    Clock::TimePoint appLaunchedAt() const { return m_appLaunchedAt; }

    // The title-bar buttons of the "Modules" and "Notes" panels.
    Q_INVOKABLE void openVirUrodo();
    Q_INVOKABLE void newNote();

    // The arrival banners: one row per arrived module (id, displayName,
    // icon, title), sorted by display name.
    appkit::RowListModel* arrivals() { return &m_arrivals; }
    Q_INVOKABLE void openArrival(const QString& id);
    Q_INVOKABLE void dismissArrival(const QString& id);

Q_SIGNALS:
    // A trigger with a handler ran: the one stream of what the shell heard.
    void handled(const QString& trigger, const QVariantMap& userInfo);

private:
    using Handler = void (ShellController::*)(const nlohmann::json&);
    static const std::map<std::string, Handler, std::less<>>& table();

    void watchValues();
    void later(std::function<void()> work);
    void activate(std::string id);
    void openDrawer();
    void collapseDrawerForOverlay();
    void trace(const std::string& message) const;
    void resolveArrivals();

    void onActiveAppChanged(const nlohmann::json&);
    void onInstalledAppsChanged(const nlohmann::json& userInfo);
    void onForgeStarted(const nlohmann::json& userInfo);
    void onForgeCompleted(const nlohmann::json& userInfo);
    void onModReload(const nlohmann::json& userInfo);
    void onModOpen(const nlohmann::json& userInfo);
    void onModEval(const nlohmann::json& userInfo);
    void onOpenModulesRequested(const nlohmann::json&);
    void onOpenLaunchpad(const nlohmann::json&);
    void onCloseLaunchpad(const nlohmann::json&);
    void onOpenModules(const nlohmann::json&);
    void onCloseModules(const nlohmann::json&);
    void onOpenQuickNotes(const nlohmann::json&);
    void onCloseQuickNotes(const nlohmann::json&);
    void onLaunchpadShown(const nlohmann::json&);
    void onModulesShown(const nlohmann::json&);
    void onNotesShown(const nlohmann::json&);
    void onChatHistoryShown(const nlohmann::json&);
    void onOpenSession(const nlohmann::json& userInfo);
    void onNewChat(const nlohmann::json&);
    void onConversationsCleared(const nlohmann::json&);
    void onSuppressDrawerAutoOpen(const nlohmann::json&);
    void onCanvasWrite(const nlohmann::json&);
    void onCanvasSave(const nlohmann::json&);
    void onInstallCompleted(const nlohmann::json& userInfo);
    void onInstallFailed(const nlohmann::json& userInfo);
    void onAskVelloFix(const nlohmann::json& userInfo);
    void onMakeModule(const nlohmann::json&);

    Dependencies m_deps;
    bool m_appeared { false };
    // The app in front when it came forward without a dock tile.
    std::optional<std::string> m_frontWithoutTile;
    Clock::TimePoint m_appLaunchedAt {};
    std::vector<notify::ObserverToken> m_observers;
    std::vector<QMetaObject::Connection> m_connections;
    Subscription m_arrivalWatch;
    ScheduledCall m_pulseClear;
    // The pending automatic openings; none is cancelled by a later install.
    std::map<std::uint64_t, ScheduledCall> m_autoLaunches;
    std::uint64_t m_nextAutoLaunch { 0 };
    appkit::RowListModel m_arrivals { { "id", "displayName", "icon", "title" } };
};

} // namespace kiv::desktop
