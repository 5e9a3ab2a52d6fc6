#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/MainQueue.h"
#include "KivNotifications/NotificationCenter.h"
#endif

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kiv::appkit {
class KivAppRegistry;
}

namespace kiv::desktop {

class LaunchpadAppControl;
class ModulesAppControl;

// Module names are cut to this many characters in tiles and rows.
inline constexpr std::size_t kSheetNameCharacters = 80;

// The launchpad's apps: the installed apps in the registry's order (dock
// order first), each { id, displayName, icon }. Loaded when a sheet appears
// and after every change of the installed apps; each load tells the
// launchpad control the counts. Main thread only.
class LaunchpadSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList apps READ apps NOTIFY appsChanged)

public:
    LaunchpadSheetModel(appkit::KivAppRegistry& registry, LaunchpadAppControl& control, notify::NotificationCenter& center,
        MainQueue& mainQueue, QObject* parent = nullptr);

    QVariantList apps() const { return m_apps; }
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void appsChanged();

private:
    appkit::KivAppRegistry& m_registry;
    LaunchpadAppControl& m_control;
    QVariantList m_apps;
    notify::ObserverToken m_changes;
};

// The modules sheet's entries: every registered app in registration order,
// { id, displayName, icon, isRemovable, isInstalled, isChanging }, with the
// search and the add and remove of one entry. Removing also withdraws the
// module's tools from the assistant. An entry's own change blocks a second
// one until it is done. Each load tells the modules control the catalogue.
// Main thread only.
class ModulesSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

public:
    using WithdrawTools = std::function<void(const std::string& moduleID)>;

    ModulesSheetModel(appkit::KivAppRegistry& registry, ModulesAppControl& control, WithdrawTools withdrawTools,
        notify::NotificationCenter& center, MainQueue& mainQueue, QObject* parent = nullptr);

    QVariantList entries() const { return m_entries; }
    Q_INVOKABLE void reload();
    // The entries whose name or id holds `query`, trimmed of spaces and tabs,
    // ignoring case; all of them for a blank query.
    Q_INVOKABLE QVariantList filtered(const QString& query) const;
    // Adds a registered app that is not installed, or removes an installed
    // removable one; runs on the main queue, then reloads.
    Q_INVOKABLE void toggle(const QString& id);

Q_SIGNALS:
    void entriesChanged();

private:
    void change(const std::string& id, bool installed);

    appkit::KivAppRegistry& m_registry;
    ModulesAppControl& m_control;
    WithdrawTools m_withdrawTools;
    MainQueue& m_mainQueue;
    QVariantList m_entries;
    std::set<std::string> m_changing;
    notify::ObserverToken m_changes;
};

// The chat history sheet's link to the program: resuming a stored
// conversation or starting a new workbench chat asks every chat history
// sheet on screen to close. Main thread only.
class ChatHistorySheetModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kOpenSession = "ai.qavo.workbench.openSession";
    static constexpr const char* kNewChat = "ai.qavo.workbench.newChat";

    ChatHistorySheetModel(notify::NotificationCenter& center, MainQueue& mainQueue, QObject* parent = nullptr);

Q_SIGNALS:
    void dismissRequested();

private:
    std::vector<notify::ObserverToken> m_observers;
};

} // namespace kiv::desktop
