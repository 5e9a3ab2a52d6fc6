#pragma once

#include "KivAppKitQt/RowListModel.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Core/DesktopServices.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <vector>

class QKeyEvent;

namespace kiv::appkit {
class KivApp;
}

namespace kiv::desktop {

class DesktopAppHost;

// The keyboard app switcher: Ctrl+` (the grave-accent key) goes back to the
// app used before; holding Ctrl and pressing it again walks the apps in
// most-recently-used order while the HUD shows them, and releasing Ctrl
// switches. An event filter on the application sees the keys before any
// window; the HUD (AppSwitcherView.qml) reads this controller. Main thread.
class AppSwitcherController : public QObject, public AppSwitcher {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(int highlightIndex READ highlightIndex NOTIFY highlightIndexChanged)
    // One row per app: id, displayName, icon.
    Q_PROPERTY(QAbstractListModel* apps READ appRows CONSTANT)
    Q_PROPERTY(bool sessionActive READ sessionActive NOTIFY sessionActiveChanged)
    // Set while the start-up splash or the onboarding covers the shell, and
    // with it the HUD: no session starts then, since its HUD could not be
    // seen and releasing Ctrl would switch apps behind the cover.
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged)

public:
    static constexpr std::chrono::milliseconds kHUDRevealDelay { 220 };

    explicit AppSwitcherController(Scheduler& scheduler, QObject* parent = nullptr);
    ~AppSwitcherController() override;

    // Binds the controller to the host and follows its most-recently-used
    // order from now on (the current order first).
    void startObservingMRU(DesktopAppHost& host);
    void bind(DesktopAppHost& host) override { startObservingMRU(host); }
    // Installs the application-wide key filter; a second call does nothing.
    void install() override;
    // Removes the filter and stops following the host and the HUD reveal.
    void uninstall() override;

    bool isVisible() const { return m_isVisible; }
    int highlightIndex() const { return m_highlightIndex; }
    bool sessionActive() const { return m_sessionActive; }
    bool covered() const { return m_covered; }
    void setCovered(bool covered);
    const std::vector<std::shared_ptr<appkit::KivApp>>& apps() const { return m_apps; }
    appkit::RowListModel* appRows() { return &m_appRows; }

    // A tile click: highlights that app and switches to it.
    Q_INVOKABLE void selectAndCommit(int index);
    // A click on the HUD's backdrop.
    Q_INVOKABLE void cancelSession();

Q_SIGNALS:
    void isVisibleChanged();
    void highlightIndexChanged();
    void sessionActiveChanged();
    void coveredChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(const QKeyEvent& event);
    void onModifierChange(bool ctrlDown);
    void onSwitcherInvoke();
    void scheduleHUDReveal();
    void commit();
    void endSession();
    void reloadApps();
    void setHighlight(int index);
    void setVisible(bool visible);
    void setSessionActive(bool active);
    QList<QVariantMap> appsList() const;

    Scheduler& m_scheduler;
    QPointer<DesktopAppHost> m_appHost;
    QMetaObject::Connection m_mruObservation;
    ScheduledCall m_hudReveal;
    bool m_installed { false };
    bool m_isVisible { false };
    int m_highlightIndex { 0 };
    bool m_ctrlHeld { false };
    bool m_sessionActive { false };
    bool m_covered { false };
    std::vector<std::shared_ptr<appkit::KivApp>> m_apps;
    appkit::RowListModel m_appRows { { "id", "displayName", "icon" } };
};

} // namespace kiv::desktop
