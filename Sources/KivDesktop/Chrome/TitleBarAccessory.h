#pragma once

#include "KivAppKitQt/RowListModel.h"
#include "KivDesktop/Hosts/BrainStatusMonitor.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

namespace kiv::appkit {
class ChatCostObserver;
class DevUnlock;
}
namespace kiv::defaults {
class UserDefaults;
}
namespace kiv::theme {
class Theme;
}

namespace kiv::desktop {

class UpdaterManager;

// What the title bar's trailing accessories show and do: the cost of the
// chosen time window, the gateway's status pill, the update and bug buttons,
// the developer-mode toggle and the theme swatches. It holds no state of its
// own beyond the rows of its two lists; it reads and changes the services it
// is given.
class TitleBarAccessory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pillLabel READ pillLabel NOTIFY statusChanged)
    Q_PROPERTY(QColor pillColor READ pillColor NOTIFY statusChanged)
    Q_PROPERTY(QString costLabel READ costLabel NOTIFY costChanged)
    Q_PROPERTY(QString costHelp READ costHelp NOTIFY costChanged)
    // One row per time window: name, checked.
    Q_PROPERTY(QAbstractListModel* costWindows READ costWindowRows CONSTANT)
    Q_PROPERTY(bool devUnlocked READ devUnlocked NOTIFY devModeChanged)
    Q_PROPERTY(bool devMode READ devMode NOTIFY devModeChanged)
    Q_PROPERTY(QString devModeHelp READ devModeHelp NOTIFY devModeChanged)
    Q_PROPERTY(QString updateHelp READ updateHelp NOTIFY updateChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateChanged)
    Q_PROPERTY(bool updateChecksAvailable READ updateChecksAvailable CONSTANT)
    Q_PROPERTY(QString bugReportHelp READ bugReportHelp CONSTANT)
    // One row per theme mode: mode, help, color, current.
    Q_PROPERTY(QAbstractListModel* swatches READ swatchRows CONSTANT)

public:
    static constexpr qsizetype kPillMessageLimit = 48;

    struct Dependencies {
        BrainStatusMonitor& brain;
        // The online pill shows its port.
        const GatewayAddress& gateway;
        appkit::ChatCostObserver& chatCost;
        theme::Theme& theme;
        UpdaterManager& updater;
        defaults::UserDefaults& settings;
        const appkit::DevUnlock& devUnlock;
        // Reconciles the developer-only apps with the new mode and tells the
        // app lists to reload.
        std::function<void()> reconcileDevApps;
        std::string bugReportAddress;
    };

    explicit TitleBarAccessory(Dependencies dependencies, QObject* parent = nullptr);

    Q_INVOKABLE static QString usdLabel(double usd);
    static QString pillLabel(const BrainStatus& status, std::uint16_t port);

    QString pillLabel() const;
    QColor pillColor() const;
    QString costLabel() const;
    QString costHelp() const;
    appkit::RowListModel* costWindowRows() { return &m_costWindows; }
    bool devUnlocked() const;
    bool devMode() const;
    QString devModeHelp() const;
    bool updateAvailable() const;
    bool updateChecksAvailable() const;
    QString updateHelp() const;
    QString bugReportHelp() const;
    appkit::RowListModel* swatchRows() { return &m_swatches; }

    Q_INVOKABLE void chooseCostWindow(const QString& name);
    Q_INVOKABLE void chooseTheme(const QString& mode);
    Q_INVOKABLE void toggleDevMode();
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void statusChanged();
    void costChanged();
    void devModeChanged();
    void updateChanged();
    void themeChanged();

private:
    QList<QVariantMap> costWindows() const;
    QList<QVariantMap> swatches() const;

    Dependencies m_deps;
    appkit::RowListModel m_costWindows { { "name", "checked" } };
    appkit::RowListModel m_swatches { { "mode", "help", "color", "current" } };
};

} // namespace kiv::desktop
