#pragma once

#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/BrainStatusMonitor.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kiv::desktop {

// The application menu shown by the tray icon where the desktop has a tray,
// and from the title bar's wordmark everywhere (Xvfb and many desktops have
// no tray): the brain's health, the selected agent and its model, the
// number of memories, and the main entry points.
class MenuBarContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY statusLabelChanged)
    Q_PROPERTY(QString agentLabel READ agentLabel NOTIFY agentLabelChanged)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY modelLabelChanged)
    Q_PROPERTY(QString memoryStatsLabel READ memoryStatsLabel NOTIFY memoryStatsLabelChanged)
    Q_PROPERTY(QString walkieTalkieLabel READ walkieTalkieLabel NOTIFY walkieTalkieLabelChanged)
    Q_PROPERTY(bool newChatAvailable READ newChatAvailable NOTIFY newChatAvailableChanged)
    Q_PROPERTY(bool walkieTalkieAvailable READ walkieTalkieAvailable NOTIFY walkieTalkieAvailableChanged)
    Q_PROPERTY(bool modulesAvailable READ modulesAvailable NOTIFY modulesAvailableChanged)
    Q_PROPERTY(QString newChatHint READ newChatHint CONSTANT)
    Q_PROPERTY(QString walkieTalkieHint READ walkieTalkieHint CONSTANT)
    Q_PROPERTY(QString modulesHint READ modulesHint CONSTANT)

public:
    static constexpr qsizetype kStatusMessageLimit = 20;
    // Why an entry is greyed out while the part it opens is not there.
    static constexpr const char* kNewChatUnavailable = "Not available yet: a new chat opens in the workbench, which this build does not have.";
    static constexpr const char* kWalkieTalkieUnavailable = "Not available yet: this build has no walkie-talkie window.";
    static constexpr const char* kModulesUnavailable = "Not available yet: this build has no modules sheet.";

    struct Actions {
        std::function<void()> showMainWindow;
        std::function<void()> newChat;
        std::function<bool()> isWalkieTalkieVisible;
        std::function<void(bool show)> setWalkieTalkieVisible;
        std::function<void()> openModules;
        std::function<void()> showLogs;
        std::function<void()> quit;
        // The number of stored memories; absent while the memory index is
        // not there.
        std::function<std::optional<std::int64_t>()> memoryCount;
        // Whether the part an entry opens exists; unset reads as absent, and
        // the entry is shown disabled with its hint instead of doing nothing.
        std::function<bool()> newChatAvailable;
        std::function<bool()> walkieTalkieAvailable;
        std::function<bool()> modulesAvailable;
    };

    MenuBarContent(BrainStatusMonitor& brain, AgentRegistryClient& agents, Actions actions, QObject* parent = nullptr);
    ~MenuBarContent() override;

    static QString statusLabel(const BrainStatus& status);
    static QString memoryStatsLabel(std::int64_t count);

    QString statusLabel() const;
    QString agentLabel() const;
    QString modelLabel() const;
    QString memoryStatsLabel() const { return memoryStatsLabel(m_memoryCount); }
    QString walkieTalkieLabel() const;
    bool newChatAvailable() const { return m_actions.newChatAvailable && m_actions.newChatAvailable(); }
    bool walkieTalkieAvailable() const { return m_actions.walkieTalkieAvailable && m_actions.walkieTalkieAvailable(); }
    bool modulesAvailable() const { return m_actions.modulesAvailable && m_actions.modulesAvailable(); }
    QString newChatHint() const { return newChatAvailable() ? QString() : QString::fromUtf8(kNewChatUnavailable); }
    QString walkieTalkieHint() const { return walkieTalkieAvailable() ? QString() : QString::fromUtf8(kWalkieTalkieUnavailable); }
    QString modulesHint() const { return modulesAvailable() ? QString() : QString::fromUtf8(kModulesUnavailable); }

    // Reads the memory count again; called each time the menu is shown.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void toggleWalkieTalkie();
    Q_INVOKABLE void openModules();
    Q_INVOKABLE void showLogs();
    Q_INVOKABLE void quit();

    // Puts the menu on a tray icon when the desktop offers a tray.
    void installTrayIcon();
    bool hasTrayIcon() const { return m_tray != nullptr; }

Q_SIGNALS:
    void statusLabelChanged();
    void agentLabelChanged();
    void modelLabelChanged();
    void memoryStatsLabelChanged();
    void walkieTalkieLabelChanged();
    void newChatAvailableChanged();
    void walkieTalkieAvailableChanged();
    void modulesAvailableChanged();

private:
    void fillTrayMenu();
    void selectedAgentChanged();

    BrainStatusMonitor& m_brain;
    AgentRegistryClient& m_agents;
    Actions m_actions;
    std::int64_t m_memoryCount { 0 };
    QString m_agentLabel;
    QString m_modelLabel;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace kiv::desktop
