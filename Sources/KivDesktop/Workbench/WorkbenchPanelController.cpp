/*
 * Places the panel in answer to calls, main window changes and the panel's own move reports. Each
 * origin set through setPanelOrigin is remembered, so panelMoved can tell its report from a move
 * by the user. A user's move undocks the panel and arms a delayed check, which either keeps the
 * floating spot or docks the panel again with a snap. Panel and main window are plain pointers
 * that are not owned: a main window must be detached before it is destroyed, and an installed
 * panel must outlive the controller.
 */
#include "KivWorkbench/WorkbenchPanelController.h"

#include "KivWorkbench/WorkbenchPanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace kiv::workbench {

namespace {

// Window systems place windows on whole pixels: a report within half a
// point of an origin the controller set is that origin.
constexpr double kSameOrigin = 0.5;
// Reports that never come back (an origin the window system refused) are
// forgotten after this many newer ones.
constexpr std::size_t kOwnTargetsKept = 16;

// Compares each axis by itself: 100.4 set and 100 reported is the same origin, 101 reported is
// not.
bool sameOrigin(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) <= kSameOrigin && std::abs(a.y() - b.y()) <= kSameOrigin;
}

double easeIn(double t)
{
    return t * t * t;
}

double easeInOut(double t)
{
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

} // namespace

void WorkbenchPanelController::SteppedAnimation::start(Scheduler& scheduler, std::chrono::milliseconds duration,
    std::function<void(double)> apply)
{
    stop();
    m_scheduler = &scheduler;
    m_duration = duration;
    m_start = scheduler.now();
    m_apply = std::move(apply);
    scheduleNext();
}

void WorkbenchPanelController::SteppedAnimation::scheduleNext()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_scheduler->now() - m_start);
    // Waits one step or the time left, whichever is shorter, so the last step lands on the end:
    // with 4 ms left it waits 4 ms, not 16. An overdue animation still waits 1 ms.
    m_next = m_scheduler->schedule(std::clamp(m_duration - elapsed, std::chrono::milliseconds(1), kAnimationStep), [this] { next(); });
}

void WorkbenchPanelController::SteppedAnimation::stop()
{
    m_next.cancel();
    m_apply = {};
}

void WorkbenchPanelController::SteppedAnimation::next()
{
    // Progress comes from the clock and not from a count of steps, so a late step jumps ahead and
    // the duration holds.
    const auto elapsed = std::chrono::duration<double, std::milli>(m_scheduler->now() - m_start).count();
    const double progress = std::min(1.0, elapsed / static_cast<double>(m_duration.count()));
    // Runs from a copy, and only after the next step is scheduled or the member cleared, so the
    // callback may stop or restart the animation without destroying the function being run.
    auto apply = m_apply;
    if (progress >= 1)
        m_apply = {};
    else
        scheduleNext();
    if (apply)
        apply(progress);
}

