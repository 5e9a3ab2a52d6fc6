#pragma once

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/DebugTrace.h"
#include "KivDesktop/Shell/DesktopApp.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop {

// Posted on the default notification centre by a desktop component that wants
// the keyboard focus in the workbench's message input; no user information.
inline constexpr const char* kivDesktopInputFocusRequested = "kivDesktopInputFocusRequested";

// The host of the app in front of the main window: which app that is, its
// view, the most-recently-used order the app switcher offers and the
// back/forward history of the title bar. Every part of the desktop that brings
// an app forward calls `activate`. Until five seconds after the first refresh
// that finds the preferred app, only the preferred app may come forward (the
// boot guard). Every decision is traced under "BootGate". Main thread only.
class DesktopAppHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString activeAppID READ activeAppIDText NOTIFY activeAppChanged)
    Q_PROPERTY(QString activeAppDisplayName READ activeAppDisplayNameText NOTIFY activeAppChanged)
    Q_PROPERTY(QObject* activeView READ activeView NOTIFY activeAppChanged)
    Q_PROPERTY(QStringList mruOrder READ mruOrderList NOTIFY mruOrderChanged)
    Q_PROPERTY(QStringList navHistory READ navHistoryList NOTIFY historyChanged)
    Q_PROPERTY(int navCursor READ navCursor NOTIFY historyChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY historyChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY historyChanged)
    Q_PROPERTY(bool bootGuardActive READ bootGuardActive NOTIFY bootGuardChanged)

public:
    static constexpr std::string_view kActiveAppIDKey = "kiv.workbench.activeAppID";
    static constexpr std::string_view kMRUOrderKey = "kiv.workbench.mruOrder";
    static constexpr std::string_view kTraceTag = "BootGate";
    static constexpr std::string_view kPreferredAppID = "ai.qavo.apps.canvas";
    static constexpr char kMRUSeparator = '\x1F';
    static constexpr std::chrono::seconds kBootGuardHold { 5 };

    enum class HistoryPush {
        on,
        off,
    };

    struct Dependencies {
        appkit::KivAppRegistry& registry;
        defaults::UserDefaults& settings;
        const DebugTrace& trace;
        Scheduler& scheduler;
    };

    DesktopAppHost(Dependencies dependencies, std::string preferredID, QObject* parent = nullptr);
    ~DesktopAppHost() override;

    // The stored most-recently-used order: ids joined by U+001F; decoding
    // drops empty pieces.
    static std::vector<std::string> decodeMRU(std::string_view stored);
    static std::string encodeMRU(const std::vector<std::string>& ids);

    // Puts the preferred app in front without activation calls or history
    // push; the first one that finds it arms the guard's release.
    void refresh();
    void activate(const std::string& id, HistoryPush push = HistoryPush::on);
    void activate(const char* id) { activate(std::string(id)); }
    Q_INVOKABLE void activate(const QString& id) { activate(id.toStdString()); }
    // Installs the app first when it is registered but not installed.
    Q_INVOKABLE void open(const QString& id);
    Q_INVOKABLE void goBack();
    // Takes every view it made down now, the active one and those still
    // waiting to be deleted: at quit, before the subsystems whose apps made
    // them go.
    void closeViews();
    Q_INVOKABLE void goForward();
    // Every installed app once: those used before in most-recently-used
    // order, then the others in the registry's order.
    std::vector<std::shared_ptr<appkit::KivApp>> mruApps() const;

    const std::optional<std::string>& activeAppID() const { return m_activeAppID; }
    const std::optional<std::string>& activeAppDisplayName() const { return m_activeAppDisplayName; }
    const std::vector<std::string>& mruOrder() const { return m_mruOrder; }
    const std::vector<std::string>& navHistory() const { return m_navHistory; }
    int navCursor() const { return m_navCursor; }
    bool canGoBack() const { return m_navCursor >= 1; }
    bool canGoForward() const;
    bool bootGuardActive() const { return m_bootGuardActive; }
    const std::string& preferredID() const { return m_preferredID; }
    QObject* activeView() const { return m_activeView; }

Q_SIGNALS:
    void activeAppChanged();
    void mruOrderChanged();
    void historyChanged();
    void bootGuardChanged();

private:
    QString activeAppIDText() const;
    QString activeAppDisplayNameText() const;
    QStringList mruOrderList() const;
    QStringList navHistoryList() const;

    void trace(std::string_view message) const;
    bool guardAdmits(const std::string& id) const;
    void armGuardRelease();
    void show(const appkit::KivApp& app);
    void clearActive();
    void promoteInMRU(const std::string& id);
    void seedHistoryIfNeeded(const std::string& id);
    void pushHistory(const std::string& id);

    appkit::KivAppRegistry& m_registry;
    defaults::UserDefaults& m_settings;
    const DebugTrace& m_trace;
    Scheduler& m_scheduler;
    const std::string m_preferredID;
    const Clock::TimePoint m_launchedAt;

    std::optional<std::string> m_activeAppID;
    std::optional<std::string> m_activeAppDisplayName;
    // Owned by the host; a replaced view is deleted once QML let go of it.
    AppView* m_activeView { nullptr };
    std::vector<std::string> m_mruOrder;
    std::vector<std::string> m_navHistory;
    int m_navCursor { -1 };
    bool m_bootGuardActive { true };
    bool m_refreshHasRun { false };
    ScheduledCall m_bootGuardRelease;
};

} // namespace kiv::desktop
