#pragma once

#include "KivBase/Scheduler.h"
#include "KivWorkbench/WorkbenchWindows.h"

#include <QObject>
#include <QPointF>

#include <deque>
#include <functional>
#include <optional>

namespace kiv::workbench {

// Owner of the workbench panel: keeps it docked under the main window (and
// following it) unless the user drags it away, snaps it back when it is
// released within the snap radius of its docked spot, fades it in, hides it,
// and works out the tallest transcript drawer that fits. Main thread only;
// every delay and animation step goes through the timing seam.
class WorkbenchPanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(bool isDocked READ isDocked NOTIFY isDockedChanged)
    Q_PROPERTY(double maxDrawerHeight READ maxDrawerHeight NOTIFY maxDrawerHeightChanged)

public:
    static constexpr std::chrono::milliseconds kAnimationStep { 16 };

    explicit WorkbenchPanelController(Scheduler& scheduler, QObject* parent = nullptr);
    ~WorkbenchPanelController() override;

    bool isVisible() const { return m_isVisible; }
    bool isDocked() const { return m_isDocked; }
    double maxDrawerHeight() const { return m_maxDrawerHeight; }
    std::optional<QPointF> lastFloatingOrigin() const { return m_lastFloatingOrigin; }
    // Whether a move the panel reports now would be the controller's own.
    bool hasProgrammaticMovePending() const { return !m_ownTargets.empty(); }

    // The panel built around the workbench content; once, before `show`.
    void install(WorkbenchPanelWindow& panel);
    // The main window the panel hangs on; the same window again changes nothing.
    void attach(WorkbenchMainWindow& mainWindow);
    // Forgets a main window that is going away.
    void detach();

    Q_INVOKABLE void show();
    Q_INVOKABLE void hide();

    // The grips' drag: the window manager moves the panel where there is
    // one, else the panel follows the pointer from its origin at the press.
    Q_INVOKABLE void beginDrag(QPointF globalPointer);
    Q_INVOKABLE void dragTo(QPointF globalPointer);
    Q_INVOKABLE void endDrag();

Q_SIGNALS:
    void isVisibleChanged();
    void isDockedChanged();
    void maxDrawerHeightChanged();

private:
    void setVisible(bool visible);
    void setDocked(bool docked);
    void setPanelOrigin(const QPointF& origin);
    void attachAsChildIfPossible();
    void followMainWindow();
    void updateMaxDrawerHeight();
    void mainWindowChanged(WorkbenchMainWindow::Change change);
    void panelMoved();
    bool isOwnMove(const QPointF& origin);
    void armDragEndTimer();
    void handleDragEnd();
    void fadeIn();
    void snapToDock();

    // A change spread over `duration` in steps on the timing seam; `apply`
    // gets the progress from 0 to 1, the last call exactly 1.
    class SteppedAnimation {
    public:
        void start(Scheduler& scheduler, std::chrono::milliseconds duration, std::function<void(double)> apply);
        void stop();
        bool isRunning() const { return static_cast<bool>(m_apply); }

    private:
        void scheduleNext();
        void next();

        Scheduler* m_scheduler { nullptr };
        std::chrono::milliseconds m_duration {};
        Clock::TimePoint m_start {};
        std::function<void(double)> m_apply;
        ScheduledCall m_next;
    };

    Scheduler& m_scheduler;
    WorkbenchPanelWindow* m_panel { nullptr };
    WorkbenchMainWindow* m_mainWindow { nullptr };
    bool m_isVisible { false };
    bool m_isDocked { true };
    double m_maxDrawerHeight;
    std::optional<QPointF> m_lastFloatingOrigin;
    // Origins the controller set whose move reports have not come back yet:
    // their reports neither undock the panel nor arm the end-of-drag check.
    std::deque<QPointF> m_ownTargets;
    ScheduledCall m_dragEnd;
    SteppedAnimation m_fade;
    SteppedAnimation m_snap;
    std::optional<QPointF> m_dragPointerStart;
    QPointF m_dragOriginStart;
    bool m_dragMovesItself { false };
};

} // namespace kiv::workbench
