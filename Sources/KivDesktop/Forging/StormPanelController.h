#pragma once

#include "KivBase/DebugTrace.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivNotifications/NotificationCenter.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

class QQmlEngine;
class QPropertyAnimation;

namespace kiv::desktop::forging {

class ForgingState;
class ForgingView;

// Shows the forging scene in a floating panel glued to the main window, in
// the "panel" display: it opens the panel when a forge starts, keeps it on
// the window as the window moves, resizes or the program loses and regains
// the focus, and closes it two seconds after a forge completes with a target
// app, or at once when the user dismisses the scene. Each step writes a
// "[STORM-PANEL]" line to the debug trace. Main thread only.
class StormPanelController {
public:
    static constexpr std::chrono::milliseconds kCloseDelay { 2000 };
    static constexpr int kFadeInMs = 200;
    static constexpr int kFadeOutMs = 300;

    struct Dependencies {
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        const base::DebugTrace& trace;
        QQmlEngine& engine;
        ForgingView& view;
        ForgingState& state;
    };

    explicit StormPanelController(Dependencies dependencies);
    ~StormPanelController();
    StormPanelController(const StormPanelController&) = delete;
    StormPanelController& operator=(const StormPanelController&) = delete;

    bool isVisible() const { return m_visible; }
    QQuickWindow* panel() const { return m_panel.get(); }

private:
    void installAndShowIfPossible();
    void install(QQuickWindow* mainWindow);
    void show();
    void hide();
    void follow();
    void diag(const std::string& message) const;

    Dependencies m_deps;
    bool m_visible { false };
    std::unique_ptr<QQuickWindow> m_panel;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QPropertyAnimation> m_fade;
    std::vector<notify::ObserverToken> m_observers;
    std::vector<QMetaObject::Connection> m_connections;
    Subscription m_dismissal;
    ScheduledCall m_close;
};

} // namespace kiv::desktop::forging