WorkbenchPanelController::WorkbenchPanelController(Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_maxDrawerHeight(kInitialDrawerCap)
{
}

// The listeners capture this, so both windows get empty ones before the controller goes.
WorkbenchPanelController::~WorkbenchPanelController()
{
    m_fade.stop();
    m_snap.stop();
    if (m_panel)
        m_panel->listenForMoves({});
    if (m_mainWindow)
        m_mainWindow->listen({});
}

void WorkbenchPanelController::install(WorkbenchPanelWindow& panel)
{
    m_panel = &panel;
    panel.listenForMoves([this] { panelMoved(); });
    updateMaxDrawerHeight();
}

void WorkbenchPanelController::attach(WorkbenchMainWindow& mainWindow)
{
    if (&mainWindow == m_mainWindow)
        return;
    // Comes before the new pointer is stored, because it compares the panel's parent with the old
    // window and silences that window's listener.
    detach();
    m_mainWindow = &mainWindow;
    mainWindow.listen([this](WorkbenchMainWindow::Change change) { mainWindowChanged(change); });
    updateMaxDrawerHeight();
    // For a hidden panel the window is only remembered; show does the attaching and placing later.
    if (m_isVisible) {
        attachAsChildIfPossible();
        followMainWindow();
    }
}

void WorkbenchPanelController::detach()
{
    if (!m_mainWindow)
        return;
    if (m_panel && m_panel->parentWindow() == m_mainWindow)
        m_panel->setParentWindow(nullptr);
    m_mainWindow->listen({});
    m_mainWindow = nullptr;
}

void WorkbenchPanelController::show()
{
    if (!m_panel)
        return;
    setVisible(true);
    // The origin is set before fadeIn brings the panel to the front, so it does not appear at its
    // old place and jump. A docked panel without a main window stays where it is.
    if (m_isDocked) {
        if (m_mainWindow) {
            // May make the panel taller, and the docked origin below is worked out from that new
            // size.
            updateMaxDrawerHeight();
            setPanelOrigin(dockedOrigin(m_mainWindow->frame(), m_panel->frame().size()));
        }
    } else if (m_lastFloatingOrigin) {
        setPanelOrigin(*m_lastFloatingOrigin);
    }
    attachAsChildIfPossible();
    fadeIn();
}

void WorkbenchPanelController::hide()
{
    setVisible(false);
    if (!m_panel)
        return;
    if (m_mainWindow && m_panel->parentWindow() == m_mainWindow)
        m_panel->setParentWindow(nullptr);
    m_fade.stop();
    m_panel->orderOut();
}

void WorkbenchPanelController::beginDrag(QPointF globalPointer)
{
    if (!m_panel)
        return;
    // A snap still running would go on setting origins against the user's hand.
    m_snap.stop();
    // Once the window system moves the panel, no pointer start is kept, so dragTo and endDrag do
    // nothing. The end of such a drag is found by the timer that panelMoved arms.
    if (m_panel->startSystemMove())
        return;
    m_dragPointerStart = globalPointer;
    m_dragOriginStart = m_panel->frame().topLeft();
}

void WorkbenchPanelController::dragTo(QPointF globalPointer)
{
    if (!m_panel || !m_dragPointerStart)
        return;
    // Bypasses setPanelOrigin on purpose of the bookkeeping: the move's report then counts as the
    // user's and undocks the panel. Pressed at (500, 300) with the panel at (100, 200), a pointer
    // at (520, 310) puts it at (120, 210).
    m_panel->setOrigin(m_dragOriginStart + (globalPointer - *m_dragPointerStart));
}

void WorkbenchPanelController::endDrag()
{
    if (!m_dragPointerStart)
        return;
    m_dragPointerStart.reset();
    // A press and release that moved nothing leaves the panel docked, with no landing spot to
    // check.
    if (!m_isDocked)
        armDragEndTimer();
}

void WorkbenchPanelController::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged();
}

void WorkbenchPanelController::setDocked(bool docked)
{
    if (m_isDocked == docked)
        return;
    m_isDocked = docked;
    Q_EMIT isDockedChanged();
}

void WorkbenchPanelController::setPanelOrigin(const QPointF& origin)
{
    // Setting the same origin would bring no move report, and the remembered target would stay
    // behind.
    if (!m_panel || m_panel->frame().topLeft() == origin)
        return;
    // Remembered before the panel is moved, since the report may arrive while setOrigin is still
    // running.
    m_ownTargets.push_back(origin);
    if (m_ownTargets.size() > kOwnTargetsKept)
        m_ownTargets.pop_front();
    m_panel->setOrigin(origin);
}

bool WorkbenchPanelController::isOwnMove(const QPointF& origin)
{
    auto found = std::find_if(m_ownTargets.begin(), m_ownTargets.end(), [&origin](const QPointF& target) { return sameOrigin(target, origin); });
    if (found == m_ownTargets.end())
        return false;
    // Older targets go together with the match, as newer ones have overtaken them: with A, B and C
    // waiting, a report of B leaves only C.
    m_ownTargets.erase(m_ownTargets.begin(), std::next(found));
    return true;
}

