#pragma once

#include "KivAppKitQt/RowListModel.h"
#include "KivBase/DebugTrace.h"
#include "KivBase/MainQueue.h"
#include "KivNotifications/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace kiv::appkit {
class DevUnlock;
class KivAppRegistry;
}

namespace kiv::desktop {

class DesktopAppHost;

// The state behind the main window's desktop shell: the dock's app list and
// its four actions, the start-up gating by splash and onboarding, the
// window-height tracker and the canvas zone's identity. Main thread only.
class DesktopShellModel : public QObject {
    Q_OBJECT
    // One row per app in the dock, in dock order: id, displayName, icon.
    Q_PROPERTY(QAbstractListModel* dockApps READ dockApps CONSTANT)
    Q_PROPERTY(bool showHeroSplash READ showHeroSplash NOTIFY showHeroSplashChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY showOnboardingChanged)
    // Whether the window has shown its first frame: what the splash covers
    // is made after it.
    Q_PROPERTY(bool firstFrameShown READ firstFrameShown NOTIFY firstFrameShownChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY windowHeightChanged)
    Q_PROPERTY(double maxDrawerHeight READ maxDrawerHeight NOTIFY windowHeightChanged)
    Q_PROPERTY(int modReloadToken READ modReloadToken NOTIFY modReloadTokenChanged)
    Q_PROPERTY(QString canvasZoneIdentity READ canvasZoneIdentity NOTIFY canvasZoneIdentityChanged)
    Q_PROPERTY(bool onForgeSurface READ onForgeSurface WRITE setOnForgeSurface NOTIFY onForgeSurfaceChanged)
    Q_PROPERTY(QString recentlyInstalledID READ recentlyInstalledID WRITE setRecentlyInstalledID NOTIFY recentlyInstalledIDChanged)

public:
    static constexpr std::string_view kOnboardingCompletedKey = "kiv.onboarding.completed";
    static constexpr const char* kOnboardingDidComplete = "kiv.onboarding.didComplete";
    static constexpr const char* kSeedMessage = "Ready.";
    static constexpr const char* kSubmitRequest = "kiv.virurodo.submitRequest";
    static constexpr double kInitialWindowHeight = 800;

    struct Dependencies {
        appkit::KivAppRegistry& registry;
        appkit::DevUnlock& devUnlock;
        DesktopAppHost& appHost;
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        const base::DebugTrace& trace;
        // The onboarding's completion, read once.
        bool onboardingCompleted { false };
    };

    explicit DesktopShellModel(Dependencies dependencies, QObject* parent = nullptr);

    appkit::RowListModel* dockApps() { return &m_dockApps; }
    std::vector<std::string> dockAppIDs() const;
    bool showHeroSplash() const { return m_showHeroSplash; }
    bool firstFrameShown() const { return m_firstFrameShown; }
    void markFirstFrameShown();
    bool showOnboarding() const { return m_showOnboarding; }
    double windowHeight() const { return m_windowHeight; }
    void setWindowHeight(double height);
    double maxDrawerHeight() const;
    int modReloadToken() const { return m_modReloadToken; }
    QString canvasZoneIdentity() const;
    bool onForgeSurface() const { return m_onForgeSurface; }
    void setOnForgeSurface(bool value);
    QString recentlyInstalledID() const { return m_recentlyInstalledID; }
    void setRecentlyInstalledID(const QString& id);

    Q_INVOKABLE void refreshDockApps();
    Q_INVOKABLE void reloadModuleInFront();
    // The splash's dismiss action and the onboarding's completion.
    Q_INVOKABLE void dismissSplash();
    Q_INVOKABLE void completeOnboarding();
    Q_INVOKABLE void bootGateDbg(const QString& message) const;
    // Posts "kiv.onboarding.didComplete" with {"seedMessage": "Ready."}, on
    // every call.
    Q_INVOKABLE void dropFirstVelloMessage();

    // The dock's four actions.
    Q_INVOKABLE void selectApp(const QString& id);
    Q_INVOKABLE void reorderApps(const QStringList& ids);
    Q_INVOKABLE void removeApp(const QString& id);
    Q_INVOKABLE void submitToStore(const QString& id);

    // The canvas zone's layout: page layout, chrome bar and the insets of a
    // pinned dock (top, leading, bottom, trailing).
    Q_INVOKABLE bool pageLayoutEnabled(const QString& appID) const;
    Q_INVOKABLE bool showsCanvasChromeBar(const QString& appID) const;
    Q_INVOKABLE QVariantMap canvasDockInsets(const QString& position, double iconSize, bool autoHide) const;
    Q_INVOKABLE double maxDrawerHeightFor(double windowHeight) const;

Q_SIGNALS:
    void showHeroSplashChanged();
    void firstFrameShownChanged();
    void showOnboardingChanged();
    void windowHeightChanged();
    void modReloadTokenChanged();
    void canvasZoneIdentityChanged();
    void onForgeSurfaceChanged();
    void recentlyInstalledIDChanged();

private:
    Dependencies m_deps;
    appkit::RowListModel m_dockApps { { "id", "displayName", "icon" } };
    bool m_showHeroSplash { true };
    bool m_firstFrameShown { false };
    bool m_showOnboarding { true };
    double m_windowHeight { kInitialWindowHeight };
    int m_modReloadToken { 0 };
    bool m_onForgeSurface { false };
    QString m_recentlyInstalledID;
    notify::ObserverToken m_installedAppsObserver;
};

} // namespace kiv::desktop
