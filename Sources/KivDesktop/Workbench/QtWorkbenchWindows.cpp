/*
 * Adapts a QWindow and a QQuickWindow to the main and panel window interfaces of the workbench.
 * Most calls pass straight to the Qt window, while the listen methods turn its geometry and state
 * signals into callbacks. Each object keeps one listener at a time and stores its connections so
 * that it can cut them itself. Both hold their window by reference, and it must still exist when
 * they are destroyed.
 */
#include "KivWorkbench/QtWorkbenchWindows.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>

namespace kiv::workbench {

QtWorkbenchMainWindow::QtWorkbenchMainWindow(QWindow& window)
    : m_window(window)
{
}

QtWorkbenchMainWindow::~QtWorkbenchMainWindow()
{
    stopListening();
}

QRectF QtWorkbenchMainWindow::frame() const
{
    // QWindow::geometry() leaves out the window manager's frame, so this is the area of the
    // content.
    return m_window.geometry();
}

double QtWorkbenchMainWindow::contentHeight() const
{
    return m_window.height();
}

std::optional<QRectF> QtWorkbenchMainWindow::screenArea() const
{
    // A window without a screen falls back to the primary one; nullopt is left for when there is
    // no screen at all.
    auto* screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return QRectF(screen->availableGeometry());
}

void QtWorkbenchMainWindow::listen(Listener listener)
{
    // The old connections go first, so a second call replaces the listener, and an empty listener
    // just ends the reports.
    stopListening();
    if (!listener)
        return;
    auto moved = [listener] { listener(Change::moved); };
    auto resized = [listener] { listener(Change::resized); };
    m_wasMinimized = m_window.windowState() & Qt::WindowMinimized;
    // These connections have no receiver object that would end them, and one lambda uses this, so
    // the destructor must cut them through stopListening().
    m_connections = { QObject::connect(&m_window, &QWindow::xChanged, moved), QObject::connect(&m_window, &QWindow::yChanged, moved),
        QObject::connect(&m_window, &QWindow::widthChanged, resized), QObject::connect(&m_window, &QWindow::heightChanged, resized),
        QObject::connect(&m_window, &QWindow::windowStateChanged, [this, listener](Qt::WindowState state) {
            const bool minimized = state == Qt::WindowMinimized;
            // Other state changes are dropped here: going from normal to maximized leaves
            // minimized false both times and reports nothing.
            if (minimized == m_wasMinimized)
                return;
            m_wasMinimized = minimized;
            listener(minimized ? Change::minimized : Change::restored);
        }) };
}

void QtWorkbenchMainWindow::stopListening()
{
    for (auto& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

QtWorkbenchPanelWindow::QtWorkbenchPanelWindow(QQuickWindow& window)
    : m_window(window)
    , m_reportedOrigin(window.position())
{
}

QtWorkbenchPanelWindow::~QtWorkbenchPanelWindow()
{
    stopListening();
}

QRectF QtWorkbenchPanelWindow::frame() const
{
    return m_window.geometry();
}

void QtWorkbenchPanelWindow::setOrigin(const QPointF& origin)
{
    // Rounded to whole pixels. A listener set with listenForMoves() hears of this move as well as
    // of one by the user.
    m_window.setPosition(origin.toPoint());
}

void QtWorkbenchPanelWindow::setHeight(double height)
{
    // Rounded up so that the content is not cut: 120.2 becomes 121.
    m_window.resize(m_window.width(), static_cast<int>(std::ceil(height)));
}

void QtWorkbenchPanelWindow::setOpacity(double opacity)
{
    m_window.setOpacity(opacity);
}

void QtWorkbenchPanelWindow::orderFront()
{
    m_window.show();
    m_window.raise();
}

void QtWorkbenchPanelWindow::orderOut()
{
    m_window.hide();
}

void QtWorkbenchPanelWindow::setParentWindow(WorkbenchMainWindow* parent)
{
    m_parent = parent;
    m_window.setTransientParent(parent ? parent->platformWindow() : nullptr);
}

bool QtWorkbenchPanelWindow::startSystemMove()
{
    return m_window.startSystemMove();
}

void QtWorkbenchPanelWindow::listenForMoves(std::function<void()> listener)
{
    stopListening();
    if (!listener)
        return;
    m_reportedOrigin = m_window.position();
    auto report = [this, listener] {
        // A diagonal move fires both xChanged and yChanged, but position() already holds the new
        // point at the first. From (0, 0) to (5, 7) the second signal finds nothing new, and the
        // listener runs once.
        if (m_window.position() == m_reportedOrigin)
            return;
        // Stored before the call, so a listener that moves the window itself is compared with the
        // newest position.
        m_reportedOrigin = m_window.position();
        listener();
    };
    m_connections = { QObject::connect(&m_window, &QWindow::xChanged, report), QObject::connect(&m_window, &QWindow::yChanged, report) };
}

void QtWorkbenchPanelWindow::stopListening()
{
    for (auto& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

} // namespace kiv::workbench