void WorkbenchPanelController::attachAsChildIfPossible()
{
    if (m_panel && m_mainWindow && m_panel->parentWindow() != m_mainWindow)
        m_panel->setParentWindow(m_mainWindow);
}

void WorkbenchPanelController::followMainWindow()
{
    updateMaxDrawerHeight();
    if (m_isVisible && m_isDocked && m_panel && m_mainWindow)
        setPanelOrigin(dockedOrigin(m_mainWindow->frame(), m_panel->frame().size()));
}

// The panel only grows, so a live resize does not resize it back and forth.
void WorkbenchPanelController::updateMaxDrawerHeight()
{
    if (!m_panel || !m_mainWindow)
        return;
    auto room = drawerRoom(m_mainWindow->contentHeight(), m_mainWindow->frame(), m_mainWindow->screenArea(), m_panel->frame().height());
    if (m_panel->frame().height() < room.requiredPanelHeight)
        m_panel->setHeight(room.requiredPanelHeight);
    if (!isWorthAnnouncing(m_maxDrawerHeight, room.maxDrawerHeight))
        return;
    m_maxDrawerHeight = room.maxDrawerHeight;
    Q_EMIT maxDrawerHeightChanged();
}

void WorkbenchPanelController::mainWindowChanged(WorkbenchMainWindow::Change change)
{
    switch (change) {
    case WorkbenchMainWindow::Change::moved:
    case WorkbenchMainWindow::Change::resized:
        followMainWindow();
        return;
    case WorkbenchMainWindow::Change::minimized:
        // The visible flag stays as it is, which is how the restore knows whether to show the
        // panel again.
        if (m_panel)
            m_panel->orderOut();
        return;
    case WorkbenchMainWindow::Change::restored:
        if (m_isVisible)
            show();
        return;
    }
}

void WorkbenchPanelController::panelMoved()
{
    if (!m_panel || isOwnMove(m_panel->frame().topLeft()))
        return;
    setDocked(false);
    armDragEndTimer();
}

void WorkbenchPanelController::armDragEndTimer()
{
    m_dragEnd = m_scheduler.schedule(kDragEndDelay, [this] { handleDragEnd(); });
}

// A panel still held by its grip has not been released: the release arms
// the check again.
void WorkbenchPanelController::handleDragEnd()
{
    if (m_dragPointerStart)
        return;
    if (!m_panel) {
        m_lastFloatingOrigin.reset();
        return;
    }
    const QPointF origin = m_panel->frame().topLeft();
    if (!m_mainWindow) {
        m_lastFloatingOrigin = origin;
        return;
    }
    if (!snapsToDock(origin, dockedOrigin(m_mainWindow->frame(), m_panel->frame().size()))) {
        m_lastFloatingOrigin = origin;
        return;
    }
    setDocked(true);
    snapToDock();
}

// The docked spot is taken again at every step, so a main window that moves
// during the snap is still met.
void WorkbenchPanelController::snapToDock()
{
    const QPointF from = m_panel->frame().topLeft();
    m_snap.start(m_scheduler, kSnapDuration, [this, from](double progress) {
        if (!m_panel || !m_mainWindow)
            return;
        const QPointF target = dockedOrigin(m_mainWindow->frame(), m_panel->frame().size());
        // The last step uses the target itself, so no rounding keeps the panel off its spot. On a
        // way from 0 to 100, progress 0.25 gives 6.25.
        setPanelOrigin(progress >= 1 ? target : from + (target - from) * easeInOut(progress));
    });
}

void WorkbenchPanelController::fadeIn()
{
    // Made transparent before it comes to the front, so it does not flash at full opacity. The
    // caller must have checked that there is a panel.
    m_panel->setOpacity(0);
    m_panel->orderFront();
    m_fade.start(m_scheduler, kFadeDuration, [this](double progress) {
        if (m_panel)
            m_panel->setOpacity(easeIn(progress));
    });
}

} // namespace kiv::workbench

#include "moc_WorkbenchPanelController.cpp"
