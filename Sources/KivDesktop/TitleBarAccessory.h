#pragma once

#include "KivDesktop/BrainStatusMonitor.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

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
// own; it reads and changes the services it is given.
class TitleBarAccessory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pillLabel READ pillLabel NOTIFY statusChanged)
    Q_PROPERTY(QColor pillColor READ pillColor NOTIFY statusChanged)
    Q_PROPERTY(QString costLabel READ costLabel NOTIFY costChanged)
    Q_PROPERTY(QString costHelp READ costHelp NOTIFY costChanged)
    Q_PROPERTY(QVariantList costWindows READ costWindows NOTIFY costChanged)
    Q_PROPERTY(bool devUnlocked READ devUnlocked NOTIFY devModeChanged)
    Q_PROPERTY(bool devMode READ devMode NOTIFY devModeChanged)
    Q_PROPERTY(QString devModeHelp READ devModeHelp NOTIFY devModeChanged)
    Q_PROPERTY(QString updateHelp READ updateHelp NOTIFY updateChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateChanged)
    Q_PROPERTY(bool updateChecksAvailable READ updateChecksAvailable CONSTANT)
    Q_PROPERTY(QString bugReportHelp READ bugReportHelp CONSTANT)
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY themeChanged)

public:
    static constexpr qsizetype kPillMessageLimit = 48;

    struct Dependencies {
        BrainStatusMonitor& brain;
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
    static QString pillLabel(const BrainStatus& status);

    QString pillLabel() const;
    QColor pillColor() const;
    QString costLabel() const;
    QString costHelp() const;
    QVariantList costWindows() const;
    bool devUnlocked() const;
    bool devMode() const;
    QString devModeHelp() const;
    bool updateAvailable() const;
    bool updateChecksAvailable() const;
    QString updateHelp() const;
    QString bugReportHelp() const;
    QVariantList swatches() const;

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
    Dependencies m_deps;
};

} // namespace kiv::desktop
